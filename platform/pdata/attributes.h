// AnyValue kinds and AttributeMap, the map view over an ordered list of KeyValue entries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/pdata/batch.h"
#include "platform/pdata/slices.h"

namespace platform::pdata {

using KeyValues = List<KeyValue>;

enum class AnyValueKind { Empty, Str, Bool, Int, Double, Array, KvList, Bytes };
AnyValueKind kindOf(const AnyValue& v);
std::string_view kindName(
    AnyValueKind k);  // "Empty", "Str", "Bool", "Int", "Double", "Slice", "Map", "Bytes"

// First entry with the key in a KeyValue list, or nullptr.
const AnyValue* getAttribute(const KeyValues& kvs, std::string_view key);
AnyValue* getAttribute(KeyValues& kvs, std::string_view key);

// The map view over a KeyValue list (resource, scope, record, span, data-point attributes and
// key-value list values). get returns the first entry with the key; put overwrites that entry in
// place or appends one; removeIf keeps the order of the rest; range visits in stored order.
//
// A view over a list of more than a few entries indexes the keys on its first look-up, so that
// building or filling a map of n keys through one view costs O(n), not O(n^2). While a view is in
// use, change the list only through it.
class AttributeMap {
 public:
  explicit AttributeMap(KeyValues* kvs) : kvs_(kvs) {}
  // A copy is a fresh view of the same list (the index is not shared).
  AttributeMap(const AttributeMap& o) : kvs_(o.kvs_) {}
  AttributeMap& operator=(const AttributeMap& o);
  ~AttributeMap();

  int len() const { return kvs_->size(); }
  const AnyValue* get(std::string_view key) const;
  AnyValue* getMutable(std::string_view key);

  // The value slot for `key`, emptied when it already existed, appended otherwise.
  AnyValue* put(std::string_view key);
  void putStr(std::string_view key, std::string_view v) { put(key)->set_string_value(str(v)); }
  void putInt(std::string_view key, int64_t v) { put(key)->set_int_value(v); }
  void putDouble(std::string_view key, double v) { put(key)->set_double_value(v); }
  void putBool(std::string_view key, bool v) { put(key)->set_bool_value(v); }
  void putBytes(std::string_view key, std::string_view v) { put(key)->set_bytes_value(str(v)); }
  // A deep copy of `v` under `key`.
  void putCopy(std::string_view key, const AnyValue& v) { put(key)->CopyFrom(v); }

  // Removes every entry with the key; true when one was removed.
  bool remove(std::string_view key);
  // As remove(), for a caller that knows nothing points to the entries removed (nor into their
  // values): their memory goes to the next entries added on the batch's arena.
  bool removeAndRecycle(std::string_view key);
  // pred(const KeyValue&) -> bool.
  template <class Pred>
  void removeIf(Pred pred) {
    dropIndex();
    pdata::removeIf(kvs_, pred);
  }
  // f(std::string_view key, const AnyValue& value) -> bool (false stops).
  template <class F>
  void range(F f) const {
    for (const auto& kv : *kvs_) {
      if (!f(kv.key(), kv.value())) return;
    }
  }

  KeyValues* raw() { return kvs_; }
  const KeyValues& raw() const { return *kvs_; }

 private:
  struct Index;
  // Position of the first entry with `key`, or -1.
  int find(std::string_view key) const;
  void dropIndex();

  KeyValues* kvs_;
  mutable std::shared_ptr<Index> index_;  // never shared: copies start without one
};

// Text form of a value, where a processor reads a value as text: a string unchanged, an integer in
// decimal, a double in the shortest JSON number form, a bool as "true"/"false", a key-value list or
// array as its compact JSON text (object keys sorted), bytes in standard base64, empty as "".
std::string asText(const AnyValue& v);

}  // namespace platform::pdata
