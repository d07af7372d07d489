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
        {"interval", &GlobalConfig::Interval,
         confmap::Doc{"Interval of the process-wide report; must not be negative."}},
        {"extra_labels", &GlobalConfig::ExtraLabels,
         confmap::Doc{"Labels added to every reported point."}},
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
        {"enabled", &Config::Enabled, confmap::Doc{"Whether batches are measured at all."}},
        {"sampling_ratio", &Config::SamplingRatio,
         confmap::Doc{"Share of batches measured, from 0 to 1."}},
        {"opamp", &Config::OpAMP,
         confmap::Doc{"The extension whose message registry receives the measurements."}},
        {"global", &Config::Global,
         confmap::Doc{"The process-wide reporter; used only with `opamp`."}},
        {"tessaline_extension", &Config::TessalineExtension,
         confmap::Doc{"Deprecated agent extension to register the measurements with; `opamp` takes "
                      "precedence."}},
        {"extra_labels", &Config::ExtraLabels, confmap::Doc{"Attributes of the counters."}},
        {"measure_log_raw_bytes", &Config::MeasureLogRawBytes,
         confmap::Doc{"Whether the raw bytes of log records are measured as well."}},
        {"count_on_delivery", &Config::CountOnDelivery,
         confmap::Doc{"Whether a measured batch is counted after the next consumers answer, as "
                      "accepted or refused."}},
    };
    return fields;
  }
};

}  // namespace morvex::components::throughputmeasurementprocessor
