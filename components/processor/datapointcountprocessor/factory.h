// The factory of the "datapointcount" processor type: metrics, Alpha.
#pragma once

#include <memory>

#include "components/processor/datapointcountprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::datapointcountprocessor {

std::shared_ptr<const platform::component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::datapointcountprocessor
