// Configuration of the remove-empty-values processor: which values count as empty, whether maps
// and lists that end up empty are removed, and the keys (or whole fields) that are spared.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"

namespace morvex::components::removeemptyvaluesprocessor {

using platform::Error;
using platform::Result;
namespace confmap = platform::confmap;

// The fields an exclusion can name, in order.
inline constexpr std::array<std::string_view, 3> allFields = {"attributes", "resource", "body"};

// One exclusion: a field ("attributes", "resource" or "body") and a key inside it, or an empty key
// for the whole field. Written as the field alone or as "<field>.<key>"; the key may hold dots.
struct MapKey {
  std::string field;
  std::string key;

  // Errors: "failed to determine field: %s", "key part of (%s) must be non-zero in length".
  Error unmarshalText(std::string_view text);
  // Error: "invalid field (%s), field must be body, attributes, or resource".
  Error Validate() const;
  std::string describe() const;
};

class Config : public platform::component::ConfigRecord<Config> {
 public:
  bool RemoveNulls = true;
  bool RemoveEmptyLists = false;
  bool RemoveEmptyMaps = false;
  // Strings that count as empty, compared ignoring letter case.
  std::vector<std::string> EmptyStringValues;
  std::vector<MapKey> ExcludeKeys;

  // Checks the exclusions in order: "exclude_keys[%d]: %w".
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"remove_nulls", &Config::RemoveNulls,
         confmap::Doc{"Whether null values (and attributes without a value) are removed."}},
        {"remove_empty_lists", &Config::RemoveEmptyLists,
         confmap::Doc{"Whether lists that are empty, or left empty after cleaning, are removed."}},
        {"remove_empty_maps", &Config::RemoveEmptyMaps,
         confmap::Doc{"Whether maps that are empty, or left empty after cleaning, are removed."}},
        {"empty_string_values", &Config::EmptyStringValues,
         confmap::Doc{
             "Strings that count as empty and are removed, compared ignoring letter case."}},
        {"exclude_keys", &Config::ExcludeKeys,
         confmap::Doc{"What is never cleaned: a field (`attributes`, `resource` or `body`) alone, "
                      "or `<field>.<key>` for one key in it."}},
    };
    return fields;
  }
};

}  // namespace morvex::components::removeemptyvaluesprocessor
