#include "components/processor/lookupprocessor/cache.h"

#include <absl/strings/match.h>

#include <mutex>

#include "platform/component/extensions.h"
#include "platform/json/document.h"
#include "platform/json/writer.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;
namespace json = platform::json;
namespace log = platform::log;
namespace storage = platform::storage;

namespace {

constexpr absl::Duration kDefaultTTL = absl::Minutes(5);
constexpr int64_t kDefaultMaxEntries = 100000;

std::string storageKey(const std::string& key) { return "lookup:" + key; }

}  // namespace

std::string encodeCacheEntry(const cacheEntry& e, absl::TimeZone zone) {
  std::string out = "{\"data\":";
  if (!e.Data) {
    out.append("null");
  } else {
    FieldMap sorted = uniqueFields(*e.Data);
    out.push_back('{');
    bool first = true;
    for (const auto& [name, value] : sorted) {
      if (!first) out.push_back(',');
      first = false;
      platform::json::appendString(out, name);
      out.push_back(':');
      platform::json::appendString(out, value);
    }
    out.push_back('}');
  }
  std::string when = absl::FormatTime("%Y-%m-%d%ET%H:%M:%E*S%Ez", e.ExpiresAt, zone);
  if (absl::EndsWith(when, "+00:00")) when.replace(when.size() - 6, 6, "Z");
  out.append(",\"expires_at\":");
  platform::json::appendString(out, when);
  out.push_back('}');
  return out;
}

Result<cacheEntry> decodeCacheEntry(std::string_view text) {
  auto doc = json::parseDocument(text);
  if (!doc.ok()) return doc.error();
  if (!doc->isObject()) return errors::make("a cache entry must be a JSON object");
  cacheEntry e;
  e.ExpiresAt = absl::InfinitePast();
  if (const json::Value* data = doc->member("data"); data && !data->isNull()) {
    if (!data->isObject()) return errors::make("cache entry \"data\" must be an object");
    FieldMap fields;
    for (const auto& [name, value] : data->members) {
      if (value.kind == json::Value::Kind::Null) {
        fields.emplace_back(name, "");
        continue;
      }
      if (value.kind != json::Value::Kind::String) {
        return errors::make("cache entry \"data\" values must be strings");
      }
      fields.emplace_back(name, value.text);
    }
    e.Data = std::make_shared<const FieldMap>(uniqueFields(std::move(fields)));
  }
  if (const json::Value* at = doc->member("expires_at"); at && !at->isNull()) {
    if (at->kind != json::Value::Kind::String) {
      return errors::make("cache entry \"expires_at\" must be a string");
    }
    std::string err;
    if (!absl::ParseTime(absl::RFC3339_full, at->text, &e.ExpiresAt, &err)) {
      return errors::make("cache entry \"expires_at\": " + err);
    }
  }
  return e;
}

LookupCache::LookupCache(std::shared_ptr<LookupSource> source, absl::Duration ttl,
                         int64_t maxEntries, bool enabled, log::Logger logger,
                         std::shared_ptr<const Clock> clock)
    : source(std::move(source)),
      maxEntries(maxEntries <= 0 ? kDefaultMaxEntries : maxEntries),
      ttl(ttl <= absl::ZeroDuration() ? kDefaultTTL : ttl),
      enabled(enabled),
      logger(std::move(logger)),
      clock(clock ? std::move(clock) : systemClock()) {}

Result<std::shared_ptr<storage::ExtensionStorageClient>> getStorageClient(
    const RequestContext& ctx, component::ComponentHost& host,
    const component::ComponentID& storageID, const component::ComponentID& processorID,
    std::string_view signal) {
  const auto found = component::findExtension<storage::StorageExtension>(host, storageID);
  if (!found.found) {
    return errors::make("storage extension '" + storageID.str() + "' not found");
  }
  const auto& ext = found.ext;
  if (ext == nullptr) {
    return errors::make("extension '" + storageID.str() + "' is not a storage extension");
  }
  auto client =
      ext->GetClient(ctx, component::ComponentKind::Processor, processorID, std::string(signal));
  if (!client.ok()) return errors::wrap("failed to get storage client", client.error());
  return *client;
}

