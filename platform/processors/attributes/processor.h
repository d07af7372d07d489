// The attributes processor: applies its actions to the attributes of every span, log record and
// metric data point its include/exclude sections select.
#pragma once

#include <memory>

#include "platform/component/component.h"
#include "platform/processors/attributes/config.h"

namespace platform::processors::attributes {

class attributesProcessor {
 public:
  // Errors: no actions, an action the engine refuses, a section the matcher refuses.
  static Result<std::shared_ptr<attributesProcessor>> create(const component::ComponentID& id,
                                                             const Config& cfg,
                                                             shared::MatchTarget target);

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;
  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;

 private:
  attributesProcessor(shared::AttrProc actions, shared::SkipExpr skip)
      : actions_(std::move(actions)), skip_(std::move(skip)) {}

  shared::AttrProc actions_;
  shared::SkipExpr skip_;
};

}  // namespace platform::processors::attributes
