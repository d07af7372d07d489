#include "platform/pdata/attributes.h"

#include <absl/strings/escaping.h>

#include <cmath>

#include "platform/json/writer.h"
#include "platform/pdata/convert.h"

namespace platform::pdata {

AnyValueKind kindOf(const AnyValue& v) {
  switch (v.value_case()) {
    case AnyValue::kStringValue: return AnyValueKind::Str;
    case AnyValue::kBoolValue: return AnyValueKind::Bool;
    case AnyValue::kIntValue: return AnyValueKind::Int;
    case AnyValue::kDoubleValue: return AnyValueKind::Double;
    case AnyValue::kArrayValue: return AnyValueKind::Array;
    case AnyValue::kKvlistValue: return AnyValueKind::KvList;
    case AnyValue::kBytesValue: return AnyValueKind::Bytes;
    default: return AnyValueKind::Empty;
  }
}

std::string_view kindName(AnyValueKind k) {
  switch (k) {
    case AnyValueKind::Empty: return "Empty";
    case AnyValueKind::Str: return "Str";
    case AnyValueKind::Bool: return "Bool";
    case AnyValueKind::Int: return "Int";
    case AnyValueKind::Double: return "Double";
    case AnyValueKind::Array: return "Slice";
    case AnyValueKind::KvList: return "Map";
    case AnyValueKind::Bytes: return "Bytes";
  }
  return "Empty";
}

const AnyValue* getAttribute(const KeyValues& kvs, std::string_view key) {
  for (const auto& kv : kvs) {
    if (kv.key() == key) return &kv.value();
  }
  return nullptr;
}

AnyValue* AttributeMap::getMutable(std::string_view key) {
  for (auto& kv : *kvs_) {
    if (kv.key() == key) return kv.mutable_value();
  }
  return nullptr;
}

AnyValue* AttributeMap::put(std::string_view key) {
  if (AnyValue* v = getMutable(key)) {
    v->Clear();
    return v;
  }
  KeyValue* kv = kvs_->Add();
  kv->set_key(std::string(key));
  return kv->mutable_value();
}

bool AttributeMap::remove(std::string_view key) {
  const int before = kvs_->size();
  removeIf([&](const KeyValue& kv) { return kv.key() == key; });
  return kvs_->size() != before;
}

std::string asText(const AnyValue& v) {
  std::string out;
  switch (v.value_case()) {
    case AnyValue::kStringValue: return v.string_value();
    case AnyValue::kBoolValue: return v.bool_value() ? "true" : "false";
    case AnyValue::kIntValue: json::appendInt(out, v.int_value()); return out;
    case AnyValue::kDoubleValue:
      // A JSON number cannot be NaN or infinite; those read as their usual names.
      if (std::isnan(v.double_value())) return "NaN";
      if (std::isinf(v.double_value())) return v.double_value() > 0 ? "+Inf" : "-Inf";
      json::appendDouble(out, v.double_value());
      return out;
    case AnyValue::kBytesValue: return absl::Base64Escape(v.bytes_value());
    case AnyValue::kArrayValue:
    case AnyValue::kKvlistValue:
      if (!appendJson(out, v)) return "";
      return out;
    default: return "";
  }
}

}  // namespace platform::pdata
