#include "platform/ottl/value.h"

#include <absl/strings/escaping.h>
#include <absl/strings/numbers.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "platform/json/writer.h"
#include "platform/memory/budget.h"
#include "platform/memory/unrefused.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/nesting.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/duration.h"
#include "platform/strings/number.h"

namespace platform::ottl {

Value Value::newMap() {
  auto owned = std::make_shared<pdata::Scratch<KeyValues>>();
  KeyValues* kvs = owned->get();
  return mapRef(kvs, std::move(owned));
}

Value Value::newSlice() {
  auto owned = std::make_shared<pdata::Scratch<AnyValues>>();
  AnyValues* items = owned->get();
  return sliceRef(items, std::move(owned));
}

void ObjectRef::copyFrom(const ObjectRef& from) const {
  if (sameAs(from) || from.ops != ops) return;
  ops->copy(target, from.target);
}

std::string_view Value::typeName() const {
  switch (kind()) {
    case Kind::Null:
      return "nil";
    case Kind::Bool:
      return "bool";
    case Kind::Int:
      return "int64";
    case Kind::Double:
      return "float64";
    case Kind::String:
      return "string";
    case Kind::Bytes:
      return "[]uint8";
    case Kind::Time:
      return "time.Time";
    case Kind::Duration:
      return "time.Duration";
    case Kind::Map:
      return "pcommon.Map";
    case Kind::Slice:
      return "pcommon.Slice";
    case Kind::Object:
      return asObject().type;
  }
  return "nil";
}

std::shared_ptr<void> Value::owner() const {
  if (isMap()) return std::get<8>(v_).owner;
  if (isSlice()) return std::get<9>(v_).owner;
  if (isObject()) return asObject().owner;
  if (isStringRef()) return std::get<kStringRef>(v_).owner;
  return nullptr;
}

Value fromAny(AnyValue& v, std::shared_ptr<void> owner) {
  switch (v.value_case()) {
    case AnyValue::kStringValue:
      return Value::stringRef(v.string_value(), std::move(owner));
    case AnyValue::kBoolValue:
      return Value::ofBool(v.bool_value());
    case AnyValue::kIntValue:
      return Value::ofInt(v.int_value());
    case AnyValue::kDoubleValue:
      return Value::ofDouble(v.double_value());
    case AnyValue::kBytesValue:
      return Value::ofBytes(std::string(v.bytes_value()));
    case AnyValue::kArrayValue:
      return Value::sliceRef(v.mutable_array_value()->mutable_values(), std::move(owner));
    case AnyValue::kKvlistValue:
      return Value::mapRef(v.mutable_kvlist_value()->mutable_values(), std::move(owner));
    default:
      return Value();
  }
}

namespace {

// Checks a map's or slice's entries before they are copied: depth, size and the budget.
template <class Entries>
Error checkComposite(const Entries& entries, int level) {
  if (level + pdata::entriesDepth(entries) > kMaxValueDepth) {
    return errors::make("value is nested too deeply");
  }
  size_t bytes = 0;
  for (const auto& e : entries) bytes += pdata::encodedSize(e);
  if (bytes > kMaxValueBytes) return errors::make("value is too large");
  // In memory each entry takes its object besides its encoded bytes.
  using Entry = std::decay_t<decltype(*entries.begin())>;
  return memory::charge(bytes + static_cast<size_t>(entries.size()) * sizeof(Entry));
}

// Checks what writing `bytes` of text over `out` takes: nothing when it fits where the old text
// is (written in place), else room for all of it (the old text is freed only after the new one is
// made, or never, in an arena).
Error chargeGrowth(const AnyValue& out, size_t bytes) {
  size_t old = 0;
  if (out.value_case() == AnyValue::kStringValue) old = out.string_value().size();
  if (out.value_case() == AnyValue::kBytesValue) old = out.bytes_value().size();
  return bytes > old ? memory::charge(bytes) : Error();
}

}  // namespace

Error toAnyText(std::string_view text, AnyValue* out) {
  if (Error err = chargeGrowth(*out, text.size())) return err;
  // Written over in place where it fits (the text may lie inside what `out` holds now).
  out->set_string_value(pdata::str(text));
  return {};
}

Error toAny(const Value& v, AnyValue* out, int level) {
  if (level > kMaxValueDepth) return errors::make("value is nested too deeply");
  switch (v.kind()) {
    case Value::Kind::Null:
      out->Clear();
      return {};
    case Value::Kind::Bool:
      out->set_bool_value(v.asBool());
      return {};
    case Value::Kind::Int:
      out->set_int_value(v.asInt());
      return {};
    case Value::Kind::Double:
      out->set_double_value(v.asDouble());
      return {};
    case Value::Kind::String:
      return toAnyText(v.asString(), out);
    case Value::Kind::Bytes:
      if (Error err = chargeGrowth(*out, v.asBytes().size())) return err;
      out->set_bytes_value(v.asBytes());
      return {};
    case Value::Kind::Map: {
      if (Error err = checkComposite(*v.asMap(), level)) return err;
      // Built apart (the value may lie inside `out`), on the arena of `out`.
      pdata::Scratch<pdata::KeyValueList> tmp(out->GetArena());
      pdata::copyTo(*v.asMap(), tmp->mutable_values());
      out->mutable_kvlist_value()->Swap(tmp.get());
      return {};
    }
    case Value::Kind::Slice: {
      if (Error err = checkComposite(*v.asSlice(), level)) return err;
      pdata::Scratch<pdata::ArrayValue> tmp(out->GetArena());
      pdata::copyTo(*v.asSlice(), tmp->mutable_values());
      out->mutable_array_value()->Swap(tmp.get());
      return {};
    }
    case Value::Kind::Time:
    case Value::Kind::Duration:
    case Value::Kind::Object:
      break;
  }
  return errors::make("cannot store a value of type " + std::string(v.typeName()));
}

Value deepCopy(const Value& v) {
  if (v.isMap()) {
    Value out = Value::newMap();
    pdata::copyTo(*v.asMap(), out.asMap());
    return out;
  }
  if (v.isSlice()) {
    Value out = Value::newSlice();
    pdata::copyTo(*v.asSlice(), out.asSlice());
    return out;
  }
  if (v.isObject()) {
    const ObjectRef& o = v.asObject();
    auto [owner, copy] = o.ops->clone(o.target);
    return Value::object(ObjectRef{o.type, o.ops, copy, std::move(owner)});
  }
  return v.owned();
}

pdata::DynamicValue toDynamic(const Value& v) {
  using pdata::DynamicValue;
  switch (v.kind()) {
    case Value::Kind::Null:
      return DynamicValue();
    case Value::Kind::Bool:
      return DynamicValue::ofBool(v.asBool());
    case Value::Kind::Int:
      return DynamicValue::ofInt64(v.asInt());
    case Value::Kind::Double:
      return DynamicValue::ofDouble(v.asDouble());
    case Value::Kind::String:
      return DynamicValue::ofString(std::string(v.asString()));
    case Value::Kind::Bytes:
      return DynamicValue::ofBytes(v.asBytes());
    case Value::Kind::Time:
      return DynamicValue::ofTime(v.asTime());
    case Value::Kind::Duration:
      return DynamicValue::ofDuration(v.asDuration());
    case Value::Kind::Map:
      return DynamicValue::ofMap(pdata::toDynamicMap(*v.asMap()));
    case Value::Kind::Slice: {
      pdata::DynamicList list;
      list.reserve(v.asSlice()->size());
      for (const auto& e : *v.asSlice()) list.push_back(pdata::toDynamic(e));
      return DynamicValue::ofList(std::move(list));
    }
    case Value::Kind::Object:  // no dynamic form
      break;
  }
  return DynamicValue();
}

Result<Value> fromDynamic(const pdata::DynamicValue& v) {
  using K = pdata::DynamicValue::Kind;
  switch (v.kind()) {
    case K::Null:
      return Value();
    case K::String:
      return Value::ofString(v.asString());
    case K::Bool:
      return Value::ofBool(v.asBool());
    case K::Int64:
    case K::Int:
    case K::Int32:
      return Value::ofInt(v.asInt());
    case K::Double:
      return Value::ofDouble(v.asDouble());
    case K::Uint64:  // above the int64 range: the nearest double, as telemetry takes it
      return Value::ofDouble(v.toDouble());
    case K::Bytes:
      return Value::ofBytes(v.asBytes());
    case K::Time:
      return Value::ofTime(v.asTime());
    case K::Duration:
      return Value::ofDuration(v.asDuration());
    case K::List: {
      Value out = Value::newSlice();
      for (const auto& e : v.asList()) {
        if (Error err = pdata::fromDynamic(e, out.asSlice()->Add(), 2)) return err;
      }
      return out;
    }
    case K::Map: {
      Value out = Value::newMap();
      if (Error err = pdata::fromDynamicMap(v.asMap(), out.asMap(), 2)) return err;
      return out;
    }
  }
  return Value();
}

Result<std::string> toJson(const Value& v) {
  if (v.isMap() && pdata::entriesDepth(*v.asMap()) >= kMaxValueDepth) {
    return errors::make("json: value is nested too deeply");
  }
  if (v.isSlice() && pdata::entriesDepth(*v.asSlice()) >= kMaxValueDepth) {
    return errors::make("json: value is nested too deeply");
  }
  std::string out;
  if (!pdata::appendJson(out, toDynamic(v))) return errors::make("json: unsupported value");
  return out;
}

bool anyEquals(const AnyValue& a, const AnyValue& b, int depth) {
  if (a.value_case() != b.value_case()) return false;
  switch (a.value_case()) {
    case AnyValue::kStringValue:
      return a.string_value() == b.string_value();
    case AnyValue::kBoolValue:
      return a.bool_value() == b.bool_value();
    case AnyValue::kIntValue:
      return a.int_value() == b.int_value();
    case AnyValue::kDoubleValue:
      return a.double_value() == b.double_value();
    case AnyValue::kBytesValue:
      return a.bytes_value() == b.bytes_value();
    case AnyValue::kArrayValue:
      return sliceEquals(a.array_value().values(), b.array_value().values(), depth + 1);
    case AnyValue::kKvlistValue:
      return mapEquals(a.kvlist_value().values(), b.kvlist_value().values(), depth + 1);
    default:
      return true;
  }
}

bool mapEquals(const KeyValues& a, const KeyValues& b, int depth) {
  if (&a == &b) return true;
  if (depth > kMaxValueDepth || a.size() != b.size()) return false;
  if (a.size() <= 8) {
    for (const auto& kv : a) {
      const AnyValue* other = pdata::getAttribute(b, kv.key());
      if (other == nullptr || !anyEquals(kv.value(), *other, depth)) return false;
    }
    return true;
  }
  platform::memory::FlatHashMap<std::string_view, const AnyValue*> index;
  index.reserve(b.size());
  for (const auto& kv : b) index.try_emplace(kv.key(), &kv.value());
  for (const auto& kv : a) {
    auto it = index.find(kv.key());
    if (it == index.end() || !anyEquals(kv.value(), *it->second, depth)) return false;
  }
  return true;
}

bool sliceEquals(const AnyValues& a, const AnyValues& b, int depth) {
  if (&a == &b) return true;
  if (depth > kMaxValueDepth || a.size() != b.size()) return false;
  for (int i = 0; i < a.size(); ++i) {
    if (!anyEquals(a.Get(i), b.Get(i), depth)) return false;
  }
  return true;
}

size_t approximateSize(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::String:
      return v.asString().size();
    case Value::Kind::Bytes:
      return v.asBytes().size();
    case Value::Kind::Map: {
      size_t n = 0;
      for (const auto& kv : *v.asMap()) n += pdata::encodedSize(kv);
      return n;
    }
    case Value::Kind::Slice: {
      size_t n = 0;
      for (const auto& e : *v.asSlice()) n += pdata::encodedSize(e);
      return n;
    }
    default:
      return 8;
  }
}

