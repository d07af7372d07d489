// Least-recently-used bookkeeping, the one kind the project has. Map is the order and the index,
// with neither a lock nor a bound of its own: its owner decides what to drop (by count, by bytes)
// and how to lock it. Cache is a Map of fixed capacity behind a mutex: Get refreshes an entry's
// recency, Add evicts the least recently used entry when the cache is full, Peek reads without
// refreshing. An optional callback hears of every entry that leaves the cache by eviction or
// purge; it runs after the cache's lock is released, so it may use the cache itself.
#pragma once

#include <absl/hash/hash.h>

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

// The entries of a least-recently-used map in their order, the newest first, with an index by key.
// Each key is stored once, in its entry. `Hash` and `Eq` may be transparent (with `is_transparent`)
// to find entries by another type than K, e.g. a view of a key that owns its text.
template <class K, class V, class Hash = absl::Hash<K>, class Eq = std::equal_to<K>>
class Map {
 public:
  struct Entry {
    K key;
    V value;
  };
  using Entries = std::list<Entry>;
  using iterator = typename Entries::iterator;

  Map() = default;
  Map(const Map&) = delete;
  Map& operator=(const Map&) = delete;

  // The entry under `key`, left where it is in the order; nullptr when there is none.
  template <class Q>
  Entry* peek(const Q& key) {
    auto it = index_.find(Probe<Q>{&key});
    return it == index_.end() ? nullptr : &**it;
  }
  template <class Q>
  const Entry* peek(const Q& key) const {
    auto it = index_.find(Probe<Q>{&key});
    return it == index_.end() ? nullptr : &**it;
  }

