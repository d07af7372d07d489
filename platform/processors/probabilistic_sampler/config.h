// Configuration of the probabilistic_sampler processor.
#pragma once

#include <cstdint>
#include <string>

#include "platform/component/config_record.h"

namespace platform::processors::probabilistic_sampler {

class Config : public component::ConfigRecord<Config> {
 public:
  float sampling_percentage = 0;
  uint32_t hash_seed = 0;
  std::string mode;  // "proportional", "equalizing", "hash_seed"; "" chooses (see processor.h)
  bool fail_closed = true;
  int sampling_precision = 4;
  // logs: "traceID", "record", or empty (read as "record": only "traceID" hashes the trace id)
  std::string attribute_source = "traceID";
  std::string from_attribute;     // logs
  std::string sampling_priority;  // logs

  // The published configuration check: the mode, the percentage, the attribute source and the
  // precision.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"sampling_percentage", &Config::sampling_percentage,
         confmap::Doc{"Percentage of items kept, from 0 to 100."}},
        {"hash_seed", &Config::hash_seed,
         confmap::Doc{
             "Seed of the hash in `hash_seed` mode; collectors that decide alike share it."}},
        {"mode", &Config::mode,
         confmap::Doc{"`proportional`, `equalizing` or `hash_seed`; empty: `hash_seed` when "
                      "`hash_seed` is set, else `proportional`."}},
        {"fail_closed", &Config::fail_closed,
         confmap::Doc{"Whether an item without randomness (an all-zero trace id, a missing "
                      "attribute) is dropped."}},
        {"sampling_precision", &Config::sampling_precision,
         confmap::Doc{"Hex digits of the threshold recorded in the tracestate (`th`)."}},
        {"attribute_source", &Config::attribute_source,
         confmap::Doc{
             "Logs: where the randomness comes from, `traceID` or `record` (`from_attribute`)."}},
        {"from_attribute", &Config::from_attribute,
         confmap::Doc{"Logs: the record attribute whose value gives the randomness, with "
                      "`attribute_source: record`."}},
        {"sampling_priority", &Config::sampling_priority,
         confmap::Doc{
             "Logs: the record attribute holding the record's own percentage (0 drops it)."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::probabilistic_sampler
