#include "components/processor/datapointcountprocessor/processor.h"

#include "components/pkg/expr/records.h"

namespace morvex::components::datapointcountprocessor {

namespace log = platform::log;

void datapointCountTraits::countExpr(const countprocessor::ExprCounting& c, const Batch& md,
                                     counter::TelemetryCounter& counter,
                                     const log::Logger& logger) {
  for (const expr::DatapointResourceGroup& group : expr::ConvertToDatapointResourceGroup(md)) {
    for (const expr::DynamicMap& point : group.Datapoints) {
      platform::Result<bool> held = c.match.Match(point);
      if (!held.ok()) {
        logger.error("Error while matching datapoint", {log::err(held.error())});
        continue;
      }
      if (*held) counter.Add(*group.Resource, c.attrs.Extract(point));
    }
  }
}

void datapointCountTraits::countOTTL(const RequestContext& ctx,
                                     const countprocessor::OTTLCounting<Context>& c, Batch& md,
                                     counter::TelemetryCounter& counter,
                                     const log::Logger& logger) {
  for (auto& rm : *md->mutable_resource_metrics()) {
    expr::KeepAbsentWhenEmpty keepResource(rm);
    for (auto& sm : *rm.mutable_scope_metrics()) {
      expr::KeepAbsentWhenEmpty keepScope(sm);
      for (auto& metric : *sm.mutable_metrics()) {
        eachDatapoint(metric, [&](auto* point) {
          auto tctx = expr::OTTLTransformContext::forDataPoint(point, metric, *sm.mutable_scope(),
                                                               *rm.mutable_resource());
          platform::Result<bool> held = c.match.Match(ctx, tctx);
          if (!held.ok()) {
            logger.error("Error while matching OTTL datapoint", {log::err(held.error())});
            return;
          }
          if (!*held) return;
          counter.Add(pdata::toDynamicMap(rm.resource().attributes()),
                      c.attrs.ExtractAttributes(ctx, tctx));
        });
      }
    }
  }
}

}  // namespace morvex::components::datapointcountprocessor
