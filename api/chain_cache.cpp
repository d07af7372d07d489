#include "api/chain_cache.h"

#include <absl/hash/hash.h>

#include <tuple>

namespace morvex::api {

ChainCache::Probe ChainCache::probeOf(const otelcomponent::Factory* factory,
                                      platform::component::Signal signal, std::string_view text) {
  const size_t hash = absl::Hash<std::tuple<const void*, int, std::string_view>>{}(
      {factory, static_cast<int>(signal), text});
  return {factory, signal, text, hash};
}

ChainConfig ChainCache::find(const otelcomponent::Factory& factory,
                             platform::component::Signal signal, std::string_view text) {
  if (!keeps(text)) return nullptr;
  const Probe probe = probeOf(&factory, signal, text);
  {
    std::shared_lock lock(mu_);
    const auto* e = entries_.peek(probe);
    if (e == nullptr) return nullptr;
    if (entries_.isNewest(e)) return e->value.config;
  }
  std::lock_guard lock(mu_);
  auto* e = entries_.get(probe);
  return e == nullptr ? nullptr : e->value.config;
}

void ChainCache::put(std::shared_ptr<const otelcomponent::Factory> factory,
                     platform::component::Signal signal, std::string text, ChainConfig config) {
  if (!keeps(text) || !factory || !config) return;
  // The entry is made before the lock is taken, and what is dropped is freed after it is let go.
  Entries::Entries made;
  const size_t hash = probeOf(factory.get(), signal, text).hash;
  const otelcomponent::Factory* key = factory.get();
  made.push_back(
      {Key{key, signal, std::move(text), hash}, Cached{std::move(factory), std::move(config)}});
  const size_t bytes = made.front().key.text.size();
  Entries::Entries dropped;
  {
    std::lock_guard lock(mu_);
    if (!entries_.put(made).second) return;
    keyBytes_ += bytes;
    while (!entries_.empty() &&
           (entries_.size() > limits_.maxEntries || keyBytes_ > limits_.maxKeyBytes)) {
      keyBytes_ -= entries_.oldest().key.text.size();
      entries_.dropOldest(dropped);
    }
  }
}

size_t ChainCache::size() const {
  std::shared_lock lock(mu_);
  return entries_.size();
}

size_t ChainCache::keyBytes() const {
  std::shared_lock lock(mu_);
  return keyBytes_;
}

ChainCache& chainCache() {
  // Never destroyed: requests may still be answered on threads that outlive static destruction.
  static auto* cache = new ChainCache;
  return *cache;
}

}  // namespace morvex::api
