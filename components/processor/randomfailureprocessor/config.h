// Configuration of the random failure processor: how often a batch is refused, and with which text.
#pragma once

#include <string>

#include "platform/component/config_record.h"
#include "platform/confmap/decode.h"

namespace morvex::components::randomfailureprocessor {

using platform::Error;
namespace confmap = platform::confmap;

inline constexpr double defaultFailureRate = 0.5;
inline constexpr const char* defaultErrorMessage = "random failure";

extern const Error errInvalidFailureRate;   // "failure_rate must be between 0 and 1"
extern const Error errInvalidErrorMessage;  // "error_message must be a non-empty string"

class Config : public platform::component::ConfigRecord<Config> {
 public:
  // Probability with which a batch is refused, from 0 to 1.
  double FailureRate = defaultFailureRate;
  // Text of the error a refused batch gets.
  std::string ErrorMessage = defaultErrorMessage;

  // The rate must lie in [0, 1] and the message must not be empty.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"failure_rate", &Config::FailureRate,
         confmap::Doc{"Probability with which a batch is refused: a batch is refused when a random "
                      "draw in [0, 1) falls below it, so any number is accepted, 0 or less "
                      "refuses none and 1 or more refuses every batch."}},
        {"error_message", &Config::ErrorMessage,
         confmap::Doc{"Text of the error a refused batch gets; empty is accepted."}},
    };
    return fields;
  }
};

}  // namespace morvex::components::randomfailureprocessor
