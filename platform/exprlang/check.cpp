// Static checks over the parsed tree.
#include <string>
#include <vector>

#include "platform/exprlang/lexer.h"
#include "platform/exprlang/parser.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::exprlang::internal {

using pdata::DynamicValue;

namespace {

Type typeOfValue(const DynamicValue& v) {
  using K = DynamicValue::Kind;
  switch (v.kind()) {
    case K::Null:
      return Type::Nil;
    case K::String:
      return Type::String;
    case K::Bool:
      return Type::Bool;
    case K::Int64:
    case K::Int:
    case K::Int32:
      return Type::Int;
    case K::Double:
      return Type::Float;
    case K::Bytes:
      return Type::Bytes;
    case K::List:
      return Type::Array;
    case K::Map:
      return Type::Map;
    case K::Time:
      return Type::Time;
    case K::Duration:
      return Type::Duration;
    case K::Uint64:  // only settings hold it; expressions have no such type
      break;
  }
  return Type::Unknown;
}

bool isNum(Type t) { return t == Type::Int || t == Type::Float; }
bool known(Type t) { return t != Type::Unknown; }

// True when `t` is unknown or one of `allowed`.
bool oneOf(Type t, std::initializer_list<Type> allowed) {
  if (!known(t)) return true;
  for (Type a : allowed) {
    if (a == t) return true;
  }
  return false;
}

class Checker {
 public:
  Checker(std::string_view src, int slots) : src_(src), slotTypes_(static_cast<size_t>(slots)) {}

  Error run(Node& root) {
    visit(root);
    return err_;
  }

 private:
  Type fail(const Node& n, const std::string& msg) {
    if (!err_) err_ = errors::make(withLocation(msg, src_, n.pos));
    return Type::Unknown;
  }

  Type mismatch(const Node& n, std::string_view op, Type a, Type b) {
    return fail(n, "invalid operation: " + std::string(op) + " (mismatched types " +
                       std::string(typeName(a)) + " and " + std::string(typeName(b)) + ")");
  }

  Type badArg(const Node& n, Type t) {
    return fail(n, "invalid argument for " + n.text + " (type " + std::string(typeName(t)) + ")");
  }

  Type visit(Node& n) {
    if (err_) return Type::Unknown;
    n.type = infer(n);
    return n.type;
  }

