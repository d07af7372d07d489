#include "components/processor/spancountprocessor/processor.h"

#include "components/pkg/expr/records.h"

namespace morvex::components::spancountprocessor {

namespace log = platform::log;

void spanCountTraits::countExpr(const countprocessor::ExprCounting& c, const Batch& td,
                                counter::TelemetryCounter& counter, const log::Logger& logger) {
  for (const expr::SpanResourceGroup& group : expr::ConvertToSpanResourceGroups(td)) {
    for (const expr::DynamicMap& span : group.Spans) {
      platform::Result<bool> held = c.match.Match(span);
      if (!held.ok()) {
        logger.error("Error while matching span", {log::err(held.error())});
        continue;
      }
      if (*held) counter.Add(*group.Resource, c.attrs.Extract(span));
    }
  }
}

void spanCountTraits::countOTTL(const RequestContext& ctx,
                                const countprocessor::OTTLCounting<Context>& c, Batch& td,
                                counter::TelemetryCounter& counter, const log::Logger& logger) {
  for (auto& rs : *td->mutable_resource_spans()) {
    expr::KeepAbsentWhenEmpty keepResource(rs);
    for (auto& ss : *rs.mutable_scope_spans()) {
      expr::KeepAbsentWhenEmpty keepScope(ss);
      for (auto& span : *ss.mutable_spans()) {
        auto tctx = expr::OTTLTransformContext::forSpan(rs, ss, span);
        platform::Result<bool> held = c.match.Match(ctx, tctx);
        if (!held.ok()) {
          logger.error("Error while matching OTTL span", {log::err(held.error())});
          continue;
        }
        if (!*held) continue;
        counter.Add(pdata::toDynamicMap(rs.resource().attributes()),
                    c.attrs.ExtractAttributes(ctx, tctx));
      }
    }
  }
}

}  // namespace morvex::components::spancountprocessor
