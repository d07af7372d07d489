// The factory of the "ocsf_standardization" processor type: logs only, Alpha.
#pragma once

#include <memory>

#include "components/processor/ocsfstandardizationprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::ocsfstandardizationprocessor {

namespace component = platform::component;
using platform::RequestContext;

// "config is not of type ocsfstandardizationprocessor.Config"
extern const Error errInvalidConfigType;

// The factory over the releases built into the program.
std::shared_ptr<const component::ProcessorFactory> NewFactory();
// A factory whose configurations choose among `releases` instead.
std::shared_ptr<const component::ProcessorFactory> newFactoryWithReleases(
    std::shared_ptr<const ocsf::Releases> releases);

// No release, no mappings, runtime_validation absent; the built-in releases.
std::unique_ptr<component::Config> createDefaultConfig();

Result<std::shared_ptr<component::LogsProcessor>> createLogsProcessor(
    const RequestContext& ctx, const component::ProcessorSettings& set,
    const component::Config& cfg, std::shared_ptr<component::LogsConsumer> next);

}  // namespace morvex::components::ocsfstandardizationprocessor
