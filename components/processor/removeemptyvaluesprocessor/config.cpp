#include "components/processor/removeemptyvaluesprocessor/config.h"

#include <algorithm>

namespace morvex::components::removeemptyvaluesprocessor {

namespace errors = platform::errors;

Error MapKey::unmarshalText(std::string_view text) {
  if (std::find(allFields.begin(), allFields.end(), text) != allFields.end()) {
    field = std::string(text);
    key.clear();
    return {};
  }
  const size_t dot = text.find('.');
  if (dot == std::string_view::npos) {
    return errors::make("failed to determine field: " + std::string(text));
  }
  if (dot + 1 == text.size()) {
    return errors::make("key part of (" + std::string(text) + ") must be non-zero in length");
  }
  field = std::string(text.substr(0, dot));
  key = std::string(text.substr(dot + 1));
  return {};
}

Error MapKey::Validate() const {
  if (std::find(allFields.begin(), allFields.end(), field) == allFields.end()) {
    return errors::make("invalid field (" + field +
                        "), field must be body, attributes, or resource");
  }
  return {};
}

std::string MapKey::describe() const { return "{Field:" + field + " Key:" + key + "}"; }

Error Config::Validate() const {
  for (size_t i = 0; i < ExcludeKeys.size(); ++i) {
    if (Error e = ExcludeKeys[i].Validate()) {
      return errors::wrap("exclude_keys[" + std::to_string(i) + "]", e);
    }
  }
  return {};
}

}  // namespace morvex::components::removeemptyvaluesprocessor
