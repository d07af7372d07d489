// The settings reference of the processor types: for each type (sorted by type) its aliases, its
// signals with their stability, and every key its configuration record's field table declares,
// with the kind of value it takes and its default. Keys of nested records are dotted
// (`rules.name`), map entries stand as `<name>` (`tables.<name>.key`). The text is markdown and is
// committed as docs/settings.md; the program tool/main.cpp prints it.
#pragma once

#include <string>

#include "platform/otelcol/factories.h"

namespace morvex::internal::settingsref {

using platform::Result;

// The command line that writes docs/settings.md again, from the repository's root.
inline constexpr const char* kRegenerate =
    "cmake --build build --target settings_reference && "
    "build/internal/settingsref/settings_reference > docs/settings.md";

// The reference of the given factories. Error: "<type>: its configuration does not list its
// settings" for a record that is neither a ConfigRecord nor the empty record.
Result<std::string> settingsReference(const platform::otelcol::ProcessorList& factories);

// The reference of the registered processor types.
Result<std::string> registeredSettingsReference();

}  // namespace morvex::internal::settingsref
