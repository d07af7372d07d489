// The messages every signal shares: the any-value tree, key-value pairs, the resource and the
// instrumentation scope. The design is described in model.h.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/pdata/model/arena.h"

namespace platform::pdata::model {

// A trace id (16 bytes) or span id (8 bytes), held in place: either empty or exactly kSize bytes.
template <size_t kSize>
class Id {
 public:
  std::string_view view() const { return {bytes_, set_ ? kSize : 0}; }
  bool empty() const { return !set_; }
  // False, leaving the id as it was, for bytes that are neither empty nor kSize long.
  bool assign(std::string_view b) {
    if (b.empty()) {
      set_ = false;
      return true;
    }
    if (b.size() != kSize) return false;
    std::memcpy(bytes_, b.data(), kSize);
    set_ = true;
    return true;
  }

 private:
  char bytes_[kSize]{};
  bool set_ = false;
};
using TraceId = Id<16>;
using SpanId = Id<8>;

// The position of `name` among `names`, each with `prefix` before it (the value names of an enum
// declared in order from 0); -1 when it is none of them.
inline int enumIndex(std::string_view name, std::string_view prefix,
                     std::initializer_list<std::string_view> names) {
  if (!name.starts_with(prefix)) return -1;
  name.remove_prefix(prefix.size());
  int i = 0;
  for (std::string_view n : names) {
    if (n == name) return i;
    ++i;
  }
  return -1;
}

// A repeated number field (bucket counts, bounds), read and changed as protobuf's are.
template <class T>
class Values {
 public:
  constexpr explicit Values(Arena* arena) : items_(arena) {}
  // Copied by CopyFrom only, as messages are.
  Values(const Values&) = delete;
  Values& operator=(const Values&) = delete;
  Values(Values&&) = default;
  Values& operator=(Values&&) = default;
  int size() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }
  T Get(int i) const { return items_[static_cast<size_t>(i)]; }
  T operator[](int i) const { return Get(i); }
  T* Mutable(int i) { return &items_[static_cast<size_t>(i)]; }
  const T* begin() const { return items_.begin(); }
  const T* end() const { return items_.end(); }
  T* begin() { return items_.begin(); }
  T* end() { return items_.end(); }
  const T* data() const { return items_.data(); }
  T* mutable_data() { return items_.data(); }
  void Set(int i, T v) { items_[static_cast<size_t>(i)] = v; }
  void Add(T v) { items_.push_back(v); }
  // The values of [first, last) in place of these.
  template <class It>
  void Assign(It first, It last) {
    items_.clear();
    for (; first != last; ++first) items_.push_back(static_cast<T>(*first));
  }
  void Reserve(int n) { items_.reserve(static_cast<size_t>(n)); }
  void Clear() { items_.clear(); }
  void RemoveLast() { items_.pop_back(); }
  // Keeps the first `n` values (n <= size()).
  void Truncate(int n) { items_.truncate(static_cast<size_t>(n)); }
  // `n` values: the first ones kept, the new ones `fill`.
  void Resize(int n, T fill) { items_.resize(static_cast<size_t>(n), fill); }
  Arena* GetArena() const { return items_.arena(); }

  // `from`'s values in place of these, copied into this field's arena.
  void CopyFrom(const Values& from) {
    if (&from == this) return;
    Array<T> out(items_.arena());
    out.reserve(from.items_.size());
    for (T v : from.items_) out.push_back(v);
    items_ = out;
  }
  // Exchanges the values: the arrays when both live in one arena, copies otherwise.
  void Swap(Values* other) {
    if (other == this) return;
    if (GetArena() == other->GetArena()) {
      std::swap(items_, other->items_);
      return;
    }
    Values mine(GetArena());
    mine.CopyFrom(*other);
    other->CopyFrom(*this);
    *this = std::move(mine);
  }

 private:
  Array<T> items_;
};

