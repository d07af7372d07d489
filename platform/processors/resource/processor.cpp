#include "platform/processors/resource/processor.h"

namespace platform::processors::resource {

Result<pdata::LogsData> resourceProcessor::processLogs(const RequestContext&,
                                                       pdata::LogsData ld) const {
  apply(ld->mutable_resource_logs());
  return ld;
}

Result<pdata::MetricsData> resourceProcessor::processMetrics(const RequestContext&,
                                                             pdata::MetricsData md) const {
  apply(md->mutable_resource_metrics());
  return md;
}

Result<pdata::TracesData> resourceProcessor::processTraces(const RequestContext&,
                                                           pdata::TracesData td) const {
  apply(td->mutable_resource_spans());
  return td;
}

}  // namespace platform::processors::resource
