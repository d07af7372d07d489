// Built-in functions: the call of one, handed to the family that implements it. The families live
// in builtins_<family>.cpp; the methods of points and spans of time in builtins_time.cpp.
#include "platform/exprlang/builtins.h"

namespace platform::exprlang::internal {

Error badArg(Evaluator& ev, const Node& n, const DynamicValue& v) {
  return ev.fail(n, "invalid argument for " + n.text + " (type " + std::string(v.typeName()) + ")");
}

Error unsupported(Evaluator& ev, const Node& n) {
  return ev.fail(n, "unsupported function " + n.text);
}

Error ArgReader::str(size_t i, std::string_view* out) const {
  if (!arg(i).isString()) return badArg(ev, n, arg(i));
  *out = arg(i).asString();
  return {};
}

Error ArgReader::integer(size_t i, int64_t* out) const {
  if (!arg(i).isInteger()) return badArg(ev, n, arg(i));
  *out = arg(i).asInt();
  return {};
}

Error ArgReader::list(size_t i, const DynamicList** out) const {
  if (!arg(i).isList()) return badArg(ev, n, arg(i));
  *out = &arg(i).asList();
  return {};
}

Error ArgReader::map(size_t i, const DynamicMap** out) const {
  if (!arg(i).isMap()) return badArg(ev, n, arg(i));
  *out = &arg(i).asMap();
  return {};
}

namespace {

using Family = Result<Val> (*)(Evaluator&, const Node&, Builtin, Args&);

// The family that implements a builtin (predicate builtins are called before).
Family familyOf(Builtin id) {
  switch (id) {
    case Builtin::Lower:
    case Builtin::Upper:
    case Builtin::Trim:
    case Builtin::TrimPrefix:
    case Builtin::TrimSuffix:
    case Builtin::Split:
    case Builtin::SplitAfter:
    case Builtin::Replace:
    case Builtin::Repeat:
    case Builtin::IndexOf:
    case Builtin::LastIndexOf:
    case Builtin::HasPrefix:
    case Builtin::HasSuffix:
    case Builtin::Join:
      return applyStringBuiltin;
    case Builtin::Len:
    case Builtin::First:
    case Builtin::Last:
    case Builtin::Get:
    case Builtin::Concat:
    case Builtin::Flatten:
    case Builtin::Uniq:
    case Builtin::Reverse:
    case Builtin::Sort:
    case Builtin::Take:
      return applyListBuiltin;
    case Builtin::Keys:
    case Builtin::Values:
    case Builtin::ToPairs:
    case Builtin::FromPairs:
      return applyMapBuiltin;
    case Builtin::Now:
    case Builtin::Duration:
    case Builtin::Date:
    case Builtin::Timezone:
      return applyTimeBuiltin;
    case Builtin::Int:
    case Builtin::Float:
    case Builtin::String:
    case Builtin::Type:
    case Builtin::ToJSON:
    case Builtin::FromJSON:
    case Builtin::ToBase64:
    case Builtin::FromBase64:
      return applyConversionBuiltin;
    case Builtin::Abs:
    case Builtin::Log2:
    case Builtin::Max:
    case Builtin::Min:
    case Builtin::Ceil:
    case Builtin::Floor:
    case Builtin::Round:
    case Builtin::Mean:
    case Builtin::Median:
    case Builtin::BitAnd:
    case Builtin::BitOr:
    case Builtin::BitXor:
    case Builtin::BitNand:
    case Builtin::BitNot:
    case Builtin::BitShl:
    case Builtin::BitShr:
    case Builtin::BitUshr:
      return applyMathBuiltin;
    default:
      return [](Evaluator& ev, const Node& n, Builtin, Args&) -> Result<Val> {
        return unsupported(ev, n);
      };
  }
}

}  // namespace

Result<Val> callBuiltin(Evaluator& ev, const Node& n) {
  const Builtin id = static_cast<Builtin>(n.slot);
  if (builtinInfo(id).predicateArg >= 0) return callPredicate(ev, n, id);
  Args args;
  for (const auto& k : n.kids) {
    Result<Val> a = ev.eval(*k);
    if (!a.ok()) return a;
    args.push_back(std::move(*a));
  }
  return familyOf(id)(ev, n, id, args);
}

}  // namespace platform::exprlang::internal
