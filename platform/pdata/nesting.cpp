#include "platform/pdata/nesting.h"

#include <algorithm>

namespace platform::pdata {

int entriesDepth(const KeyValues& kvs, int limit) {
  int d = 0;
  for (const auto& kv : kvs) {
    d = std::max(d, valueDepth(kv.value(), limit));
    if (d > limit) break;
  }
  return d;
}

int entriesDepth(const List<AnyValue>& items, int limit) {
  int d = 0;
  for (const auto& e : items) {
    d = std::max(d, valueDepth(e, limit));
    if (d > limit) break;
  }
  return d;
}

int valueDepth(const AnyValue& v, int limit) {
  if (limit <= 0) return 1;
  if (v.has_kvlist_value()) return 1 + entriesDepth(v.kvlist_value().values(), limit - 1);
  if (v.has_array_value()) return 1 + entriesDepth(v.array_value().values(), limit - 1);
  return 1;
}

int valueDepth(const DynamicValue& v, int limit) {
  if (limit <= 0) return 1;
  int d = 0;
  if (v.isMap()) {
    for (const auto& [k, e] : v.asMap()) {
      d = std::max(d, valueDepth(e, limit - 1));
      if (d > limit - 1) break;
    }
  } else if (v.isList()) {
    for (const auto& e : v.asList()) {
      d = std::max(d, valueDepth(e, limit - 1));
      if (d > limit - 1) break;
    }
  }
  return 1 + d;
}

}  // namespace platform::pdata
