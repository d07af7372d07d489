// The factory of the "spancount" processor type: traces, Alpha.
#pragma once

#include <memory>

#include "components/processor/spancountprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::spancountprocessor {

std::shared_ptr<const platform::component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::spancountprocessor
