// Configuration of the log_dedup processor.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::log_dedup {

class Config : public component::ConfigRecord<Config> {
 public:
  absl::Duration interval = absl::Seconds(10);  // how often the aggregated records are emitted
  std::vector<std::string> conditions;  // OTTL log conditions; none: every record is aggregated
  std::string log_count_attribute = "log_count";
  std::vector<std::string> include_fields;  // "body.a", "attributes.b\.c": the identity instead
  std::vector<std::string> exclude_fields;  // removed before aggregating
  std::string timezone = "UTC";             // zone of the first/last timestamp attributes
  // Aggregation per client metadata; no request metadata reaches processors here, so one bucket.
  std::vector<std::string> metadata_keys;
  uint32_t metadata_cardinality_limit = 0;

  // The published configuration check (the time zone is checked where it is loaded).
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"interval", &Config::interval,
         confmap::Doc{"How often the aggregated records are emitted."}},
        {"conditions", &Config::conditions,
         confmap::Doc{
             "OTTL log conditions; a record is aggregated when one holds. None: every record."}},
        {"log_count_attribute", &Config::log_count_attribute,
         confmap::Doc{"Attribute that receives the count of identical records."}},
        {"include_fields", &Config::include_fields,
         confmap::Doc{"Fields (`body.a`, `attributes.b\\.c`) whose values, with the resource and "
                      "scope, make a record's identity instead of the whole record."}},
        {"exclude_fields", &Config::exclude_fields,
         confmap::Doc{"Fields removed from records before they are compared."}},
        {"timezone", &Config::timezone,
         confmap::Doc{"Time zone of the first/last timestamp attributes."}},
        {"metadata_keys", &Config::metadata_keys,
         confmap::Doc{"Client metadata keys to aggregate by; no request metadata reaches "
                      "processors here, so there is one bucket."}},
        {"metadata_cardinality_limit", &Config::metadata_cardinality_limit,
         confmap::Doc{"Most distinct combinations of metadata values; 0: no limit."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::log_dedup
