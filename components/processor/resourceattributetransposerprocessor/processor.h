// The resource attribute transposer: for each operation it takes the value of one resource
// attribute and puts a deep copy of it, under the operation's `to` name, on every log record or
// metric data point of that resource that has no attribute of that name yet. Data points of
// exponential histograms are left alone; the resource attributes are not changed.
#pragma once

#include "components/processor/resourceattributetransposerprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::resourceattributetransposerprocessor {

namespace pdata = platform::pdata;
using platform::RequestContext;
using platform::Result;

class transposerProcessor {
 public:
  explicit transposerProcessor(Config config) : config(std::move(config)) {}

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;

 private:
  Config config;
};

}  // namespace morvex::components::resourceattributetransposerprocessor
