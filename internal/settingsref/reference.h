// The settings reference of the processor types: for each type (sorted by type) its paragraph
// (ProcessorType::doc), its aliases, its signals with their stability, its example request
// (ProcessorType::example) with the answer a service of these types gives to it, and every key its
// configuration record's field table declares, with the kind of value it takes, its default and
// its meaning (the entry's confmap::Doc). Keys of nested records are dotted
// (`rules.name`), map entries stand as `<name>` (`tables.<name>.key`). The text is markdown and is
// committed as docs/settings.md; the program tool/main.cpp prints it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "internal/factories/factories.h"
#include "platform/otelcol/factories.h"

namespace morvex::internal::settingsref {

using platform::Result;

// The command line that writes docs/settings.md again, from the repository's root.
inline constexpr const char* kRegenerate =
    "cmake --build build --target settings_reference && "
    "build/internal/settingsref/settings_reference > docs/settings.md";

// The reference of the given factories; the examples are sent to a service of these factories
// alone, from the current directory. Errors: "<type>: its configuration does not list its
// settings" for a record that is neither a ConfigRecord nor the empty record; "<type>: the type
// has no doc paragraph"; "<type>: the type has no example request" (no chain or no batch);
// "<type>: the setting '<key>' has no doc in its field table" (the key dotted as in the table).
Result<std::string> settingsReference(const platform::otelcol::ProcessorList& factories);

// The reference of the registered processor types.
Result<std::string> registeredSettingsReference();

// The command line that writes the processor table of README.md again, from the repository's root.
inline constexpr const char* kRegenerateReadme =
    "cmake --build build --target settings_reference && "
    "build/internal/settingsref/settings_reference --readme README.md";

// The lines that open and close the processor table in README.md.
inline constexpr std::string_view kReadmeTableBegin =
    "<!-- The processor table, written by settings_reference --readme README.md: edit "
    "internal/factories/processors.cmake instead. -->\n";
inline constexpr std::string_view kReadmeTableEnd = "<!-- End of the processor table. -->\n";

// The processor table of README.md: each registered type (sorted by type) linked to its section
// of docs/settings.md, its alias and its package folder.
std::string readmeTable(const std::vector<factories::Registration>& registrations);

// `readme` with the lines between kReadmeTableBegin and kReadmeTableEnd replaced by `table`.
// Error: "README.md has no processor table (its opening and closing lines)" when either line is
// missing or they are out of order.
Result<std::string> withReadmeTable(std::string_view readme, std::string_view table);

}  // namespace morvex::internal::settingsref
