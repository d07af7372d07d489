// Configuration of the throughput measurement processor: whether and how often batches are
// measured, and where the counters are reported.
#pragma once

#include <absl/time/time.h>

#include <map>
#include <optional>
#include <string>

#include "platform/component/config_record.h"
#include "platform/component/id_setting.h"
#include "platform/confmap/decode.h"

namespace morvex::components::throughputmeasurementprocessor {

using platform::Error;
namespace component = platform::component;
namespace confmap = platform::confmap;

extern const Error errInvalidSamplingRatio;  // "sampling_ratio must be between 0.0 and 1.0"
extern const Error errInvalidInterval;       // "interval must be positive or 0"

// Settings of the process-wide reporter (block `global`).
struct GlobalConfig {
  absl::Duration Interval = absl::ZeroDuration();  // interval: the report interval
  std::map<std::string, std::string> ExtraLabels;  // extra_labels: added to every reported point
  static const confmap::Fields<GlobalConfig>& configFields() {
    static const confmap::Fields<GlobalConfig> fields{
        {"interval", &GlobalConfig::Interval},
        {"extra_labels", &GlobalConfig::ExtraLabels},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  bool Enabled = true;                               // enabled: measure batches at all
  double SamplingRatio = 0.5;                        // sampling_ratio: share of batches measured
  component::ComponentIDSetting OpAMP;               // opamp: extension with the message registry
  std::optional<GlobalConfig> Global;                // global: the process-wide reporter
  component::ComponentIDSetting TessalineExtension;  // tessaline_extension: deprecated agent
  std::map<std::string, std::string> ExtraLabels;    // extra_labels: attributes of the counters
  bool MeasureLogRawBytes = false;                   // measure_log_raw_bytes
  bool CountOnDelivery = false;                      // count_on_delivery: count after the result

  // Nothing when disabled; else the ratio lies in [0, 1] (NaN passes) and the global interval is
  // not negative.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"enabled", &Config::Enabled},
        {"sampling_ratio", &Config::SamplingRatio},
        {"opamp", &Config::OpAMP},
        {"global", &Config::Global},
        {"tessaline_extension", &Config::TessalineExtension},
        {"extra_labels", &Config::ExtraLabels},
        {"measure_log_raw_bytes", &Config::MeasureLogRawBytes},
        {"count_on_delivery", &Config::CountOnDelivery},
    };
    return fields;
  }
};

}  // namespace morvex::components::throughputmeasurementprocessor
