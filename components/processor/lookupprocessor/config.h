// Configuration of the lookup processor: where the key is read and the fields written, the one
// source it asks (a CSV or JSON file, Redis, an HTTP API or a PuppetDB inventory), the reload
// period of resident sources and the result cache of network sources.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/processor/lookupprocessor/errors.h"
#include "platform/component/config_record.h"
#include "platform/component/identity.h"
#include "platform/confmap/decode.h"

namespace morvex::components::lookupprocessor {

namespace confmap = platform::confmap;
namespace component = platform::component;

struct RedisConfig {
  std::string Address;  // host:port
  std::string Username;
  std::string Password;
  int64_t DB = 0;
  bool TLS = false;
  std::string KeyPrefix;
  absl::Duration DialTimeout = absl::ZeroDuration();    // 0 or less: 2 s
  absl::Duration LookupTimeout = absl::ZeroDuration();  // 0 or less: 5 s
  static const confmap::Fields<RedisConfig>& configFields() {
    static const confmap::Fields<RedisConfig> fields{
        {"address", &RedisConfig::Address},
        {"username", &RedisConfig::Username},
        {"password", &RedisConfig::Password},
        {"db", &RedisConfig::DB},
        {"tls", &RedisConfig::TLS},
        {"key_prefix", &RedisConfig::KeyPrefix},
        {"dial_timeout", &RedisConfig::DialTimeout},
        {"lookup_timeout", &RedisConfig::LookupTimeout},
    };
    return fields;
  }
};

struct APIConfig {
  std::string URL;  // template: ${key}, $key, ${fieldValue}, $fieldValue
  std::string Method;
  std::map<std::string, std::string> Headers;
  absl::Duration Timeout = absl::ZeroDuration();
  absl::Duration LookupTimeout = absl::ZeroDuration();
  int64_t MaxRetries = 0;
  absl::Duration InitialDelay = absl::ZeroDuration();
  int64_t RetryMultiplier = 0;
  std::map<std::string, std::string> ResponseMapping;  // attribute name -> dotted path
  static const confmap::Fields<APIConfig>& configFields() {
    static const confmap::Fields<APIConfig> fields{
        {"url", &APIConfig::URL},
        {"method", &APIConfig::Method},
        {"headers", &APIConfig::Headers},
        {"timeout", &APIConfig::Timeout},
        {"lookup_timeout", &APIConfig::LookupTimeout},
        {"max_retries", &APIConfig::MaxRetries},
        {"initial_delay", &APIConfig::InitialDelay},
        {"retry_multiplier", &APIConfig::RetryMultiplier},
        {"response_mapping", &APIConfig::ResponseMapping},
    };
    return fields;
  }
};

// The TPM part of the TLS client settings (not supported: enabling it is refused).
struct TPMConfig {
  bool Enabled = false;
  std::string Path;
  std::string OwnerAuth;
  std::string Auth;
  static const confmap::Fields<TPMConfig>& configFields() {
    static const confmap::Fields<TPMConfig> fields{
        {"enabled", &TPMConfig::Enabled},
        {"path", &TPMConfig::Path},
        {"owner_auth", &TPMConfig::OwnerAuth},
        {"auth", &TPMConfig::Auth},
    };
    return fields;
  }
};

// The TLS client settings block.
struct TLSClientSetting {
  bool Insecure = false;
  bool InsecureSkipVerify = false;
  std::string ServerName;
  std::string CAFile;
  std::string CAPem;
  std::string CertFile;
  std::string CertPem;
  std::string KeyFile;
  std::string KeyPem;
  std::vector<std::string> CipherSuites;
  bool IncludeInsecureCipherSuites = false;
  std::vector<std::string> CurvePreferences;
  bool IncludeSystemCACertsPool = false;
  std::string MinVersion;
  std::string MaxVersion;
  absl::Duration ReloadInterval = absl::ZeroDuration();
  TPMConfig TPM;
  static const confmap::Fields<TLSClientSetting>& configFields() {
    static const confmap::Fields<TLSClientSetting> fields{
        {"insecure", &TLSClientSetting::Insecure},
        {"insecure_skip_verify", &TLSClientSetting::InsecureSkipVerify},
        {"server_name_override", &TLSClientSetting::ServerName},
        {"ca_file", &TLSClientSetting::CAFile},
        {"ca_pem", &TLSClientSetting::CAPem},
        {"cert_file", &TLSClientSetting::CertFile},
        {"cert_pem", &TLSClientSetting::CertPem},
        {"key_file", &TLSClientSetting::KeyFile},
        {"key_pem", &TLSClientSetting::KeyPem},
        {"cipher_suites", &TLSClientSetting::CipherSuites},
        {"include_insecure_cipher_suites", &TLSClientSetting::IncludeInsecureCipherSuites},
        {"curve_preferences", &TLSClientSetting::CurvePreferences},
        {"include_system_ca_certs_pool", &TLSClientSetting::IncludeSystemCACertsPool},
        {"min_version", &TLSClientSetting::MinVersion},
        {"max_version", &TLSClientSetting::MaxVersion},
        {"reload_interval", &TLSClientSetting::ReloadInterval},
        {"tpm", &TLSClientSetting::TPM},
    };
    return fields;
  }
};

struct PuppetDBConfig {
  std::string Endpoint;
  TLSClientSetting TLS;
  absl::Duration Timeout = absl::ZeroDuration();
  std::string Query;
  std::map<std::string, std::string> Facts;  // fact path -> attribute name
  bool MatchShortHostname = false;
  int64_t PageSize = 0;
  int64_t MaxNodes = 0;
  static const confmap::Fields<PuppetDBConfig>& configFields() {
    static const confmap::Fields<PuppetDBConfig> fields{
        {"endpoint", &PuppetDBConfig::Endpoint},
        {"tls", &PuppetDBConfig::TLS},
        {"timeout", &PuppetDBConfig::Timeout},
        {"query", &PuppetDBConfig::Query},
        {"facts", &PuppetDBConfig::Facts},
        {"match_short_hostname", &PuppetDBConfig::MatchShortHostname},
        {"page_size", &PuppetDBConfig::PageSize},
        {"max_nodes", &PuppetDBConfig::MaxNodes},
    };
    return fields;
  }

