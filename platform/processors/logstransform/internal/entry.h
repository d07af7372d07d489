// The record that the operators work on: a log record's body, attributes, resource, times,
// severity, trace context and scope name as plain values, and the fields that address them
// ("body.a.b", "attributes.x", "resource[\"k8s.pod.name\"]").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::processors::logstransform::internal {

namespace detail {
inline void put(std::string& o, std::string_view s) { o.append(s); }
inline void put(std::string& o, const char* s) { o.append(s); }
inline void put(std::string& o, char c) { o.push_back(c); }
template <class T>
requires std::is_integral_v<T>
void put(std::string& o, T v) { o.append(std::to_string(v)); }
}  // namespace detail

// The texts and whole numbers joined into one text.
template <class... A>
std::string cat(const A&... a) {
  std::string o;
  (detail::put(o, a), ...);
  return o;
}

// The parts of `s` between the separators (an empty text gives one empty part).
std::vector<std::string_view> splitOn(std::string_view s, char sep);
// ASCII lower and upper case; blanks trimmed at both ends.
std::string asciiLower(std::string_view s);
std::string asciiUpper(std::string_view s);
std::string_view trimBlanks(std::string_view s);

using pdata::DynamicList;
using pdata::DynamicMap;
using pdata::DynamicValue;

// An entry's attributes, read and written as a map keyed by text (each key once; in key order
// where they are listed), held as one flat list in the order the keys came. A record's keys stay
// views into its batch (which outlives the entries) and its values stay the record's own until
// one is read as a plain value. Read as a whole (expressions, the attributes root) they are a map
// value, made when asked for and kept until the next write.
class Attributes {
 public:
  Attributes() = default;
  // The entries of a map value (anything else gives none).
  Attributes(const DynamicValue& map);  // NOLINT: an entry's attributes are set from a map
  // The attributes of a record: the first entry of a key that the list holds twice wins.
  static Attributes fromRecord(const pdata::KeyValues& kvs);
  // The same, written over these attributes in the storage they hold.
  void assignRecord(const pdata::KeyValues& kvs);

  Attributes(const Attributes& o) : items_(o.items_) {}
  Attributes(Attributes&& o) noexcept : items_(std::move(o.items_)) {}
  Attributes& operator=(const Attributes& o) {
    if (this != &o) {
      items_ = o.items_;
      whole_.reset();
    }
    return *this;
  }
  Attributes& operator=(Attributes&& o) noexcept {
    items_ = std::move(o.items_);
    whole_.reset();
    return *this;
  }

  // The attributes as one map value; it stays valid until the next write.
  const DynamicValue& asValue() const;
  operator DynamicValue() const { return asValue(); }  // NOLINT: read as the map it stands for

  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  // The value of a key, or nullptr; valid until the next write.
  const DynamicValue* find(std::string_view key) const;
  DynamicValue* findMutable(std::string_view key);
  // The value of a key, a null one made in its place when absent (as a map's operator[]).
  DynamicValue& at(std::string_view key);
  // Removes a key and gives its value; nullopt when it was not there.
  std::optional<DynamicValue> take(std::string_view key);
  // Removes a key without reading its value; false when it was not there.
  bool erase(std::string_view key);
  // Moves the value of `from` to `to` (replacing what `to` held, which keeps its key), as take and
  // at would, but a record's own value stays the record's own; false when `from` was not there.
  bool move(std::string_view from, std::string_view to);
  void clear();

  // The order of the keys of an earlier walk, which a walk tries first: the records of one batch
  // mostly hold their keys in one order, and keys already in order sort at a glance.
  class OrderHint {
    friend class Attributes;
    std::vector<uint32_t> index_;
  };

  // Each key in key order with its value: the record's own (`origin`, and `value` null) while
  // nobody read it as a plain value, else `value` (and `origin` null); and whether the key is the
  // record's own (a view into its batch). A callback that takes a fifth argument is also given the
  // record's entry the key and value came from while they are still that entry's, else nullptr.
  template <class F>
  void forEachInOrder(F&& f, OrderHint* hint = nullptr) const {
    constexpr size_t kInline = 32;
    Keyed inlineKeys[kInline];
    std::vector<Keyed> heapKeys;
    Keyed* keys = inlineKeys;
    if (items_.size() > kInline) {
      heapKeys.resize(items_.size());
      keys = heapKeys.data();
    }
    order(keys, hint);
    for (size_t i = 0; i < items_.size(); ++i) {
      const Item& item = items_[keys[i].index];
      if constexpr (std::is_invocable_v<F, std::string_view, const pdata::AnyValue*,
                                        const DynamicValue&, bool, const pdata::KeyValue*>) {
        const bool whole = item.source != nullptr && item.origin == &item.source->value();
        f(item.key(), item.origin, item.value, !item.isOwned, whole ? item.source : nullptr);
      } else {
        f(item.key(), item.origin, item.value, !item.isOwned);
      }
    }
  }

