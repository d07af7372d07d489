// The factory of the "randomfailure" processor type: metrics, logs and traces, Development.
#pragma once

#include <memory>

#include "components/processor/randomfailureprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::randomfailureprocessor {

std::shared_ptr<const platform::component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::randomfailureprocessor
