// The factory of the "asim_standardization" processor type: logs only, Alpha.
#pragma once

#include <memory>

#include "components/processor/asimstandardizationprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::asimstandardizationprocessor {

namespace component = platform::component;

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::asimstandardizationprocessor
