#include "platform/exprlang/ast.h"

#include <array>

namespace platform::exprlang::internal {

std::string_view typeName(Type t) {
  switch (t) {
    case Type::Unknown:
      return "unknown";
    case Type::Nil:
      return "nil";
    case Type::Bool:
      return "bool";
    case Type::Int:
      return "int";
    case Type::Float:
      return "float64";
    case Type::String:
      return "string";
    case Type::Bytes:
      return "[]uint8";
    case Type::Array:
      return "array";
    case Type::Map:
      return "map";
    case Type::Time:
      return "time.Time";
    case Type::Duration:
      return "time.Duration";
  }
  return "unknown";
}

std::string_view opText(Op op) {
  switch (op) {
    case Op::None:
      return "";
    case Op::Not:
      return "not";
    case Op::Neg:
      return "-";
    case Op::Plus:
      return "+";
    case Op::Add:
      return "+";
    case Op::Sub:
      return "-";
    case Op::Mul:
      return "*";
    case Op::Div:
      return "/";
    case Op::Mod:
      return "%";
    case Op::Pow:
      return "**";
    case Op::Eq:
      return "==";
    case Op::Ne:
      return "!=";
    case Op::Lt:
      return "<";
    case Op::Gt:
      return ">";
    case Op::Le:
      return "<=";
    case Op::Ge:
      return ">=";
    case Op::In:
      return "in";
    case Op::Matches:
      return "matches";
    case Op::Contains:
      return "contains";
    case Op::StartsWith:
      return "startsWith";
    case Op::EndsWith:
      return "endsWith";
    case Op::Range:
      return "..";
  }
  return "";
}

namespace {

constexpr int kAny = -1;
constexpr int kNoPred = -1;

constexpr BuiltinInfo kBuiltins[] = {
    {"len", Builtin::Len, 1, 1, kNoPred, Type::Int},
    {"abs", Builtin::Abs, 1, 1, kNoPred, Type::Unknown},
    {"log2", Builtin::Log2, 1, 1, kNoPred, Type::Float},
    {"int", Builtin::Int, 1, 1, kNoPred, Type::Int},
    {"float", Builtin::Float, 1, 1, kNoPred, Type::Float},
    {"string", Builtin::String, 1, 1, kNoPred, Type::String},
    {"type", Builtin::Type, 1, 1, kNoPred, Type::String},
    {"lower", Builtin::Lower, 1, 1, kNoPred, Type::String},
    {"upper", Builtin::Upper, 1, 1, kNoPred, Type::String},
    {"trim", Builtin::Trim, 1, 2, kNoPred, Type::String},
    {"trimPrefix", Builtin::TrimPrefix, 2, 2, kNoPred, Type::String},
    {"trimSuffix", Builtin::TrimSuffix, 2, 2, kNoPred, Type::String},
    {"split", Builtin::Split, 2, 3, kNoPred, Type::Array},
    {"splitAfter", Builtin::SplitAfter, 2, 3, kNoPred, Type::Array},
    {"replace", Builtin::Replace, 3, 3, kNoPred, Type::String},
    {"repeat", Builtin::Repeat, 2, 2, kNoPred, Type::String},
    {"indexOf", Builtin::IndexOf, 2, 2, kNoPred, Type::Int},
    {"lastIndexOf", Builtin::LastIndexOf, 2, 2, kNoPred, Type::Int},
    {"hasPrefix", Builtin::HasPrefix, 2, 2, kNoPred, Type::Bool},
    {"hasSuffix", Builtin::HasSuffix, 2, 2, kNoPred, Type::Bool},
    {"join", Builtin::Join, 1, 2, kNoPred, Type::String},
    {"keys", Builtin::Keys, 1, 1, kNoPred, Type::Array},
    {"values", Builtin::Values, 1, 1, kNoPred, Type::Array},
    {"first", Builtin::First, 1, 1, kNoPred, Type::Unknown},
    {"last", Builtin::Last, 1, 1, kNoPred, Type::Unknown},
    {"get", Builtin::Get, 2, 2, kNoPred, Type::Unknown},
    {"toJSON", Builtin::ToJSON, 1, 1, kNoPred, Type::String},
    {"fromJSON", Builtin::FromJSON, 1, 1, kNoPred, Type::Unknown},
    {"toBase64", Builtin::ToBase64, 1, 1, kNoPred, Type::String},
    {"fromBase64", Builtin::FromBase64, 1, 1, kNoPred, Type::String},
    {"now", Builtin::Now, 0, 0, kNoPred, Type::Time},
    {"duration", Builtin::Duration, 1, 1, kNoPred, Type::Duration},
    {"date", Builtin::Date, 1, 3, kNoPred, Type::Time},
    {"timezone", Builtin::Timezone, 1, 1, kNoPred, Type::String},
    {"max", Builtin::Max, 1, kAny, kNoPred, Type::Unknown},
    {"min", Builtin::Min, 1, kAny, kNoPred, Type::Unknown},
    {"ceil", Builtin::Ceil, 1, 1, kNoPred, Type::Unknown},
    {"floor", Builtin::Floor, 1, 1, kNoPred, Type::Unknown},
    {"round", Builtin::Round, 1, 1, kNoPred, Type::Unknown},
    {"concat", Builtin::Concat, 1, kAny, kNoPred, Type::Array},
    {"flatten", Builtin::Flatten, 1, 1, kNoPred, Type::Array},
    {"uniq", Builtin::Uniq, 1, 1, kNoPred, Type::Array},
    {"reverse", Builtin::Reverse, 1, 1, kNoPred, Type::Array},
    {"sort", Builtin::Sort, 1, 2, kNoPred, Type::Array},
    {"take", Builtin::Take, 2, 2, kNoPred, Type::Array},
    {"toPairs", Builtin::ToPairs, 1, 1, kNoPred, Type::Array},
    {"fromPairs", Builtin::FromPairs, 1, 1, kNoPred, Type::Map},
    {"mean", Builtin::Mean, 1, 1, kNoPred, Type::Float},
    {"median", Builtin::Median, 1, 1, kNoPred, Type::Float},
    {"sum", Builtin::Sum, 1, 2, 1, Type::Unknown},
    {"all", Builtin::All, 2, 2, 1, Type::Bool},
    {"any", Builtin::Any, 2, 2, 1, Type::Bool},
    {"none", Builtin::None, 2, 2, 1, Type::Bool},
    {"one", Builtin::One, 2, 2, 1, Type::Bool},
    {"filter", Builtin::Filter, 2, 2, 1, Type::Array},
    {"map", Builtin::Map, 2, 2, 1, Type::Array},
    {"count", Builtin::Count, 1, 2, 1, Type::Int},
    {"find", Builtin::Find, 2, 2, 1, Type::Unknown},
    {"findIndex", Builtin::FindIndex, 2, 2, 1, Type::Int},
    {"findLast", Builtin::FindLast, 2, 2, 1, Type::Unknown},
    {"findLastIndex", Builtin::FindLastIndex, 2, 2, 1, Type::Int},
    {"groupBy", Builtin::GroupBy, 2, 2, 1, Type::Map},
    {"reduce", Builtin::Reduce, 2, 3, 1, Type::Unknown},
    {"sortBy", Builtin::SortBy, 2, 3, 1, Type::Array},
    {"bitand", Builtin::BitAnd, 2, 2, kNoPred, Type::Int},
    {"bitor", Builtin::BitOr, 2, 2, kNoPred, Type::Int},
    {"bitxor", Builtin::BitXor, 2, 2, kNoPred, Type::Int},
    {"bitnand", Builtin::BitNand, 2, 2, kNoPred, Type::Int},
    {"bitnot", Builtin::BitNot, 1, 1, kNoPred, Type::Int},
    {"bitshl", Builtin::BitShl, 2, 2, kNoPred, Type::Int},
    {"bitshr", Builtin::BitShr, 2, 2, kNoPred, Type::Int},
    {"bitushr", Builtin::BitUshr, 2, 2, kNoPred, Type::Int},
};

constexpr MethodInfo kMethods[] = {
    {"Year", Method::Year, 0, true, false},
    {"Month", Method::Month, 0, true, false},
    {"Day", Method::Day, 0, true, false},
    {"Hour", Method::Hour, 0, true, false},
    {"Minute", Method::Minute, 0, true, false},
    {"Second", Method::Second, 0, true, false},
    {"Nanosecond", Method::Nanosecond, 0, true, false},
    {"Weekday", Method::Weekday, 0, true, false},
    {"YearDay", Method::YearDay, 0, true, false},
    {"Unix", Method::Unix, 0, true, false},
    {"UnixMilli", Method::UnixMilli, 0, true, false},
    {"UnixMicro", Method::UnixMicro, 0, true, false},
    {"UnixNano", Method::UnixNano, 0, true, false},
    {"UTC", Method::UTC, 0, true, false},
    {"Local", Method::Local, 0, true, false},
    {"In", Method::In, 1, true, false},
    {"Add", Method::Add, 1, true, false},
    {"AddDate", Method::AddDate, 3, true, false},
    {"Sub", Method::Sub, 1, true, false},
    {"Before", Method::Before, 1, true, false},
    {"After", Method::After, 1, true, false},
    {"Equal", Method::Equal, 1, true, false},
    {"Compare", Method::Compare, 1, true, false},
    {"IsZero", Method::IsZero, 0, true, false},
    {"Format", Method::Format, 1, true, false},
    {"String", Method::String, 0, true, true},
    {"Truncate", Method::Truncate, 1, true, true},
    {"Round", Method::Round, 1, true, true},
    {"Hours", Method::Hours, 0, false, true},
    {"Minutes", Method::Minutes, 0, false, true},
    {"Seconds", Method::Seconds, 0, false, true},
    {"Milliseconds", Method::Milliseconds, 0, false, true},
    {"Microseconds", Method::Microseconds, 0, false, true},
    {"Nanoseconds", Method::Nanoseconds, 0, false, true},
    {"Abs", Method::Abs, 0, false, true},
};

}  // namespace

const BuiltinInfo* findBuiltin(std::string_view name) {
  for (const auto& b : kBuiltins) {
    if (b.name == name) return &b;
  }
  return nullptr;
}

const BuiltinInfo& builtinInfo(Builtin id) {
  for (const auto& b : kBuiltins) {
    if (b.id == id) return b;
  }
  return kBuiltins[0];
}

const MethodInfo* findMethod(std::string_view name) {
  for (const auto& m : kMethods) {
    if (m.name == name) return &m;
  }
  return nullptr;
}

const MethodInfo& methodInfo(Method id) {
  for (const auto& m : kMethods) {
    if (m.id == id) return m;
  }
  return kMethods[0];
}

}  // namespace platform::exprlang::internal