  // The entry under `key`, which becomes the newest; nullptr when there is none.
  template <class Q>
  Entry* get(const Q& key) {
    auto it = index_.find(Probe<Q>{&key});
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, *it);
    return &**it;
  }

  // Whether `e` is the newest entry.
  bool isNewest(const Entry* e) const { return !order_.empty() && &order_.front() == e; }

  // Adds `key` with `value` as the newest entry. When the key is there already, that entry becomes
  // the newest and keeps its value; the second member is then false.
  std::pair<Entry*, bool> put(K key, V value) {
    Entries made;
    made.push_back(Entry{std::move(key), std::move(value)});
    return put(made);
  }
  // The same for an entry made in a list of one (e.g. outside the owner's lock); the entry moves
  // out of `made` only when it is added.
  std::pair<Entry*, bool> put(Entries& made) {
    const K& key = made.front().key;
    if (auto it = index_.find(Probe<K>{&key}); it != index_.end()) {
      order_.splice(order_.begin(), order_, *it);
      return {&**it, false};
    }
    order_.splice(order_.begin(), made, made.begin());
    index_.insert(order_.begin());
    return {&order_.front(), true};
  }

  // Sets `key` to `value` as the newest entry (replacing the value of an entry already there),
  // then drops the oldest entries while more than `capacity` remain, into `dropped` when given.
  // True when an entry was dropped.
  bool set(K key, V value, size_t capacity, Entries* dropped = nullptr) {
    if (auto it = index_.find(Probe<K>{&key}); it != index_.end()) {
      (*it)->value = std::move(value);
      order_.splice(order_.begin(), order_, *it);
    } else {
      put(std::move(key), std::move(value));
    }
    if (order_.size() <= capacity) return false;
    Entries gone;
    while (order_.size() > capacity) dropOldest(dropped != nullptr ? *dropped : gone);
    return true;
  }

  // Removes the entry under `key`; false when there is none.
  template <class Q>
  bool erase(const Q& key) {
    auto it = index_.find(Probe<Q>{&key});
    if (it == index_.end()) return false;
    iterator at = *it;
    index_.erase(it);
    order_.erase(at);
    return true;
  }

  // Moves the oldest entry to the front of `into` (the map must not be empty); the entry's memory
  // goes with `into`, so that a caller may free it outside its lock.
  void dropOldest(Entries& into) {
    iterator last = std::prev(order_.end());
    index_.erase(last);
    into.splice(into.begin(), order_, last);
  }
  // Removes the oldest entry and gives it back (the map must not be empty).
  Entry takeOldest() {
    Entries gone;
    dropOldest(gone);
    return std::move(gone.front());
  }
  const Entry& oldest() const { return order_.back(); }

  // Removes every entry and gives them back, the newest first.
  Entries takeAll() {
    index_.clear();
    Entries all;
    all.swap(order_);
    return all;
  }

  size_t size() const { return order_.size(); }
  bool empty() const { return order_.empty(); }
  // The entries, the newest first.
  const Entries& entries() const { return order_; }

 private:
  // A key to look up, by address: the index's hash and equality see through it and through the
  // entries' iterators alike.
  template <class Q>
  struct Probe {
    const Q* key;
  };
  template <class Q>
  static const Q& keyOf(const Probe<Q>& p) {
    return *p.key;
  }
  static const K& keyOf(const iterator& it) { return it->key; }
  struct IndexHash {
    using is_transparent = void;
    template <class T>
    size_t operator()(const T& t) const {
      return Hash{}(keyOf(t));
    }
  };
  struct IndexEq {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return Eq{}(keyOf(a), keyOf(b));
    }
  };

  Entries order_;
  // On the allocator the budget's hard stop never refuses: a refusal inside the table's growth
  // would leave it broken (platform/memory/unrefused.h).
  memory::FlatHashSet<iterator, IndexHash, IndexEq> index_;
};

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
    auto* e = map_.get(key);
    if (e == nullptr) return std::nullopt;
    return e->value;
  }

  // The value under `key` without changing its recency.
  std::optional<V> peek(const K& key) const {
    std::lock_guard lock(mu_);
    const auto* e = map_.peek(key);
    if (e == nullptr) return std::nullopt;
    return e->value;
  }

  bool contains(const K& key) const {
    std::lock_guard lock(mu_);
    return map_.peek(key) != nullptr;
  }

  // Sets `key` to `value` as the most recently used entry; when that makes the cache exceed its
  // capacity, the least recently used entry is evicted. True when an entry was evicted.
  bool add(const K& key, V value) {
    typename Order::Entries evicted;
    {
      std::lock_guard lock(mu_);
      if (!map_.set(key, std::move(value), size_, &evicted)) return false;
    }
    if (onEvict_) onEvict_(evicted.front().key, evicted.front().value);
    return true;
  }

  // Removes `key`; true when it was present. Removal is not an eviction.
  bool remove(const K& key) {
    std::lock_guard lock(mu_);
    return map_.erase(key);
  }

  // The keys from the least to the most recently used.
  std::vector<K> keys() const {
    std::lock_guard lock(mu_);
    std::vector<K> out;
    out.reserve(map_.size());
    for (auto it = map_.entries().rbegin(); it != map_.entries().rend(); ++it) {
      out.push_back(it->key);
    }
    return out;
  }

  // Removes every entry (each one reported to the eviction callback).
  void purge() {
    typename Order::Entries gone;
    {
      std::lock_guard lock(mu_);
      gone = map_.takeAll();
    }
    if (onEvict_) {
      for (auto it = gone.rbegin(); it != gone.rend(); ++it) onEvict_(it->key, it->value);
    }
  }

  size_t len() const {
    std::lock_guard lock(mu_);
    return map_.size();
  }

  size_t capacity() const { return size_; }

 private:
  using Order = Map<K, V>;

  Cache(size_t size, EvictCallback onEvict) : size_(size), onEvict_(std::move(onEvict)) {}

  const size_t size_;
  const EvictCallback onEvict_;
  mutable std::mutex mu_;
  Order map_;  // guarded by mu_
};

}  // namespace platform::lru
