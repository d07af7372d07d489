// Maps and sets keyed by std::string that are looked up with the strings a batch hands out
// (std::string_view).
// Abseil's own string hash takes absl::string_view, which this abseil build keeps apart from
// std::string_view, so absl::flat_hash_map<std::string, V>::find(std::string_view) does not
// compile; these hash and compare through std::string_view. Their tables allocate through
// memory::Unrefused (platform/memory/unrefused.h), as every hash table on a request's threads.
#pragma once

#include <absl/hash/hash.h>
#include <absl/strings/string_view.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/memory/unrefused.h"

namespace platform::pdata {

struct StringKeyHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return absl::Hash<absl::string_view>{}(absl::string_view(s.data(), s.size()));
  }
};

struct StringKeyEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <class V>
using StringMap = platform::memory::FlatHashMap<std::string, V, StringKeyHash, StringKeyEq>;
using StringSet = platform::memory::FlatHashSet<std::string, StringKeyHash, StringKeyEq>;

}  // namespace platform::pdata
