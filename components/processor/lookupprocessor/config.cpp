#include "components/processor/lookupprocessor/config.h"

#include <absl/strings/ascii.h>
#include <absl/strings/match.h>

#include "components/processor/lookupprocessor/url.h"
#include "platform/json/document.h"
#include "platform/strings/format.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;
namespace json = platform::json;

const std::vector<std::string> cacheKeys = {"cache_enabled", "cache_ttl", "cache_max_entries",
                                            "storage"};

Error StorageID::unmarshalText(std::string_view text) {
  auto parsed = component::ComponentID::parse(text);
  if (!parsed.ok()) return parsed.error();
  id = *parsed;
  return {};
}

Error Config::unmarshal(const confmap::Conf& conf) {
  if (Error e = confmap::decode(conf, *this, configFields())) return e;
  cacheKeysSet.emplace();
  for (const std::string& key : cacheKeys) {
    if (conf.has(key)) cacheKeysSet->insert(key);
  }
  return {};
}

Error Config::Validate() const {
  if (Context.empty()) return errMissingContext;
  if (Field.empty()) return errMissingField;
  if (ReloadInterval < absl::ZeroDuration()) return errNegativeInterval;
  if (Context != "body" && Context != "attributes" && Context != "resource.attributes") {
    return errInvalidContext;
  }
  const std::pair<const char*, bool> given[] = {
      {"csv", !CSV.empty()},
      {"json", !JSON.empty()},
      {"redis", Redis.has_value()},
      {"api", API.has_value()},
      {"puppetdb", PuppetDB.has_value()},
  };
  int count = 0;
  for (const auto& [kind, present] : given) count += present ? 1 : 0;
  if (count == 0) return errMissingSource;
  if (count > 1) return errMultipleSources;
  if (!SourceType.empty()) {
    bool known = false;
    for (const auto& [kind, present] : given) {
      if (SourceType != kind) continue;
      known = true;
      if (!present) return errSourceTypeMismatch;
    }
    if (!known) return errInvalidSourceType;
  }
  if (CacheMaxEntries < 0) return errNegativeCacheMax;
  if (Redis && Redis->Address.empty()) return errMissingRedisAddr;
  if (API && API->URL.empty()) return errMissingAPIURL;
  if (PuppetDB) return PuppetDB->validate();
  return {};
}

bool validPuppetDBPath(std::string_view path) {
  if (path == "environment") return true;
  if (path.find('[') != std::string_view::npos) return false;
  for (std::string_view prefix : {"facts.", "trusted."}) {
    if (path.starts_with(prefix) && path.size() > prefix.size()) return true;
  }
  return false;
}

Error PuppetDBConfig::validate() const {
  using platform::strings::quote;
  if (Endpoint.empty()) return errMissingPuppetDBEndpoint;
  auto u = parseURL(Endpoint);
  if (!u.ok() ||
      (absl::AsciiStrToLower(u->scheme) != "http" && absl::AsciiStrToLower(u->scheme) != "https") ||
      u->host.empty()) {
    return errors::wrapText(errInvalidPuppetDBEndpoint.text() + ": " + quote(redactedURL(Endpoint)),
                            errInvalidPuppetDBEndpoint);
  }
  if (Timeout < absl::ZeroDuration() || PageSize < 0 || MaxNodes < 0) {
    return errNegativePuppetDBSetting;
  }
  if (Facts.empty()) return errMissingPuppetDBFacts;
  std::map<std::string, std::string> targets;  // attribute -> path
  for (const auto& [path, attr] : Facts) {
    if (!validPuppetDBPath(path)) {
      return errors::wrapText(errInvalidPuppetDBFact.text() + ": " + quote(path) +
                                  " must be \"environment\" or start with \"facts.\" or "
                                  "\"trusted.\", and cannot index arrays",
                              errInvalidPuppetDBFact);
    }
    if (attr.empty()) {
      return errors::wrapText(
          errInvalidPuppetDBAttr.text() + ": " + quote(path) + " maps to an empty attribute name",
          errInvalidPuppetDBAttr);
    }
    auto [it, fresh] = targets.emplace(attr, path);
    if (!fresh) {
      return errors::wrapText(errInvalidPuppetDBAttr.text() + ": " + quote(attr) +
                                  " is the target of both " + quote(it->second) + " and " +
                                  quote(path),
                              errInvalidPuppetDBAttr);
    }
  }
  if (!Query.empty()) {
    auto q = json::parseWholeDocument(Query);
    Error cause;
    if (!q.ok()) {
      cause = q.error();
    } else if (q->kind != json::Value::Kind::Array && !q->isNull()) {
      cause = errors::make("json: cannot unmarshal a non-array into the query");
    }
    if (cause) {
      return errors::wrapText(errInvalidPuppetDBQuery.text() + ": " + cause.text(),
                              errInvalidPuppetDBQuery);
    }
  }
  return {};
}

}  // namespace morvex::components::lookupprocessor
