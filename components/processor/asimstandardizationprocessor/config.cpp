#include "components/processor/asimstandardizationprocessor/config.h"

#include "components/processor/asimstandardizationprocessor/schema.h"
#include "platform/strings/format.h"

namespace morvex::components::asimstandardizationprocessor {

namespace errors = platform::errors;

Error Config::Validate() const {
  const Result<Tables>& tables = builtinTables();
  if (!tables.ok()) return tables.error();
  for (size_t i = 0; i < EventMappings.size(); ++i) {
    const EventMapping& m = EventMappings[i];
    const std::string at = "event_mappings[" + std::to_string(i) + "]";
    if (m.TargetTable.empty()) return errors::make(at + ": target_table is required");
    if (tables->columns(m.TargetTable) == nullptr) {
      return errors::make(at + ": unknown target_table " + platform::strings::quote(m.TargetTable));
    }
    if (Error e = standardization::validateFilter(m.Filter, at)) return e;
    if (Error e = standardization::validateFieldMappings(m.FieldMappings, at)) return e;
  }
  return {};
}

}  // namespace morvex::components::asimstandardizationprocessor
