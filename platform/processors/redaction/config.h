// Configuration of the redaction processor.
#pragma once

#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::redaction {

// "md5", "sha1", "sha3" (SHA3-256), "hmac-sha256", "hmac-sha512", or "" (mask with a fixed text).
struct HashFunction {
  std::string name;
  Error unmarshalText(std::string_view text);
  std::string describe() const { return name; }
};

struct UrlSanitizer {
  bool enabled = false;
  std::vector<std::string> attributes;
  bool sanitize_span_name = true;
  static const confmap::Fields<UrlSanitizer>& configFields() {
    static const confmap::Fields<UrlSanitizer> fields{
        {"enabled", &UrlSanitizer::enabled},
        {"attributes", &UrlSanitizer::attributes},
        {"sanitize_span_name", &UrlSanitizer::sanitize_span_name},
    };
    return fields;
  }
};

struct DbEngine {
  bool enabled = false;
  std::vector<std::string> attributes;
  static const confmap::Fields<DbEngine>& configFields() {
    static const confmap::Fields<DbEngine> fields{
        {"enabled", &DbEngine::enabled},
        {"attributes", &DbEngine::attributes},
    };
    return fields;
  }
};

struct DbSanitizer {
  bool sanitize_span_name = true;
  bool allow_fallback_without_system = false;
  DbEngine sql, redis, memcached, mongo, opensearch, es, valkey;
  static const confmap::Fields<DbSanitizer>& configFields() {
    static const confmap::Fields<DbSanitizer> fields{
        {"sanitize_span_name", &DbSanitizer::sanitize_span_name},
        {"allow_fallback_without_system", &DbSanitizer::allow_fallback_without_system},
        {"sql", &DbSanitizer::sql},
        {"redis", &DbSanitizer::redis},
        {"memcached", &DbSanitizer::memcached},
        {"mongo", &DbSanitizer::mongo},
        {"opensearch", &DbSanitizer::opensearch},
        {"es", &DbSanitizer::es},
        {"valkey", &DbSanitizer::valkey},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  bool allow_all_keys = false;
  std::vector<std::string> allowed_keys;
  std::vector<std::string> ignored_keys;
  std::vector<std::string> ignored_key_patterns;
  std::vector<std::string> blocked_key_patterns;
  std::vector<std::string> blocked_values;
  std::vector<std::string> allowed_values;
  bool redact_all_types = false;
  HashFunction hash_function;
  std::string hmac_key;
  std::string masking_string;
  std::string summary;  // "debug", "info", "silent"; "" adds no summary
  UrlSanitizer url_sanitizer;
  DbSanitizer db_sanitizer;
  // The published processor's check at creation: every pattern list compiles.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"allow_all_keys", &Config::allow_all_keys},
        {"allowed_keys", &Config::allowed_keys},
        {"ignored_keys", &Config::ignored_keys},
        {"ignored_key_patterns", &Config::ignored_key_patterns},
        {"blocked_key_patterns", &Config::blocked_key_patterns},
        {"blocked_values", &Config::blocked_values},
        {"allowed_values", &Config::allowed_values},
        {"redact_all_types", &Config::redact_all_types},
        {"hash_function", &Config::hash_function},
        {"hmac_key", &Config::hmac_key},
        {"masking_string", &Config::masking_string},
        {"summary", &Config::summary},
        {"url_sanitizer", &Config::url_sanitizer},
        {"db_sanitizer", &Config::db_sanitizer},
    };
    return fields;
  }
};

}  // namespace platform::processors::redaction
