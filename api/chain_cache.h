// The resolved configurations of the processor chains that requests send, kept across requests:
// the configuration is a pure function of the factory set, the signal and the chain's text, and
// callers send the same chains again and again.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>

#include "otelcomponent/factory.h"
#include "platform/component/identity.h"
#include "platform/lru/lru.h"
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
  // An entry's key owns its text; a lookup's views the text it was given.
  struct Key {
    const otelcomponent::Factory* factory;
    platform::component::Signal signal;
    std::string text;
    size_t hash;
  };
  struct Probe {
    const otelcomponent::Factory* factory;
    platform::component::Signal signal;
    std::string_view text;
    size_t hash;
  };
  struct KeyHash {
    using is_transparent = void;
    size_t operator()(const Key& k) const { return k.hash; }
    size_t operator()(const Probe& k) const { return k.hash; }
  };
  struct KeyEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return a.hash == b.hash && a.factory == b.factory && a.signal == b.signal &&
             std::string_view(a.text) == std::string_view(b.text);
    }
  };
  struct Cached {
    std::shared_ptr<const otelcomponent::Factory> factory;  // kept alive with the entry
    ChainConfig config;
  };
  using Entries = platform::lru::Map<Key, Cached, KeyHash, KeyEq>;

  static Probe probeOf(const otelcomponent::Factory* factory, platform::component::Signal signal,
                       std::string_view text);

  const Limits limits_;
  // Shared while a lookup finds the most recently used entry (the common case: callers send the
  // same chain again and again, from many cores at once), exclusive when the order changes.
  mutable std::shared_mutex mu_;
  Entries entries_;      // guarded by mu_
  size_t keyBytes_ = 0;  // guarded by mu_
};

// The cache the transform endpoints share.
ChainCache& chainCache();

}  // namespace morvex::api