size_t valueRoom() { return std::min(kMaxValueBytes, memory::remaining()); }

Error checkRoom(size_t bytes) {
  if (bytes > kMaxValueBytes) return errors::make("value is too large");
  return memory::check(bytes);
}

std::string_view compareOpText(CompareOp op) {
  switch (op) {
    case CompareOp::Eq:
      return "==";
    case CompareOp::Ne:
      return "!=";
    case CompareOp::Lt:
      return "<";
    case CompareOp::Le:
      return "<=";
    case CompareOp::Gt:
      return ">";
    case CompareOp::Ge:
      return ">=";
  }
  return "==";
}

namespace {

bool equalityOnly(bool equal, CompareOp op) {
  if (op == CompareOp::Eq) return equal;
  if (op == CompareOp::Ne) return !equal;
  return false;
}

}  // namespace

bool compare(const Value& a, const Value& b, CompareOp op) {
  using K = Value::Kind;
  const K ka = a.kind();
  const K kb = b.kind();
  if (ka == K::Null || kb == K::Null) return equalityOnly(ka == kb, op);
  if (ka == K::Int && kb == K::Int) return ordered(a.asInt(), b.asInt(), op);
  if ((ka == K::Int || ka == K::Double) && (kb == K::Int || kb == K::Double)) {
    const double x = ka == K::Int ? static_cast<double>(a.asInt()) : a.asDouble();
    const double y = kb == K::Int ? static_cast<double>(b.asInt()) : b.asDouble();
    return ordered(x, y, op);
  }
  if (ka != kb) return op == CompareOp::Ne;
  switch (ka) {
    case K::String:
      return ordered(std::string_view(a.asString()), std::string_view(b.asString()), op);
    case K::Bytes:
      return ordered(std::string_view(a.asBytes()), std::string_view(b.asBytes()), op);
    case K::Bool:
      return ordered(static_cast<int>(a.asBool()), static_cast<int>(b.asBool()), op);
    case K::Time:
      return ordered(a.asTime(), b.asTime(), op);
    case K::Duration:
      return ordered(a.asDuration(), b.asDuration(), op);
    case K::Map:
      return equalityOnly(mapEquals(*a.asMap(), *b.asMap()), op);
    case K::Slice:
      return equalityOnly(sliceEquals(*a.asSlice(), *b.asSlice()), op);
    case K::Object:  // the same object
      return equalityOnly(
          a.asObject().type == b.asObject().type && a.asObject().sameAs(b.asObject()), op);
    default:
      return false;
  }
}

