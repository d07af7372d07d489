// DynamicValue: the plain value tree that expressions, counters, configuration documents and the
// standardization processors work on. It keeps apart every kind those users tell apart:
// null, string, bool, 64-bit integer (from telemetry), the expression language's native integer,
// 32-bit integer, double, bytes, list, string-keyed map, point in time, span of time, and the
// unsigned 64-bit integer that a configuration text may hold above the signed range.
//
// Lists and maps are shared on copy and copied on the first write through a shared handle
// (mutableList/mutableMap), so handing a map to several records costs nothing and a record can keep
// "the group's map object itself".
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::pdata {

class DynamicValue;
using DynamicList = std::vector<DynamicValue>;
using DynamicMap = std::map<std::string, DynamicValue, std::less<>>;

class DynamicValue {
 public:
  enum class Kind : uint8_t {
    Null,
    String,
    Bool,
    Int64,  // a 64-bit integer as telemetry carries it
    Int,    // the expression language's native integer
    Int32,  // a signed 32-bit integer (e.g. a severity number)
    Double,
    Bytes,
    List,
    Map,
    Time,
    Duration,
    Uint64,  // an unsigned integer above the int64 range, as settings may carry it
  };

  DynamicValue() = default;        // null
  DynamicValue(std::nullptr_t) {}  // NOLINT: null

  static DynamicValue ofString(std::string s) { return DynamicValue(std::move(s)); }
  static DynamicValue ofBool(bool b) { return DynamicValue(Storage(std::in_place_index<2>, b)); }
  static DynamicValue ofInt64(int64_t v) { return DynamicValue(IntVal{v, Kind::Int64}); }
  static DynamicValue ofInt(int64_t v) { return DynamicValue(IntVal{v, Kind::Int}); }
  static DynamicValue ofInt32(int32_t v) { return DynamicValue(IntVal{v, Kind::Int32}); }
  static DynamicValue ofDouble(double v) {
    return DynamicValue(Storage(std::in_place_index<4>, v));
  }
  static DynamicValue ofBytes(std::string bytes) {
    return DynamicValue(Storage(std::in_place_index<5>, BytesVal{std::move(bytes)}));
  }
  static DynamicValue ofList(DynamicList list) {
    return DynamicValue(
        Storage(std::in_place_index<6>, std::make_shared<DynamicList>(std::move(list))));
  }
  static DynamicValue ofMap(DynamicMap map) {
    return DynamicValue(
        Storage(std::in_place_index<7>, std::make_shared<DynamicMap>(std::move(map))));
  }
  // Shares an existing map: the value refers to that very object until someone writes through it.
  static DynamicValue ofSharedMap(std::shared_ptr<DynamicMap> map) {
    return DynamicValue(Storage(std::in_place_index<7>, std::move(map)));
  }
  static DynamicValue ofTime(absl::Time t) {
    return DynamicValue(Storage(std::in_place_index<8>, t));
  }
  static DynamicValue ofDuration(absl::Duration d) {
    return DynamicValue(Storage(std::in_place_index<9>, d));
  }
  static DynamicValue ofUint64(uint64_t v) {
    return DynamicValue(Storage(std::in_place_index<10>, v));
  }

  Kind kind() const;
  bool isNull() const { return v_.index() == 0; }
  bool isString() const { return v_.index() == 1; }
  bool isBool() const { return v_.index() == 2; }
  // Any of the three integer kinds.
  bool isInteger() const { return v_.index() == 3; }
  bool isDouble() const { return v_.index() == 4; }
  // An integer of any kind or a double.
  bool isNumber() const { return isInteger() || isDouble(); }
  bool isBytes() const { return v_.index() == 5; }
  bool isList() const { return v_.index() == 6; }
  bool isMap() const { return v_.index() == 7; }
  bool isTime() const { return v_.index() == 8; }
  bool isDuration() const { return v_.index() == 9; }
  // Not one of the integer kinds above: asInt() cannot hold it.
  bool isUint64() const { return v_.index() == 10; }

  // Accessors; calling one for another kind is a programming error (std::bad_variant_access).
  const std::string& asString() const { return std::get<1>(v_); }
  bool asBool() const { return std::get<2>(v_); }
  int64_t asInt() const { return std::get<3>(v_).v; }  // any integer kind
  double asDouble() const { return std::get<4>(v_); }
  const std::string& asBytes() const { return std::get<5>(v_).data; }
  const DynamicList& asList() const { return *std::get<6>(v_); }
  const DynamicMap& asMap() const { return *std::get<7>(v_); }
  absl::Time asTime() const { return std::get<8>(v_); }
  absl::Duration asDuration() const { return std::get<9>(v_); }
  uint64_t asUint64() const { return std::get<10>(v_); }

  // The shared map object (for records that must hold the very same map).
  const std::shared_ptr<DynamicMap>& sharedMap() const { return std::get<7>(v_); }

  // Writable access; copies a list or map that is shared with another value first.
  DynamicList& mutableList();
  DynamicMap& mutableMap();
  std::string& mutableString() { return std::get<1>(v_); }

  // The number as a double for any integer kind (Uint64 included) or a double.
  double toDouble() const {
    if (isDouble()) return asDouble();
    return isUint64() ? static_cast<double>(asUint64()) : static_cast<double>(asInt());
  }

  // Member lookup in a map value; nullptr when this is not a map or the key is absent.
  const DynamicValue* find(std::string_view key) const;

  // Go-style type name of the value, as "%T" prints it: "<nil>", "string", "bool", "int64", "int",
  // "int32", "float64", "[]uint8", "[]interface {}", "map[string]interface {}", "time.Time",
  // "time.Duration", "uint64".
  std::string_view typeName() const;

  // Deep, kind-exact equality (an Int64 1 and an Int 1 differ; NaN differs from itself).
  friend bool operator==(const DynamicValue& a, const DynamicValue& b);

 private:
  struct IntVal {
    int64_t v;
    Kind k;
  };
  struct BytesVal {
    std::string data;
  };
  using Storage = std::variant<std::monostate, std::string, bool, IntVal, double, BytesVal,
                               std::shared_ptr<DynamicList>, std::shared_ptr<DynamicMap>,
                               absl::Time, absl::Duration, uint64_t>;

  explicit DynamicValue(Storage s) : v_(std::move(s)) {}
  explicit DynamicValue(std::string s) : v_(std::in_place_index<1>, std::move(s)) {}
  explicit DynamicValue(IntVal i) : v_(std::in_place_index<3>, i) {}

  Storage v_;
};

std::string_view kindName(DynamicValue::Kind k);

}  // namespace platform::pdata
