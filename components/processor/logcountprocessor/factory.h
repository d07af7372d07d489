// The factory of the "logcount" processor type: logs, Alpha.
#pragma once

#include <memory>

#include "components/processor/logcountprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::logcountprocessor {

std::shared_ptr<const platform::component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::logcountprocessor