  Type infer(Node& n) {
    switch (n.kind) {
      case NodeKind::Literal:
        return typeOfValue(n.value);
      case NodeKind::Name:
        return Type::Unknown;
      case NodeKind::EnvRoot:
        return Type::Map;
      case NodeKind::LetRef:
        return slotTypes_[static_cast<size_t>(n.slot)];
      case NodeKind::Pointer:
      case NodeKind::PointerAcc:
        return Type::Unknown;
      case NodeKind::PointerIdx:
        return Type::Int;
      case NodeKind::Member: {
        Type o = visit(*n.kids[0]);
        if (o == Type::Nil && !n.optional) return fail(n, "cannot fetch " + n.text + " from nil");
        if (!oneOf(o, {Type::Map, Type::Nil})) {
          return fail(n, "type " + std::string(typeName(o)) + " has no field " + n.text);
        }
        return Type::Unknown;
      }
      case NodeKind::Index: {
        Type o = visit(*n.kids[0]);
        Type i = visit(*n.kids[1]);
        if (o == Type::Array || o == Type::String) {
          if (!oneOf(i, {Type::Int})) {
            return fail(n, "invalid index type " + std::string(typeName(i)) + " for " +
                               std::string(typeName(o)));
          }
          return o == Type::String ? Type::String : Type::Unknown;
        }
        if (o == Type::Map) {
          if (!oneOf(i, {Type::String})) {
            return fail(n, "invalid map key type " + std::string(typeName(i)));
          }
          return Type::Unknown;
        }
        if (!oneOf(o, {Type::Nil})) return fail(n, "cannot index " + std::string(typeName(o)));
        return Type::Unknown;
      }
      case NodeKind::Slice: {
        Type o = visit(*n.kids[0]);
        for (size_t k = 1; k < 3; ++k) {
          if (n.kids[k] && !oneOf(visit(*n.kids[k]), {Type::Int})) {
            return fail(*n.kids[k], "slice bounds must be integers");
          }
        }
        if (!oneOf(o, {Type::Array, Type::String, Type::Nil})) {
          return fail(n, "cannot slice " + std::string(typeName(o)));
        }
        return o == Type::Nil ? Type::Unknown : o;
      }
      case NodeKind::Method:
        return inferMethod(n);
      case NodeKind::Unary: {
        Type t = visit(*n.kids[0]);
        if (n.op == Op::Not) {
          if (!oneOf(t, {Type::Bool})) {
            return fail(
                n, "invalid operation: not (mismatched type " + std::string(typeName(t)) + ")");
          }
          return Type::Bool;
        }
        if (!oneOf(t, {Type::Int, Type::Float, Type::Duration})) {
          return fail(n, "invalid operation: " + std::string(opText(n.op)) + " (mismatched type " +
                             std::string(typeName(t)) + ")");
        }
        return t;
      }
      case NodeKind::Binary:
        return inferBinary(n);
      case NodeKind::And:
      case NodeKind::Or: {
        Type a = visit(*n.kids[0]);
        Type b = visit(*n.kids[1]);
        const char* op = n.kind == NodeKind::And ? "and" : "or";
        if (!oneOf(a, {Type::Bool}) || !oneOf(b, {Type::Bool})) return mismatch(n, op, a, b);
        return Type::Bool;
      }
      case NodeKind::Ternary: {
        Type c = visit(*n.kids[0]);
        if (!oneOf(c, {Type::Bool})) {
          return fail(*n.kids[0], "non-bool " + std::string(typeName(c)) + " used as condition");
        }
        Type a = visit(*n.kids[1]);
        Type b = visit(*n.kids[2]);
        return a == b ? a : Type::Unknown;
      }
      case NodeKind::Coalesce: {
        Type a = visit(*n.kids[0]);
        Type b = visit(*n.kids[1]);
        if (a == Type::Nil) return b;
        if (known(a)) return a;
        return a == b ? a : Type::Unknown;
      }
      case NodeKind::Call:
        return inferCall(n);
      case NodeKind::HostCall:
        for (auto& k : n.kids) visit(*k);
        return Type::Unknown;
      case NodeKind::Closure:
        return visit(*n.kids[0]);
      case NodeKind::List:
        for (auto& k : n.kids) visit(*k);
        return Type::Array;
      case NodeKind::MapLit:
        for (size_t i = 0; i < n.kids.size(); ++i) {
          if (!oneOf(visit(*n.keys[i]), {Type::String})) {
            return fail(*n.keys[i], "map keys must be strings");
          }
          visit(*n.kids[i]);
        }
        return Type::Map;
      case NodeKind::Let: {
        slotTypes_[static_cast<size_t>(n.slot)] = visit(*n.kids[0]);
        return visit(*n.kids[1]);
      }
    }
    return Type::Unknown;
  }

  Type inferBinary(Node& n) {
    Type a = visit(*n.kids[0]);
    Type b = visit(*n.kids[1]);
    if (err_) return Type::Unknown;
    const std::string_view op = opText(n.op);
    const bool both = known(a) && known(b);
    switch (n.op) {
      case Op::Add: {
        const auto ok = {Type::Int, Type::Float, Type::String, Type::Time, Type::Duration};
        if (!oneOf(a, ok) || !oneOf(b, ok)) return mismatch(n, op, a, b);
        if (!both) return Type::Unknown;
        if (isNum(a) && isNum(b)) return a == Type::Int && b == Type::Int ? Type::Int : Type::Float;
        if (a == Type::String && b == Type::String) return Type::String;
        if ((a == Type::Time && b == Type::Duration) || (a == Type::Duration && b == Type::Time)) {
          return Type::Time;
        }
        if (a == Type::Duration && b == Type::Duration) return Type::Duration;
        return mismatch(n, op, a, b);
      }
      case Op::Sub: {
        const auto ok = {Type::Int, Type::Float, Type::Time, Type::Duration};
        if (!oneOf(a, ok) || !oneOf(b, ok)) return mismatch(n, op, a, b);
        if (!both) return Type::Unknown;
        if (isNum(a) && isNum(b)) return a == Type::Int && b == Type::Int ? Type::Int : Type::Float;
        if (a == Type::Time && b == Type::Time) return Type::Duration;
        if (a == Type::Time && b == Type::Duration) return Type::Time;
        if (a == Type::Duration && b == Type::Duration) return Type::Duration;
        return mismatch(n, op, a, b);
      }
      case Op::Mul: {
        const auto ok = {Type::Int, Type::Float, Type::Duration};
        if (!oneOf(a, ok) || !oneOf(b, ok)) return mismatch(n, op, a, b);
        if (!both) return Type::Unknown;
        if (isNum(a) && isNum(b)) return a == Type::Int && b == Type::Int ? Type::Int : Type::Float;
        if ((a == Type::Duration && isNum(b)) || (isNum(a) && b == Type::Duration)) {
          return Type::Duration;
        }
        return mismatch(n, op, a, b);
      }
      case Op::Div:
      case Op::Pow:
        if (!oneOf(a, {Type::Int, Type::Float}) || !oneOf(b, {Type::Int, Type::Float})) {
          return mismatch(n, op, a, b);
        }
        return Type::Float;
      case Op::Mod:
        if (!oneOf(a, {Type::Int}) || !oneOf(b, {Type::Int})) return mismatch(n, op, a, b);
        return Type::Int;
      case Op::Eq:
      case Op::Ne:
        return Type::Bool;
      case Op::Lt:
      case Op::Gt:
      case Op::Le:
      case Op::Ge: {
        const auto ok = {Type::Int, Type::Float, Type::String, Type::Time, Type::Duration};
        if (!oneOf(a, ok) || !oneOf(b, ok)) return mismatch(n, op, a, b);
        if (both && !(isNum(a) && isNum(b)) && a != b) return mismatch(n, op, a, b);
        return Type::Bool;
      }
      case Op::In:
        if (!oneOf(b, {Type::Array, Type::Map})) return mismatch(n, op, a, b);
        if (b == Type::Map && !oneOf(a, {Type::String})) return mismatch(n, op, a, b);
        return Type::Bool;
      case Op::Matches: {
        if (!oneOf(a, {Type::String}) || !oneOf(b, {Type::String})) return mismatch(n, op, a, b);
        const Node& pat = *n.kids[1];
        if (pat.kind == NodeKind::Literal && pat.value.isString()) {
          auto re = strings::compileGoRegexp(pat.value.asString());
          if (!re.ok()) return fail(pat, "error parsing regexp: " + re.error().text());
          n.regex = std::move(*re);
          n.plainPattern =
              pat.value.asString().find_first_of("\\.+*?()|[]{}^$") == std::string::npos;
        }
        return Type::Bool;
      }
      case Op::Contains:
      case Op::StartsWith:
      case Op::EndsWith:
        if (!oneOf(a, {Type::String}) || !oneOf(b, {Type::String})) return mismatch(n, op, a, b);
        return Type::Bool;
      case Op::Range:
        if (!oneOf(a, {Type::Int}) || !oneOf(b, {Type::Int})) return mismatch(n, op, a, b);
        return Type::Array;
      default:
        return Type::Unknown;
    }
  }

