#include "components/processor/logcountprocessor/processor.h"

namespace morvex::components::logcountprocessor {

void logCountTraits::countExpr(const countprocessor::ExprCounting& c, const Batch& ld,
                               counter::TelemetryCounter& counter, const platform::log::Logger&) {
  for (const auto& rl : ld->resource_logs()) {
    const std::shared_ptr<expr::DynamicMap> resource = expr::ConvertResource(rl.resource());
    countprocessor::ResourceCounting counted(counter);
    for (const auto& sl : rl.scope_logs()) {
      for (const auto& rec : sl.log_records()) {
        const expr::LogRecordEnv record = expr::ConvertToRecord(rec, resource);
        if (c.match.MatchRecord(record)) counted.of(*resource).Add(c.attrs.Extract(record));
      }
    }
  }
}

void logCountTraits::countOTTL(const RequestContext& ctx,
                               const countprocessor::OTTLCounting<Context>& c, Batch& ld,
                               counter::TelemetryCounter& counter,
                               const platform::log::Logger& logger) {
  for (auto& rl : *ld->mutable_resource_logs()) {
    expr::KeepAbsentWhenEmpty keepResource(rl);
    countprocessor::ResourceCounting counted(counter);
    for (auto& sl : *rl.mutable_scope_logs()) {
      expr::KeepAbsentWhenEmpty keepScope(sl);
      for (auto& record : *sl.mutable_log_records()) {
        auto tctx = expr::OTTLTransformContext::forLog(rl, sl, record);
        countprocessor::countOTTLItem(ctx, c, tctx, rl.resource().attributes(), counted, logger,
                                      "Error while matching OTTL log");
      }
    }
  }
}

}  // namespace morvex::components::logcountprocessor