namespace {

const char* mathOpText(MathOp op) {
  switch (op) {
    case MathOp::Add:
      return "+";
    case MathOp::Sub:
      return "-";
    case MathOp::Mul:
      return "*";
    case MathOp::Div:
      return "/";
  }
  return "+";
}

Error mathError(const Value& a, const Value& b, MathOp op) {
  return errors::make("unsupported math operation: " + std::string(a.typeName()) + " " +
                      mathOpText(op) + " " + std::string(b.typeName()));
}

}  // namespace

Result<Value> applyMath(const Value& a, const Value& b, MathOp op) {
  using K = Value::Kind;
  const K ka = a.kind();
  const K kb = b.kind();
  if (ka == K::Int && kb == K::Int) {
    const uint64_t x = static_cast<uint64_t>(a.asInt());
    const uint64_t y = static_cast<uint64_t>(b.asInt());
    switch (op) {
      case MathOp::Add:
        return Value::ofInt(static_cast<int64_t>(x + y));
      case MathOp::Sub:
        return Value::ofInt(static_cast<int64_t>(x - y));
      case MathOp::Mul:
        return Value::ofInt(static_cast<int64_t>(x * y));
      case MathOp::Div:
        if (b.asInt() == 0) return errors::make("attempted to divide by 0");
        if (b.asInt() == -1) return Value::ofInt(static_cast<int64_t>(0 - x));
        return Value::ofInt(a.asInt() / b.asInt());
    }
  }
  if (ka == K::Double && kb == K::Double) {
    switch (op) {
      case MathOp::Add:
        return Value::ofDouble(a.asDouble() + b.asDouble());
      case MathOp::Sub:
        return Value::ofDouble(a.asDouble() - b.asDouble());
      case MathOp::Mul:
        return Value::ofDouble(a.asDouble() * b.asDouble());
      case MathOp::Div:
        if (b.asDouble() == 0) return errors::make("attempted to divide by 0");
        return Value::ofDouble(a.asDouble() / b.asDouble());
    }
  }
  if (ka == K::Time && kb == K::Time && op == MathOp::Sub) {
    return Value::ofDuration(a.asTime() - b.asTime());
  }
  if (ka == K::Time && kb == K::Duration && (op == MathOp::Add || op == MathOp::Sub)) {
    return Value::ofTime(
        op == MathOp::Add ? a.asTime() + b.asDuration() : a.asTime() - b.asDuration(), a.zone());
  }
  if (ka == K::Duration && kb == K::Duration && (op == MathOp::Add || op == MathOp::Sub)) {
    return Value::ofDuration(op == MathOp::Add ? a.asDuration() + b.asDuration()
                                               : a.asDuration() - b.asDuration());
  }
  if (ka == K::Duration && kb == K::Time && op == MathOp::Add) {
    return Value::ofTime(b.asTime() + a.asDuration(), b.zone());
  }
  return mathError(a, b, op);
}

