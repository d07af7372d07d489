// The factory maps made from registration lists.
#pragma once

#include <memory>
#include <vector>

#include "platform/otelcol/config.h"

namespace platform::otelcol {

using ReceiverList = std::vector<std::shared_ptr<const component::ReceiverFactory>>;
using ProcessorList = std::vector<std::shared_ptr<const component::ProcessorFactory>>;
using ExporterList = std::vector<std::shared_ptr<const component::ExporterFactory>>;

// The three factory maps of the lists (an alias is a second key of its factory). Errors:
// "duplicate component factory %q", "duplicate component factory %q (alias of %q)",
// "invalid alias %q of component factory %q: %w"; several failed maps are joined with "; " and
// returned as "make factory maps: %w".
Result<ComponentFactories> makeFactories(const ReceiverList& receivers,
                                         const ProcessorList& processors,
                                         const ExporterList& exporters);

}  // namespace platform::otelcol