  Error validate() const;
};

// "environment", or "facts." / "trusted." and at least one more character, with no "[".
bool validPuppetDBPath(std::string_view path);

// A component id read from its text form ("type" or "type/name").
struct StorageID {
  component::ComponentID id;
  Error unmarshalText(std::string_view text);
  std::string describe() const { return id.str(); }
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::string Context;
  std::string Field;
  std::string SourceType;
  absl::Duration ReloadInterval = absl::ZeroDuration();
  bool CacheEnabled = true;
  absl::Duration CacheTTL = absl::Minutes(5);
  int64_t CacheMaxEntries = 100000;
  std::optional<StorageID> Storage;
  std::string CSV;
  std::string JSON;
  std::optional<RedisConfig> Redis;
  std::optional<APIConfig> API;
  std::optional<PuppetDBConfig> PuppetDB;

  // Which of cacheKeys the decoded section named; absent for a record never decoded.
  std::optional<std::set<std::string>> cacheKeysSet;

  Error unmarshal(const confmap::Conf& conf) override;
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"context", &Config::Context},
        {"field", &Config::Field},
        {"source_type", &Config::SourceType},
        {"reload_interval", &Config::ReloadInterval},
        {"cache_enabled", &Config::CacheEnabled},
        {"cache_ttl", &Config::CacheTTL},
        {"cache_max_entries", &Config::CacheMaxEntries},
        {"storage", &Config::Storage},
        {"csv", &Config::CSV},
        {"json", &Config::JSON},
        {"redis", &Config::Redis},
        {"api", &Config::API},
        {"puppetdb", &Config::PuppetDB},
    };
    return fields;
  }
};

// "cache_enabled", "cache_ttl", "cache_max_entries", "storage".
extern const std::vector<std::string> cacheKeys;

}  // namespace morvex::components::lookupprocessor
