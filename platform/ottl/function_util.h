// Helpers for writing functions: parameter shorthands, typed reads of arguments and
// error propagation.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ottl/context.h"
#include "platform/ottl/function.h"
#include "platform/ottl/value.h"

// Evaluates a Result-returning expression; on error returns it from the enclosing function,
// otherwise moves the value into `lhs` (a declaration or an lvalue).
#define OTTL_CONCAT_INNER(a, b) a##b
#define OTTL_CONCAT(a, b) OTTL_CONCAT_INNER(a, b)
#define OTTL_ASSIGN(lhs, expr) OTTL_ASSIGN_IMPL(OTTL_CONCAT(ottl_result_, __LINE__), lhs, expr)
#define OTTL_ASSIGN_IMPL(tmp, lhs, expr) \
  auto tmp = (expr);                     \
  if (!tmp.ok()) return tmp.error();     \
  lhs = std::move(*tmp)

namespace platform::ottl::fn {

inline Param getter(std::string name) { return {std::move(name), ParamKind::Getter, false}; }
inline Param optGetter(std::string name) { return {std::move(name), ParamKind::Getter, true}; }
inline Param target(std::string name = "target") {
  return {std::move(name), ParamKind::GetSetter, false};
}
inline Param str(std::string name) { return {std::move(name), ParamKind::String, false}; }
inline Param optStr(std::string name) { return {std::move(name), ParamKind::String, true}; }
inline Param integer(std::string name) { return {std::move(name), ParamKind::Int, false}; }
inline Param optInteger(std::string name) { return {std::move(name), ParamKind::Int, true}; }
inline Param optBool(std::string name) { return {std::move(name), ParamKind::Bool, true}; }
inline Param getters(std::string name) { return {std::move(name), ParamKind::GetterList, false}; }
inline Param optGetters(std::string name) { return {std::move(name), ParamKind::GetterList, true}; }
inline Param strings(std::string name) { return {std::move(name), ParamKind::StringList, false}; }
inline Param optStrings(std::string name) { return {std::move(name), ParamKind::StringList, true}; }
inline Param optFunction(std::string name) { return {std::move(name), ParamKind::Function, true}; }

inline void define(FunctionTable& t, std::string name, std::vector<Param> params,
                   std::function<Result<ExprFunc>(const Args&)> create) {
  addFunction(t, FunctionFactory{std::move(name), std::move(params), std::move(create)});
}

// The text a getter's path holds, where it lies in the record: its value when the getter is a
// path with a place and the value there is a string; null otherwise (the getter gives the value).
inline AnyValue* placedText(const Getter& g, TransformContext& c) {
  if (!g.place()) return nullptr;
  AnyValue* v = g.place()->find(c);
  return v != nullptr && v->has_string_value() ? v : nullptr;
}

// Typed reads of a getter's value.
inline Result<std::string> getString(const Getter& g, TransformContext& c) {
  OTTL_ASSIGN(Value v, g.get(c));
  return expectString(v);
}
inline Result<std::optional<std::string>> getStringLike(const Getter& g, TransformContext& c) {
  OTTL_ASSIGN(Value v, g.get(c));
  return stringLike(v);
}
inline Result<int64_t> getInt(const Getter& g, TransformContext& c) {
  OTTL_ASSIGN(Value v, g.get(c));
  return expectInt(v);
}
inline Result<double> getFloat(const Getter& g, TransformContext& c) {
  OTTL_ASSIGN(Value v, g.get(c));
  return expectDouble(v);
}
inline Result<absl::Time> getTime(const Getter& g, TransformContext& c) {
  OTTL_ASSIGN(Value v, g.get(c));
  return expectTime(v);
}
inline Result<absl::Duration> getDuration(const Getter& g, TransformContext& c) {
  OTTL_ASSIGN(Value v, g.get(c));
  return expectDuration(v);
}
// A map value (kept whole, so an owned map stays alive while used).
inline Result<Value> getMap(const Getter& g, TransformContext& c) {
  if (g.map() != nullptr) {
    // A map path without keys: its map, where the record holds one.
    if (KeyValues* kvs = g.map()(c)) return Value::mapRef(kvs);
  }
  auto v = g.get(c);
  if (v.ok() && !v->isMap()) {
    return errors::make("expected pcommon.Map but got " + std::string(v->typeName()));
  }
  return v;
}
inline Result<Value> getSlice(const Getter& g, TransformContext& c) {
  auto v = g.get(c);
  if (v.ok() && !v->isSlice()) {
    return errors::make("expected pcommon.Slice but got " + std::string(v->typeName()));
  }
  return v;
}

// Fails when a built string passes the value size limit or what the request's working-memory
// budget has left.
inline Error checkSize(size_t bytes) {
  if (bytes > kMaxValueBytes) return errors::make("result is too large");
  return checkRoom(bytes);
}

}  // namespace platform::ottl::fn
