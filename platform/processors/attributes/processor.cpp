#include "platform/processors/attributes/processor.h"

#include "platform/pdata/walk.h"

namespace platform::processors::attributes {

Result<std::shared_ptr<attributesProcessor>> attributesProcessor::create(
    const component::ComponentID& id, const Config& cfg, shared::MatchTarget target) {
  if (cfg.actions.empty()) {
    return errors::make(
        "error creating \"attributes\" processor due to missing required field \"actions\" of "
        "processor " +
        id.str());
  }
  auto actions = shared::AttrProc::create(cfg.actions);
  if (!actions.ok()) {
    return errors::make("error creating \"attributes\" processor: " + actions.error().text() +
                        " of processor " + id.str());
  }
  auto skip = shared::SkipExpr::create(cfg.include, cfg.exclude, target);
  if (!skip.ok()) return skip.error();
  return std::shared_ptr<attributesProcessor>(
      new attributesProcessor(std::move(*actions), std::move(*skip)));
}

Result<pdata::LogsData> attributesProcessor::processLogs(const RequestContext& ctx,
                                                         pdata::LogsData ld) const {
  shared::Pace pace(ctx);
  for (auto& rl : *ld->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      for (auto& log : *sl.mutable_log_records()) {
        if (!skip_.empty() && skip_.skipLog(rl.resource(), sl.scope(), log, &ctx)) continue;
        if (Error done =
                actions_.process(pdata::AttributeMap(log.mutable_attributes()), &ctx, &pace)) {
          return done;
        }
      }
    }
  }
  return ld;
}

Result<pdata::MetricsData> attributesProcessor::processMetrics(const RequestContext& ctx,
                                                               pdata::MetricsData md) const {
  shared::Pace pace(ctx);
  for (auto& rm : *md->mutable_resource_metrics()) {
    for (auto& sm : *rm.mutable_scope_metrics()) {
      for (auto& m : *sm.mutable_metrics()) {
        if (!skip_.empty() && skip_.skipMetric(rm.resource(), sm.scope(), m, &ctx)) continue;
        Error done;
        pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) {
          if (!done) done = actions_.process(pdata::AttributeMap(attrs), &ctx, &pace);
        });
        if (done) return done;
      }
    }
  }
  return md;
}

Result<pdata::TracesData> attributesProcessor::processTraces(const RequestContext& ctx,
                                                             pdata::TracesData td) const {
  shared::Pace pace(ctx);
  for (auto& rs : *td->mutable_resource_spans()) {
    for (auto& ss : *rs.mutable_scope_spans()) {
      for (auto& span : *ss.mutable_spans()) {
        if (!skip_.empty() && skip_.skipSpan(rs.resource(), ss.scope(), span, &ctx)) continue;
        if (Error done =
                actions_.process(pdata::AttributeMap(span.mutable_attributes()), &ctx, &pace)) {
          return done;
        }
      }
    }
  }
  return td;
}

}  // namespace platform::processors::attributes
