#include "platform/component/component.h"

namespace platform::component {

const Error errDataTypeIsNotSupported = errors::make("telemetry type is not supported");

ProcessorFactory& ProcessorFactory::withLogs(CreateLogsFunc f, Stability s) {
  logs_ = std::move(f);
  logsStability_ = s;
  return *this;
}

ProcessorFactory& ProcessorFactory::withMetrics(CreateMetricsFunc f, Stability s) {
  metrics_ = std::move(f);
  metricsStability_ = s;
  return *this;
}

ProcessorFactory& ProcessorFactory::withTraces(CreateTracesFunc f, Stability s) {
  traces_ = std::move(f);
  tracesStability_ = s;
  return *this;
}

Result<std::shared_ptr<LogsProcessor>> ProcessorFactory::CreateLogs(
    const RequestContext& ctx, const ProcessorSettings& set, const Config& cfg,
    std::shared_ptr<LogsConsumer> next) const {
  if (!logs_) return errDataTypeIsNotSupported;
  return logs_(ctx, set, cfg, std::move(next));
}

Result<std::shared_ptr<MetricsProcessor>> ProcessorFactory::CreateMetrics(
    const RequestContext& ctx, const ProcessorSettings& set, const Config& cfg,
    std::shared_ptr<MetricsConsumer> next) const {
  if (!metrics_) return errDataTypeIsNotSupported;
  return metrics_(ctx, set, cfg, std::move(next));
}

Result<std::shared_ptr<TracesProcessor>> ProcessorFactory::CreateTraces(
    const RequestContext& ctx, const ProcessorSettings& set, const Config& cfg,
    std::shared_ptr<TracesConsumer> next) const {
  if (!traces_) return errDataTypeIsNotSupported;
  return traces_(ctx, set, cfg, std::move(next));
}

}  // namespace platform::component
