// Configuration of the OCSF standardization processor: the OCSF release, the event mappings tried
// in order for every record, and whether built events are validated against the release.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/internal/standardization/mapping.h"
#include "components/processor/ocsfstandardizationprocessor/ocsf/releases.h"
#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"
#include "platform/pdata/dynamic_value.h"
#include "platform/pdata/nesting.h"

namespace morvex::components::ocsfstandardizationprocessor {

using platform::Error;
using platform::Result;
using platform::pdata::DynamicValue;
namespace confmap = platform::confmap;

// The release names, compared byte for byte.
inline constexpr std::string_view OCSFVersion1_0_0 = "1.0.0";
inline constexpr std::string_view OCSFVersion1_1_0 = "1.1.0";
inline constexpr std::string_view OCSFVersion1_2_0 = "1.2.0";
inline constexpr std::string_view OCSFVersion1_3_0 = "1.3.0";
inline constexpr std::string_view OCSFVersion1_4_0 = "1.4.0";
inline constexpr std::string_view OCSFVersion1_5_0 = "1.5.0";
inline constexpr std::string_view OCSFVersion1_6_0 = "1.6.0";
inline constexpr std::string_view OCSFVersion1_7_0 = "1.7.0";
inline const std::vector<std::string> OCSFVersions = {
    std::string(OCSFVersion1_0_0), std::string(OCSFVersion1_1_0), std::string(OCSFVersion1_2_0),
    std::string(OCSFVersion1_3_0), std::string(OCSFVersion1_4_0), std::string(OCSFVersion1_5_0),
    std::string(OCSFVersion1_6_0), std::string(OCSFVersion1_7_0)};

// A `to` path holds at most this many dot-separated segments: the event is the log body (level 1),
// so a value written at a path of n segments sits at level n + 1, and the deepest path still
// leaves its value within the data model's nesting limit.
inline constexpr size_t kMaxToSegments = platform::pdata::kMaxValueDepth - 1;

// The field rows, as the ASIM processor has them; `to` is a dot-separated path in the event.
using FieldMapping = standardization::FieldMapping;

struct EventMapping {
  std::string Filter;  // boolean expression over the record; empty matches every record
  int64_t ClassID = 0;
  std::vector<std::string> Profiles;
  std::vector<FieldMapping> FieldMappings;

  static const confmap::Fields<EventMapping>& configFields() {
    static const confmap::Fields<EventMapping> fields{
        {"filter", &EventMapping::Filter, "Filter",
         confmap::Doc{"Boolean expression over the record (expression language); empty: the "
                      "mapping takes every record."}},
        {"class_id", &EventMapping::ClassID, "ClassID",
         confmap::Doc{"The OCSF class of the events the mapping makes; must not be 0."}},
        {"profiles", &EventMapping::Profiles, "Profiles",
         confmap::Doc{"OCSF profiles the events follow, each checked against the class."}},
        {"field_mappings", &EventMapping::FieldMappings, "FieldMappings",
         confmap::Doc{"The event's fields, each written at its dotted `to` path."}},
    };
    return fields;
  }
};

class Config : public platform::component::ConfigRecord<Config> {
 public:
  std::string OCSFVersion;
  std::vector<EventMapping> EventMappings;
  std::optional<bool> RuntimeValidation;  // absent counts as true

  // The configuration check against the releases built into the program.
  Error Validate() const override;
  // The configuration check against `releases`; the first failure is returned.
  Error validateAgainst(const ocsf::Releases& releases) const;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"ocsf_version", &Config::OCSFVersion, "OCSFVersion",
         confmap::Doc{"The OCSF release the events follow (`1.0.0` to `1.7.0`); required."}},
        {"event_mappings", &Config::EventMappings, "EventMappings",
         confmap::Doc{"The event mappings, tried in order: the first whose filter takes a record "
                      "rebuilds it."}},
        {"runtime_validation", &Config::RuntimeValidation, "RuntimeValidation",
         confmap::Doc{"Whether built events are validated against the release (and dropped when "
                      "invalid); unset counts as true."}},
    };
    return fields;
  }
};

// The release's schema for `version`: "must provide an OCSF version" when empty, "invalid OCSF
// version: %s" when it names none of OCSFVersions, and the release set's error when the release
// has no usable data.
Result<const ocsf::OCSFSchema*> chooseRelease(std::string_view version,
                                              const ocsf::Releases& releases);

// Number of segments of a dotted path (empty segments count).
size_t pathSegments(std::string_view path);

}  // namespace morvex::components::ocsfstandardizationprocessor
