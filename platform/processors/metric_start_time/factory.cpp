#include "platform/processors/metric_start_time/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/metric_start_time/processor.h"

namespace platform::processors::metric_start_time {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return NewFactoryWithOptions({});
}

std::shared_ptr<const component::ProcessorFactory> NewFactoryWithOptions(FactoryOptions opts) {
  // The service's start, the start time of last resort of the start_time_metric strategy.
  const absl::Time serviceStart = absl::Now();
  return component::makeProcessorFactory<Config>(
      {.type = "metric_start_time",
       .signals = {{component::Signal::Metrics, component::Stability::Beta}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("configuration parsing error: "),
       .alias = "metricstarttime"},
      [serviceStart, opts = std::move(opts)](const component::ProcessorSettings&, const Config& cfg)
          -> Result<std::shared_ptr<metricStartTimeProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return metricStartTimeProcessor::create(cfg, serviceStart, opts.kubeAPI);
      });
}

}  // namespace platform::processors::metric_start_time
