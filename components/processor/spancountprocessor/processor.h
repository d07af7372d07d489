// The span count processor: counts spans (see components/internal/countprocessor).
#pragma once

#include "components/internal/countprocessor/processor.h"

namespace morvex::components::spancountprocessor {

namespace pdata = platform::pdata;
using platform::RequestContext;

struct spanCountTraits {
  using Batch = pdata::TracesData;
  using Consumer = platform::component::TracesConsumer;
  using Context = expr::OTTLSpanContext;
  static constexpr std::string_view scopeName = "spancount";
  static constexpr bool handOverUnderLock = true;
  static constexpr auto newCondition = &expr::NewOTTLSpanCondition;
  static constexpr auto newExpression = &expr::NewOTTLSpanExpression;

  // Every span whose condition holds; a failed match is logged "Error while matching span".
  static void countExpr(const countprocessor::ExprCounting& c, const Batch& td,
                        counter::TelemetryCounter& counter, const platform::log::Logger& logger);
  // Every span whose condition holds; an evaluation error is logged
  // "Error while matching OTTL span".
  static void countOTTL(const RequestContext& ctx, const countprocessor::OTTLCounting<Context>& c,
                        Batch& td, counter::TelemetryCounter& counter,
                        const platform::log::Logger& logger);
  static platform::Error forward(Consumer& next, const RequestContext& ctx, Batch td) {
    return next.ConsumeTraces(ctx, std::move(td));
  }
};

using spanCountProcessor = countprocessor::countProcessor<spanCountTraits>;

}  // namespace morvex::components::spancountprocessor