namespace {

Error typeError(std::string_view want, const Value& got) {
  return errors::make("expected " + std::string(want) + " but got " + std::string(got.typeName()));
}

Error unsupported(const Value& v) {
  return errors::make("unsupported type: " + std::string(v.typeName()));
}

}  // namespace

Result<std::string> expectString(const Value& v) {
  if (!v.isString()) return typeError("string", v);
  return std::string(v.asString());
}
Result<int64_t> expectInt(const Value& v) {
  if (!v.isInt()) return typeError("int64", v);
  return v.asInt();
}
Result<double> expectDouble(const Value& v) {
  if (!v.isDouble()) return typeError("float64", v);
  return v.asDouble();
}
Result<bool> expectBool(const Value& v) {
  if (!v.isBool()) return typeError("bool", v);
  return v.asBool();
}
Result<KeyValues*> expectMap(const Value& v) {
  if (!v.isMap()) return typeError("pcommon.Map", v);
  return v.asMap();
}
Result<AnyValues*> expectSlice(const Value& v) {
  if (!v.isSlice()) return typeError("pcommon.Slice", v);
  return v.asSlice();
}
Result<absl::Time> expectTime(const Value& v) {
  if (!v.isTime()) return typeError("time.Time", v);
  return v.asTime();
}
Result<absl::Duration> expectDuration(const Value& v) {
  if (!v.isDuration()) return typeError("time.Duration", v);
  return v.asDuration();
}

