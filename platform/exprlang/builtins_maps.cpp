// Built-in functions on maps: keys, values, toPairs, fromPairs.
#include "platform/exprlang/builtins.h"

namespace platform::exprlang::internal {

// keys, values, toPairs, fromPairs.
Result<Val> applyMapBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args) {
  const ArgReader in{ev, n, args};
  const DynamicList* l = nullptr;
  const DynamicMap* m = nullptr;
  switch (id) {
    case Builtin::Keys:
    case Builtin::Values: {
      if (Error e = in.map(0, &m)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(m->size()) * kElementCost)) return e;
      DynamicList out;
      out.reserve(m->size());
      for (const auto& [key, v] : *m) {
        out.push_back(id == Builtin::Keys ? DynamicValue::ofString(key) : v);
      }
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::ToPairs: {
      if (Error e = in.map(0, &m)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(m->size()) * kElementCost * 3)) return e;
      DynamicList out;
      for (const auto& [key, v] : *m) {
        out.push_back(DynamicValue::ofList({DynamicValue::ofString(key), v}));
      }
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::FromPairs: {
      if (Error e = in.list(0, &l)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(l->size()) * kElementCost * 2)) return e;
      DynamicMap out;
      for (const auto& p : *l) {
        if (!p.isList() || p.asList().size() < 2 || !p.asList()[0].isString()) {
          return ev.fail(n, "fromPairs needs pairs of a text key and a value");
        }
        out[p.asList()[0].asString()] = p.asList()[1];
      }
      return Val(DynamicValue::ofMap(std::move(out)));
    }
    default:
      return unsupported(ev, n);
  }
}

}  // namespace platform::exprlang::internal
