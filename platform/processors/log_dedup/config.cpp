#include "platform/processors/log_dedup/config.h"

#include <set>
#include <string_view>

namespace platform::processors::log_dedup {

namespace {

// The first part of a field path: what precedes its first ".".
std::string_view head(std::string_view field) { return field.substr(0, field.find('.')); }

// Each field names a part of the body or of the attributes, not the whole body, and only once.
Error checkFields(const std::vector<std::string>& fields, const Error& wholeBody,
                  std::string_view mustStart, std::string_view duplicate) {
  std::set<std::string_view> seen;
  for (const std::string& field : fields) {
    if (field == "body") return wholeBody;
    if (head(field) != "body" && head(field) != "attributes") {
      return errors::make(std::string(mustStart) + " must start with body or attributes");
    }
    if (!seen.insert(field).second) return errors::make(std::string(duplicate) + " " + field);
  }
  return {};
}

}  // namespace

Error Config::Validate() const {
  if (interval <= absl::ZeroDuration()) return errors::make("interval must be greater than 0");
  if (log_count_attribute.empty()) return errors::make("log_count_attribute must be set");
  if (!exclude_fields.empty() && !include_fields.empty()) {
    return errors::make("cannot define both exclude_fields and include_fields");
  }
  if (Error e = checkFields(exclude_fields, errors::make("cannot exclude the entire body"),
                            "an excludefield", "duplicate exclude_field");
      !e.ok()) {
    return e;
  }
  return checkFields(include_fields, errors::make("cannot include the entire body"),
                     "an include_fields", "duplicate include_fields");
}

}  // namespace platform::processors::log_dedup