  Type inferMethod(Node& n) {
    Type o = visit(*n.kids[0]);
    for (size_t i = 1; i < n.kids.size(); ++i) visit(*n.kids[i]);
    if (err_) return Type::Unknown;
    if (n.slot < 0) {
      if (o == Type::Time || o == Type::Duration || (known(o) && o != Type::Nil)) {
        return fail(n, "type " + std::string(typeName(o)) + " has no method " + n.text);
      }
      return Type::Unknown;
    }
    const MethodInfo& m = methodInfo(static_cast<Method>(n.slot));
    if (known(o) && o != Type::Nil &&
        !((o == Type::Time && m.onTime) || (o == Type::Duration && m.onDuration))) {
      return fail(n, "type " + std::string(typeName(o)) + " has no method " + n.text);
    }
    switch (m.id) {
      case Method::Year:
      case Method::Month:
      case Method::Day:
      case Method::Hour:
      case Method::Minute:
      case Method::Second:
      case Method::Nanosecond:
      case Method::Weekday:
      case Method::YearDay:
      case Method::Unix:
      case Method::UnixMilli:
      case Method::UnixMicro:
      case Method::UnixNano:
      case Method::Compare:
      case Method::Milliseconds:
      case Method::Microseconds:
      case Method::Nanoseconds:
        return Type::Int;
      case Method::UTC:
      case Method::Local:
      case Method::In:
      case Method::Add:
      case Method::AddDate:
        return Type::Time;
      case Method::Sub:
      case Method::Abs:
        return Type::Duration;
      case Method::Before:
      case Method::After:
      case Method::Equal:
      case Method::IsZero:
        return Type::Bool;
      case Method::Format:
      case Method::String:
        return Type::String;
      case Method::Hours:
      case Method::Minutes:
      case Method::Seconds:
        return Type::Float;
      case Method::Truncate:
      case Method::Round:
        return o == Type::Time || o == Type::Duration ? o : Type::Unknown;
    }
    return Type::Unknown;
  }

