#include "platform/processors/transform/processor.h"

#include <unordered_map>

#include "platform/ottl/functions.h"
#include "platform/pdata/walk.h"
#include "platform/processors/shared/ottl_groups.h"
#include "platform/processors/transform/functions.h"

namespace platform::processors::transform {

using ottl::ContextKind;
using ottl::TransformContext;
using Group = transformProcessor::Group;

namespace {

// How many metrics the statements of one group may add to one scope.
constexpr int kMaxAddedMetrics = 10000;

Error tooManyMetrics() {
  return errors::make("the statements added more than 10000 metrics to one scope");
}

// The caches of the groups that share theirs, per item, for one batch.
using SharedCaches = std::unordered_map<const void*, pdata::KeyValues>;

// Runs one group on one item: `item` names the item for the shared cache. Nothing runs once the
// request is done (its client went away): the conditions and the statements look at it before
// their first.
Error run(const RequestContext& request, const Group& g, TransformContext& ctx, const void* item,
          SharedCaches& caches) {
  ctx.withRequest(&request);
  // The shared cache is made in the arena of the context's own, so that they swap pointers.
  pdata::KeyValues* shared =
      g.sharedCache ? &caches.try_emplace(item, ctx.cache().GetArena()).first->second : nullptr;
  if (shared != nullptr) ctx.cache().Swap(shared);
  Error err;
  bool held = true;
  if (g.conditions) {
    auto r = g.conditions->eval(ctx);
    if (!r.ok()) {
      err = r.error();
    } else {
      held = *r;
    }
  }
  if (!err && held) err = g.statements.execute(ctx);
  if (shared != nullptr) ctx.cache().Swap(shared);
  return err;
}

// Runs the group on the resource and scope levels of a batch; `items` runs it below the scope.
template <class RSList, class ScopesOf, class Items>
Error walk(const RequestContext& request, const Group& g, RSList* resources, ScopesOf scopesOf,
           Items items, SharedCaches& caches) {
  for (auto& rs : *resources) {
    if (g.kind == ContextKind::Resource) {
      TransformContext c = shared::resourceContext(rs);
      if (Error e = run(request, g, c, rs.mutable_resource(), caches)) return e;
      continue;
    }
    for (auto& ss : *scopesOf(rs)) {
      if (g.kind == ContextKind::Scope) {
        TransformContext c = shared::scopeContext(rs, ss);
        if (Error e = run(request, g, c, ss.mutable_scope(), caches)) return e;
        continue;
      }
      if (Error e = items(rs, ss)) return e;
    }
  }
  return {};
}

}  // namespace

Result<std::shared_ptr<transformProcessor>> transformProcessor::create(
    const component::ProcessorSettings& set, const Config& cfg, component::Signal signal) {
  auto mode = shared::errorModeOf(cfg.error_mode, ottl::ErrorMode::Ignore);
  if (!mode.ok()) return mode.error();
  const auto& items = signal == component::Signal::Logs      ? cfg.log_statements
                      : signal == component::Signal::Metrics ? cfg.metric_statements
                                                             : cfg.trace_statements;
  const char* key = signal == component::Signal::Logs      ? "log_statements"
                    : signal == component::Signal::Metrics ? "metric_statements"
                                                           : "trace_statements";
  for (const auto& item : items) {
    if (item.isNull()) {
      return errors::make(std::string("invalid ") + key +
                          " item: empty statement list items are not supported");
    }
  }
  auto parsed = shared::textsOrGroups<StatementGroup>(items, key);
  if (!parsed.ok()) return parsed.error();
  // A flat list of statements is one group whose context is inferred from all of them, run after
  // the groups given in full; a group given after a flat statement is refused.
  std::vector<StatementGroup> configured;
  StatementGroup flat;
  for (const auto& item : *parsed) {
    if (item.text) {
      flat.statements.push_back(*item.text);
      continue;
    }
    if (!flat.statements.empty()) {
      return errors::make(
          "configuring multiple configuration styles is not supported, please use only Basic "
          "configuration or only Advanced configuration");
    }
    configured.push_back(*item.group);
  }
  if (!flat.statements.empty()) configured.push_back(std::move(flat));
  shared::ParserSet parsers(shared::tablesOnce<functionsFor>);
  const auto& contexts = shared::signalContexts(signal, /*exemplars=*/true);
  ottl::IgnoredErrorSink sink = shared::warnSink(set.telemetry.logger);
  // Every group is parsed; a group's statements before its conditions, which are parsed only
  // when its statements are. The errors of all groups that fail, in their order, joined by "; ".
  std::vector<Group> groups;
  std::vector<Error> failed;
  for (const StatementGroup& g : configured) {
    auto setting = shared::groupSetting(g.context, g.error_mode, g.statements, g.conditions,
                                        contexts, *mode, parsers);
    if (!setting.ok()) {
      failed.push_back(setting.error());
      continue;
    }
    const ottl::Parser& p = parsers(setting->kind);
    auto statements = p.parseStatements(g.statements);
    if (!statements.ok()) {
      failed.push_back(statements.error());
      continue;
    }
    std::optional<ottl::ConditionSequence> conditions;
    if (!g.conditions.empty()) {
      auto conds = p.parseConditions(g.conditions);
      if (!conds.ok()) {
        failed.push_back(conds.error());
        continue;
      }
      conditions.emplace(std::move(*conds), setting->mode, ottl::ConditionLogic::Or, sink);
    }
    groups.push_back(Group{setting->kind, std::move(conditions),
                           ottl::StatementSequence(std::move(*statements), setting->mode, sink),
                           g.shared_cache});
  }
  if (!failed.empty()) return errors::join(failed, "; ");
  return std::shared_ptr<transformProcessor>(new transformProcessor(std::move(groups)));
}

Result<pdata::LogsData> transformProcessor::processLogs(const RequestContext& request,
                                                        pdata::LogsData ld) const {
  SharedCaches caches;
  for (const Group& g : groups_) {
    Error err = walk(
        request, g, ld->mutable_resource_logs(),
        [](pdata::ResourceLogs& rl) { return rl.mutable_scope_logs(); },
        [&](pdata::ResourceLogs& rl, pdata::ScopeLogs& sl) -> Error {
          for (auto& log : *sl.mutable_log_records()) {
            TransformContext c = TransformContext::forLog(rl, sl, log);
            if (Error e = run(request, g, c, &log, caches)) return e;
          }
          return {};
        },
        caches);
    if (err) return err;
  }
  return ld;
}

Result<pdata::TracesData> transformProcessor::processTraces(const RequestContext& request,
                                                            pdata::TracesData td) const {
  SharedCaches caches;
  for (const Group& g : groups_) {
    Error err = walk(
        request, g, td->mutable_resource_spans(),
        [](pdata::ResourceSpans& rs) { return rs.mutable_scope_spans(); },
        [&](pdata::ResourceSpans& rs, pdata::ScopeSpans& ss) -> Error {
          for (auto& span : *ss.mutable_spans()) {
            if (g.kind == ContextKind::Span) {
              TransformContext c = TransformContext::forSpan(rs, ss, span);
              if (Error e = run(request, g, c, &span, caches)) return e;
              continue;
            }
            int64_t index = 0;
            for (auto& event : *span.mutable_events()) {
              TransformContext c = TransformContext::forSpanEvent(
                  event, index++, span, *ss.mutable_scope(), *rs.mutable_resource());
              c.withSchemaUrls(&rs, &ss);
              if (Error e = run(request, g, c, &event, caches)) return e;
            }
          }
          return {};
        },
        caches);
    if (err) return err;
  }
  return td;
}

Result<pdata::MetricsData> transformProcessor::processMetrics(const RequestContext& request,
                                                              pdata::MetricsData md) const {
  SharedCaches caches;
  for (const Group& g : groups_) {
    Error err = walk(
        request, g, md->mutable_resource_metrics(),
        [](pdata::ResourceMetrics& rm) { return rm.mutable_scope_metrics(); },
        [&](pdata::ResourceMetrics& rm, pdata::ScopeMetrics& sm) -> Error {
          // Metrics the statements add to the scope are visited too, as the documentation of
          // copy_metric warns; a statement that keeps adding metrics is stopped.
          const int limit = sm.metrics_size() + kMaxAddedMetrics;
          ScopeMetricsInUse inUse(&sm);
          for (int i = 0; i < sm.metrics_size(); ++i) {
            if (i >= limit) return tooManyMetrics();
            pdata::Metric& m = *sm.mutable_metrics(i);
            if (g.kind == ContextKind::Metric) {
              TransformContext c = TransformContext::forMetric(rm, sm, m);
              if (Error e = run(request, g, c, &m, caches)) return e;
              continue;
            }
            Error failed;
            pdata::withDataPoints(m, [&](auto* points) {
              for (auto& point : *points) {
                if (g.kind == ContextKind::DataPoint) {
                  TransformContext c =
                      TransformContext::forDataPoint(TransformContext::DataPoint(&point), m,
                                                     *sm.mutable_scope(), *rm.mutable_resource());
                  c.withSchemaUrls(&rm, &sm);
                  if ((failed = run(request, g, c, &point, caches))) return;
                  continue;
                }
                if constexpr (requires { point.mutable_exemplars(); }) {
                  for (auto& ex : *point.mutable_exemplars()) {
                    TransformContext c =
                        TransformContext::forExemplar(ex, TransformContext::DataPoint(&point), m,
                                                      *sm.mutable_scope(), *rm.mutable_resource());
                    c.withSchemaUrls(&rm, &sm);
                    if ((failed = run(request, g, c, &ex, caches))) return;
                  }
                }
              }
            });
            if (failed) return failed;
          }
          return {};
        },
        caches);
    if (err) return err;
  }
  return md;
}

}  // namespace platform::processors::transform
