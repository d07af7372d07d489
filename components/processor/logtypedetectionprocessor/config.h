// Configuration of the log type detection processor: its matchers, the two attributes it writes,
// the fingerprint cache and its persistence, and the matcher exchange with a managing agent.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "components/processor/logtypedetectionprocessor/matcher.h"
#include "platform/component/config_record.h"
#include "platform/component/id_setting.h"
#include "platform/confmap/decode.h"

namespace morvex::components::logtypedetectionprocessor {

namespace component = platform::component;

// The fixed texts of Validate, so that callers may compare with them.
extern const Error errMissingLogTypeField;     // "log_type_field is required"
extern const Error errInvalidPersistInterval;  // "fingerprint_persist_interval must be > 0"
extern const Error errInvalidMaxFingerprints;  // "max_saved_fingerprints must be > 0"
extern const Error errMissingOpAMPExtension;   // "opamp::extension is required"
extern const Error errInvalidOpAMPTimeout;     // "opamp::request_timeout must be >= 0"
extern const Error
    errInvalidOpAMPMaxVersion;  // "opamp::max_matchers_version must be a semver version"

// The `opamp` block. When the block is given, a request timeout it leaves out is 30 seconds.
struct OpAMPConfig {
  component::ComponentIDSetting Extension;  // the extension offering the custom-message registry
  std::string MaxMatchersVersion;           // a semantic version; empty means no ceiling
  absl::Duration RequestTimeout = absl::ZeroDuration();

  Error unmarshal(const confmap::Conf& conf);
  std::string describe() const { return confmap::describe(*this, configFields()); }

  static const confmap::Fields<OpAMPConfig>& configFields() {
    static const confmap::Fields<OpAMPConfig> fields{
        {"extension", &OpAMPConfig::Extension,
         confmap::Doc{
             "The extension offering the custom-message registry; required in the block."}},
        {"max_matchers_version", &OpAMPConfig::MaxMatchersVersion,
         confmap::Doc{"Highest matcher-set version taken, a semantic version; empty: no ceiling."}},
        {"request_timeout", &OpAMPConfig::RequestTimeout,
         confmap::Doc{"How long a matcher request to the agent may take; 30s when the block leaves "
                      "it out."}},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::vector<MatcherConfig> Matchers;
  std::string FingerprintField = "fingerprint";  // empty: no fingerprint attribute
  std::string LogTypeField = "log_type";
  std::optional<component::ComponentIDSetting> StorageID;
  absl::Duration FingerprintPersistInterval = absl::Minutes(5);
  int64_t MaxSavedFingerprints = 10000;
  std::optional<OpAMPConfig> OpAMP;

  // The configuration check, first failure returned (the service itself never runs it).
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"matchers", &Config::Matchers,
         confmap::Doc{"The matchers, run by priority on a body until one accepts it."}},
        {"fingerprint_field", &Config::FingerprintField,
         confmap::Doc{"Attribute that receives the body's structural fingerprint (hex); empty: "
                      "none is written."}},
        {"log_type_field", &Config::LogTypeField,
         confmap::Doc{"Attribute that receives the detected log type; empty is accepted."}},
        {"storage", &Config::StorageID, "StorageID",
         confmap::Doc{"Storage extension that keeps the fingerprint cache."}},
        {"fingerprint_persist_interval", &Config::FingerprintPersistInterval,
         confmap::Doc{"How often the fingerprint cache is saved to `storage`; must be positive "
                      "with `storage`."}},
        {"max_saved_fingerprints", &Config::MaxSavedFingerprints,
         confmap::Doc{"Most fingerprints the cache keeps; must be positive."}},
        {"opamp", &Config::OpAMP, "OpAMP",
         confmap::Doc{"Matcher sets from a managing agent, received as OpAMP custom messages."}},
    };
    return fields;
  }
};

}  // namespace morvex::components::logtypedetectionprocessor
