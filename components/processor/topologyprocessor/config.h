// Configuration of the topology processor: this gateway's identity and where its routes are
// reported.
#pragma once

#include <absl/time/time.h>

#include <optional>
#include <string>

#include "platform/component/config_record.h"
#include "platform/component/id_setting.h"
#include "platform/confmap/decode.h"

namespace morvex::components::topologyprocessor {

using platform::Error;
namespace component = platform::component;
namespace confmap = platform::confmap;

extern const Error errInvalidInterval;  // "interval must be positive or 0"

// Settings of the process-wide reporter (block `global`).
struct GlobalConfig {
  absl::Duration Interval = absl::ZeroDuration();  // interval: the report interval
  static const confmap::Fields<GlobalConfig>& configFields() {
    static const confmap::Fields<GlobalConfig> fields{
        {"interval", &GlobalConfig::Interval},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  absl::Duration Interval = absl::ZeroDuration();  // interval: accepted, read by nothing
  component::ComponentIDSetting OpAMP;             // opamp: extension with the message registry
  std::optional<GlobalConfig> Global;              // global: the process-wide reporter
  std::optional<component::ComponentIDSetting> TessalineExtension;  // deprecated agent extension
  std::string Configuration;                                        // configuration
  std::string OrganizationID;                                       // organizationID
  std::string AccountID;                                            // accountID

  // The three identity texts are given and the global interval is not negative.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"interval", &Config::Interval},
        {"opamp", &Config::OpAMP},
        {"global", &Config::Global},
        {"tessaline_extension", &Config::TessalineExtension},
        {"configuration", &Config::Configuration},
        {"organizationID", &Config::OrganizationID},
        {"accountID", &Config::AccountID},
    };
    return fields;
  }
};

}  // namespace morvex::components::topologyprocessor
