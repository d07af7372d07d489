// Compiled expressions and the function registry.
//
// A function (editor or converter) is described by a FunctionFactory: its name, its parameters and
// a create step. When a statement is parsed, each call is bound against the factory's parameters
// (positional first, then named; optional parameters may be left out) and the create step turns the
// bound arguments into an ExprFunc, once. Running the statement only calls ExprFuncs.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/ottl/value.h"

namespace platform::ottl {

class TransformContext;

using ExprFunc = std::function<Result<Value>(TransformContext&)>;
using SetFunc = std::function<Error(TransformContext&, const Value&)>;

// Where a path's value lies in the record, for a reader that looks at it there: the value that
// `any` gives, or the entry under `key` of the map that `map` gives. A value found there is the
// one the path's setter writes into (toAny at level 1).
struct Place {
  AnyValue* (*any)(TransformContext&) = nullptr;
  KeyValues* (*map)(TransformContext&) = nullptr;
  std::shared_ptr<const std::string> key;

  // The value, or null when the record has none there.
  AnyValue* find(TransformContext& ctx) const {
    if (any != nullptr) return any(ctx);
    KeyValues* kvs = map(ctx);
    return kvs == nullptr ? nullptr : pdata::getAttribute(*kvs, *key);
  }
};

// The map a map-valued path names (null when the item has none).
using MapOf = KeyValues* (*)(TransformContext&);

// A compiled value expression.
class Getter {
 public:
  Getter() = default;
  explicit Getter(ExprFunc fn) : fn_(std::move(fn)) {}
  // A path's getter whose value is what `place` finds read with fromAny (nil where it finds
  // none).
  Getter(ExprFunc fn, Place place) : fn_(std::move(fn)), place_(std::move(place)) {}
  // A map path's getter without keys: its value is the map `map` gives (nil where there is none).
  Getter(ExprFunc fn, MapOf map) : fn_(std::move(fn)), map_(map) {}
  static Getter constant(Value v);

  Result<Value> get(TransformContext& ctx) const { return fn_(ctx); }
  // The value when the expression is a literal.
  const std::optional<Value>& literal() const { return literal_; }
  // Where the value lies when the expression is a path that reads it in place.
  const std::optional<Place>& place() const { return place_; }
  // What gives the map when the expression is a map path without keys (null otherwise).
  MapOf map() const { return map_; }

 private:
  ExprFunc fn_;
  std::optional<Value> literal_;
  std::optional<Place> place_;
  MapOf map_ = nullptr;
};

// A path that can be read and written.
struct GetSetter {
  Getter getter;
  SetFunc setter;  // empty for read-only paths
};

enum class ParamKind {
  Getter,      // any value expression
  GetSetter,   // a writable path
  String,      // string literal
  Int,         // integer literal
  Float,       // float (or integer) literal
  Bool,        // true / false
  Enum,        // an enum symbol of the context
  GetterList,  // a list literal of value expressions
  StringList,  // a list literal of string literals
  Function,    // the name of a converter (e.g. a hash function)
};

struct Param {
  std::string name;  // snake_case, used for named arguments
  ParamKind kind = ParamKind::Getter;
  bool optional = false;
};

struct FunctionFactory;

// The arguments of one call, bound to the factory's parameters by index.
class Args {
 public:
  struct Slot {
    bool present = false;
    Getter getter;
    SetFunc setter;
    std::string str;
    int64_t i = 0;
    double d = 0;
    bool b = false;
    std::vector<Getter> getters;
    std::vector<std::string> strings;
    std::shared_ptr<const FunctionFactory> function;
  };

  explicit Args(std::vector<Slot> slots) : slots_(std::move(slots)) {}

  size_t size() const { return slots_.size(); }
  bool has(size_t i) const { return i < slots_.size() && slots_[i].present; }
  const Getter& getter(size_t i) const { return slots_.at(i).getter; }
  GetSetter getSetter(size_t i) const { return {slots_.at(i).getter, slots_.at(i).setter}; }
  const std::string& str(size_t i) const { return slots_.at(i).str; }
  int64_t integer(size_t i) const { return slots_.at(i).i; }
  double floating(size_t i) const { return slots_.at(i).d; }
  bool boolean(size_t i) const { return slots_.at(i).b; }
  int64_t enumValue(size_t i) const { return slots_.at(i).i; }
  const std::vector<Getter>& getters(size_t i) const { return slots_.at(i).getters; }
  const std::vector<std::string>& strings(size_t i) const { return slots_.at(i).strings; }
  const std::shared_ptr<const FunctionFactory>& function(size_t i) const {
    return slots_.at(i).function;
  }

 private:
  std::vector<Slot> slots_;
};

struct FunctionFactory {
  std::string name;  // lower-case first letter: editor; upper-case: converter
  std::vector<Param> params;
  std::function<Result<ExprFunc>(const Args&)> create;

  bool isEditor() const { return !name.empty() && name[0] >= 'a' && name[0] <= 'z'; }
};

using FunctionTable = std::map<std::string, FunctionFactory, std::less<>>;

// Adds (or replaces) a function under the name its factory reports.
void addFunction(FunctionTable& table, FunctionFactory f);

// Runs a converter named by a Function argument on plain values (one per parameter, in order).
Result<Value> callFunction(const FunctionFactory& f, const std::vector<Value>& args,
                           TransformContext& ctx);

}  // namespace platform::ottl