Result<std::shared_ptr<LookupCache>> NewLookupCache(
    const RequestContext& ctx, std::shared_ptr<LookupSource> source, absl::Duration ttl,
    int64_t maxEntries, bool enabled, const std::optional<component::ComponentID>& storageID,
    log::Logger logger, component::ComponentHost& host, const component::ComponentID& processorID,
    std::string_view signal, std::shared_ptr<const Clock> clock) {
  auto cache = std::make_shared<LookupCache>(std::move(source), ttl, maxEntries, enabled,
                                             std::move(logger), std::move(clock));
  if (!enabled) return cache;
  if (storageID) {
    auto client = getStorageClient(ctx, host, *storageID, processorID, signal);
    if (!client.ok()) return errors::wrap("failed to get storage client", client.error());
    cache->storage = std::move(*client);
  } else {
    cache->mem.emplace();
  }
  return cache;
}

Result<FieldMapPtr> LookupCache::Lookup(const RequestContext& ctx, const std::string& key) {
  if (!storage && !mem) return source->Lookup(ctx, key);
  auto cached = get(ctx, key);
  if (!cached.ok()) {
    logger.debug("cache lookup error, falling back to source", {log::err(cached.error())});
  } else if (cached->has_value()) {
    // The hot path: no field is made for a line that is not written.
    if (logger.enabled(log::Level::Debug)) logger.debug("cache hit", {log::str("key", key)});
    return **cached;
  }
  if (logger.enabled(log::Level::Debug)) logger.debug("cache miss", {log::str("key", key)});
  auto result = source->Lookup(ctx, key);
  if (!result.ok()) return result.error();
  if (Error e = set(ctx, key, *result)) logger.debug("failed to cache result", {log::err(e)});
  return *result;
}

Result<std::optional<FieldMapPtr>> LookupCache::get(const RequestContext& ctx,
                                                    const std::string& key) {
  const std::string s = storageKey(key);
  if (storage) {
    auto bytes = storage->Get(ctx, s);
    if (!bytes.ok()) return bytes.error();
    if (bytes->empty()) return std::optional<FieldMapPtr>();
    auto entry = decodeCacheEntry(*bytes);
    if (!entry.ok()) return errors::wrap("failed to unmarshal cache entry", entry.error());
    if (clock->now() <= entry->ExpiresAt) {
      return std::optional<FieldMapPtr>(entry->Data ? entry->Data : emptyFieldMap());
    }
    logger.debug("cache entry expired", {log::str("key", key)});
    if (Error e = storage->Delete(ctx, s)) {
      logger.debug("failed to delete expired cache entry", {log::str("key", key), log::err(e)});
    }
    return std::optional<FieldMapPtr>();
  }
  FieldMapPtr data;
  int64_t expires = 0;
  {
    std::shared_lock lock(memMu);
    auto it = mem->find(s);
    if (it == mem->end()) return std::optional<FieldMapPtr>();
    data = it->second.Data;
    expires = it->second.expiresMono;
  }
  if (clock->monotonicNanos() <= expires) {
    return std::optional<FieldMapPtr>(data ? data : emptyFieldMap());
  }
  logger.debug("cache entry expired", {log::str("key", key)});
  return std::optional<FieldMapPtr>();
}

Error LookupCache::set(const RequestContext& ctx, const std::string& key,
                       const FieldMapPtr& result) {
  const std::string s = storageKey(key);
  cacheEntry e;
  e.Data = result;
  e.ExpiresAt = clock->now() + ttl;
  if (storage) return storage->Set(ctx, s, encodeCacheEntry(e, clock->zone()));
  e.expiresMono = clock->monotonicNanos() + absl::ToInt64Nanoseconds(ttl);
  std::unique_lock lock(memMu);
  (*mem)[s] = std::move(e);
  if (static_cast<int64_t>(mem->size()) > maxEntries) evictLocked(s);
  return {};
}

void LookupCache::evictLocked(const std::string& keep) {
  const int64_t now = clock->monotonicNanos();
  std::erase_if(*mem, [now](const auto& entry) { return entry.second.expiresMono < now; });
  const size_t target = static_cast<size_t>(maxEntries * 9 / 10);
  for (auto it = mem->begin(); it != mem->end() && mem->size() > target;) {
    if (it->first == keep) {
      ++it;
    } else {
      it = mem->erase(it);
    }
  }
}

size_t LookupCache::memoryEntries() const {
  std::shared_lock lock(memMu);
  return mem ? mem->size() : 0;
}

Error LookupCache::Close() {
  std::vector<Error> errs;
  if (source) {
    if (Error e = source->Close()) errs.push_back(errors::wrap("failed to close source", e));
  }
  if (storage) {
    if (Error e = storage->Close(RequestContext::background())) {
      errs.push_back(errors::wrap("failed to close storage client", e));
    }
  }
  return errors::join(errs);
}

}  // namespace morvex::components::lookupprocessor