Result<std::optional<std::string>> stringLike(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return std::optional<std::string>();
    case Value::Kind::String:
      return std::optional<std::string>(v.asString());
    case Value::Kind::Bytes:
      return std::optional<std::string>(absl::BytesToHexString(v.asBytes()));
    case Value::Kind::Int:
      return std::optional<std::string>(std::to_string(v.asInt()));
    case Value::Kind::Double:
      return std::optional<std::string>(strings::formatFloat(v.asDouble(), 'f'));
    case Value::Kind::Bool:
      return std::optional<std::string>(v.asBool() ? "true" : "false");
    case Value::Kind::Map:
    case Value::Kind::Slice: {
      auto json = toJson(v);
      if (!json.ok()) return json.error();
      return std::optional<std::string>(std::move(*json));
    }
    default:
      return unsupported(v);
  }
}

Result<std::optional<int64_t>> intLike(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return std::optional<int64_t>();
    case Value::Kind::Int:
      return std::optional<int64_t>(v.asInt());
    case Value::Kind::Double:
      // NaN and values outside the int64 range give the smallest int64, as the conversion does
      // on the machines the language was defined on.
      return std::optional<int64_t>(
          strings::truncToInt(v.asDouble()).value_or(std::numeric_limits<int64_t>::min()));
    case Value::Kind::Bool:
      return std::optional<int64_t>(v.asBool() ? 1 : 0);
    case Value::Kind::String:
      return strings::parseInt(v.asString());
    default:
      return unsupported(v);
  }
}

