// Configuration of the logstransform processor: the operator list, and the settings of the
// receivers' shared configuration that the processor accepts without using them (`storage`,
// `retry_on_failure`).
#pragma once

#include <absl/time/time.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::logstransform {

// One operator's settings, kept as they were given; decoding checks its type and keys.
struct OperatorConfig {
  pdata::DynamicMap settings;

  Error unmarshal(const confmap::Conf& conf);
  std::string describe() const;
};

struct RetryOnFailure {
  bool enabled = false;
  absl::Duration initialInterval = absl::Seconds(1);
  absl::Duration maxInterval = absl::Seconds(30);
  absl::Duration maxElapsedTime = absl::Minutes(5);

  static const confmap::Fields<RetryOnFailure>& configFields() {
    static const confmap::Fields<RetryOnFailure> fields{
        {"enabled", &RetryOnFailure::enabled, confmap::Doc{"Accepted without use."}},
        {"initial_interval", &RetryOnFailure::initialInterval,
         confmap::Doc{"Accepted without use."}},
        {"max_interval", &RetryOnFailure::maxInterval, confmap::Doc{"Accepted without use."}},
        {"max_elapsed_time", &RetryOnFailure::maxElapsedTime,
         confmap::Doc{"Accepted without use."}},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::vector<OperatorConfig> operators;
  std::optional<std::string> storage;
  RetryOnFailure retryOnFailure;

  // The published processor's check at creation: at least one operator.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"operators", &Config::operators,
         confmap::Doc{"The operator pipeline, in order: each a map with its `type` "
                      "(`regex_parser`, `json_parser`, `move`, `recombine`, ...) and that "
                      "operator's settings; at least one."}},
        {"storage", &Config::storage, "StorageID", confmap::Doc{"Accepted without use."}},
        {"retry_on_failure", &Config::retryOnFailure, "RetryOnFailure",
         confmap::Doc{"Accepted without use."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::logstransform
