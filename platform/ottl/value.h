// The values OTTL expressions compute with: nil, bool, int64, float64, string, bytes, a point in
// time (with the zone it is shown in), a span of time, and maps and slices.
//
// Maps and slices are references: a value read from a record (attributes, a map body, a cache
// entry) points into that record, so an editor that changes the map changes the record. Maps and
// slices built by converters own their storage through a shared handle; copies of the value share
// it.
//
// A string read from a record, or a string literal of a compiled expression, is seen in place
// rather than copied, for as long as the engine works on the record. It is a string like any other
// to every reader; writing it into the record copies it first where the write could free it, and
// the engine hands values to its callers owned (Value::owned).
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/errors/errors.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/dynamic_value.h"
#include "platform/pdata/nesting.h"
#include "platform/pdata/scratch.h"

namespace platform::ottl {

using pdata::AnyValue;
using pdata::KeyValue;
using pdata::KeyValues;
using AnyValues = pdata::List<AnyValue>;

// Largest string or composite value (in bytes) a function may build; keeps a chain of statements
// that doubles a value from growing without bound.
inline constexpr size_t kMaxValueBytes = 16u << 20;
// The data model's one nesting limit (platform/pdata/nesting.h): no value is stored nested deeper,
// and recursive value operations walk no further.
using pdata::kMaxValueDepth;

// What one kind of telemetry object read whole can do: a message type, or a list of messages of
// one type. Each kind has one table (paths.h makes them), so two objects are of the same kind when
// their tables are the same.
struct ObjectOps {
  bool list;  // a list of messages rather than one message
  // The number of items of a list.
  int (*size)(const void* target);
  // Whether a list has no items, or a message has every field at its default.
  bool (*empty)(const void* target);
  // Copies `from` (of this kind) over `to`.
  void (*copy)(void* to, const void* from);
  // An owned deep copy of `from`: the storage that keeps it alive, and the copy.
  std::pair<std::shared_ptr<void>, void*> (*clone)(const void* from);
};

// A telemetry object read whole through a path (a resource, a scope, a span's status or events, a
// metric's data points, ...): a message, or a list of messages. It refers into the record (or into
// storage `owner` keeps alive); writing it to a path of the same type copies it there.
struct ObjectRef {
  std::string_view type;  // its Go type name: "ptrace.Status", "ptrace.SpanEventSlice", ...
  const ObjectOps* ops = nullptr;
  void* target = nullptr;  // the message or the list
  std::shared_ptr<void> owner;

  bool isList() const { return ops != nullptr && ops->list; }
  // The number of items of a list (-1 for a message).
  int size() const { return isList() ? ops->size(target) : -1; }
  // Whether a list has no items, or a message has every field at its default.
  bool empty() const { return ops->empty(target); }
  bool sameAs(const ObjectRef& o) const { return target == o.target && ops == o.ops; }
  // Copies `from` (of the same kind) over this object.
  void copyFrom(const ObjectRef& from) const;
};

class Value {
 public:
  enum class Kind : uint8_t {
    Null,
    Bool,
    Int,
    Double,
    String,
    Bytes,
    Time,
    Duration,
    Map,
    Slice,
    Object
  };

  Value() = default;

  static Value ofBool(bool b) { return Value(std::in_place_index<1>, b); }
  static Value ofInt(int64_t v) { return Value(std::in_place_index<2>, v); }
  static Value ofDouble(double v) { return Value(std::in_place_index<3>, v); }
  static Value ofString(std::string s) { return Value(std::in_place_index<4>, std::move(s)); }
  static Value ofBytes(std::string b) {
    return Value(std::in_place_index<5>, BytesVal{std::move(b)});
  }
  static Value ofTime(absl::Time t, absl::TimeZone zone = absl::UTCTimeZone()) {
    return Value(std::in_place_index<6>, TimeVal{t, zone});
  }
  static Value ofDuration(absl::Duration d) { return Value(std::in_place_index<7>, d); }
  // A map that refers to an existing key-value list (borrowed; the owner outlives the value).
  static Value mapRef(KeyValues* kvs, std::shared_ptr<void> owner = nullptr) {
    return Value(std::in_place_index<8>, MapRef{kvs, std::move(owner)});
  }
  static Value sliceRef(AnyValues* items, std::shared_ptr<void> owner = nullptr) {
    return Value(std::in_place_index<9>, SliceRef{items, std::move(owner)});
  }
  static Value object(ObjectRef o) { return Value(std::in_place_index<10>, std::move(o)); }
  // A string seen in place (borrowed: it outlives the value, or `owner` keeps it alive).
  static Value stringRef(std::string_view s, std::shared_ptr<void> owner = nullptr) {
    return Value(std::in_place_index<11>, StringRef{s, std::move(owner)});
  }
  // New, empty, owned map / slice.
  static Value newMap();
  static Value newSlice();

