// The factory of the "metricstats" processor type: metrics, Alpha.
#pragma once

#include <memory>

#include "components/processor/metricstatsprocessor/config.h"
#include "components/processor/metricstatsprocessor/processor.h"
#include "platform/component/component.h"

namespace morvex::components::metricstatsprocessor {

std::shared_ptr<const platform::component::ProcessorFactory> NewFactory();

// The processor, with the clock of `set`. Errors, each under "failed to create metricstats
// processor: ": "failed to compile include regex: %w"; "interval must be positive".
Result<std::shared_ptr<metricstatsProcessor>> newStatsProcessor(
    const component::ProcessorSettings& set, const Config& cfg,
    std::shared_ptr<component::MetricsConsumer> next);

}  // namespace morvex::components::metricstatsprocessor
