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
        {"interval", &GlobalConfig::Interval,
         confmap::Doc{"Interval of the process-wide report; must not be negative."}},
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
        {"interval", &Config::Interval, confmap::Doc{"Accepted and read by nothing."}},
        {"opamp", &Config::OpAMP,
         confmap::Doc{"The extension whose message registry receives the routes."}},
        {"global", &Config::Global,
         confmap::Doc{"The process-wide reporter; used only with `opamp`."}},
        {"tessaline_extension", &Config::TessalineExtension,
         confmap::Doc{"Deprecated agent extension to report to; `opamp` takes precedence."}},
        {"configuration", &Config::Configuration,
         confmap::Doc{"This gateway's configuration name; empty is accepted."}},
        {"organizationID", &Config::OrganizationID,
         confmap::Doc{"This gateway's organization id; empty is accepted."}},
        {"accountID", &Config::AccountID,
         confmap::Doc{"This gateway's account id; empty is accepted."}},
    };
    return fields;
  }
};

}  // namespace morvex::components::topologyprocessor
