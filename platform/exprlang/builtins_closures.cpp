// Built-in functions that run a predicate (a closure) over the elements of a list: all, any, none,
// one, count, find and its forms, filter, map, groupBy, sum, reduce, sortBy.
#include <algorithm>
#include <numeric>

#include "platform/exprlang/builtins.h"
#include "platform/pdata/nesting.h"
#include "platform/pdata/value_text.h"

namespace platform::exprlang::internal {

namespace {

// Sum of numbers: integers wrap; a double anywhere makes the sum a double.
Result<Val> sumOf(Evaluator& ev, const Node& n, const std::vector<const DynamicValue*>& xs) {
  bool isFloat = false;
  uint64_t isum = 0;
  double fsum = 0;
  for (const DynamicValue* x : xs) {
    if (x->isInteger()) {
      isum += static_cast<uint64_t>(x->asInt());
      fsum += static_cast<double>(x->asInt());
    } else if (x->isDouble()) {
      isFloat = true;
      fsum += x->asDouble();
    } else {
      return badArg(ev, n, *x);
    }
  }
  if (isFloat) return ofDouble(fsum);
  return ofInt(static_cast<int64_t>(isum));
}

// True when `v` nests lists and maps deeper than `limit`; `*visited` counts the nodes seen.
bool nestedDeeper(const DynamicValue& v, int limit, int64_t* visited) {
  ++*visited;
  if (v.isList()) {
    if (limit == 0) return true;
    for (const auto& e : v.asList()) {
      if (nestedDeeper(e, limit - 1, visited)) return true;
    }
  } else if (v.isMap()) {
    if (limit == 0) return true;
    for (const auto& [k, e] : v.asMap()) {
      if (nestedDeeper(e, limit - 1, visited)) return true;
    }
  }
  return false;
}

// Predicate builtins. The functions below stay live on the stack while predicate bodies run
// (which may nest further predicates), so each keeps its frame small.

struct PredicateCall {
  Evaluator& ev;
  const Node& n;
  const Val& list;  // the evaluated list argument
  const DynamicList& items;
  const Node* pred;  // null when the predicate is left out (count, sum)
};

// The predicate's boolean for element i.
Error testElement(const PredicateCall& c, size_t i, bool* out) {
  Result<Val> r = c.ev.runPredicate(*c.pred, c.items[i], static_cast<int64_t>(i));
  if (!r.ok()) return r.error();
  if (!r->get().isBool()) {
    return c.ev.fail(
        *c.pred, "predicate should return boolean (got " + std::string(r->get().typeName()) + ")");
  }
  *out = r->get().asBool();
  return {};
}

// The predicate's value for element i, as a value of its own.
Error valueOfElement(const PredicateCall& c, size_t i, DynamicValue* out) {
  Result<Val> r = c.ev.runPredicate(*c.pred, c.items[i], static_cast<int64_t>(i));
  if (!r.ok()) return r.error();
  *out = std::move(*r).take();
  return {};
}

Result<Val> predicateQuantifier(const PredicateCall& c, Builtin id) {
  bool b = false;
  int64_t count = 0;
  for (size_t i = 0; i < c.items.size(); ++i) {
    if (c.pred != nullptr) {
      if (Error e = testElement(c, i, &b)) return e;
    } else {
      if (!c.items[i].isBool()) return badArg(c.ev, c.n, c.items[i]);
      b = c.items[i].asBool();
    }
    if (id == Builtin::All && !b) return ofBool(false);
    if (id == Builtin::Any && b) return ofBool(true);
    if (id == Builtin::None && b) return ofBool(false);
    if (b) ++count;
    if (id == Builtin::One && count > 1) return ofBool(false);
  }
  switch (id) {
    case Builtin::One:
      return ofBool(count == 1);
    case Builtin::Count:
      return ofInt(count);
    default:
      return ofBool(id != Builtin::Any);
  }
}

Result<Val> predicateFind(const PredicateCall& c, Builtin id) {
  const bool last = id == Builtin::FindLast || id == Builtin::FindLastIndex;
  const bool index = id == Builtin::FindIndex || id == Builtin::FindLastIndex;
  const size_t n = c.items.size();
  for (size_t k = 0; k < n; ++k) {
    const size_t i = last ? n - 1 - k : k;
    bool b = false;
    if (Error e = testElement(c, i, &b)) return e;
    if (b) return index ? ofInt(static_cast<int64_t>(i)) : derive(c.list, c.items[i]);
  }
  return index ? ofInt(-1) : Val();
}

Result<Val> predicateFilter(const PredicateCall& c) {
  DynamicList out;
  for (size_t i = 0; i < c.items.size(); ++i) {
    bool b = false;
    if (Error e = testElement(c, i, &b)) return e;
    if (!b) continue;
    if (Error e = c.ev.useMemory(c.n, kElementCost)) return e;
    out.push_back(c.items[i]);
  }
  return Val(DynamicValue::ofList(std::move(out)));
}

// map, and the keys of groupBy and sortBy: the predicate's value for every element.
Result<DynamicList> predicateValues(const PredicateCall& c) {
  if (Error e = c.ev.useMemory(c.n, static_cast<int64_t>(c.items.size()) * kElementCost)) {
    return e;
  }
  DynamicList out(c.items.size());
  for (size_t i = 0; i < c.items.size(); ++i) {
    if (Error e = valueOfElement(c, i, &out[i])) return e;
  }
  return out;
}

Result<Val> predicateGroupBy(const PredicateCall& c) {
  Result<DynamicList> keys = predicateValues(c);
  if (!keys.ok()) return keys.error();
  if (Error e = c.ev.useMemory(c.n, static_cast<int64_t>(c.items.size()) * kElementCost)) return e;
  DynamicMap groups;
  for (size_t i = 0; i < c.items.size(); ++i) {
    DynamicValue& g = groups[pdata::formatValue((*keys)[i])];
    if (g.isNull()) g = DynamicValue::ofList({});
    g.mutableList().push_back(c.items[i]);
  }
  return Val(DynamicValue::ofMap(std::move(groups)));
}

Result<Val> predicateSum(const PredicateCall& c) {
  std::vector<const DynamicValue*> xs;
  xs.reserve(c.items.size());
  if (c.pred == nullptr) {
    for (const auto& e : c.items) xs.push_back(&e);
    return sumOf(c.ev, c.n, xs);
  }
  Result<DynamicList> values = predicateValues(c);
  if (!values.ok()) return values.error();
  for (const auto& e : *values) xs.push_back(&e);
  return sumOf(c.ev, c.n, xs);
}

Result<Val> predicateReduce(const PredicateCall& c, const Val* init) {
  Val acc;
  size_t start = 0;
  if (init != nullptr) {
    acc = Val(init->get());
  } else {
    if (c.items.empty()) return c.ev.fail(c.n, "reduce of empty array with no initial value");
    acc = Val(c.items[0]);
    start = 1;
  }
  for (size_t i = start; i < c.items.size(); ++i) {
    Result<Val> r = c.ev.runPredicate(*c.pred, c.items[i], static_cast<int64_t>(i), &acc);
    if (!r.ok()) return r;
    DynamicValue next = std::move(*r).take();
    if (next.isList() || next.isMap()) {
      // Each step may wrap the accumulator once more: keep the nesting bounded.
      int64_t visited = 0;
      const bool deep = nestedDeeper(next, pdata::kMaxValueDepth - 1, &visited);
      if (Error e = c.ev.useSteps(c.n, visited)) return e;
      if (deep) return c.ev.fail(c.n, "value is nested too deeply");
    }
    acc = Val(std::move(next));
  }
  return acc;
}

Result<Val> predicateSortBy(const PredicateCall& c, const Val* order) {
  Result<bool> desc = descending(c.ev, c.n, order);
  if (!desc.ok()) return desc.error();
  Result<DynamicList> keys = predicateValues(c);
  if (!keys.ok()) return keys.error();
  std::vector<const DynamicValue*> keyPtrs;
  for (const auto& k : *keys) keyPtrs.push_back(&k);
  if (Error e = checkSortable(c.ev, c.n, keyPtrs)) return e;
  std::vector<size_t> idx(c.items.size());
  std::iota(idx.begin(), idx.end(), 0);
  const DynamicList& k = *keys;
  std::stable_sort(idx.begin(), idx.end(), [&](size_t a, size_t b) {
    return *desc ? sortLess(k[b], k[a]) : sortLess(k[a], k[b]);
  });
  if (Error e = c.ev.useMemory(c.n, static_cast<int64_t>(c.items.size()) * kElementCost)) return e;
  DynamicList out;
  out.reserve(c.items.size());
  for (size_t i : idx) out.push_back(c.items[i]);
  return Val(DynamicValue::ofList(std::move(out)));
}

}  // namespace

Result<Val> callPredicate(Evaluator& ev, const Node& n, Builtin id) {
  Result<Val> lv = ev.eval(*n.kids[0]);
  if (!lv.ok()) return lv;
  if (!lv->get().isList()) {
    return ev.fail(n, "cannot iterate over " + std::string(lv->get().typeName()));
  }
  // The third argument of reduce (initial value) and sortBy (order).
  Result<Val> extra = Val();
  if (n.kids.size() > 2) {
    extra = ev.eval(*n.kids[2]);
    if (!extra.ok()) return extra;
  }
  const Val* third = n.kids.size() > 2 ? &*extra : nullptr;
  const PredicateCall c{ev, n, *lv, lv->get().asList(),
                        n.kids.size() > 1 ? n.kids[1].get() : nullptr};
  switch (id) {
    case Builtin::All:
    case Builtin::Any:
    case Builtin::None:
    case Builtin::One:
    case Builtin::Count:
      return predicateQuantifier(c, id);
    case Builtin::Find:
    case Builtin::FindIndex:
    case Builtin::FindLast:
    case Builtin::FindLastIndex:
      return predicateFind(c, id);
    case Builtin::Filter:
      return predicateFilter(c);
    case Builtin::Map: {
      Result<DynamicList> values = predicateValues(c);
      if (!values.ok()) return values.error();
      return Val(DynamicValue::ofList(std::move(*values)));
    }
    case Builtin::GroupBy:
      return predicateGroupBy(c);
    case Builtin::Sum:
      return predicateSum(c);
    case Builtin::Reduce:
      return predicateReduce(c, third);
    case Builtin::SortBy:
      return predicateSortBy(c, third);
    default:
      return ev.fail(n, "unsupported function " + n.text);
  }
}

}  // namespace platform::exprlang::internal
