#include "components/processor/spancountprocessor/processor.h"

namespace morvex::components::spancountprocessor {

namespace log = platform::log;

void spanCountTraits::countExpr(const countprocessor::ExprCounting& c, const Batch& td,
                                counter::TelemetryCounter& counter, const log::Logger& logger) {
  for (const auto& rs : td->resource_spans()) {
    const std::shared_ptr<expr::DynamicMap> resource = expr::ConvertResource(rs.resource());
    countprocessor::ResourceCounting counted(counter);
    for (const auto& ss : rs.scope_spans()) {
      for (const auto& span : ss.spans()) {
        countprocessor::countExprItem(c, expr::convertToSpan(span, resource), *resource, counted,
                                      logger, "Error while matching span");
      }
    }
  }
}

void spanCountTraits::countOTTL(const RequestContext& ctx,
                                const countprocessor::OTTLCounting<Context>& c, Batch& td,
                                counter::TelemetryCounter& counter, const log::Logger& logger) {
  for (auto& rs : *td->mutable_resource_spans()) {
    expr::KeepAbsentWhenEmpty keepResource(rs);
    countprocessor::ResourceCounting counted(counter);
    for (auto& ss : *rs.mutable_scope_spans()) {
      expr::KeepAbsentWhenEmpty keepScope(ss);
      for (auto& span : *ss.mutable_spans()) {
        auto tctx = expr::OTTLTransformContext::forSpan(rs, ss, span);
        countprocessor::countOTTLItem(ctx, c, tctx, rs.resource().attributes(), counted, logger,
                                      "Error while matching OTTL span");
      }
    }
  }
}

}  // namespace morvex::components::spancountprocessor
