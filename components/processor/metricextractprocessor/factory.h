// The factory of the "metricextract" processor type: logs, Alpha.
#pragma once

#include <memory>

#include "components/processor/metricextractprocessor/config.h"
#include "components/processor/metricextractprocessor/processor.h"
#include "platform/component/component.h"

namespace morvex::components::metricextractprocessor {

std::shared_ptr<const platform::component::ProcessorFactory> NewFactory();

// The processor of the family the settings give (the expression language when both are given),
// handing its metrics to `routes`. Errors: "invalid match expression: %w", "invalid attribute
// expression: %w", "invalid extract expression: %w"; "invalid ottl_match: %w",
// "invalid ottl_extract: %w", "invalid ottl_attributes: %w".
Result<std::shared_ptr<extractProcessor>> createLogsProcessor(
    const platform::component::ProcessorSettings& set, const Config& cfg,
    const routereceiver::RouteTable& routes);

}  // namespace morvex::components::metricextractprocessor