// The repeated string fields of an EntityRef, read as protobuf's are.
class Strings {
 public:
  explicit Strings(Arena* arena) : items_(arena) {}
  // Copied by CopyFrom only, as messages are.
  Strings(const Strings&) = delete;
  Strings& operator=(const Strings&) = delete;
  Strings(Strings&&) = default;
  Strings& operator=(Strings&&) = default;
  int size() const { return static_cast<int>(items_.size()); }
  bool empty() const { return items_.empty(); }
  std::string_view Get(int i) const { return items_[static_cast<size_t>(i)]; }
  std::string_view operator[](int i) const { return Get(i); }
  const std::string_view* begin() const { return items_.begin(); }
  const std::string_view* end() const { return items_.end(); }
  void Add(std::string_view s) { items_.push_back(items_.arena()->copy(s)); }
  void Clear() { items_.clear(); }
  Arena* GetArena() const { return items_.arena(); }

  // `from`'s strings in place of these, in this field's arena.
  void CopyFrom(const Strings& from) {
    if (&from == this) return;
    const bool sameArena = GetArena() == from.GetArena();
    Array<std::string_view> out(items_.arena());
    out.reserve(from.items_.size());
    for (std::string_view v : from.items_) out.push_back(sameArena ? v : out.arena()->copy(v));
    items_ = out;
  }

 private:
  Array<std::string_view> items_;
};

// Makes a shallow copy of a message (its fields copied as they are: views, lists' arrays,
// pointers) a message of its own in the arena `to`: lists and nested messages are copied, strings
// too unless they already live in `to` (keys, names and the other string fields are never written
// in place, so messages of one arena may share them; an AnyValue's text is written in place and
// always copied). Every message has `rehome(const Rehome&)`, which CopyFrom uses.
struct Rehome {
  Rehome(Arena* into, const Arena* from) : to(into), same(into == from) {}
  Arena* to;
  bool same;

  std::string_view text(std::string_view s) const { return same ? s : to->copy(s); }
  template <class M>
  void list(List<M>& l) const {
    List<M> out(to);
    out.CopyFrom(l);
    l = std::move(out);
  }
  template <class T>
  void values(Values<T>& v) const {
    Values<T> out(to);
    out.CopyFrom(v);
    v = std::move(out);
  }
  void strings(Strings& s) const {
    Strings out(to);
    out.CopyFrom(s);
    s = std::move(out);
  }
};

// A shallow copy of a message or list (its fields as they are: views, arrays, pointers), which
// rehome() then makes a message of its own. Moves of the model's types copy their fields and leave
// the source as it was.
template <class T>
T shallowCopy(const T& m) {
  return std::move(const_cast<T&>(m));
}

// What every message offers beside its fields, spelled as the generated classes spell it. M
// provides GetArena() (the arena it lives in) and rehome().
//
// A message is copied by CopyFrom only: a copy by value or an assignment would share the lists and
// nested messages of the original, where the generated classes copy deeply, so neither compiles.
template <class M>
class Message {
 public:
  // A deep copy of `from` in place of this message's content, made in this message's arena.
  void CopyFrom(const M& from) {
    M& self = static_cast<M&>(*this);
    if (&from == &self) return;
    M out = shallowCopy(from);
    out.rehome(Rehome(self.GetArena(), from.GetArena()));
    self = std::move(out);
  }
  // Exchanges the contents of the two messages: their fields when both live in one arena (what
  // they hold stays where it is), deep copies otherwise.
  void Swap(M* other) {
    M& self = static_cast<M&>(*this);
    if (other == &self) return;
    if (self.GetArena() == other->GetArena()) {
      std::swap(self, *other);
      return;
    }
    M mine(self.GetArena());
    mine.CopyFrom(*other);
    other->CopyFrom(self);
    self = std::move(mine);
  }
  // Every field back to its zero value (lists emptied, nested messages absent).
  void Clear() {
    M& self = static_cast<M&>(*this);
    self = M(self.GetArena());
  }

 protected:
  constexpr Message() = default;
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  Message(Message&&) = default;
  Message& operator=(Message&&) = default;
};

class ArrayValue;
class KeyValueList;

class AnyValue : public Message<AnyValue> {
 public:
  // The numbers are the fields' numbers, as in the generated class.
  enum ValueCase : uint8_t {
    VALUE_NOT_SET = 0,
    kStringValue = 1,
    kBoolValue = 2,
    kIntValue = 3,
    kDoubleValue = 4,
    kArrayValue = 5,
    kKvlistValue = 6,
    kBytesValue = 7,
  };