  Kind kind() const {
    return v_.index() == kStringRef ? Kind::String : static_cast<Kind>(v_.index());
  }
  bool isNull() const { return v_.index() == 0; }
  bool isBool() const { return v_.index() == 1; }
  bool isInt() const { return v_.index() == 2; }
  bool isDouble() const { return v_.index() == 3; }
  bool isString() const { return v_.index() == 4 || v_.index() == kStringRef; }
  // Whether the value is a string seen in place rather than owned.
  bool isStringRef() const { return v_.index() == kStringRef; }
  bool isBytes() const { return v_.index() == 5; }
  bool isTime() const { return v_.index() == 6; }
  bool isDuration() const { return v_.index() == 7; }
  bool isMap() const { return v_.index() == 8; }
  bool isSlice() const { return v_.index() == 9; }
  bool isObject() const { return v_.index() == 10; }

  bool asBool() const { return std::get<1>(v_); }
  int64_t asInt() const { return std::get<2>(v_); }
  double asDouble() const { return std::get<3>(v_); }
  std::string_view asString() const {
    return v_.index() == kStringRef ? std::get<kStringRef>(v_).s
                                    : std::string_view(std::get<4>(v_));
  }
  // The string, owned first when it was seen in place.
  std::string& mutableString() {
    if (isStringRef()) *this = ofString(std::string(asString()));
    return std::get<4>(v_);
  }
  const std::string& asBytes() const { return std::get<5>(v_).data; }
  absl::Time asTime() const { return std::get<6>(v_).t; }
  absl::TimeZone zone() const { return std::get<6>(v_).zone; }
  absl::Duration asDuration() const { return std::get<7>(v_); }
  KeyValues* asMap() const { return std::get<8>(v_).kvs; }
  AnyValues* asSlice() const { return std::get<9>(v_).items; }
  const ObjectRef& asObject() const { return std::get<10>(v_); }
  // The storage an owned map or slice keeps alive (null for borrowed ones and other kinds).
  std::shared_ptr<void> owner() const;
  // The value with a string seen in place copied, so that it no longer depends on the record or
  // the expression it was read from; any other value as it is (maps and slices stay references).
  Value owned() const& { return isStringRef() ? ofString(std::string(asString())) : *this; }
  Value owned() && { return isStringRef() ? ofString(std::string(asString())) : std::move(*this); }

  // Go-style type name used in error texts: "nil", "bool", "int64", "float64", "string",
  // "[]uint8", "time.Time", "time.Duration", "pcommon.Map", "pcommon.Slice", or an object's type.
  std::string_view typeName() const;

 private:
  struct BytesVal {
    std::string data;
  };
  struct TimeVal {
    absl::Time t;
    absl::TimeZone zone;
  };
  struct MapRef {
    KeyValues* kvs;
    std::shared_ptr<void> owner;
  };
  struct SliceRef {
    AnyValues* items;
    std::shared_ptr<void> owner;
  };
  struct StringRef {
    std::string_view s;
    std::shared_ptr<void> owner;
  };
  using Storage = std::variant<std::monostate, bool, int64_t, double, std::string, BytesVal,
                               TimeVal, absl::Duration, MapRef, SliceRef, ObjectRef, StringRef>;
  static constexpr size_t kStringRef = 11;
  // Built in place, without a second move of the storage.
  template <size_t I, class... A>
  explicit Value(std::in_place_index_t<I> at, A&&... a) : v_(at, std::forward<A>(a)...) {}

