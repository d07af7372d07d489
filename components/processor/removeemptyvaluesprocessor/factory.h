// The factory of the "removeemptyvalues" processor type: logs, metrics and traces, Alpha.
#pragma once

#include <memory>

#include "components/processor/removeemptyvaluesprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::removeemptyvaluesprocessor {

namespace component = platform::component;
using platform::RequestContext;

// "config is not of type removeemptyvaluesprocessor.Config"
extern const Error errInvalidConfigType;

std::shared_ptr<const component::ProcessorFactory> NewFactory();

// Nulls removed; empty lists and maps kept; no empty string values; no exclusions.
std::unique_ptr<component::Config> createDefaultConfig();

Result<std::shared_ptr<component::LogsProcessor>> createLogsProcessor(
    const RequestContext& ctx, const component::ProcessorSettings& set,
    const component::Config& cfg, std::shared_ptr<component::LogsConsumer> next);
Result<std::shared_ptr<component::MetricsProcessor>> createMetricsProcessor(
    const RequestContext& ctx, const component::ProcessorSettings& set,
    const component::Config& cfg, std::shared_ptr<component::MetricsConsumer> next);
Result<std::shared_ptr<component::TracesProcessor>> createTracesProcessor(
    const RequestContext& ctx, const component::ProcessorSettings& set,
    const component::Config& cfg, std::shared_ptr<component::TracesConsumer> next);

}  // namespace morvex::components::removeemptyvaluesprocessor
