// Test support for processor factories.
#pragma once

#include <string_view>

#include "platform/component/component.h"

namespace platform::component::componenttest {

// Asks the factory for a processor of every signal it offers with a record of another type, and
// expects each request refused with `want` (checked with gtest).
void expectRefusesForeignConfig(const ProcessorFactory& factory, std::string_view want);

// Fills `cfg` from the settings written as YAML (a mapping), as a request's settings would.
Error unmarshalYaml(Config& cfg, std::string_view yaml);

}  // namespace platform::component::componenttest
