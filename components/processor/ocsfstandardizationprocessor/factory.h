// The factory of the "ocsf_standardization" processor type: logs only, Alpha.
#pragma once

#include <memory>

#include "components/processor/ocsfstandardizationprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::ocsfstandardizationprocessor {

namespace component = platform::component;

// The factory over the releases built into the program.
std::shared_ptr<const component::ProcessorFactory> NewFactory();
// A factory whose processors choose among `releases` instead.
std::shared_ptr<const component::ProcessorFactory> newFactoryWithReleases(
    std::shared_ptr<const ocsf::Releases> releases);

}  // namespace morvex::components::ocsfstandardizationprocessor
