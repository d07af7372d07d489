#include "platform/processors/filter/processor.h"

#include <algorithm>
#include <array>
#include <map>

#include "platform/component/adapter.h"
#include "platform/ottl/functions.h"
#include "platform/pdata/slices.h"
#include "platform/pdata/walk.h"
#include "platform/processors/filter/functions.h"
#include "platform/processors/shared/ottl_groups.h"

namespace platform::processors::filter {

using ottl::ContextKind;
using ottl::TransformContext;

Result<bool> Level::holds(const RequestContext& request, TransformContext& ctx) const {
  ctx.withRequest(&request);
  for (const auto& g : groups_) {
    auto r = g.eval(ctx);
    if (!r.ok() || *r) return r;
  }
  return false;
}

namespace {

// Conditions may call every converter; the metric context also the two data point functions.
ottl::FunctionTable functionsFor(ContextKind kind) {
  ottl::FunctionTable t = ottl::standardConverters(kind);
  if (kind == ContextKind::Metric) {
    ottl::addFunction(t, hasAttrKeyOnDatapoint());
    ottl::addFunction(t, hasAttrOnDatapoint());
  }
  return t;
}

// The older log match block in the terms of the shared matcher; nullopt when it names nothing,
// which makes it match nothing in particular and so is left out.
std::optional<shared::MatchProperties> logMatch(const std::optional<LogMatchProperties>& p) {
  if (!p) return std::nullopt;
  if (p->resource_attributes.empty() && p->record_attributes.empty() && p->severity_texts.empty() &&
      p->bodies.empty() && !p->severity_number) {
    return std::nullopt;
  }
  shared::MatchProperties m;
  m.match_type = p->match_type.empty() ? "strict" : p->match_type;
  m.resources = p->resource_attributes;
  m.attributes = p->record_attributes;
  m.log_severity_texts = p->severity_texts;
  m.log_severity_number = p->severity_number;
  m.log_bodies = p->bodies;
  return m;
}

// The older metric match block in the terms of the shared matcher; nothing for no block or for
// one of match type "expr", which MetricExpressions runs.
std::optional<shared::MatchProperties> metricMatch(const std::optional<MetricMatchProperties>& p,
                                                   const std::optional<shared::RegexpOptions>& re) {
  if (!p || p->match_type == "expr") return std::nullopt;
  shared::MatchProperties m;
  m.match_type = p->match_type;
  m.regexp = p->regexp ? p->regexp : re;
  m.metric_names = p->metric_names;
  m.resources = p->resource_attributes;
  return m;
}

Result<std::optional<MetricExpressions>> metricExpressions(
    const std::optional<MetricMatchProperties>& p) {
  if (!p || p->match_type != "expr") return std::optional<MetricExpressions>();
  auto e = MetricExpressions::create(p->expressions);
  if (!e.ok()) return e.error();
  return std::optional<MetricExpressions>(std::move(*e));
}

// Collects the conditions of one processor into its levels.
class Builder {
 public:
  Builder(component::Signal signal, ottl::ErrorMode mode, ottl::IgnoredErrorSink sink,
          std::array<Level*, 4> levels)
      : signal_(signal), mode_(mode), sink_(std::move(sink)), levels_(levels) {}

  Error add(ContextKind kind, const std::vector<std::string>& texts, ottl::ErrorMode mode) {
    if (texts.empty()) return {};
    auto conds = parsers_(kind).parseConditions(texts);
    if (!conds.ok()) return conds.error();
    level(kind)->add(
        ottl::ConditionSequence(std::move(*conds), mode, ottl::ConditionLogic::Or, sink_));
    return {};
  }

  Error addBlock(ContextKind kind, const std::vector<std::string>& texts) {
    return add(kind, texts, mode_);
  }

