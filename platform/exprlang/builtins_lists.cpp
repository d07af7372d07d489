// Built-in functions on lists (and len and get, which also take texts and maps), and the order
// sort and sortBy share.
#include <absl/strings/str_cat.h>

#include <algorithm>
#include <cmath>

#include "platform/exprlang/builtins.h"
#include "platform/memory/unrefused.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/number.h"

namespace platform::exprlang::internal {

namespace {

// The class of values that sort together; -1 for values that do not sort.
int sortClass(const DynamicValue& v) {
  if (v.isNumber()) return 0;
  if (v.isString()) return 1;
  if (v.isTime()) return 2;
  if (v.isDuration()) return 3;
  return -1;
}

// A key under which equal values (by the language's ==) meet: numbers by value.
std::string uniqKey(const DynamicValue& v) {
  if (v.isNumber()) {
    if (v.isInteger()) return absl::StrCat("n", v.asInt());
    const double d = v.asDouble();
    if (auto i = strings::truncToInt(d); i && static_cast<double>(*i) == d) {
      return absl::StrCat("n", *i);
    }
    return absl::StrCat("f", strings::formatFloat(d));
  }
  std::string out(1, static_cast<char>('a' + static_cast<int>(v.kind())));
  pdata::appendValue(out, v);
  return out;
}

}  // namespace

// A strict weak order within one sort class; NaN sorts first.
bool sortLess(const DynamicValue& a, const DynamicValue& b) {
  if (a.isNumber()) {
    if (a.isInteger() && b.isInteger()) return a.asInt() < b.asInt();
    const double x = a.toDouble(), y = b.toDouble();
    if (std::isnan(x)) return !std::isnan(y);
    if (std::isnan(y)) return false;
    return x < y;
  }
  if (a.isString()) return a.asString() < b.asString();
  if (a.isTime()) return a.asTime() < b.asTime();
  return a.asDuration() < b.asDuration();
}

Error checkSortable(Evaluator& ev, const Node& n, const std::vector<const DynamicValue*>& keys) {
  int cls = -2;
  for (const DynamicValue* k : keys) {
    const int c = sortClass(*k);
    if (c < 0 || (cls != -2 && c != cls)) {
      return ev.fail(n, "cannot sort values of type " + std::string(k->typeName()));
    }
    cls = c;
  }
  return {};
}

Result<bool> descending(Evaluator& ev, const Node& n, const Val* order) {
  if (order == nullptr) return false;
  const DynamicValue& o = order->get();
  if (o.isString() && o.asString() == "asc") return false;
  if (o.isString() && o.asString() == "desc") return true;
  return ev.fail(n, "unknown order, use asc or desc");
}

// len, first, last, get, concat, flatten, uniq, reverse, sort, take.
Result<Val> applyListBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args) {
  const ArgReader in{ev, n, args};
  int64_t k = 0;
  const DynamicList* l = nullptr;
  switch (id) {
    case Builtin::Len: {
      const DynamicValue& v = in.arg(0);
      if (v.isString()) return ofInt(static_cast<int64_t>(runeCount(v.asString())));
      if (v.isList()) return ofInt(static_cast<int64_t>(v.asList().size()));
      if (v.isMap()) return ofInt(static_cast<int64_t>(v.asMap().size()));
      if (v.isBytes()) return ofInt(static_cast<int64_t>(v.asBytes().size()));
      return badArg(ev, n, v);
    }
    case Builtin::First:
    case Builtin::Last:
      if (in.arg(0).isNull()) return Val();
      if (Error e = in.list(0, &l)) return e;
      if (l->empty()) return Val();
      return derive(args[0], id == Builtin::First ? l->front() : l->back());
    case Builtin::Get: {
      const DynamicValue& v = in.arg(0);
      const DynamicValue& i = in.arg(1);
      if (v.isList() && i.isInteger()) {
        const int64_t len = static_cast<int64_t>(v.asList().size());
        int64_t x = i.asInt();
        if (x < 0 && x >= -len) x += len;
        if (x < 0 || x >= len) return Val();
        return derive(args[0], v.asList()[static_cast<size_t>(x)]);
      }
      if (v.isMap() && i.isString()) {
        const DynamicValue* e = v.find(i.asString());
        return e ? derive(args[0], *e) : Val();
      }
      return Val();
    }
    case Builtin::Concat: {
      size_t size = 0;
      for (size_t i = 0; i < args.size(); ++i) {
        if (Error e = in.list(i, &l)) return e;
        size += l->size();
      }
      if (Error e = ev.useMemory(n, static_cast<int64_t>(size) * kElementCost)) return e;
      DynamicList out;
      out.reserve(size);
      for (const auto& a : args) {
        for (const auto& e : a->asList()) out.push_back(e);
      }
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::Flatten: {
      if (Error e = in.list(0, &l)) return e;
      DynamicList out;
      Error err;
      const auto flat = [&](const auto& self, const DynamicList& in) -> void {
        for (const auto& e : in) {
          if (err) return;
          if (e.isList()) {
            self(self, e.asList());
            continue;
          }
          err = ev.useMemory(n, kElementCost);
          out.push_back(e);
        }
      };
      flat(flat, *l);
      if (err) return err;
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::Uniq: {
      if (Error e = in.list(0, &l)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(l->size()) * kElementCost * 2)) return e;
      platform::memory::FlatHashSet<std::string> seen;
      DynamicList out;
      for (const auto& e : *l) {
        if (seen.insert(uniqKey(e)).second) out.push_back(e);
      }
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::Reverse: {
      if (Error e = in.list(0, &l)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(l->size()) * kElementCost)) return e;
      return Val(DynamicValue::ofList(DynamicList(l->rbegin(), l->rend())));
    }
    case Builtin::Sort: {
      if (Error e = in.list(0, &l)) return e;
      Result<bool> desc = descending(ev, n, args.size() > 1 ? &args[1] : nullptr);
      if (!desc.ok()) return desc.error();
      std::vector<const DynamicValue*> ptrs;
      for (const auto& e : *l) ptrs.push_back(&e);
      if (Error e = checkSortable(ev, n, ptrs)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(l->size()) * kElementCost)) return e;
      DynamicList out(*l);
      std::stable_sort(out.begin(), out.end(), [&](const DynamicValue& a, const DynamicValue& b) {
        return *desc ? sortLess(b, a) : sortLess(a, b);
      });
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::Take: {
      if (Error e = in.list(0, &l)) return e;
      if (Error e = in.integer(1, &k)) return e;
      if (k < 0) return ev.fail(n, "invalid argument for take (negative count)");
      const size_t count = std::min(static_cast<size_t>(k), l->size());
      if (Error e = ev.useMemory(n, static_cast<int64_t>(count) * kElementCost)) return e;
      return Val(DynamicValue::ofList(
          DynamicList(l->begin(), l->begin() + static_cast<ptrdiff_t>(count))));
    }
    default:
      return unsupported(ev, n);
  }
}

}  // namespace platform::exprlang::internal
