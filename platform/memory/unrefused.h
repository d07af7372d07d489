// Allocations the budget's hard stop (platform/memory/budget.h) never refuses, for containers that
// a throwing allocation would leave broken. Abseil's hash tables (this build's) record a change
// before they have its memory: a table that grows takes its new size before the new storage is
// had, and a new element's slot is marked taken before the element is made in it, so a bad_alloc
// there leaves a table whose destructor reads past its storage or destroys what was never made.
// Such tables allocate and make their elements through Unrefused: what they take is still counted
// in the request's account, and the request, refused once its account passed the budget, stops at
// its next allocation elsewhere or its next check.
#pragma once

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <absl/container/node_hash_map.h>
#include <absl/container/node_hash_set.h>

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

#include "platform/memory/budget.h"

namespace platform::memory {

// Nothing allocated on the calling thread is refused by the hard stop for the scope's life.
class UnrefusedScope {
 public:
  UnrefusedScope() { ++detail::threadAccount.unrefused; }
  ~UnrefusedScope() { --detail::threadAccount.unrefused; }
  UnrefusedScope(const UnrefusedScope&) = delete;
  UnrefusedScope& operator=(const UnrefusedScope&) = delete;
};

// std::allocator whose allocations, and what making an element in them allocates, are not refused.
template <class T>
struct Unrefused {
  using value_type = T;

  Unrefused() = default;
  template <class U>
  Unrefused(const Unrefused<U>&) noexcept {}  // NOLINT(google-explicit-constructor)

  T* allocate(size_t n) {
    UnrefusedScope scope;
    return std::allocator<T>().allocate(n);
  }
  void deallocate(T* p, size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  template <class U, class... A>
  void construct(U* p, A&&... args) {
    UnrefusedScope scope;
    ::new (static_cast<void*>(p)) U(std::forward<A>(args)...);
  }

  friend bool operator==(const Unrefused&, const Unrefused&) { return true; }
};

// Abseil's hash containers on Unrefused: the ones to use on a request's threads.
template <class K, class V, class Hash = absl::container_internal::hash_default_hash<K>,
          class Eq = absl::container_internal::hash_default_eq<K>>
using FlatHashMap = absl::flat_hash_map<K, V, Hash, Eq, Unrefused<std::pair<const K, V>>>;
template <class K, class Hash = absl::container_internal::hash_default_hash<K>,
          class Eq = absl::container_internal::hash_default_eq<K>>
using FlatHashSet = absl::flat_hash_set<K, Hash, Eq, Unrefused<K>>;
template <class K, class V, class Hash = absl::container_internal::hash_default_hash<K>,
          class Eq = absl::container_internal::hash_default_eq<K>>
using NodeHashMap = absl::node_hash_map<K, V, Hash, Eq, Unrefused<std::pair<const K, V>>>;
template <class K, class Hash = absl::container_internal::hash_default_hash<K>,
          class Eq = absl::container_internal::hash_default_eq<K>>
using NodeHashSet = absl::node_hash_set<K, Hash, Eq, Unrefused<K>>;

}  // namespace platform::memory