  // A `*_conditions` list: each group in the context it names or infers from all its conditions;
  // each plain text in the context it infers from its own paths, the texts of one context run as
  // one group (in the order the contexts first appear). A list that mixes texts and groups, has an
  // empty item or one that is neither is refused at once; otherwise the error of every text and
  // group that fails joins `failed`.
  Error addConditions(const std::vector<pdata::DynamicValue>& items, std::string_view key,
                      std::vector<Error>& failed) {
    bool texts = false, others = false;
    for (const auto& item : items) {
      if (item.isNull()) return errors::make("condition cannot be empty");
      if (item.isString() ? others : texts) {
        return errors::make(
            "configuring multiple configuration styles is not supported, please use only Basic "
            "configuration or only Advanced configuration");
      }
      (item.isString() ? texts : others) = true;
    }
    auto parsed = shared::textsOrGroups<ConditionGroup>(items, key);
    if (!parsed.ok()) return parsed.error();
    std::vector<std::pair<ContextKind, std::vector<std::string>>> byContext;
    for (const auto& item : *parsed) {
      if (item.group) {
        addGroup(*item.group, failed);
        continue;
      }
      auto kind = inferred(*item.text);
      if (!kind.ok()) {
        failed.push_back(kind.error());
        continue;
      }
      auto same = std::find_if(byContext.begin(), byContext.end(),
                               [&](const auto& g) { return g.first == *kind; });
      if (same == byContext.end()) same = byContext.insert(byContext.end(), {*kind, {}});
      same->second.push_back(*item.text);
    }
    for (const auto& [kind, conditions] : byContext) {
      if (Error e = add(kind, conditions, mode_)) failed.push_back(e);
    }
    return {};
  }

 private:
  // A group: in the context it names, or the one inferred from all its conditions.
  void addGroup(const ConditionGroup& g, std::vector<Error>& failed) {
    if (g.conditions.empty()) return;
    auto setting = shared::groupSetting(g.context, g.error_mode, {}, g.conditions,
                                        shared::signalContexts(signal_), mode_, parsers_);
    if (!setting.ok()) {
      failed.push_back(setting.error());
      return;
    }
    if (Error e = add(setting->kind, g.conditions, setting->mode)) failed.push_back(e);
  }

  // The context one condition names, among the signal's.
  Result<ContextKind> inferred(const std::string& condition) {
    auto setting = shared::groupSetting("", "", {}, {condition}, shared::signalContexts(signal_),
                                        mode_, parsers_);
    if (!setting.ok()) return setting.error();
    return setting->kind;
  }

  Level* level(ContextKind kind) {
    switch (kind) {
      case ContextKind::Resource:
        return levels_[0];
      case ContextKind::Scope:
        return levels_[1];
      case ContextKind::Span:
      case ContextKind::Metric:
      case ContextKind::Log:
        return levels_[2];
      default:
        return levels_[3];
    }
  }