  explicit AnyValue(Arena* arena) : arena_(arena) {}

  ValueCase value_case() const { return case_; }
  bool has_string_value() const { return case_ == kStringValue; }
  bool has_bool_value() const { return case_ == kBoolValue; }
  bool has_int_value() const { return case_ == kIntValue; }
  bool has_double_value() const { return case_ == kDoubleValue; }
  bool has_array_value() const { return case_ == kArrayValue; }
  bool has_kvlist_value() const { return case_ == kKvlistValue; }
  bool has_bytes_value() const { return case_ == kBytesValue; }

  // A member that is not the one set reads as its zero value.
  std::string_view string_value() const { return case_ == kStringValue ? text() : ""; }
  bool bool_value() const { return case_ == kBoolValue && u_.b; }
  int64_t int_value() const { return case_ == kIntValue ? u_.i : 0; }
  double double_value() const { return case_ == kDoubleValue ? u_.d : 0; }
  const ArrayValue& array_value() const;
  const KeyValueList& kvlist_value() const;
  std::string_view bytes_value() const { return case_ == kBytesValue ? text() : ""; }

  void set_string_value(std::string_view s) { setText(kStringValue, s); }
  void set_bool_value(bool b) {
    case_ = kBoolValue;
    u_.b = b;
  }
  void set_int_value(int64_t i) {
    case_ = kIntValue;
    u_.i = i;
  }
  void set_double_value(double d) {
    case_ = kDoubleValue;
    u_.d = d;
  }
  void set_bytes_value(std::string_view s) { setText(kBytesValue, s); }
  // The array or list held, made empty first when another member (or none) was set.
  ArrayValue* mutable_array_value();
  KeyValueList* mutable_kvlist_value();
  void clear_value() { case_ = VALUE_NOT_SET; }

  Arena* arena() const { return arena_; }
  Arena* GetArena() const { return arena_; }

  // As on every message; whether a KeyValue holding this value has it (has_value()) stays as it
  // was on both sides.
  void CopyFrom(const AnyValue& from) {
    const bool inPair = in_pair_;
    Message::CopyFrom(from);
    in_pair_ = inPair;
  }
  void Swap(AnyValue* other) {
    const bool mine = in_pair_, theirs = other->in_pair_;
    Message::Swap(other);
    in_pair_ = mine;
    other->in_pair_ = theirs;
  }
  void Clear() { clear_value(); }
  void rehome(const Rehome& r);

 private:
  friend class KeyValue;
  friend class LogRecord;
  std::string_view text() const { return {u_.text, size_}; }
  // Text over text is written in place when it fits in what the old text took (a value's text is
  // its own: copies of the value copy it, see rehome()), so that overwriting a value does not
  // leave its old bytes behind in the arena; otherwise it is copied into the arena.
  void setText(ValueCase c, std::string_view s) {
    if ((case_ == kStringValue || case_ == kBytesValue) && s.size() <= size_) {
      if (!s.empty()) std::memmove(const_cast<char*>(u_.text), s.data(), s.size());
    } else {
      u_.text = arena_->copy(s).data();
    }
    size_ = textSize(s);
    case_ = c;
  }
  // A text's length as the value holds it: four bytes (batches are far smaller than 4 GiB).
  static uint32_t textSize(std::string_view s) {
    if (s.size() > UINT32_MAX) [[unlikely]] tooLong();
    return static_cast<uint32_t>(s.size());
  }
  [[noreturn, gnu::cold, gnu::noinline]] static void tooLong() {
    throw std::length_error("a value of 4 GiB or more");
  }

  Arena* arena_;
  union {
    const char* text;  // size_ bytes
    bool b;
    int64_t i;
    double d;
    ArrayValue* array;
    KeyValueList* kvlist;
  } u_{};
  uint32_t size_ = 0;
  ValueCase case_ = VALUE_NOT_SET;
  // Whether the message holding this value has it (KeyValue::has_value(), LogRecord::has_body()),
  // kept here where the value's layout has room for it.
  bool in_pair_ = false;
};

