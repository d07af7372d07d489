// The log count processor: counts log records (see components/internal/countprocessor).
#pragma once

#include "components/internal/countprocessor/processor.h"

namespace morvex::components::logcountprocessor {

namespace pdata = platform::pdata;
using platform::RequestContext;

struct logCountTraits {
  using Batch = pdata::LogsData;
  using Consumer = platform::component::LogsConsumer;
  using Context = expr::OTTLLogRecordContext;
  static constexpr std::string_view scopeName = "logcount";
  static constexpr bool handOverUnderLock = true;
  static constexpr auto newCondition = &expr::NewOTTLLogRecordCondition;
  static constexpr auto newExpression = &expr::NewOTTLLogRecordExpression;

  // Every record whose condition holds (a failed run counts as no match, silently).
  static void countExpr(const countprocessor::ExprCounting& c, const Batch& ld,
                        counter::TelemetryCounter& counter, const platform::log::Logger& logger);
  // Every record whose condition holds; an evaluation error is logged
  // "Error while matching OTTL log".
  static void countOTTL(const RequestContext& ctx, const countprocessor::OTTLCounting<Context>& c,
                        Batch& ld, counter::TelemetryCounter& counter,
                        const platform::log::Logger& logger);
  static platform::Error forward(Consumer& next, const RequestContext& ctx, Batch ld) {
    return next.ConsumeLogs(ctx, std::move(ld));
  }
};

using logCountProcessor = countprocessor::countProcessor<logCountTraits>;

}  // namespace morvex::components::logcountprocessor
