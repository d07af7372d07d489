#include "api/chain_cache.h"

#include <absl/hash/hash.h>

#include <tuple>

namespace morvex::api {

ChainCache::Key ChainCache::keyOf(const otelcomponent::Factory* factory,
                                  platform::component::Signal signal, std::string_view text) {
  const size_t hash = absl::Hash<std::tuple<const void*, int, std::string_view>>{}(
      {factory, static_cast<int>(signal), text});
  return {factory, signal, text, hash};
}

ChainConfig ChainCache::find(const otelcomponent::Factory& factory,
                             platform::component::Signal signal, std::string_view text) {
  if (!keeps(text)) return nullptr;
  const Key key = keyOf(&factory, signal, text);
  {
    std::shared_lock lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    if (it->second == recent_.begin()) return it->second->config;
  }
  std::lock_guard lock(mu_);
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  recent_.splice(recent_.begin(), recent_, it->second);
  return it->second->config;
}

void ChainCache::put(std::shared_ptr<const otelcomponent::Factory> factory,
                     platform::component::Signal signal, std::string text, ChainConfig config) {
  if (!keeps(text) || !factory || !config) return;
  // The entry is made before the lock is taken, and what is dropped is freed after it is let go.
  Entries made;
  Entry& e = made.emplace_back(Entry{std::move(factory), signal, std::move(text), 0, nullptr});
  e.hash = keyOf(e.factory.get(), e.signal, e.text).hash;
  e.config = std::move(config);
  Entries dropped;
  {
    std::lock_guard lock(mu_);
    auto [at, added] = index_.try_emplace(keyOf(e), made.begin());
    if (!added) {
      recent_.splice(recent_.begin(), recent_, at->second);
      return;
    }
    keyBytes_ += e.text.size();
    recent_.splice(recent_.begin(), made);
    while (!recent_.empty() &&
           (index_.size() > limits_.maxEntries || keyBytes_ > limits_.maxKeyBytes)) {
      auto last = std::prev(recent_.end());
      index_.erase(keyOf(*last));
      keyBytes_ -= last->text.size();
      dropped.splice(dropped.begin(), recent_, last);
    }
  }
}

size_t ChainCache::size() const {
  std::shared_lock lock(mu_);
  return index_.size();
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
