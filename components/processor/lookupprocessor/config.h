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
        {"address", &RedisConfig::Address,
         confmap::Doc{"The Redis server as `host:port`; required."}},
        {"username", &RedisConfig::Username, confmap::Doc{"User name of the Redis login."}},
        {"password", &RedisConfig::Password, confmap::Doc{"Password of the Redis login."}},
        {"db", &RedisConfig::DB, confmap::Doc{"The Redis database number."}},
        {"tls", &RedisConfig::TLS, confmap::Doc{"Whether the connection to Redis uses TLS."}},
        {"key_prefix", &RedisConfig::KeyPrefix,
         confmap::Doc{"Text put before every key looked up."}},
        {"dial_timeout", &RedisConfig::DialTimeout,
         confmap::Doc{"How long connecting may take; 0 or less: 2s."}},
        {"lookup_timeout", &RedisConfig::LookupTimeout,
         confmap::Doc{"How long one lookup may take; 0 or less: 5s."}},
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
        {"url", &APIConfig::URL,
         confmap::Doc{"URL template; `${key}` or `$key` (also `${fieldValue}`, `$fieldValue`) "
                      "stand for the key; required."}},
        {"method", &APIConfig::Method, confmap::Doc{"HTTP method of the request; empty: `GET`."}},
        {"headers", &APIConfig::Headers, confmap::Doc{"Headers sent with every request."}},
        {"timeout", &APIConfig::Timeout,
         confmap::Doc{"How long one request may take; 0 or less: 10s."}},
        {"lookup_timeout", &APIConfig::LookupTimeout,
         confmap::Doc{"How long a lookup may take with its retries; 0 or less: 5s."}},
        {"max_retries", &APIConfig::MaxRetries,
         confmap::Doc{"Retries of a request that failed transiently; 0 or less: 3."}},
        {"initial_delay", &APIConfig::InitialDelay,
         confmap::Doc{"The wait before the first retry; 0 or less: 100ms."}},
        {"retry_multiplier", &APIConfig::RetryMultiplier,
         confmap::Doc{"Factor by which each further wait grows; 0 or less: 2."}},
        {"response_mapping", &APIConfig::ResponseMapping,
         confmap::Doc{"Attribute name -> dotted path in the JSON answer; empty: every member of "
                      "the answer becomes a field."}},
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
        {"enabled", &TPMConfig::Enabled, confmap::Doc{"TPM keys; enabling it is refused."}},
        {"path", &TPMConfig::Path,
         confmap::Doc{"Path of the TPM device (TPM keys are not supported)."}},
        {"owner_auth", &TPMConfig::OwnerAuth,
         confmap::Doc{"TPM owner authorization (TPM keys are not supported)."}},
        {"auth", &TPMConfig::Auth,
         confmap::Doc{"TPM key authorization (TPM keys are not supported)."}},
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
        {"insecure", &TLSClientSetting::Insecure,
         confmap::Doc{"Whether the connection is made without TLS."}},
        {"insecure_skip_verify", &TLSClientSetting::InsecureSkipVerify,
         confmap::Doc{"Whether the server's certificate is accepted without verification."}},
        {"server_name_override", &TLSClientSetting::ServerName,
         confmap::Doc{"Server name checked in the server's certificate instead of the host's."}},
        {"ca_file", &TLSClientSetting::CAFile,
         confmap::Doc{"File of the CA certificates that verify the server."}},
        {"ca_pem", &TLSClientSetting::CAPem,
         confmap::Doc{"The CA certificates that verify the server, as PEM."}},
        {"cert_file", &TLSClientSetting::CertFile, confmap::Doc{"File of the client certificate."}},
        {"cert_pem", &TLSClientSetting::CertPem, confmap::Doc{"The client certificate, as PEM."}},
        {"key_file", &TLSClientSetting::KeyFile,
         confmap::Doc{"File of the client certificate's private key."}},
        {"key_pem", &TLSClientSetting::KeyPem,
         confmap::Doc{"The client certificate's private key, as PEM."}},
        {"cipher_suites", &TLSClientSetting::CipherSuites,
         confmap::Doc{"TLS 1.2 cipher suites offered, by name; empty: the library's defaults."}},
        {"include_insecure_cipher_suites", &TLSClientSetting::IncludeInsecureCipherSuites,
         confmap::Doc{"Whether suites marked insecure are allowed; only suites not marked insecure "
                      "are taken here, with it or without."}},
        {"curve_preferences", &TLSClientSetting::CurvePreferences,
         confmap::Doc{"Key-exchange curves offered, by name."}},
        {"include_system_ca_certs_pool", &TLSClientSetting::IncludeSystemCACertsPool,
         confmap::Doc{"Whether the system's CA certificates verify the server as well."}},
        {"min_version", &TLSClientSetting::MinVersion,
         confmap::Doc{"Lowest TLS version accepted (e.g. `1.2`)."}},
        {"max_version", &TLSClientSetting::MaxVersion,
         confmap::Doc{"Highest TLS version accepted."}},
        {"reload_interval", &TLSClientSetting::ReloadInterval,
         confmap::Doc{"How often the certificate files are read again."}},
        {"tpm", &TLSClientSetting::TPM,
         confmap::Doc{"TPM settings of the client key (not supported)."}},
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
        {"endpoint", &PuppetDBConfig::Endpoint,
         confmap::Doc{"The PuppetDB server's URL (`http` or `https`); required."}},
        {"tls", &PuppetDBConfig::TLS,
         confmap::Doc{"TLS client settings of the connection to PuppetDB."}},
        {"timeout", &PuppetDBConfig::Timeout,
         confmap::Doc{"How long loading the inventory may take; 0 or less: 30s."}},
        {"query", &PuppetDBConfig::Query,
         confmap::Doc{"A PuppetDB query (a JSON array) that narrows the inventory."}},
        {"facts", &PuppetDBConfig::Facts,
         confmap::Doc{"Fact path (`environment`, `facts.<...>` or `trusted.<...>`) -> attribute "
                      "name it is written under; required."}},
        {"match_short_hostname", &PuppetDBConfig::MatchShortHostname,
         confmap::Doc{"Whether a node is also found by its short host name (the certificate name "
                      "up to the first dot)."}},
        {"page_size", &PuppetDBConfig::PageSize,
         confmap::Doc{"Nodes read per page of the inventory; 0 or less: 1000."}},
        {"max_nodes", &PuppetDBConfig::MaxNodes,
         confmap::Doc{"Most nodes read; 0 or less: 100000."}},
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
        {"context", &Config::Context,
         confmap::Doc{"Where the key is read and the fields written: `body`, `attributes` or "
                      "`resource.attributes`; required."}},
        {"field", &Config::Field,
         confmap::Doc{"The key attribute: its value is the key looked up; required."}},
        {"source_type", &Config::SourceType,
         confmap::Doc{"The source's kind (`csv`, `json`, `redis`, `api`, `puppetdb`); empty: the "
                      "one source given."}},
        {"reload_interval", &Config::ReloadInterval,
         confmap::Doc{"How often a resident source (file, PuppetDB) is loaded again; 0: 60s "
                      "(PuppetDB: 30m)."}},
        {"cache_enabled", &Config::CacheEnabled,
         confmap::Doc{"Whether a network source's results are cached."}},
        {"cache_ttl", &Config::CacheTTL, confmap::Doc{"How long a cached result lives."}},
        {"cache_max_entries", &Config::CacheMaxEntries,
         confmap::Doc{"Most results the in-memory cache holds."}},
        {"storage", &Config::Storage,
         confmap::Doc{"Storage extension that holds the cache instead of process memory."}},
        {"csv", &Config::CSV,
         confmap::Doc{
             "Path of a CSV file with a header row; the column named by `field` holds the keys."}},
        {"json", &Config::JSON,
         confmap::Doc{"Path of a JSON file holding an object of objects: key -> fields."}},
        {"redis", &Config::Redis, confmap::Doc{"A Redis source."}},
        {"api", &Config::API, confmap::Doc{"An HTTP API source."}},
        {"puppetdb", &Config::PuppetDB, confmap::Doc{"A PuppetDB inventory source."}},
    };
    return fields;
  }
};

// "cache_enabled", "cache_ttl", "cache_max_entries", "storage".
extern const std::vector<std::string> cacheKeys;

}  // namespace morvex::components::lookupprocessor
