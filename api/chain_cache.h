// The resolved configurations of the processor chains that requests send, kept across requests:
// the configuration is a pure function of the factory set, the signal and the chain's text, and
// callers send the same chains again and again.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "otelcomponent/factory.h"
#include "platform/component/identity.h"
#include "platform/memory/unrefused.h"
#include "platform/otelcol/config.h"

namespace morvex::api {

// A chain's configuration, shared read-only by every request that sends the same chain and by the
// pipelines built from it.
using ChainConfig = std::shared_ptr<const platform::otelcol::CollectorConfig>;

// A bounded cache of resolved chains, keyed by the factory set they were resolved with, the signal
// and the exact text of the chain. Only configurations whose resolution succeeded are put in it.
// Thread-safe; the lock is held for the lookup and the list update only (hashing, building and
// freeing entries happen outside it), and only shared for a lookup of the most recent entry.
class ChainCache {
 public:
  struct Limits {
    size_t maxEntries = 256;
    size_t maxKeyBytes = size_t{4} << 20;    // the texts of all entries together
    size_t maxTextBytes = size_t{64} << 10;  // longer texts are never kept
  };

  ChainCache() : ChainCache(Limits{}) {}
  explicit ChainCache(Limits limits) : limits_(limits) {}
  ChainCache(const ChainCache&) = delete;
  ChainCache& operator=(const ChainCache&) = delete;

  // The configuration kept for the chain `text` of `signal` resolved with `factory`, or nullptr;
  // a hit becomes the most recently used entry.
  ChainConfig find(const otelcomponent::Factory& factory, platform::component::Signal signal,
                   std::string_view text);

  // Whether a chain text of this size is ever kept.
  bool keeps(std::string_view text) const { return text.size() <= limits_.maxTextBytes; }

  // Keeps `config` for the chain `text` of `signal` resolved with `factory` (which the entry keeps
  // alive) unless the text is too long to keep; an entry already there stays as it is and becomes
  // the most recently used. The least recently used entries are dropped until the bounds hold.
  void put(std::shared_ptr<const otelcomponent::Factory> factory,
           platform::component::Signal signal, std::string text, ChainConfig config);

  size_t size() const;
  size_t keyBytes() const;

 private:
  struct Entry {
    std::shared_ptr<const otelcomponent::Factory> factory;
    platform::component::Signal signal;
    std::string text;
    size_t hash;
    ChainConfig config;
  };
  using Entries = std::list<Entry>;
  // A lookup key; in the index, its text views the entry's own.
  struct Key {
    const otelcomponent::Factory* factory;
    platform::component::Signal signal;
    std::string_view text;
    size_t hash;
  };
  struct KeyHash {
    size_t operator()(const Key& k) const { return k.hash; }
  };
  struct KeyEq {
    bool operator()(const Key& a, const Key& b) const {
      return a.hash == b.hash && a.factory == b.factory && a.signal == b.signal && a.text == b.text;
    }
  };

  static Key keyOf(const otelcomponent::Factory* factory, platform::component::Signal signal,
                   std::string_view text);
  static Key keyOf(const Entry& e) { return {e.factory.get(), e.signal, e.text, e.hash}; }

  const Limits limits_;
  // Shared while a lookup finds the most recently used entry (the common case: callers send the
  // same chain again and again, from many cores at once), exclusive when the order changes.
  mutable std::shared_mutex mu_;
  Entries recent_;  // guarded by mu_; the most recently used first
  platform::memory::FlatHashMap<Key, Entries::iterator, KeyHash, KeyEq> index_;  // guarded by mu_
  size_t keyBytes_ = 0;                                                // guarded by mu_
};

// The cache the transform endpoints share.
ChainCache& chainCache();

}  // namespace morvex::api
