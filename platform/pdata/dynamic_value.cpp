#include "platform/pdata/dynamic_value.h"

namespace platform::pdata {

DynamicValue::Kind DynamicValue::kind() const {
  switch (v_.index()) {
    case 0:
      return Kind::Null;
    case 1:
      return Kind::String;
    case 2:
      return Kind::Bool;
    case 3:
      return std::get<3>(v_).k;
    case 4:
      return Kind::Double;
    case 5:
      return Kind::Bytes;
    case 6:
      return Kind::List;
    case 7:
      return Kind::Map;
    case 8:
      return Kind::Time;
    case 9:
      return Kind::Duration;
    default:
      return Kind::Uint64;
  }
}

DynamicList& DynamicValue::mutableList() {
  auto& p = std::get<6>(v_);
  if (p.use_count() > 1) p = std::make_shared<DynamicList>(*p);
  return *p;
}

DynamicMap& DynamicValue::mutableMap() {
  auto& p = std::get<7>(v_);
  if (p.use_count() > 1) p = std::make_shared<DynamicMap>(*p);
  return *p;
}

const DynamicValue* DynamicValue::find(std::string_view key) const {
  if (!isMap()) return nullptr;
  const auto& m = asMap();
  auto it = m.find(key);
  return it == m.end() ? nullptr : &it->second;
}

std::string_view kindName(DynamicValue::Kind k) {
  using K = DynamicValue::Kind;
  switch (k) {
    case K::Null:
      return "<nil>";
    case K::String:
      return "string";
    case K::Bool:
      return "bool";
    case K::Int64:
      return "int64";
    case K::Int:
      return "int";
    case K::Int32:
      return "int32";
    case K::Double:
      return "float64";
    case K::Bytes:
      return "[]uint8";
    case K::List:
      return "[]interface {}";
    case K::Map:
      return "map[string]interface {}";
    case K::Time:
      return "time.Time";
    case K::Duration:
      return "time.Duration";
    case K::Uint64:
      return "uint64";
  }
  return "<unknown>";
}

std::string_view DynamicValue::typeName() const { return kindName(kind()); }

bool operator==(const DynamicValue& a, const DynamicValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.v_.index()) {
    case 0:
      return true;
    case 1:
      return a.asString() == b.asString();
    case 2:
      return a.asBool() == b.asBool();
    case 3:
      return a.asInt() == b.asInt();
    case 4:
      return a.asDouble() == b.asDouble();
    case 5:
      return a.asBytes() == b.asBytes();
    case 6:
      return a.asList() == b.asList();
    case 7:
      return a.sharedMap() == b.sharedMap() || a.asMap() == b.asMap();
    case 8:
      return a.asTime() == b.asTime();
    case 9:
      return a.asDuration() == b.asDuration();
    default:
      return a.asUint64() == b.asUint64();
  }
}

}  // namespace platform::pdata
