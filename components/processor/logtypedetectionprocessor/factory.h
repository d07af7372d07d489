// The factory of the "log_type_detection" processor type: logs, Development.
#pragma once

#include <memory>

#include "components/processor/logtypedetectionprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::logtypedetectionprocessor {

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::logtypedetectionprocessor