Result<std::optional<double>> floatLike(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return std::optional<double>();
    case Value::Kind::Int:
      return std::optional<double>(static_cast<double>(v.asInt()));
    case Value::Kind::Double:
      return std::optional<double>(v.asDouble());
    case Value::Kind::Bool:
      return std::optional<double>(v.asBool() ? 1.0 : 0.0);
    case Value::Kind::String:
      return strings::parseFloat(v.asString());
    default:
      return unsupported(v);
  }
}

Result<std::optional<bool>> boolLike(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return std::optional<bool>();
    case Value::Kind::Bool:
      return std::optional<bool>(v.asBool());
    case Value::Kind::Int:
      return std::optional<bool>(v.asInt() != 0);
    case Value::Kind::Double:
      return std::optional<bool>(v.asDouble() != 0);
    case Value::Kind::String:
      return strings::parseBool(v.asString());
    default:
      return unsupported(v);
  }
}

Result<std::optional<std::string>> byteSliceLike(const Value& v) {
  auto bigEndian = [](uint64_t x) {
    std::string out(8, '\0');
    for (int i = 7; i >= 0; --i) {
      out[i] = static_cast<char>(x & 0xff);
      x >>= 8;
    }
    return out;
  };
  switch (v.kind()) {
    case Value::Kind::Null:
      return std::optional<std::string>();
    case Value::Kind::Bytes:
      return std::optional<std::string>(v.asBytes());
    case Value::Kind::String:
      return std::optional<std::string>(v.asString());
    case Value::Kind::Int:
      return std::optional<std::string>(bigEndian(static_cast<uint64_t>(v.asInt())));
    case Value::Kind::Double: {
      uint64_t bits;
      const double d = v.asDouble();
      std::memcpy(&bits, &d, sizeof bits);
      return std::optional<std::string>(bigEndian(bits));
    }
    case Value::Kind::Bool:
      return std::optional<std::string>(std::string(1, v.asBool() ? 1 : 0));
    default:
      return unsupported(v);
  }
}

std::string asText(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Null:
      return "";
    case Value::Kind::String:
      return std::string(v.asString());
    case Value::Kind::Bool:
      return v.asBool() ? "true" : "false";
    case Value::Kind::Int:
      return std::to_string(v.asInt());
    case Value::Kind::Double: {
      const double d = v.asDouble();
      if (std::isnan(d)) return "NaN";
      if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
      std::string out;
      json::appendDouble(out, d);
      return out;
    }
    case Value::Kind::Bytes:
      return absl::Base64Escape(v.asBytes());
    case Value::Kind::Time:
      return pdata::formatGoTime(v.asTime(), v.zone());
    case Value::Kind::Duration:
      return strings::formatDuration(v.asDuration());
    case Value::Kind::Map:
    case Value::Kind::Slice: {
      auto json = toJson(v);
      return json.ok() ? *json : "";
    }
    case Value::Kind::Object:
      return "";
  }
  return "";
}

}  // namespace platform::ottl
