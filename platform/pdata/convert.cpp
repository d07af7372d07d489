#include "platform/pdata/convert.h"

#include <absl/strings/escaping.h>
#include <absl/time/time.h>

#include <cmath>

#include "platform/json/writer.h"
#include "platform/pdata/nesting.h"

namespace platform::pdata {

DynamicValue toDynamic(const AnyValue& v) {
  switch (v.value_case()) {
    case AnyValue::kStringValue:
      return DynamicValue::ofString(std::string(v.string_value()));
    case AnyValue::kBoolValue:
      return DynamicValue::ofBool(v.bool_value());
    case AnyValue::kIntValue:
      return DynamicValue::ofInt64(v.int_value());
    case AnyValue::kDoubleValue:
      return DynamicValue::ofDouble(v.double_value());
    case AnyValue::kBytesValue:
      return DynamicValue::ofBytes(std::string(v.bytes_value()));
    case AnyValue::kArrayValue: {
      DynamicList list;
      list.reserve(v.array_value().values_size());
      for (const auto& e : v.array_value().values()) list.push_back(toDynamic(e));
      return DynamicValue::ofList(std::move(list));
    }
    case AnyValue::kKvlistValue:
      return DynamicValue::ofMap(toDynamicMap(v.kvlist_value().values()));
    default:
      return DynamicValue();
  }
}

DynamicMap toDynamicMap(const KeyValues& kvs) {
  DynamicMap m;
  for (const auto& kv : kvs) m.try_emplace(std::string(kv.key()), toDynamic(kv.value()));
  return m;
}

namespace {

Error tooDeep() {
  return errors::make("values nested more than " + std::to_string(kMaxValueDepth) + " levels deep");
}

Error fromDynamicMapAt(const DynamicMap& m, KeyValues* out, int level);

// Writes `v`, which sits at `level`, refusing levels past kMaxValueDepth.
Error fromDynamicAt(const DynamicValue& v, AnyValue* out, int level) {
  if (level > kMaxValueDepth) return tooDeep();
  using K = DynamicValue::Kind;
  switch (v.kind()) {
    case K::Null:
      out->Clear();
      return {};
    case K::String:
      out->set_string_value(v.asString());
      return {};
    case K::Bool:
      out->set_bool_value(v.asBool());
      return {};
    case K::Int64:
    case K::Int:
    case K::Int32:
      out->set_int_value(v.asInt());
      return {};
    case K::Double:
      out->set_double_value(v.asDouble());
      return {};
    // Above the int64 range telemetry has no integer for it: the nearest double keeps the
    // magnitude and the sign.
    case K::Uint64:
      out->set_double_value(v.toDouble());
      return {};
    case K::Bytes:
      out->set_bytes_value(v.asBytes());
      return {};
    case K::List: {
      auto* arr = out->mutable_array_value();
      arr->Clear();
      for (const auto& e : v.asList()) {
        if (Error err = fromDynamicAt(e, arr->add_values(), level + 1)) return err;
      }
      return {};
    }
    case K::Map:
      return fromDynamicMapAt(v.asMap(), out->mutable_kvlist_value()->mutable_values(), level + 1);
    case K::Time:
    case K::Duration:
      break;
  }
  return errors::make("<Invalid value type " + std::string(v.typeName()) + ">");
}

Error fromDynamicMapAt(const DynamicMap& m, KeyValues* out, int level) {
  out->Clear();
  out->Reserve(static_cast<int>(m.size()));
  for (const auto& [k, v] : m) {
    KeyValue* kv = out->Add();
    kv->set_key(k);
    if (Error err = fromDynamicAt(v, kv->mutable_value(), level)) return err;
  }
  return {};
}

}  // namespace

Error fromDynamic(const DynamicValue& v, AnyValue* out, int level) {
  return fromDynamicAt(v, out, level);
}

Error fromDynamicMap(const DynamicMap& m, KeyValues* out, int level) {
  return fromDynamicMapAt(m, out, level);
}

namespace {

// A time as JSON carries it: RFC 3339 with nanoseconds in UTC ("Z"), trailing zeros of the
// fraction dropped.
std::string timeText(absl::Time t) {
  return absl::FormatTime("%Y-%m-%d%ET%H:%M:%E*SZ", t, absl::UTCTimeZone());
}

bool appendDouble(std::string& out, double d) {
  if (!std::isfinite(d)) return false;
  json::appendDouble(out, d);
  return true;
}

}  // namespace

bool appendJson(std::string& out, const DynamicValue& v) {
  using K = DynamicValue::Kind;
  switch (v.kind()) {
    case K::Null:
      out.append("null");
      return true;
    case K::String:
      json::appendString(out, v.asString());
      return true;
    case K::Bool:
      out.append(v.asBool() ? "true" : "false");
      return true;
    case K::Int64:
    case K::Int:
    case K::Int32:
      json::appendInt(out, v.asInt());
      return true;
    case K::Double:
      return appendDouble(out, v.asDouble());
    case K::Bytes:
      json::appendString(out, absl::Base64Escape(v.asBytes()));
      return true;
    case K::Time:
      json::appendString(out, timeText(v.asTime()));
      return true;
    case K::Duration:
      json::appendInt(out, absl::ToInt64Nanoseconds(v.asDuration()));
      return true;
    case K::Uint64:
      json::appendUint(out, v.asUint64());
      return true;
    case K::List: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.asList()) {
        if (!first) out.push_back(',');
        first = false;
        if (!appendJson(out, e)) return false;
      }
      out.push_back(']');
      return true;
    }
    case K::Map:
      return appendJson(out, v.asMap());
  }
  return false;
}

