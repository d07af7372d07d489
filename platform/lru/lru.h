// A least-recently-used cache of fixed capacity, safe for concurrent use. Get refreshes an entry's
// recency, Add evicts the least recently used entry when the cache is full, Peek reads without
// refreshing. An optional callback hears of every entry that leaves the cache by eviction or
// purge; it runs after the cache's lock is released, so it may use the cache itself.
#pragma once

#include <absl/container/flat_hash_map.h>

#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/memory/unrefused.h"

namespace platform::lru {

// The error for a capacity that is not positive.
inline const Error errNonPositiveSize = errors::make("must provide a positive size");

template <class K, class V>
class Cache {
 public:
  using EvictCallback = std::function<void(const K& key, const V& value)>;

  // A cache holding at most `size` entries. Nothing is reserved up front, so a large capacity
  // costs memory only as entries arrive.
  static Result<std::unique_ptr<Cache>> make(int64_t size, EvictCallback onEvict = {}) {
    if (size <= 0) return errNonPositiveSize;
    return std::unique_ptr<Cache>(new Cache(static_cast<size_t>(size), std::move(onEvict)));
  }

  Cache(const Cache&) = delete;
  Cache& operator=(const Cache&) = delete;

  // The value under `key`, which becomes the most recently used entry.
  std::optional<V> get(const K& key) {
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    order_.splice(order_.end(), order_, it->second);
    return it->second->second;
  }

  // The value under `key` without changing its recency.
  std::optional<V> peek(const K& key) const {
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    return it->second->second;
  }

  bool contains(const K& key) const {
    std::lock_guard lock(mu_);
    return index_.contains(key);
  }

  // Sets `key` to `value` as the most recently used entry; when that makes the cache exceed its
  // capacity, the least recently used entry is evicted. True when an entry was evicted.
  bool add(const K& key, V value) {
    std::optional<std::pair<K, V>> evicted;
    {
      std::lock_guard lock(mu_);
      auto it = index_.find(key);
      if (it != index_.end()) {
        it->second->second = std::move(value);
        order_.splice(order_.end(), order_, it->second);
        return false;
      }
      order_.emplace_back(key, std::move(value));
      index_.emplace(key, std::prev(order_.end()));
      if (order_.size() <= size_) return false;
      index_.erase(order_.front().first);
      evicted.emplace(std::move(order_.front()));
      order_.pop_front();
    }
    if (onEvict_) onEvict_(evicted->first, evicted->second);
    return true;
  }

  // Removes `key`; true when it was present. Removal is not an eviction.
  bool remove(const K& key) {
    std::lock_guard lock(mu_);
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    order_.erase(it->second);
    index_.erase(it);
    return true;
  }

  // The keys from the least to the most recently used.
  std::vector<K> keys() const {
    std::lock_guard lock(mu_);
    std::vector<K> out;
    out.reserve(order_.size());
    for (const auto& entry : order_) out.push_back(entry.first);
    return out;
  }

  // Removes every entry (each one reported to the eviction callback).
  void purge() {
    std::list<std::pair<K, V>> gone;
    {
      std::lock_guard lock(mu_);
      index_.clear();
      gone.swap(order_);
    }
    if (onEvict_) {
      for (const auto& [key, value] : gone) onEvict_(key, value);
    }
  }

  size_t len() const {
    std::lock_guard lock(mu_);
    return order_.size();
  }

  size_t capacity() const { return size_; }

 private:
  using Entries = std::list<std::pair<K, V>>;

  Cache(size_t size, EvictCallback onEvict) : size_(size), onEvict_(std::move(onEvict)) {}

  const size_t size_;
  const EvictCallback onEvict_;
  mutable std::mutex mu_;
  Entries order_;  // least recently used first; guarded by mu_
  platform::memory::FlatHashMap<K, typename Entries::iterator> index_;  // guarded by mu_
};

}  // namespace platform::lru