 private:
  struct Item {
    std::string_view borrowed;  // the key, when it is not owned
    std::string owned;
    bool isOwned = false;
    uint32_t size = 0;                                // the key's length
    uint64_t head = 0;                                // the key's head (keyHead)
    mutable const pdata::AnyValue* origin = nullptr;  // the value, while it is the record's own
    const pdata::KeyValue* source = nullptr;          // the record's entry of the key
    mutable DynamicValue value;
    std::string_view key() const { return isOwned ? std::string_view(owned) : borrowed; }
    DynamicValue& plain() const;
    void setOwned(std::string_view k);
  };
  // The key's first eight bytes as a big-endian number, zeros past its end: equal heads and
  // lengths up to eight mean equal keys, and heads compare as the keys' first bytes do.
  static uint64_t keyHead(std::string_view k);
  // The index of the item of `key` (whose head is `head`), or -1.
  ptrdiff_t indexOf(std::string_view key) const { return indexOf(key, keyHead(key)); }
  ptrdiff_t indexOf(std::string_view key, uint64_t head) const {
    return indexOf(key, head, items_.size());
  }
  // The same among the first `among` items.
  ptrdiff_t indexOf(std::string_view key, uint64_t head, size_t among) const;
  struct Keyed {
    uint64_t head;  // the item's key's head
    uint32_t index;
  };
  // Fills keys[0..size()) with the items' heads and indices, in key order (starting from the
  // hint's order where it is one of as many keys, and leaving the order in it).
  void order(Keyed* keys, OrderHint* hint) const;
  void sortKeys(Keyed* keys, size_t n) const;
  void changed() { whole_.reset(); }

  std::vector<Item> items_;
  mutable std::optional<DynamicValue> whole_;  // asValue(), until the next write
};

// An entry's body: the record's own, read in place in its batch (which outlives the entries),
// until somebody reads it as a plain value or writes it.
class Body {
 public:
  Body() = default;
  Body(DynamicValue v) : value_(std::move(v)) {}  // NOLINT: a body is set from a value
  // The body of a record; an unset one is none (null).
  static Body fromRecord(const pdata::AnyValue& v);
  Body& operator=(DynamicValue v) {
    origin_ = nullptr;
    value_ = std::move(v);
    return *this;
  }

  // The body as a plain value; it stays valid until the next write.
  const DynamicValue& value() const;
  DynamicValue& mutableValue() { return const_cast<DynamicValue&>(value()); }
  bool isNull() const { return origin_ == nullptr && value_.isNull(); }
  // The text of a string or bytes body, read where it is; nullopt for any other body.
  std::optional<std::string_view> text() const;
  // The record's own body while nobody read it as a plain value, else nullptr (and value()).
  const pdata::AnyValue* origin() const { return origin_; }

 private:
  mutable const pdata::AnyValue* origin_ = nullptr;
  mutable DynamicValue value_;
};

struct Entry {
  Entry() = default;
  // An entry of the resource `res` (a map).
  explicit Entry(DynamicValue res) : resource(std::move(res)) {}

  Body body;
  Attributes attributes;
  DynamicValue resource = DynamicValue::ofMap({});  // always a map; shared by a resource's records
  int64_t timestamp = 0;                            // nanoseconds since the epoch; 0 = unset
  int32_t severity = 0;
  std::string severityText;
  std::string traceId;  // raw bytes (16), empty when unset
  std::string spanId;   // raw bytes (8), empty when unset
  uint32_t traceFlags = 0;
  // The scope's name: the record's scope's (in the batch) until a parser names another.
  std::string_view originScopeName;
  std::optional<std::string> parsedScopeName;
  std::string_view scopeName() const {
    return parsedScopeName ? std::string_view(*parsedScopeName) : originScopeName;
  }
  // Where the record came from: the record whose other fields it keeps, and its resource and scope
  // group in the batch.
  const pdata::LogRecord* origin = nullptr;
  int resourceIndex = 0;
  int scopeIndex = 0;
};

// A reference to a value of an entry.
class Field {
 public:
  enum class Root { Body, Attributes, Resource };

  Field() = default;
  Field(Root root, std::vector<std::string> keys) : root_(root), keys_(std::move(keys)) {}

  // Reads "body", "body.a", "attributes.x", "resource.y", bracketed keys (body["a.b"], ['a.b'])
  // and a bare "a.b" (a body field).
  static Result<Field> parse(std::string_view text);

  Root root() const { return root_; }
  const std::vector<std::string>& keys() const { return keys_; }
  bool isRoot() const { return keys_.empty(); }
  std::string text() const;

  // The value the field refers to, or nullptr.
  const DynamicValue* get(const Entry& e) const;
  // Writes the value, making the maps on the way; a non-map on the way becomes a map. The
  // attributes or resource root takes a map only, and merges its entries.
  Error set(Entry& e, DynamicValue v) const;
  // Removes the value and gives it; nullopt when it was not there. Removing the body gives its
  // value and leaves none; removing the attributes or resource root empties it.
  std::optional<DynamicValue> remove(Entry& e) const;
  // Removes the value as remove() does, without reading it; false when it was not there.
  bool erase(Entry& e) const;
  // Moves the value of `from` to `to` where both name one attribute: as from.remove() and to.set()
  // would, but a record's own value stays the record's own. False (nothing changed) when `from`
  // was not there; nullopt when the fields are not two attributes.
  static std::optional<bool> moveAttribute(Entry& e, const Field& from, const Field& to);

 private:
  DynamicValue& rootValue(Entry& e) const;
  const DynamicValue& rootValue(const Entry& e) const;

  Root root_ = Root::Body;
  std::vector<std::string> keys_;
};

}  // namespace platform::processors::logstransform::internal
