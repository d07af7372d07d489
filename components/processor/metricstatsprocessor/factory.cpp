#include "components/processor/metricstatsprocessor/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/strings/patterns.h"

namespace morvex::components::metricstatsprocessor {

namespace errors = platform::errors;

Result<std::shared_ptr<metricstatsProcessor>> newStatsProcessor(
    const component::ProcessorSettings& set, const Config& cfg,
    std::shared_ptr<component::MetricsConsumer> next) {
  const std::string_view prefix = "failed to create metricstats processor";
  re2::RE2::Options options;
  options.set_log_errors(false);
  auto include = platform::strings::sharedRegexp(cfg.Include, options);
  if (!include->ok()) {
    return errors::wrap(
        prefix, errors::wrap("failed to compile include regex", errors::make(include->error())));
  }
  // A flush task cannot tick with it.
  if (cfg.Interval <= absl::ZeroDuration()) return errors::wrap(prefix, errIntervalNotPositive);
  return std::make_shared<metricstatsProcessor>(cfg, set.telemetry.logger, std::move(include),
                                                set.clock, std::move(next));
}

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "metricstats",
       .signals = {{component::Signal::Metrics, component::Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing(
           "cannot create metricstats processor with invalid config type: "),
       .forwardsLater = true},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::MetricsConsumer> next) {
        return newStatsProcessor(set, cfg, std::move(next));
      });
}

}  // namespace morvex::components::metricstatsprocessor
