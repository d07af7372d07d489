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
        {"enabled", &UrlSanitizer::enabled,
         confmap::Doc{"Whether URLs in the listed attributes are clustered (random path segments "
                      "replaced)."}},
        {"attributes", &UrlSanitizer::attributes,
         confmap::Doc{"The attributes whose URL values are sanitized."}},
        {"sanitize_span_name", &UrlSanitizer::sanitize_span_name,
         confmap::Doc{"Whether span names that look like an HTTP route are sanitized too."}},
    };
    return fields;
  }
};

struct DbEngine {
  bool enabled = false;
  std::vector<std::string> attributes;
  static const confmap::Fields<DbEngine>& configFields() {
    static const confmap::Fields<DbEngine> fields{
        {"enabled", &DbEngine::enabled,
         confmap::Doc{"Whether queries of this database system are obfuscated."}},
        {"attributes", &DbEngine::attributes,
         confmap::Doc{"The attributes whose query values are obfuscated."}},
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
        {"sanitize_span_name", &DbSanitizer::sanitize_span_name,
         confmap::Doc{"Whether span names that look like a query of a known database system are "
                      "obfuscated too."}},
        {"allow_fallback_without_system", &DbSanitizer::allow_fallback_without_system,
         confmap::Doc{"Whether a query is obfuscated when the span names no database system."}},
        {"sql", &DbSanitizer::sql, confmap::Doc{"SQL queries."}},
        {"redis", &DbSanitizer::redis, confmap::Doc{"Redis commands."}},
        {"memcached", &DbSanitizer::memcached, confmap::Doc{"Memcached commands."}},
        {"mongo", &DbSanitizer::mongo, confmap::Doc{"MongoDB queries."}},
        {"opensearch", &DbSanitizer::opensearch, confmap::Doc{"OpenSearch queries."}},
        {"es", &DbSanitizer::es, confmap::Doc{"Elasticsearch queries."}},
        {"valkey", &DbSanitizer::valkey, confmap::Doc{"Valkey commands."}},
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
        {"allow_all_keys", &Config::allow_all_keys,
         confmap::Doc{
             "Whether every key is allowed; otherwise keys not in `allowed_keys` are removed."}},
        {"allowed_keys", &Config::allowed_keys,
         confmap::Doc{"Keys that stay; the others are removed unless `allow_all_keys`."}},
        {"ignored_keys", &Config::ignored_keys, confmap::Doc{"Keys left alone entirely."}},
        {"ignored_key_patterns", &Config::ignored_key_patterns,
         confmap::Doc{"Patterns of keys left alone entirely."}},
        {"blocked_key_patterns", &Config::blocked_key_patterns,
         confmap::Doc{"Patterns of keys whose whole value is masked."}},
        {"blocked_values", &Config::blocked_values,
         confmap::Doc{"Patterns whose every match inside a value is masked."}},
        {"allowed_values", &Config::allowed_values,
         confmap::Doc{"Patterns of values that are kept as they are."}},
        {"redact_all_types", &Config::redact_all_types,
         confmap::Doc{"Whether values other than texts are examined too."}},
        {"hash_function", &Config::hash_function,
         confmap::Doc{
             "What a masked part becomes: `md5`, `sha1`, `sha3`, `hmac-sha256` or `hmac-sha512` "
             "(the lower-case hex of its digest); empty: `masking_string`."}},
        {"hmac_key", &Config::hmac_key, confmap::Doc{"The key of the HMAC hash functions."}},
        {"masking_string", &Config::masking_string,
         confmap::Doc{"The text a masked part becomes; empty: `****`."}},
        {"summary", &Config::summary,
         confmap::Doc{"What is added about the work: `info` (counts), `debug` (counts and key "
                      "lists), `silent` or empty (nothing)."}},
        {"url_sanitizer", &Config::url_sanitizer,
         confmap::Doc{"Clustering of URLs in the listed attributes and span names."}},
        {"db_sanitizer", &Config::db_sanitizer,
         confmap::Doc{"Obfuscation of database queries in the listed attributes and span names."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::redaction
