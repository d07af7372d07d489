#include "platform/processors/resource/processor.h"

namespace platform::processors::resource {

Result<pdata::LogsData> resourceProcessor::processLogs(const RequestContext& ctx,
                                                       pdata::LogsData ld) const {
  apply(ctx, ld->mutable_resource_logs());
  return ld;
}

Result<pdata::MetricsData> resourceProcessor::processMetrics(const RequestContext& ctx,
                                                             pdata::MetricsData md) const {
  apply(ctx, md->mutable_resource_metrics());
  return md;
}

Result<pdata::TracesData> resourceProcessor::processTraces(const RequestContext& ctx,
                                                           pdata::TracesData td) const {
  apply(ctx, td->mutable_resource_spans());
  return td;
}

}  // namespace platform::processors::resource
