// Configuration of the ASIM standardization processor: the event mappings tried in order for every
// record, whether rows that lack a common required column are dropped, and the attribution pairs
// kept beside the incoming body.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "components/internal/standardization/mapping.h"
#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"
#include "platform/pdata/dynamic_value.h"

namespace morvex::components::asimstandardizationprocessor {

using platform::Error;
using platform::pdata::DynamicValue;
namespace confmap = platform::confmap;

// The field rows, as the OCSF processor has them.
using FieldMapping = standardization::FieldMapping;

struct EventMapping {
  std::string Filter;  // boolean expression over the record; empty matches every record
  std::string TargetTable;
  std::vector<FieldMapping> FieldMappings;

  static const confmap::Fields<EventMapping>& configFields() {
    static const confmap::Fields<EventMapping> fields{
        {"filter", &EventMapping::Filter, "Filter",
         confmap::Doc{"Boolean expression over the record (expression language); empty: the "
                      "mapping takes every record."}},
        {"target_table", &EventMapping::TargetTable, "TargetTable",
         confmap::Doc{"The ASIM table the row belongs to (e.g. `ASimDnsActivityLogs`); required."}},
        {"field_mappings", &EventMapping::FieldMappings, "FieldMappings",
         confmap::Doc{"The columns of the row, each from a value expression or a default."}},
    };
    return fields;
  }
};

class Config : public platform::component::ConfigRecord<Config> {
 public:
  std::vector<EventMapping> EventMappings;
  std::optional<bool> RuntimeValidation;  // absent counts as true
  std::map<std::string, std::string> AttributionFields;

  // The configuration check; the first failure is returned.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"event_mappings", &Config::EventMappings, "EventMappings",
         confmap::Doc{"The event mappings, tried in order: the first whose filter takes a record "
                      "rebuilds it."}},
        {"runtime_validation", &Config::RuntimeValidation, "RuntimeValidation",
         confmap::Doc{
             "Whether rows that lack a common required column are dropped; unset counts as true."}},
        {"attribution_fields", &Config::AttributionFields, "AttributionFields",
         confmap::Doc{"Pairs kept beside the incoming body: `AdditionalFields` becomes "
                      "`{\"OriginalEvent\": <body>, \"Attribution\": <these pairs>}`."}},
    };
    return fields;
  }
};

}  // namespace morvex::components::asimstandardizationprocessor
