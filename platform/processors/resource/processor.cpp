#include "platform/processors/resource/processor.h"

namespace platform::processors::resource {

Result<pdata::LogsData> resourceProcessor::processLogs(const RequestContext& ctx,
                                                       pdata::LogsData ld) const {
  if (Error done = apply(ctx, ld->mutable_resource_logs())) return done;
  return ld;
}

Result<pdata::MetricsData> resourceProcessor::processMetrics(const RequestContext& ctx,
                                                             pdata::MetricsData md) const {
  if (Error done = apply(ctx, md->mutable_resource_metrics())) return done;
  return md;
}

Result<pdata::TracesData> resourceProcessor::processTraces(const RequestContext& ctx,
                                                           pdata::TracesData td) const {
  if (Error done = apply(ctx, td->mutable_resource_spans())) return done;
  return td;
}

}  // namespace platform::processors::resource
