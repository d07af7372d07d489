// The factory of the "threat_enrichment" processor type: logs only, Alpha.
#pragma once

#include <memory>

#include "components/processor/threatenrichmentprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::threatenrichmentprocessor {

namespace component = platform::component;
using platform::RequestContext;

// "config is not of type threatenrichmentprocessor.Config"
extern const Error errInvalidConfigType;

std::shared_ptr<const component::ProcessorFactory> NewFactory();

// An empty configuration: no filter kind, no rules.
std::unique_ptr<component::Config> createDefaultConfig();

Result<std::shared_ptr<component::LogsProcessor>> createLogsProcessor(
    const RequestContext& ctx, const component::ProcessorSettings& set,
    const component::Config& cfg, std::shared_ptr<component::LogsConsumer> next);

}  // namespace morvex::components::threatenrichmentprocessor
