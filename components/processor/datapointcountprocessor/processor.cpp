#include "components/processor/datapointcountprocessor/processor.h"

#include "platform/pdata/walk.h"

namespace morvex::components::datapointcountprocessor {

namespace log = platform::log;

void datapointCountTraits::countExpr(const countprocessor::ExprCounting& c, const Batch& md,
                                     counter::TelemetryCounter& counter,
                                     const log::Logger& logger) {
  for (const auto& rm : md->resource_metrics()) {
    const std::shared_ptr<expr::DynamicMap> resource = expr::ConvertResource(rm.resource());
    countprocessor::ResourceCounting counted(counter);
    for (const auto& sm : rm.scope_metrics()) {
      for (const auto& metric : sm.metrics()) {
        expr::convertMetricToDatapoints(metric, resource, [&](const expr::DatapointEnv& record) {
          countprocessor::countExprItem(c, record, *resource, counted, logger,
                                        "Error while matching datapoint");
        });
      }
    }
  }
}

void datapointCountTraits::countOTTL(const RequestContext& ctx,
                                     const countprocessor::OTTLCounting<Context>& c, Batch& md,
                                     counter::TelemetryCounter& counter,
                                     const log::Logger& logger) {
  for (auto& rm : *md->mutable_resource_metrics()) {
    expr::KeepAbsentWhenEmpty keepResource(rm);
    countprocessor::ResourceCounting counted(counter);
    for (auto& sm : *rm.mutable_scope_metrics()) {
      expr::KeepAbsentWhenEmpty keepScope(sm);
      for (auto& metric : *sm.mutable_metrics()) {
        pdata::withDataPoints(metric, [&](auto* points) {
          for (auto& point : *points) {
            auto tctx = expr::OTTLTransformContext::forDataPoint(
                &point, metric, *sm.mutable_scope(), *rm.mutable_resource());
            countprocessor::countOTTLItem(ctx, c, tctx, rm.resource().attributes(), counted, logger,
                                          "Error while matching OTTL datapoint");
          }
        });
      }
    }
  }
}

}  // namespace morvex::components::datapointcountprocessor
