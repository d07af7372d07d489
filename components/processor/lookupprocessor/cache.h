// The result cache in front of a network lookup source: entries live for a time-to-live, in
// process memory (bounded, trimmed to 90% when full) or in a storage extension as JSON records
// under "lookup:<key>".
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "components/processor/lookupprocessor/source.h"
#include "platform/component/component.h"
#include "platform/log/log.h"
#include "platform/storage/storage.h"

namespace morvex::components::lookupprocessor {

namespace component = platform::component;

struct cacheEntry {
  FieldMapPtr Data;  // null: the result map was absent
  absl::Time ExpiresAt;
  int64_t expiresMono = 0;  // memory mode: the monotonic reading of ExpiresAt
};

// The stored record of an entry: {"data":{...}|null,"expires_at":"<RFC 3339, up to 9 fraction
// digits, the zone's offset or Z>"}.
std::string encodeCacheEntry(const cacheEntry& e, absl::TimeZone zone);
// Reads a stored record; other members are ignored and a missing "expires_at" reads as long past.
Result<cacheEntry> decodeCacheEntry(std::string_view text);

class LookupCache : public LookupSource {
 public:
  Result<FieldMapPtr> Lookup(const RequestContext& ctx, const std::string& key) override;
  Error Load() override { return source->Load(); }
  Error Close() override;

  // Reads and stores one entry (exposed for tests).
  Result<std::optional<FieldMapPtr>> get(const RequestContext& ctx, const std::string& key);
  Error set(const RequestContext& ctx, const std::string& key, const FieldMapPtr& result);
  size_t memoryEntries() const;

  LookupCache(std::shared_ptr<LookupSource> source, absl::Duration ttl, int64_t maxEntries,
              bool enabled, platform::log::Logger logger, std::shared_ptr<const Clock> clock);

 private:
  friend Result<std::shared_ptr<LookupCache>> NewLookupCache(
      const RequestContext&, std::shared_ptr<LookupSource>, absl::Duration, int64_t, bool,
      const std::optional<component::ComponentID>&, platform::log::Logger,
      component::ComponentHost&, const component::ComponentID&, std::string_view,
      std::shared_ptr<const Clock>);
  void evictLocked(const std::string& keep);

  std::shared_ptr<LookupSource> source;
  std::shared_ptr<platform::storage::ExtensionStorageClient> storage;
  std::optional<std::unordered_map<std::string, cacheEntry>> mem;
  mutable std::shared_mutex memMu;
  int64_t maxEntries;
  absl::Duration ttl;
  bool enabled;
  platform::log::Logger logger;
  std::shared_ptr<const Clock> clock;
};

Result<std::shared_ptr<LookupCache>> NewLookupCache(
    const RequestContext& ctx, std::shared_ptr<LookupSource> source, absl::Duration ttl,
    int64_t maxEntries, bool enabled, const std::optional<component::ComponentID>& storageID,
    platform::log::Logger logger, component::ComponentHost& host,
    const component::ComponentID& processorID, std::string_view signal,
    std::shared_ptr<const Clock> clock = systemClock());

// Errors: "storage extension '%s' not found", "extension '%s' is not a storage extension",
// "failed to get storage client: %w".
Result<std::shared_ptr<platform::storage::ExtensionStorageClient>> getStorageClient(
    const RequestContext& ctx, component::ComponentHost& host,
    const component::ComponentID& storageID, const component::ComponentID& processorID,
    std::string_view signal);

}  // namespace morvex::components::lookupprocessor