  Type inferCall(Node& n) {
    const BuiltinInfo& b = builtinInfo(static_cast<Builtin>(n.slot));
    std::vector<Type> args;
    for (auto& k : n.kids) args.push_back(visit(*k));
    if (err_) return Type::Unknown;
    const auto argIs = [&](size_t i, std::initializer_list<Type> allowed) {
      return i >= args.size() || oneOf(args[i], allowed);
    };
    switch (b.id) {
      case Builtin::Len:
        if (!argIs(0, {Type::String, Type::Array, Type::Map, Type::Bytes})) {
          return badArg(n, args[0]);
        }
        break;
      case Builtin::Abs:
      case Builtin::Ceil:
      case Builtin::Floor:
      case Builtin::Round:
        if (!argIs(0, {Type::Int, Type::Float})) return badArg(n, args[0]);
        return args[0];
      case Builtin::Log2:
        if (!argIs(0, {Type::Int, Type::Float})) return badArg(n, args[0]);
        break;
      case Builtin::Int:
        if (!argIs(0, {Type::Int, Type::Float, Type::String, Type::Duration})) {
          return badArg(n, args[0]);
        }
        break;
      case Builtin::Float:
        if (!argIs(0, {Type::Int, Type::Float, Type::String})) return badArg(n, args[0]);
        break;
      case Builtin::Lower:
      case Builtin::Upper:
      case Builtin::Trim:
      case Builtin::TrimPrefix:
      case Builtin::TrimSuffix:
      case Builtin::Replace:
      case Builtin::IndexOf:
      case Builtin::LastIndexOf:
      case Builtin::HasPrefix:
      case Builtin::HasSuffix:
      case Builtin::FromJSON:
      case Builtin::FromBase64:
      case Builtin::Duration:
      case Builtin::Timezone:
        for (size_t i = 0; i < args.size(); ++i) {
          if (!argIs(i, {Type::String})) return badArg(n, args[i]);
        }
        break;
      case Builtin::Split:
      case Builtin::SplitAfter:
      case Builtin::Repeat:
        if (!argIs(0, {Type::String})) return badArg(n, args[0]);
        if (b.id != Builtin::Repeat && !argIs(1, {Type::String})) return badArg(n, args[1]);
        if (!argIs(b.id == Builtin::Repeat ? 1 : 2, {Type::Int})) return badArg(n, args.back());
        break;
      case Builtin::Date:
        if (!argIs(0, {Type::String, Type::Time})) return badArg(n, args[0]);
        if (!argIs(1, {Type::String}) || !argIs(2, {Type::String})) return badArg(n, args.back());
        break;
      case Builtin::Keys:
      case Builtin::Values:
      case Builtin::ToPairs:
        if (!argIs(0, {Type::Map})) return badArg(n, args[0]);
        break;
      case Builtin::Join:
      case Builtin::First:
      case Builtin::Last:
      case Builtin::Flatten:
      case Builtin::Uniq:
      case Builtin::Reverse:
      case Builtin::Sort:
      case Builtin::Take:
      case Builtin::FromPairs:
      case Builtin::Mean:
      case Builtin::Median:
        if (!argIs(0, {Type::Array, Type::Nil})) return badArg(n, args[0]);
        break;
      case Builtin::All:
      case Builtin::Any:
      case Builtin::None:
      case Builtin::One:
      case Builtin::Filter:
      case Builtin::Find:
      case Builtin::FindIndex:
      case Builtin::FindLast:
      case Builtin::FindLastIndex:
      case Builtin::Count:
        if (!argIs(0, {Type::Array})) return badArg(n, args[0]);
        if (args.size() > 1 && !oneOf(args[1], {Type::Bool})) {
          return fail(*n.kids[1], "predicate should return boolean (got " +
                                      std::string(typeName(args[1])) + ")");
        }
        break;
      case Builtin::Map:
      case Builtin::GroupBy:
      case Builtin::Reduce:
      case Builtin::SortBy:
      case Builtin::Sum:
        if (!argIs(0, {Type::Array})) return badArg(n, args[0]);
        break;
      case Builtin::BitAnd:
      case Builtin::BitOr:
      case Builtin::BitXor:
      case Builtin::BitNand:
      case Builtin::BitNot:
      case Builtin::BitShl:
      case Builtin::BitShr:
      case Builtin::BitUshr:
        for (size_t i = 0; i < args.size(); ++i) {
          if (!argIs(i, {Type::Int})) return badArg(n, args[i]);
        }
        break;
      default:
        break;
    }
    return b.result;
  }

  std::string_view src_;
  std::vector<Type> slotTypes_;
  Error err_;
};

}  // namespace

Error check(Node& root, std::string_view src) {
  // Slots are numbered densely from zero by the parser; find how many there are.
  int slots = 0;
  std::vector<const Node*> stack{&root};
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (n->kind == NodeKind::Let) slots = std::max(slots, n->slot + 1);
    for (const auto& k : n->kids) {
      if (k) stack.push_back(k.get());
    }
    for (const auto& k : n->keys) {
      if (k) stack.push_back(k.get());
    }
  }
  return Checker(src, slots).run(root);
}

}  // namespace platform::exprlang::internal