  component::Signal signal_;
  ottl::ErrorMode mode_;
  ottl::IgnoredErrorSink sink_;
  std::array<Level*, 4> levels_;
  shared::ParserSet parsers_{shared::tablesOnce<functionsFor>};
};

// Removes the elements for which drop(T&) holds; stops at the first failure and reports it.
template <class T, class Drop>
Error dropIf(pdata::List<T>* list, Drop drop) {
  Error failure;
  pdata::removeIf(list, [&](const T& item) {
    if (failure) return false;
    auto r = drop(const_cast<T&>(item));
    if (!r.ok()) {
      failure = r.error();
      return false;
    }
    return *r;
  });
  return failure;
}

}  // namespace

Result<std::shared_ptr<filterProcessor>> filterProcessor::create(
    const component::ProcessorSettings& set, const Config& cfg, component::Signal signal) {
  auto mode = shared::errorModeOf(cfg.error_mode, ottl::ErrorMode::Ignore);
  if (!mode.ok()) return mode.error();
  std::shared_ptr<filterProcessor> p(new filterProcessor());
  Builder b(signal, *mode, shared::warnSink(set.telemetry.logger),
            {&p->resource_, &p->scope_, &p->item_, &p->child_});
  // Every block and group of the signal is parsed; the errors of all that fail, in their order,
  // joined by "; ".
  std::vector<Error> failed;
  auto block = [&](ContextKind kind, const std::vector<std::string>& texts) {
    if (Error e = b.addBlock(kind, texts)) failed.push_back(e);
  };
  switch (signal) {
    case component::Signal::Traces: {
      block(ContextKind::Resource, cfg.traces.resource);
      block(ContextKind::Span, cfg.traces.span);
      block(ContextKind::SpanEvent, cfg.traces.spanevent);
      if (Error e = b.addConditions(cfg.trace_conditions, "trace_conditions", failed)) return e;
      if (!failed.empty()) break;
      if (cfg.spans.include || cfg.spans.exclude) {
        auto skip = shared::SkipExpr::create(cfg.spans.include, cfg.spans.exclude,
                                             shared::MatchTarget::Spans);
        if (!skip.ok()) return skip.error();
        p->legacy_ = std::move(*skip);
      }
      break;
    }
    case component::Signal::Metrics: {
      block(ContextKind::Resource, cfg.metrics.resource);
      block(ContextKind::Metric, cfg.metrics.metric);
      block(ContextKind::DataPoint, cfg.metrics.datapoint);
      if (Error e = b.addConditions(cfg.metric_conditions, "metric_conditions", failed)) return e;
      if (!failed.empty()) break;
      auto include = metricMatch(cfg.metrics.include, cfg.metrics.regexp);
      auto exclude = metricMatch(cfg.metrics.exclude, cfg.metrics.regexp);
      if (include || exclude) {
        auto skip = shared::SkipExpr::create(include, exclude, shared::MatchTarget::Metrics);
        if (!skip.ok()) return skip.error();
        p->legacyMetrics_ = std::move(*skip);
      }
      auto includeExpr = metricExpressions(cfg.metrics.include);
      if (!includeExpr.ok()) return includeExpr.error();
      p->includeExpr_ = std::move(*includeExpr);
      auto excludeExpr = metricExpressions(cfg.metrics.exclude);
      if (!excludeExpr.ok()) return excludeExpr.error();
      p->excludeExpr_ = std::move(*excludeExpr);
      break;
    }
    case component::Signal::Logs: {
      block(ContextKind::Resource, cfg.logs.resource);
      block(ContextKind::Log, cfg.logs.log_record);
      if (Error e = b.addConditions(cfg.log_conditions, "log_conditions", failed)) return e;
      if (!failed.empty()) break;
      auto include = logMatch(cfg.logs.include);
      auto exclude = logMatch(cfg.logs.exclude);
      if (include || exclude) {
        auto skip = shared::SkipExpr::create(include, exclude, shared::MatchTarget::Logs);
        if (!skip.ok()) return skip.error();
        p->legacy_ = std::move(*skip);
      }
      break;
    }
  }
  if (!failed.empty()) return errors::join(failed, "; ");
  return p;
}

Result<pdata::LogsData> filterProcessor::processLogs(const RequestContext& request,
                                                     pdata::LogsData ld) const {
  if (empty()) return ld;
  Error err = dropIf(ld->mutable_resource_logs(), [&](pdata::ResourceLogs& rl) -> Result<bool> {
    if (!resource_.empty()) {
      TransformContext c = shared::resourceContext(rl);
      auto r = resource_.holds(request, c);
      if (!r.ok() || *r) return r;
    }
    Error inner = dropIf(rl.mutable_scope_logs(), [&](pdata::ScopeLogs& sl) -> Result<bool> {
      if (!scope_.empty()) {
        TransformContext c = shared::scopeContext(rl, sl);
        auto r = scope_.holds(request, c);
        if (!r.ok() || *r) return r;
      }
      Error e = dropIf(sl.mutable_log_records(), [&](pdata::LogRecord& log) -> Result<bool> {
        // A request whose client went away judges no further record.
        if (Error done = request.err()) return done;
        if (legacy_ && legacy_->skipLog(rl.resource(), sl.scope(), log, &request)) return true;
        if (item_.empty()) return false;
        TransformContext c = TransformContext::forLog(rl, sl, log);
        return item_.holds(request, c);
      });
      if (e) return e;
      return sl.log_records_size() == 0;
    });
    if (inner) return inner;
    return rl.scope_logs_size() == 0;
  });
  if (err) return err;
  if (ld->resource_logs_size() == 0) return component::errSkipProcessingData;
  return ld;
}

Result<pdata::TracesData> filterProcessor::processTraces(const RequestContext& request,
                                                         pdata::TracesData td) const {
  if (empty()) return td;
  Error err = dropIf(td->mutable_resource_spans(), [&](pdata::ResourceSpans& rs) -> Result<bool> {
    if (!resource_.empty()) {
      TransformContext c = shared::resourceContext(rs);
      auto r = resource_.holds(request, c);
      if (!r.ok() || *r) return r;
    }
    Error inner = dropIf(rs.mutable_scope_spans(), [&](pdata::ScopeSpans& ss) -> Result<bool> {
      if (!scope_.empty()) {
        TransformContext c = shared::scopeContext(rs, ss);
        auto r = scope_.holds(request, c);
        if (!r.ok() || *r) return r;
      }
      Error e = dropIf(ss.mutable_spans(), [&](pdata::Span& span) -> Result<bool> {
        if (Error done = request.err()) return done;
        if (legacy_ && legacy_->skipSpan(rs.resource(), ss.scope(), span, &request)) return true;
        if (!item_.empty()) {
          TransformContext c = TransformContext::forSpan(rs, ss, span);
          auto r = item_.holds(request, c);
          if (!r.ok() || *r) return r;
        }
        if (child_.empty()) return false;
        int64_t index = 0;
        Error ev = dropIf(span.mutable_events(), [&](pdata::SpanEvent& event) -> Result<bool> {
          TransformContext c = TransformContext::forSpanEvent(
              event, index++, span, *ss.mutable_scope(), *rs.mutable_resource());
          c.withSchemaUrls(&rs, &ss);
          return child_.holds(request, c);
        });
        if (ev) return ev;
        return false;
      });
      if (e) return e;
      return ss.spans_size() == 0;
    });
    if (inner) return inner;
    return rs.scope_spans_size() == 0;
  });
  if (err) return err;
  if (td->resource_spans_size() == 0) return component::errSkipProcessingData;
  return td;
}

Result<pdata::MetricsData> filterProcessor::processMetrics(const RequestContext& request,
                                                           pdata::MetricsData md) const {
  if (empty()) return md;
  Error err =
      dropIf(md->mutable_resource_metrics(), [&](pdata::ResourceMetrics& rm) -> Result<bool> {
        if (!resource_.empty()) {
          TransformContext c = shared::resourceContext(rm);
          auto r = resource_.holds(request, c);
          if (!r.ok() || *r) return r;
        }
        Error inner =
            dropIf(rm.mutable_scope_metrics(), [&](pdata::ScopeMetrics& sm) -> Result<bool> {
              if (!scope_.empty()) {
                TransformContext c = shared::scopeContext(rm, sm);
                auto r = scope_.holds(request, c);
                if (!r.ok() || *r) return r;
              }
              Error e = dropIf(sm.mutable_metrics(), [&](pdata::Metric& m) -> Result<bool> {
                if (Error done = request.err()) return done;
                if (legacyMetrics_ &&
                    legacyMetrics_->skipMetric(rm.resource(), sm.scope(), m, &request)) {
                  return true;
                }
                if (includeExpr_) {
                  auto r = includeExpr_->matches(m);
                  if (!r.ok()) return r.error();
                  if (!*r) return true;
                }
                if (excludeExpr_) {
                  auto r = excludeExpr_->matches(m);
                  if (!r.ok() || *r) return r;
                }
                if (!item_.empty()) {
                  TransformContext c = TransformContext::forMetric(rm, sm, m);
                  auto r = item_.holds(request, c);
                  if (!r.ok() || *r) return r;
                }
                if (child_.empty()) return false;
                Error dp;
                bool emptied = false;
                pdata::withDataPoints(m, [&](auto* points) {
                  dp = dropIf(points, [&](auto& point) -> Result<bool> {
                    TransformContext c =
                        TransformContext::forDataPoint(TransformContext::DataPoint(&point), m,
                                                       *sm.mutable_scope(), *rm.mutable_resource());
                    c.withSchemaUrls(&rm, &sm);
                    return child_.holds(request, c);
                  });
                  emptied = points->empty();
                });
                if (dp) return dp;
                return emptied;
              });
              if (e) return e;
              return sm.metrics_size() == 0;
            });
        if (inner) return inner;
        return rm.scope_metrics_size() == 0;
      });
  if (err) return err;
  if (md->resource_metrics_size() == 0) return component::errSkipProcessingData;
  return md;
}

}  // namespace platform::processors::filter