class ArrayValue : public Message<ArrayValue> {
 public:
  constexpr explicit ArrayValue(Arena* arena) : values_(arena) {}
  Arena* GetArena() const { return values_.arena(); }
  void rehome(const Rehome& r) { r.list(values_); }
  const List<AnyValue>& values() const { return values_; }
  const AnyValue& values(int i) const { return values_.Get(i); }
  int values_size() const { return values_.size(); }
  AnyValue* add_values() { return values_.Add(); }
  AnyValue* mutable_values(int i) { return values_.Mutable(i); }
  List<AnyValue>* mutable_values() { return &values_; }

 private:
  List<AnyValue> values_;
};

class KeyValue : public Message<KeyValue> {
 public:
  explicit KeyValue(Arena* arena) : value_(arena) {}
  Arena* GetArena() const { return value_.arena(); }
  void rehome(const Rehome& r) {
    key_ = r.text(key_);
    value_.rehome(r);
  }

  std::string_view key() const { return key_; }
  void set_key(std::string_view k) { key_ = value_.arena()->copy(k); }
  // `k` as the key without a copy: `k` must lie in this pair's arena (the key of another pair of
  // the batch). Keys are never written in place, so pairs may share one.
  void share_key(std::string_view k) { key_ = k; }

  // Whether the value message is present (an empty one is, when set).
  bool has_value() const { return value_.in_pair_; }
  const AnyValue& value() const { return value_; }
  AnyValue* mutable_value() {
    value_.in_pair_ = true;
    return &value_;
  }
  void clear_value() {
    value_.in_pair_ = false;
    value_.clear_value();
  }

 private:
  std::string_view key_;
  AnyValue value_;
};

class KeyValueList : public Message<KeyValueList> {
 public:
  constexpr explicit KeyValueList(Arena* arena) : values_(arena) {}
  Arena* GetArena() const { return values_.arena(); }
  void rehome(const Rehome& r) { r.list(values_); }
  const List<KeyValue>& values() const { return values_; }
  const KeyValue& values(int i) const { return values_.Get(i); }
  int values_size() const { return values_.size(); }
  KeyValue* add_values() { return values_.Add(); }
  KeyValue* mutable_values(int i) { return values_.Mutable(i); }
  List<KeyValue>* mutable_values() { return &values_; }

 private:
  List<KeyValue> values_;
};

// The empty array and list that AnyValue hands out for a member that is not set.
inline constexpr ArrayValue kEmptyArrayValue{nullptr};
inline constexpr KeyValueList kEmptyKeyValueList{nullptr};

inline const ArrayValue& AnyValue::array_value() const {
  return case_ == kArrayValue ? *u_.array : kEmptyArrayValue;
}
inline const KeyValueList& AnyValue::kvlist_value() const {
  return case_ == kKvlistValue ? *u_.kvlist : kEmptyKeyValueList;
}
inline ArrayValue* AnyValue::mutable_array_value() {
  if (case_ != kArrayValue) {
    u_.array = arena_->make<ArrayValue>(arena_);
    case_ = kArrayValue;
  }
  return u_.array;
}
inline void AnyValue::rehome(const Rehome& r) {
  arena_ = r.to;
  switch (case_) {
    case kStringValue:
    case kBytesValue: {
      // Copied even within one arena: the text may be written over in place (setText).
      u_.text = r.to->copy(text()).data();
      break;
    }
    case kArrayValue:
      u_.array = r.to->make<ArrayValue>(shallowCopy(*u_.array));
      u_.array->rehome(r);
      break;
    case kKvlistValue:
      u_.kvlist = r.to->make<KeyValueList>(shallowCopy(*u_.kvlist));
      u_.kvlist->rehome(r);
      break;
    default:
      break;
  }
}
inline KeyValueList* AnyValue::mutable_kvlist_value() {
  if (case_ != kKvlistValue) {
    u_.kvlist = arena_->make<KeyValueList>(arena_);
    case_ = kKvlistValue;
  }
  return u_.kvlist;
}

// An attribute list, as every message with attributes holds it.
using KeyValues = List<KeyValue>;

