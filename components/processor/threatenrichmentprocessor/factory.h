// The factory of the "threat_enrichment" processor type: logs, Alpha.
#pragma once

#include <memory>

#include "components/processor/threatenrichmentprocessor/config.h"
#include "platform/component/component.h"

namespace morvex::components::threatenrichmentprocessor {

namespace component = platform::component;

std::shared_ptr<const component::ProcessorFactory> NewFactory();

}  // namespace morvex::components::threatenrichmentprocessor