bool appendJson(std::string& out, const DynamicMap& m) {
  out.push_back('{');
  bool first = true;
  for (const auto& [k, e] : m) {
    if (!first) out.push_back(',');
    first = false;
    json::appendString(out, k);
    out.push_back(':');
    if (!appendJson(out, e)) return false;
  }
  out.push_back('}');
  return true;
}

namespace {

// A length or a count, seven bits a byte, low bits first: no encoding is the prefix of another.
void appendKeyLength(std::string& out, size_t n) {
  while (n >= 0x80) {
    out.push_back(static_cast<char>(0x80 | (n & 0x7f)));
    n >>= 7;
  }
  out.push_back(static_cast<char>(n));
}

// Tags of the JSON value kinds; texts (strings, bytes, times) share one, and so do numbers, which
// are compared by their JSON text.
constexpr char kKeyNull = 'z', kKeyTrue = 'T', kKeyFalse = 'F', kKeyText = 's', kKeyNumber = 'n',
               kKeyList = 'l', kKeyMap = 'm';

void appendKeyText(std::string& out, std::string_view s) {
  out.push_back(kKeyText);
  appendKeyLength(out, s.size());
  out.append(s);
}

void appendKeyNumber(std::string& out, const char* begin, const char* end) {
  out.push_back(kKeyNumber);
  appendKeyLength(out, static_cast<size_t>(end - begin));
  out.append(begin, end);
}

bool appendValueKey(std::string& out, const DynamicValue& v) {
  using K = DynamicValue::Kind;
  char number[json::kDoubleRoom > json::kIntegerRoom ? json::kDoubleRoom : json::kIntegerRoom];
  switch (v.kind()) {
    case K::Null:
      out.push_back(kKeyNull);
      return true;
    case K::String:
      appendKeyText(out, v.asString());
      return true;
    case K::Bool:
      out.push_back(v.asBool() ? kKeyTrue : kKeyFalse);
      return true;
    case K::Int64:
    case K::Int:
    case K::Int32:
      appendKeyNumber(out, number, json::writeInt(number, v.asInt()));
      return true;
    case K::Double:
      if (!std::isfinite(v.asDouble())) return false;
      appendKeyNumber(out, number, json::writeDouble(number, v.asDouble()));
      return true;
    case K::Bytes:
      appendKeyText(out, absl::Base64Escape(v.asBytes()));
      return true;
    case K::Time:
      appendKeyText(out, timeText(v.asTime()));
      return true;
    case K::Duration:
      appendKeyNumber(out, number,
                      json::writeInt(number, absl::ToInt64Nanoseconds(v.asDuration())));
      return true;
    case K::Uint64:
      appendKeyNumber(out, number, json::writeUint(number, v.asUint64()));
      return true;
    case K::List:
      out.push_back(kKeyList);
      appendKeyLength(out, v.asList().size());
      for (const auto& e : v.asList()) {
        if (!appendValueKey(out, e)) return false;
      }
      return true;
    case K::Map:
      return appendJsonKey(out, v.asMap());
  }
  return false;
}

}  // namespace

bool appendJsonKey(std::string& out, const DynamicMap& m) {
  out.push_back(kKeyMap);
  appendKeyLength(out, m.size());
  for (const auto& [k, e] : m) {
    appendKeyLength(out, k.size());
    out.append(k);
    if (!appendValueKey(out, e)) return false;
  }
  return true;
}

bool appendJson(std::string& out, const AnyValue& v) {
  switch (v.value_case()) {
    case AnyValue::kStringValue:
      json::appendString(out, v.string_value());
      return true;
    case AnyValue::kBoolValue:
      out.append(v.bool_value() ? "true" : "false");
      return true;
    case AnyValue::kIntValue:
      json::appendInt(out, v.int_value());
      return true;
    case AnyValue::kDoubleValue:
      return appendDouble(out, v.double_value());
    case AnyValue::kBytesValue: {
      const std::string_view bytes = v.bytes_value();
      json::appendString(out, absl::Base64Escape(absl::string_view(bytes.data(), bytes.size())));
      return true;
    }
    case AnyValue::kArrayValue: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : v.array_value().values()) {
        if (!first) out.push_back(',');
        first = false;
        if (!appendJson(out, e)) return false;
      }
      out.push_back(']');
      return true;
    }
    case AnyValue::kKvlistValue:
      // Keys in byte order, first entry of a repeated key: the map's JSON form.
      return appendJson(out, DynamicValue::ofMap(toDynamicMap(v.kvlist_value().values())));
    default:
      out.append("null");
      return true;
  }
}

}  // namespace platform::pdata