  Storage v_;
};

// Reads a telemetry value: numbers and bools are copied, a string is seen in place, a key-value
// list or array becomes a reference into `v` (kept alive by `owner` when `v` belongs to an owned
// value); empty becomes nil.
Value fromAny(AnyValue& v, std::shared_ptr<void> owner = nullptr);
// Writes `v` into `out` the way OTTL setters store values: scalars, bytes, maps and slices (deep
// copied first, so a value may be written into a part of itself); nil empties `out`. `level` is
// where `out` sits (1 for an attribute value or a log body, one more for each key below). A time
// or a duration cannot be stored, nor a map or slice that would reach past kMaxValueDepth or is
// larger than kMaxValueBytes: an error, and `out` stays as it was. What is stored is taken from the
// request's working-memory budget, and refused before it is copied when it does not fit.
Error toAny(const Value& v, AnyValue* out, int level = 1);
// toAny of a string: writes `text` over `out`.
Error toAnyText(std::string_view text, AnyValue* out);
// An owned deep copy (maps, slices and strings no longer refer to the record).
Value deepCopy(const Value& v);

// Conversions at the edges of the engine.
pdata::DynamicValue toDynamic(const Value& v);
// A time or a duration inside a list or map has no telemetry form: "<Invalid value type ...>".
Result<Value> fromDynamic(const pdata::DynamicValue& v);

// Compact JSON of a value as a Go encoder writes it (sorted keys, bytes as base64); an error for
// NaN/infinities, times and durations nested where JSON has no form.
Result<std::string> toJson(const Value& v);

// Deep equality of maps and slices as the telemetry model defines it (maps ignore entry order).
bool anyEquals(const AnyValue& a, const AnyValue& b, int depth = 0);
bool mapEquals(const KeyValues& a, const KeyValues& b, int depth = 0);
bool sliceEquals(const AnyValues& a, const AnyValues& b, int depth = 0);

// Approximate encoded size of a value (for the growth limits).
size_t approximateSize(const Value& v);

// Room for one value built now: kMaxValueBytes, or what the request's working-memory budget has
// left when that is less.
size_t valueRoom();
// Refuses a value of `bytes` that has no room: "value is too large" past kMaxValueBytes, the
// budget's refusal past what the request has left. Nothing is taken from the budget.
Error checkRoom(size_t bytes);

enum class CompareOp { Eq, Ne, Lt, Le, Gt, Ge };
std::string_view compareOpText(CompareOp op);
// OTTL's comparison table: numbers across int/float compare as floats, strings and bytes byte-wise,
// false < true, times and durations by their order, maps and slices only for (in)equality, nil
// equal only to nil; values of different kinds are unequal (only != holds).
bool compare(const Value& a, const Value& b, CompareOp op);
// `op` over two values of one ordered type, as compare() applies it.
template <class T>
bool ordered(const T& a, const T& b, CompareOp op) {
  switch (op) {
    case CompareOp::Eq:
      return a == b;
    case CompareOp::Ne:
      return a != b;
    case CompareOp::Lt:
      return a < b;
    case CompareOp::Le:
      return a <= b;
    case CompareOp::Gt:
      return a > b;
    case CompareOp::Ge:
      return a >= b;
  }
  return false;
}

enum class MathOp { Add, Sub, Mul, Div };
// int op int, float op float, time - time, time +/- duration, duration +/- duration, duration +
// time. Mixing int and float, other kinds, and division by zero are errors. Integer overflow wraps.
Result<Value> applyMath(const Value& a, const Value& b, MathOp op);

// Typed reads, as OTTL's typed getters do them. The "Like" forms convert; nil stays nil (nullopt).
Result<std::string> expectString(const Value& v);
Result<int64_t> expectInt(const Value& v);
Result<double> expectDouble(const Value& v);
Result<bool> expectBool(const Value& v);
Result<KeyValues*> expectMap(const Value& v);
Result<AnyValues*> expectSlice(const Value& v);
Result<absl::Time> expectTime(const Value& v);
Result<absl::Duration> expectDuration(const Value& v);
Result<std::optional<std::string>> stringLike(const Value& v);
Result<std::optional<int64_t>> intLike(const Value& v);
Result<std::optional<double>> floatLike(const Value& v);
Result<std::optional<bool>> boolLike(const Value& v);
Result<std::optional<std::string>> byteSliceLike(const Value& v);

// The text form that pcommon's AsString gives for a value (JSON for maps and slices, base64 for
// bytes, shortest JSON numbers).
std::string asText(const Value& v);

}  // namespace platform::ottl