class EntityRef : public Message<EntityRef> {
 public:
  explicit EntityRef(Arena* arena) : arena_(arena), id_keys_(arena), description_keys_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    schema_url_ = r.text(schema_url_);
    type_ = r.text(type_);
    r.strings(id_keys_);
    r.strings(description_keys_);
  }

  std::string_view schema_url() const { return schema_url_; }
  std::string_view type() const { return type_; }
  const Strings& id_keys() const { return id_keys_; }
  std::string_view id_keys(int i) const { return id_keys_.Get(i); }
  int id_keys_size() const { return id_keys_.size(); }
  const Strings& description_keys() const { return description_keys_; }
  std::string_view description_keys(int i) const { return description_keys_.Get(i); }
  int description_keys_size() const { return description_keys_.size(); }

  void set_schema_url(std::string_view s) { schema_url_ = arena_->copy(s); }
  void set_type(std::string_view s) { type_ = arena_->copy(s); }
  void add_id_keys(std::string_view s) { id_keys_.Add(s); }
  void add_description_keys(std::string_view s) { description_keys_.Add(s); }
  Strings* mutable_id_keys() { return &id_keys_; }
  Strings* mutable_description_keys() { return &description_keys_; }

 private:
  Arena* arena_;
  std::string_view schema_url_;
  std::string_view type_;
  Strings id_keys_;
  Strings description_keys_;
};

class Resource : public Message<Resource> {
 public:
  explicit Resource(Arena* arena) : attributes_(arena), entity_refs_(arena) {}
  Arena* GetArena() const { return attributes_.arena(); }
  void rehome(const Rehome& r) {
    r.list(attributes_);
    r.list(entity_refs_);
  }

  const KeyValues& attributes() const { return attributes_; }
  const KeyValue& attributes(int i) const { return attributes_.Get(i); }
  int attributes_size() const { return attributes_.size(); }
  KeyValue* add_attributes() { return attributes_.Add(); }
  KeyValues* mutable_attributes() { return &attributes_; }
  KeyValue* mutable_attributes(int i) { return attributes_.Mutable(i); }
  void clear_attributes() { attributes_.Clear(); }

  uint32_t dropped_attributes_count() const { return dropped_attributes_count_; }
  void set_dropped_attributes_count(uint32_t n) { dropped_attributes_count_ = n; }

  const List<EntityRef>& entity_refs() const { return entity_refs_; }
  const EntityRef& entity_refs(int i) const { return entity_refs_.Get(i); }
  int entity_refs_size() const { return entity_refs_.size(); }
  EntityRef* add_entity_refs() { return entity_refs_.Add(); }
  List<EntityRef>* mutable_entity_refs() { return &entity_refs_; }
  EntityRef* mutable_entity_refs(int i) { return entity_refs_.Mutable(i); }

 private:
  KeyValues attributes_;
  uint32_t dropped_attributes_count_ = 0;
  List<EntityRef> entity_refs_;
};

class InstrumentationScope : public Message<InstrumentationScope> {
 public:
  explicit InstrumentationScope(Arena* arena) : arena_(arena), attributes_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    name_ = r.text(name_);
    version_ = r.text(version_);
    r.list(attributes_);
  }

  std::string_view name() const { return name_; }
  std::string_view version() const { return version_; }
  void set_name(std::string_view s) { name_ = arena_->copy(s); }
  void set_version(std::string_view s) { version_ = arena_->copy(s); }

  const KeyValues& attributes() const { return attributes_; }
  const KeyValue& attributes(int i) const { return attributes_.Get(i); }
  int attributes_size() const { return attributes_.size(); }
  KeyValue* add_attributes() { return attributes_.Add(); }
  KeyValues* mutable_attributes() { return &attributes_; }
  KeyValue* mutable_attributes(int i) { return attributes_.Mutable(i); }
  void clear_attributes() { attributes_.Clear(); }

  uint32_t dropped_attributes_count() const { return dropped_attributes_count_; }
  void set_dropped_attributes_count(uint32_t n) { dropped_attributes_count_ = n; }

 private:
  Arena* arena_;
  std::string_view name_;
  std::string_view version_;
  KeyValues attributes_;
  uint32_t dropped_attributes_count_ = 0;
};

}  // namespace platform::pdata::model
