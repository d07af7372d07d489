// Built-in functions and the methods of points in time and spans of time.
#include <absl/container/flat_hash_set.h>
#include <absl/container/inlined_vector.h>
#include <absl/strings/escaping.h>
#include <absl/time/civil_time.h>
#include <simdjson.h>
#include <string.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/exprlang/eval.h"
#include "platform/exprlang/time_layout.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/nesting.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/duration.h"
#include "platform/strings/number.h"
#include "platform/strings/utf8.h"

namespace platform::exprlang::internal {

namespace {

using Args = absl::InlinedVector<Val, 4>;

// Removes leading and trailing characters for which `cut` holds.
template <class Pred>
std::string_view trimRunes(std::string_view s, Pred cut) {
  size_t start = 0;
  while (start < s.size()) {
    size_t i = start;
    if (!cut(strings::nextRune(s, i))) break;
    start = i;
  }
  size_t end = s.size();
  while (end > start) {
    size_t b = end - 1;
    while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80) --b;
    size_t i = b;
    if (!cut(strings::nextRune(s, i)) || i != end) break;
    end = b;
  }
  return s.substr(start, end - start);
}

// ---- helpers ---------------------------------------------------------------------------------

// Offset of the first `t` in `s` at or after `from` (npos when none), in time linear in the
// lengths whatever the texts.
size_t findText(std::string_view s, std::string_view t, size_t from = 0) {
  if (from > s.size()) return std::string_view::npos;
  if (t.empty()) return from;
  const void* p = memmem(s.data() + from, s.size() - from, t.data(), t.size());
  return p == nullptr ? std::string_view::npos
                      : static_cast<size_t>(static_cast<const char*>(p) - s.data());
}

// Offset of the last `t` in `s` (npos when none), also in linear time.
size_t findLastText(std::string_view s, std::string_view t) {
  if (t.size() > s.size()) return std::string_view::npos;
  if (t.empty()) return s.size();
  const std::string rs(s.rbegin(), s.rend()), rt(t.rbegin(), t.rend());
  const size_t p = findText(rs, rt);
  return p == std::string_view::npos ? p : s.size() - p - t.size();
}

Error badArg(Evaluator& ev, const Node& n, const DynamicValue& v) {
  return ev.fail(n, "invalid argument for " + n.text + " (type " + std::string(v.typeName()) + ")");
}

Val ofInt(int64_t v) { return Val(DynamicValue::ofInt(v)); }
Val ofBool(bool v) { return Val(DynamicValue::ofBool(v)); }
Val ofString(std::string s) { return Val(DynamicValue::ofString(std::move(s))); }
Val ofDouble(double v) { return Val(DynamicValue::ofDouble(v)); }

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

// Numbers of a list as doubles.
Result<std::vector<double>> numbersOf(Evaluator& ev, const Node& n, const DynamicList& l) {
  std::vector<double> out;
  out.reserve(l.size());
  for (const auto& e : l) {
    if (!e.isNumber()) return badArg(ev, n, e);
    out.push_back(e.toDouble());
  }
  return out;
}

// The class of values that sort together; -1 for values that do not sort.
int sortClass(const DynamicValue& v) {
  if (v.isNumber()) return 0;
  if (v.isString()) return 1;
  if (v.isTime()) return 2;
  if (v.isDuration()) return 3;
  return -1;
}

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

// A key under which equal values (by the language's ==) meet: numbers by value.
std::string uniqKey(const DynamicValue& v) {
  if (v.isNumber()) {
    if (v.isInteger()) return "n" + std::to_string(v.asInt());
    const double d = v.asDouble();
    if (auto i = strings::truncToInt(d); i && static_cast<double>(*i) == d) {
      return "n" + std::to_string(*i);
    }
    return "f" + strings::formatFloat(d);
  }
  std::string out(1, static_cast<char>('a' + static_cast<int>(v.kind())));
  pdata::appendValue(out, v);
  return out;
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

// ---- JSON ------------------------------------------------------------------------------------

// Re-indents compact JSON: one member per line, two blanks per level, ": " after keys.
std::string indentJson(std::string_view compact) {
  std::string out;
  out.reserve(compact.size() * 2);
  int level = 0;
  bool inString = false;
  const auto newline = [&](int lvl) {
    out.push_back('\n');
    out.append(static_cast<size_t>(lvl) * 2, ' ');
  };
  for (size_t i = 0; i < compact.size(); ++i) {
    const char c = compact[i];
    if (inString) {
      out.push_back(c);
      if (c == '\\' && i + 1 < compact.size()) {
        out.push_back(compact[++i]);
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    switch (c) {
      case '"':
        inString = true;
        out.push_back(c);
        break;
      case '{':
      case '[':
        out.push_back(c);
        if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
          out.push_back(compact[++i]);
        } else {
          newline(++level);
        }
        break;
      case '}':
      case ']':
        newline(--level);
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        newline(level);
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

DynamicValue fromJsonElement(simdjson::dom::element e) {
  switch (e.type()) {
    case simdjson::dom::element_type::ARRAY: {
      DynamicList l;
      simdjson::dom::array arr;
      if (e.get_array().get(arr) != simdjson::SUCCESS) return DynamicValue();
      for (simdjson::dom::element x : arr) l.push_back(fromJsonElement(x));
      return DynamicValue::ofList(std::move(l));
    }
    case simdjson::dom::element_type::OBJECT: {
      DynamicMap m;
      simdjson::dom::object obj;
      if (e.get_object().get(obj) != simdjson::SUCCESS) return DynamicValue();
      for (auto field : obj) {
        m[std::string(field.key)] = fromJsonElement(field.value);
      }
      return DynamicValue::ofMap(std::move(m));
    }
    case simdjson::dom::element_type::INT64:
      return DynamicValue::ofDouble(static_cast<double>(e.get_int64().value_unsafe()));
    case simdjson::dom::element_type::UINT64:
      return DynamicValue::ofDouble(static_cast<double>(e.get_uint64().value_unsafe()));
    case simdjson::dom::element_type::DOUBLE:
      return DynamicValue::ofDouble(e.get_double().value_unsafe());
    case simdjson::dom::element_type::STRING:
      return DynamicValue::ofString(std::string(e.get_string().value_unsafe()));
    case simdjson::dom::element_type::BOOL:
      return DynamicValue::ofBool(e.get_bool().value_unsafe());
    case simdjson::dom::element_type::NULL_VALUE:
      return DynamicValue();
  }
  return DynamicValue();
}

// ---- time ------------------------------------------------------------------------------------

constexpr std::string_view kDateLayouts[] = {
    "2006-01-02",
    "15:04:05",
    "2006-01-02 15:04:05",
    kRFC3339,
    "2006-01-02T15:04:05",
    "2006-01-02 15:04:05Z07:00",
    "2006-01-02 15:04:05 -0700",
    "2006-01-02 15:04:05 -0700 MST",
    "Mon, 02 Jan 2006 15:04:05 MST",    // RFC 1123
    "Mon, 02 Jan 2006 15:04:05 -0700",  // RFC 1123 with numeric zone
    "02 Jan 06 15:04 MST",              // RFC 822
    "02 Jan 06 15:04 -0700",            // RFC 822 with numeric zone
    "Monday, 02-Jan-06 15:04:05 MST",   // RFC 850
    "Mon Jan _2 15:04:05 2006",         // ANSI C
    "Mon Jan _2 15:04:05 MST 2006",     // Unix date
    "Mon Jan 02 15:04:05 -0700 2006",   // Ruby date
};

// A span of time from a duration value or an integer count of nanoseconds.
bool asDuration(const DynamicValue& v, absl::Duration* out) {
  if (v.isDuration()) {
    *out = v.asDuration();
    return true;
  }
  if (v.isInteger()) {
    *out = absl::Nanoseconds(v.asInt());
    return true;
  }
  return false;
}

// January 1 of year 1, the origin for truncating and rounding points in time.
absl::Time zeroTime() {
  return absl::FromCivil(absl::CivilSecond(1, 1, 1, 0, 0, 0), absl::UTCTimeZone());
}

int64_t toNanos(absl::Duration d) { return absl::ToInt64Nanoseconds(d); }

absl::Duration roundDuration(absl::Duration dd, absl::Duration mm) {
  const int64_t d = toNanos(dd), m = toNanos(mm);
  if (m <= 0) return dd;
  const auto lessThanHalf = [](int64_t x, int64_t y) {
    return static_cast<uint64_t>(x) + static_cast<uint64_t>(x) < static_cast<uint64_t>(y);
  };
  int64_t r = d % m;
  if (d < 0) {
    r = -r;
    if (lessThanHalf(r, m)) return absl::Nanoseconds(d + r);
    const int64_t d1 = static_cast<int64_t>(static_cast<uint64_t>(d) - static_cast<uint64_t>(m) +
                                            static_cast<uint64_t>(r));
    if (d1 < d) return absl::Nanoseconds(d1);
    return absl::Nanoseconds(INT64_MIN);
  }
  if (lessThanHalf(r, m)) return absl::Nanoseconds(d - r);
  const int64_t d1 = static_cast<int64_t>(static_cast<uint64_t>(d) + static_cast<uint64_t>(m) -
                                          static_cast<uint64_t>(r));
  if (d1 > d) return absl::Nanoseconds(d1);
  return absl::Nanoseconds(INT64_MAX);
}

// ---- predicates ------------------------------------------------------------------------------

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
  if (!r) return r.error();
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
  if (!r) return r.error();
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
  if (!keys) return keys.error();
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
  if (!values) return values.error();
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
    if (!r) return r;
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
  if (!desc) return desc.error();
  Result<DynamicList> keys = predicateValues(c);
  if (!keys) return keys.error();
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

Result<Val> callPredicate(Evaluator& ev, const Node& n, Builtin id) {
  Result<Val> lv = ev.eval(*n.kids[0]);
  if (!lv) return lv;
  if (!lv->get().isList()) {
    return ev.fail(n, "cannot iterate over " + std::string(lv->get().typeName()));
  }
  // The third argument of reduce (initial value) and sortBy (order).
  Result<Val> extra = Val();
  if (n.kids.size() > 2) {
    extra = ev.eval(*n.kids[2]);
    if (!extra) return extra;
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
      if (!values) return values.error();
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

// ---- time methods ----------------------------------------------------------------------------

Result<Val> timeMethod(Evaluator& ev, const Node& n, Method id, const Val& obj, const Args& args) {
  const absl::Time t = obj->asTime();
  const absl::TimeZone zone = obj.zone();
  const auto timeArg = [&](size_t i, absl::Time* out) -> Error {
    if (!args[i]->isTime()) return badArg(ev, n, args[i].get());
    *out = args[i]->asTime();
    return {};
  };
  const auto withZone = [&](absl::Time v, absl::TimeZone z) {
    Val r(DynamicValue::ofTime(v));
    r.setZone(z);
    return r;
  };
  // Arithmetic saturates at the infinite past and future, which have no calendar fields.
  if (t == absl::InfiniteFuture() || t == absl::InfinitePast()) {
    switch (id) {
      case Method::Unix:
      case Method::UnixMilli:
      case Method::UnixMicro:
      case Method::UnixNano:
      case Method::UTC:
      case Method::Local:
      case Method::In:
      case Method::Add:
      case Method::Sub:
      case Method::Before:
      case Method::After:
      case Method::Equal:
      case Method::Compare:
      case Method::IsZero:
      case Method::Format:
      case Method::String:
        break;
      default:
        return ev.fail(n, "time out of range");
    }
  }
  const absl::TimeZone::CivilInfo ci = zone.At(t);
  absl::Time other;
  absl::Duration d;
  switch (id) {
    case Method::Year:
      return ofInt(ci.cs.year());
    case Method::Month:
      return ofInt(ci.cs.month());
    case Method::Day:
      return ofInt(ci.cs.day());
    case Method::Hour:
      return ofInt(ci.cs.hour());
    case Method::Minute:
      return ofInt(ci.cs.minute());
    case Method::Second:
      return ofInt(ci.cs.second());
    case Method::Nanosecond:
      return ofInt(absl::ToInt64Nanoseconds(ci.subsecond));
    case Method::Weekday: {
      static constexpr absl::Weekday kDays[] = {absl::Weekday::sunday,   absl::Weekday::monday,
                                                absl::Weekday::tuesday,  absl::Weekday::wednesday,
                                                absl::Weekday::thursday, absl::Weekday::friday,
                                                absl::Weekday::saturday};
      const absl::Weekday wd = absl::GetWeekday(absl::CivilDay(ci.cs));
      for (int i = 0; i < 7; ++i) {
        if (kDays[i] == wd) return ofInt(i);
      }
      return ofInt(0);
    }
    case Method::YearDay:
      return ofInt(absl::GetYearDay(absl::CivilDay(ci.cs)));
    case Method::Unix:
      return Val(DynamicValue::ofInt64(absl::ToUnixSeconds(t)));
    case Method::UnixMilli:
      return Val(DynamicValue::ofInt64(absl::ToUnixMillis(t)));
    case Method::UnixMicro:
      return Val(DynamicValue::ofInt64(absl::ToUnixMicros(t)));
    case Method::UnixNano:
      return Val(DynamicValue::ofInt64(absl::ToUnixNanos(t)));
    case Method::UTC:
    case Method::Local:
      return withZone(t, absl::UTCTimeZone());
    case Method::In: {
      if (!args[0]->isString()) return badArg(ev, n, args[0].get());
      Result<absl::TimeZone> z = loadTimeZone(args[0]->asString());
      if (!z) return ev.fail(n, z.error().text());
      return withZone(t, *z);
    }
    case Method::Add:
      if (!asDuration(args[0].get(), &d)) return badArg(ev, n, args[0].get());
      return withZone(t + d, zone);
    case Method::AddDate: {
      int64_t delta[3];
      for (size_t i = 0; i < 3; ++i) {
        if (!args[i]->isInteger()) return badArg(ev, n, args[i].get());
        delta[i] = args[i]->asInt();
        if (delta[i] > 1'000'000'000 || delta[i] < -1'000'000'000) {
          return ev.fail(n, "AddDate argument out of range");
        }
      }
      const absl::CivilSecond cs(ci.cs.year() + delta[0], ci.cs.month() + delta[1],
                                 ci.cs.day() + delta[2], ci.cs.hour(), ci.cs.minute(),
                                 ci.cs.second());
      return withZone(absl::FromCivil(cs, zone) + ci.subsecond, zone);
    }
    case Method::Sub:
      if (Error e = timeArg(0, &other)) return e;
      return Val(DynamicValue::ofDuration(t - other));
    case Method::Before:
      if (Error e = timeArg(0, &other)) return e;
      return ofBool(t < other);
    case Method::After:
      if (Error e = timeArg(0, &other)) return e;
      return ofBool(t > other);
    case Method::Equal:
      if (Error e = timeArg(0, &other)) return e;
      return ofBool(t == other);
    case Method::Compare:
      if (Error e = timeArg(0, &other)) return e;
      return ofInt(t < other ? -1 : (t > other ? 1 : 0));
    case Method::IsZero:
      return ofBool(t == zeroTime());
    case Method::Format: {
      if (!args[0]->isString()) return badArg(ev, n, args[0].get());
      const std::string& layout = args[0]->asString();
      if (Error e = ev.useMemory(n, static_cast<int64_t>(layout.size()) * 4)) return e;
      return ofString(formatTime(t, zone, layout));
    }
    case Method::String:
      return ofString(pdata::formatGoTime(t, zone));
    case Method::Truncate:
    case Method::Round: {
      if (!asDuration(args[0].get(), &d)) return badArg(ev, n, args[0].get());
      if (d <= absl::ZeroDuration()) return withZone(t, zone);
      const absl::Duration since = t - zeroTime();
      const absl::Duration r = since - absl::Floor(since, d);
      if (id == Method::Truncate || r + r < d) return withZone(t - r, zone);
      return withZone(t + (d - r), zone);
    }
    default:
      return ev.fail(n, "type time.Time has no method " + n.text);
  }
}

Result<Val> durationMethod(Evaluator& ev, const Node& n, Method id, const Val& obj,
                           const Args& args) {
  const absl::Duration d = obj->asDuration();
  absl::Duration m;
  switch (id) {
    case Method::Hours:
      return ofDouble(absl::FDivDuration(d, absl::Hours(1)));
    case Method::Minutes:
      return ofDouble(absl::FDivDuration(d, absl::Minutes(1)));
    case Method::Seconds:
      return ofDouble(absl::FDivDuration(d, absl::Seconds(1)));
    case Method::Milliseconds:
      return Val(DynamicValue::ofInt64(absl::ToInt64Milliseconds(d)));
    case Method::Microseconds:
      return Val(DynamicValue::ofInt64(absl::ToInt64Microseconds(d)));
    case Method::Nanoseconds:
      return Val(DynamicValue::ofInt64(absl::ToInt64Nanoseconds(d)));
    case Method::String:
      return ofString(strings::formatDuration(d));
    case Method::Abs: {
      const int64_t ns = toNanos(d);
      return Val(DynamicValue::ofDuration(
          absl::Nanoseconds(ns == INT64_MIN ? INT64_MAX : (ns < 0 ? -ns : ns))));
    }
    case Method::Truncate:
      if (!asDuration(args[0].get(), &m)) return badArg(ev, n, args[0].get());
      if (m <= absl::ZeroDuration()) return Val(DynamicValue::ofDuration(d));
      return Val(DynamicValue::ofDuration(absl::Nanoseconds(toNanos(d) - toNanos(d) % toNanos(m))));
    case Method::Round:
      if (!asDuration(args[0].get(), &m)) return badArg(ev, n, args[0].get());
      return Val(DynamicValue::ofDuration(roundDuration(d, m)));
    default:
      return ev.fail(n, "type time.Duration has no method " + n.text);
  }
}

}  // namespace

Result<Val> callMethod(Evaluator& ev, const Node& n, const Val& obj) {
  const DynamicValue& o = obj.get();
  const auto noMethod = [&]() {
    return ev.fail(n, "type " + std::string(o.typeName()) + " has no method " + n.text);
  };
  if (n.slot < 0) return noMethod();
  const MethodInfo& m = methodInfo(static_cast<Method>(n.slot));
  if (!((o.isTime() && m.onTime) || (o.isDuration() && m.onDuration))) return noMethod();
  Args args;
  for (size_t i = 1; i < n.kids.size(); ++i) {
    Result<Val> a = ev.eval(*n.kids[i]);
    if (!a) return a;
    args.push_back(std::move(*a));
  }
  if (o.isTime()) return timeMethod(ev, n, m.id, obj, args);
  return durationMethod(ev, n, m.id, obj, args);
}

namespace {

// Applies a non-predicate builtin to its evaluated arguments. Nothing here evaluates further
// expressions, so its large frame is never part of a recursion.
Result<Val> applyBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args) {
  const auto arg = [&](size_t i) -> const DynamicValue& { return args[i].get(); };
  const auto str = [&](size_t i, std::string_view* out) -> Error {
    if (!arg(i).isString()) return badArg(ev, n, arg(i));
    *out = arg(i).asString();
    return {};
  };
  const auto integer = [&](size_t i, int64_t* out) -> Error {
    if (!arg(i).isInteger()) return badArg(ev, n, arg(i));
    *out = arg(i).asInt();
    return {};
  };
  const auto list = [&](size_t i, const DynamicList** out) -> Error {
    if (!arg(i).isList()) return badArg(ev, n, arg(i));
    *out = &arg(i).asList();
    return {};
  };
  const auto map = [&](size_t i, const DynamicMap** out) -> Error {
    if (!arg(i).isMap()) return badArg(ev, n, arg(i));
    *out = &arg(i).asMap();
    return {};
  };
  std::string_view s, t, u;
  int64_t k = 0, j = 0;
  const DynamicList* l = nullptr;
  const DynamicMap* m = nullptr;

  switch (id) {
    case Builtin::Len: {
      const DynamicValue& v = arg(0);
      if (v.isString()) return ofInt(static_cast<int64_t>(runeCount(v.asString())));
      if (v.isList()) return ofInt(static_cast<int64_t>(v.asList().size()));
      if (v.isMap()) return ofInt(static_cast<int64_t>(v.asMap().size()));
      if (v.isBytes()) return ofInt(static_cast<int64_t>(v.asBytes().size()));
      return badArg(ev, n, v);
    }
    case Builtin::Abs: {
      const DynamicValue& v = arg(0);
      if (v.isInteger()) {
        const uint64_t x = static_cast<uint64_t>(v.asInt());
        return ofInt(v.asInt() < 0 ? static_cast<int64_t>(0 - x) : v.asInt());
      }
      if (v.isDouble()) return ofDouble(std::fabs(v.asDouble()));
      return badArg(ev, n, v);
    }
    case Builtin::Int: {
      const DynamicValue& v = arg(0);
      if (v.isInteger()) return ofInt(v.asInt());
      if (v.isDouble()) {
        if (auto i = strings::truncToInt(v.asDouble())) return ofInt(*i);
        return ev.fail(
            n, "cannot convert " + strings::formatFloat(v.asDouble()) + " to int: out of range");
      }
      if (v.isString()) {
        if (auto i = strings::parseInt(v.asString())) return ofInt(*i);
        return ev.fail(n, "cannot convert \"" + v.asString() + "\" to int");
      }
      if (v.isDuration()) return ofInt(toNanos(v.asDuration()));
      return badArg(ev, n, v);
    }
    case Builtin::Float: {
      const DynamicValue& v = arg(0);
      if (v.isNumber()) return ofDouble(v.toDouble());
      if (v.isString()) {
        if (auto f = strings::parseFloat(v.asString())) return ofDouble(*f);
        return ev.fail(n, "cannot convert \"" + v.asString() + "\" to float");
      }
      return badArg(ev, n, v);
    }
    case Builtin::String: {
      const DynamicValue& v = arg(0);
      if (v.isString()) return args[0];
      if (v.isTime()) return ofString(pdata::formatGoTime(v.asTime(), args[0].zone()));
      std::string out = pdata::formatValue(v);
      if (Error e = ev.useMemory(n, static_cast<int64_t>(out.size()))) return e;
      return ofString(std::move(out));
    }
    case Builtin::Type: {
      using Kd = DynamicValue::Kind;
      switch (arg(0).kind()) {
        case Kd::Null:
          return ofString("nil");
        case Kd::String:
          return ofString("string");
        case Kd::Bool:
          return ofString("bool");
        case Kd::Int64:
        case Kd::Int:
        case Kd::Int32:
          return ofString("int");
        case Kd::Double:
          return ofString("float");
        case Kd::Bytes:
        case Kd::List:
          return ofString("array");
        case Kd::Map:
          return ofString("map");
        case Kd::Time:
          return ofString("time.Time");
        case Kd::Duration:
          return ofString("time.Duration");
        case Kd::Uint64:
          break;
      }
      return ofString("unknown");
    }
    case Builtin::Lower:
    case Builtin::Upper:
      if (Error e = str(0, &s)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(s.size()) * 2)) return e;
      return ofString(id == Builtin::Upper ? strings::toUpper(s) : strings::toLower(s));
    case Builtin::Trim:
      if (Error e = str(0, &s)) return e;
      if (args.size() == 1) return ofString(std::string(trimRunes(s, strings::isSpace)));
      if (Error e = str(1, &t)) return e;
      return ofString(std::string(trimRunes(s, [&](uint32_t r) {
        for (size_t i = 0; i < t.size();) {
          if (strings::nextRune(t, i) == r) return true;
        }
        return false;
      })));
    case Builtin::TrimPrefix:
      if (Error e = str(0, &s)) return e;
      if (Error e = str(1, &t)) return e;
      if (s.substr(0, t.size()) == t) s.remove_prefix(t.size());
      return ofString(std::string(s));
    case Builtin::TrimSuffix:
      if (Error e = str(0, &s)) return e;
      if (Error e = str(1, &t)) return e;
      if (s.size() >= t.size() && s.substr(s.size() - t.size()) == t) {
        s.remove_suffix(t.size());
      }
      return ofString(std::string(s));
    case Builtin::Split:
    case Builtin::SplitAfter: {
      if (Error e = str(0, &s)) return e;
      if (Error e = str(1, &t)) return e;
      k = -1;
      if (args.size() > 2) {
        if (Error e = integer(2, &k)) return e;
      }
      DynamicList out;
      if (k == 0) return Val(DynamicValue::ofList({}));
      const bool after = id == Builtin::SplitAfter;
      const auto add = [&](std::string_view part) -> Error {
        if (Error e = ev.useMemory(n, kElementCost + static_cast<int64_t>(part.size()))) return e;
        out.push_back(DynamicValue::ofString(std::string(part)));
        return {};
      };
      if (t.empty()) {
        // One element per character.
        size_t i = 0;
        while (i < s.size()) {
          if (k > 0 && static_cast<int64_t>(out.size()) == k - 1) {
            if (Error e = add(s.substr(i))) return e;
            i = s.size();
            break;
          }
          const size_t start = i;
          strings::nextRune(s, i);
          if (Error e = add(s.substr(start, i - start))) return e;
        }
        return Val(DynamicValue::ofList(std::move(out)));
      }
      size_t start = 0;
      while (true) {
        if (k > 0 && static_cast<int64_t>(out.size()) == k - 1) break;
        const size_t pos = findText(s, t, start);
        if (pos == std::string_view::npos) break;
        if (Error e = add(s.substr(start, pos - start + (after ? t.size() : 0)))) return e;
        start = pos + t.size();
      }
      if (Error e = add(s.substr(start))) return e;
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::Replace: {
      if (Error e = str(0, &s)) return e;
      if (Error e = str(1, &t)) return e;
      if (Error e = str(2, &u)) return e;
      // Size the result before building it.
      __int128 count = 0;
      if (t.empty()) {
        count = static_cast<__int128>(runeCount(s)) + 1;
      } else {
        for (size_t p = findText(s, t); p != std::string_view::npos;
             p = findText(s, t, p + t.size())) {
          ++count;
        }
      }
      const __int128 size =
          static_cast<__int128>(s.size()) +
          count * (static_cast<__int128>(u.size()) - static_cast<__int128>(t.size()));
      if (size > kMemoryBudget) return ev.fail(n, "memory budget exceeded");
      if (Error e = ev.useMemory(n, static_cast<int64_t>(size))) return e;
      std::string out;
      out.reserve(static_cast<size_t>(size));
      if (t.empty()) {
        size_t i = 0;
        out.append(u);
        while (i < s.size()) {
          const size_t start = i;
          strings::nextRune(s, i);
          out.append(s.substr(start, i - start));
          out.append(u);
        }
      } else {
        size_t start = 0;
        for (size_t p = findText(s, t); p != std::string_view::npos; p = findText(s, t, start)) {
          out.append(s.substr(start, p - start));
          out.append(u);
          start = p + t.size();
        }
        out.append(s.substr(start));
      }
      return ofString(std::move(out));
    }
    case Builtin::Repeat: {
      if (Error e = str(0, &s)) return e;
      if (Error e = integer(1, &k)) return e;
      if (k < 0) return ev.fail(n, "negative repeat count");
      const __int128 size = static_cast<__int128>(s.size()) * k;
      if (size > kMemoryBudget) return ev.fail(n, "memory budget exceeded");
      if (Error e = ev.useMemory(n, static_cast<int64_t>(size))) return e;
      std::string out;
      out.reserve(static_cast<size_t>(size));
      if (size > 0) {
        // Doubling copies: the buffer is reserved, so appending from itself stays in place.
        out.append(s);
        while (out.size() * 2 <= static_cast<size_t>(size)) out.append(out);
        out.append(out.data(), static_cast<size_t>(size) - out.size());
      }
      return ofString(std::move(out));
    }
    case Builtin::IndexOf:
    case Builtin::LastIndexOf: {
      if (Error e = str(0, &s)) return e;
      if (Error e = str(1, &t)) return e;
      if (id == Builtin::LastIndexOf) {
        if (Error e = ev.useMemory(n, static_cast<int64_t>(s.size() + t.size()))) return e;
      }
      const size_t p = id == Builtin::IndexOf ? findText(s, t) : findLastText(s, t);
      if (p == std::string_view::npos) return ofInt(-1);
      return ofInt(static_cast<int64_t>(runeCount(s.substr(0, p))));
    }
    case Builtin::HasPrefix:
      if (Error e = str(0, &s)) return e;
      if (Error e = str(1, &t)) return e;
      return ofBool(s.substr(0, t.size()) == t);
    case Builtin::HasSuffix:
      if (Error e = str(0, &s)) return e;
      if (Error e = str(1, &t)) return e;
      return ofBool(s.size() >= t.size() && s.substr(s.size() - t.size()) == t);
    case Builtin::Join: {
      if (Error e = list(0, &l)) return e;
      if (args.size() > 1) {
        if (Error e = str(1, &t)) return e;
      }
      size_t size = 0;
      for (const auto& e : *l) {
        if (!e.isString()) return badArg(ev, n, e);
        size += e.asString().size() + t.size();
      }
      if (Error e = ev.useMemory(n, static_cast<int64_t>(size))) return e;
      std::string out;
      out.reserve(size);
      for (size_t i = 0; i < l->size(); ++i) {
        if (i > 0) out.append(t);
        out.append((*l)[i].asString());
      }
      return ofString(std::move(out));
    }
    case Builtin::Keys:
    case Builtin::Values: {
      if (Error e = map(0, &m)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(m->size()) * kElementCost)) return e;
      DynamicList out;
      out.reserve(m->size());
      for (const auto& [key, v] : *m) {
        out.push_back(id == Builtin::Keys ? DynamicValue::ofString(key) : v);
      }
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::First:
    case Builtin::Last:
      if (arg(0).isNull()) return Val();
      if (Error e = list(0, &l)) return e;
      if (l->empty()) return Val();
      return derive(args[0], id == Builtin::First ? l->front() : l->back());
    case Builtin::Get: {
      const DynamicValue& v = arg(0);
      const DynamicValue& i = arg(1);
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
    case Builtin::ToJSON: {
      std::string compact;
      if (!pdata::appendJson(compact, arg(0))) {
        return ev.fail(n, "json: unsupported value: NaN or infinity");
      }
      std::string out = indentJson(compact);
      if (Error e = ev.useMemory(n, static_cast<int64_t>(out.size()))) return e;
      return ofString(std::move(out));
    }
    case Builtin::FromJSON: {
      if (Error e = str(0, &s)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(s.size()) * 8)) return e;
      simdjson::dom::parser parser;
      if (parser.allocate(s.size() + 1, pdata::kMaxValueDepth) != simdjson::SUCCESS) {
        return ev.fail(n, "fromJSON: input too large");
      }
      simdjson::padded_string padded(s);
      simdjson::dom::element root;
      if (auto err = parser.parse(padded).get(root); err != simdjson::SUCCESS) {
        return ev.fail(n, std::string("fromJSON: ") + simdjson::error_message(err));
      }
      return Val(fromJsonElement(root));
    }
    case Builtin::ToBase64: {
      const DynamicValue& v = arg(0);
      if (!v.isString() && !v.isBytes()) return badArg(ev, n, v);
      const std::string& raw = v.isString() ? v.asString() : v.asBytes();
      if (Error e = ev.useMemory(n, static_cast<int64_t>(raw.size()) * 2)) return e;
      return ofString(absl::Base64Escape(raw));
    }
    case Builtin::FromBase64: {
      if (Error e = str(0, &s)) return e;
      std::string out;
      if (!absl::Base64Unescape(absl::string_view(s.data(), s.size()), &out))
        return ev.fail(n, "illegal base64 data");
      return ofString(std::move(out));
    }
    case Builtin::Now:
      return Val(DynamicValue::ofTime(absl::Now()));
    case Builtin::Duration: {
      if (Error e = str(0, &s)) return e;
      Result<absl::Duration> d = strings::parseDuration(s);
      if (!d) return ev.fail(n, d.error().text());
      return Val(DynamicValue::ofDuration(*d));
    }
    case Builtin::Date: {
      absl::TimeZone zone = absl::UTCTimeZone();
      if (args.size() > 2) {
        if (Error e = str(2, &u)) return e;
        Result<absl::TimeZone> z = loadTimeZone(u);
        if (!z) return ev.fail(n, z.error().text());
        zone = *z;
      }
      if (arg(0).isTime()) {
        Val r(arg(0));
        r.setZone(zone);
        return r;
      }
      if (Error e = str(0, &s)) return e;
      absl::TimeZone shown = zone;
      if (args.size() > 1) {
        if (Error e = str(1, &t)) return e;
        Result<absl::Time> tm = parseTime(t, s, zone, &shown);
        if (!tm) return ev.fail(n, tm.error().text());
        Val r(DynamicValue::ofTime(*tm));
        r.setZone(shown);
        return r;
      }
      for (std::string_view layout : kDateLayouts) {
        Result<absl::Time> tm = parseTime(layout, s, zone, &shown);
        if (tm) {
          Val r(DynamicValue::ofTime(*tm));
          r.setZone(shown);
          return r;
        }
      }
      return ev.fail(n, "cannot parse \"" + std::string(s) + "\" as date");
    }
    case Builtin::Timezone: {
      if (Error e = str(0, &s)) return e;
      Result<absl::TimeZone> z = loadTimeZone(s);
      if (!z) return ev.fail(n, z.error().text());
      return args[0];
    }
    case Builtin::Max:
    case Builtin::Min: {
      std::vector<std::pair<const DynamicValue*, size_t>> xs;  // value, argument index
      for (size_t i = 0; i < args.size(); ++i) {
        if (arg(i).isList()) {
          for (const auto& e : arg(i).asList()) xs.emplace_back(&e, i);
        } else {
          xs.emplace_back(&arg(i), i);
        }
      }
      if (xs.empty()) return ev.fail(n, "not enough arguments to call " + n.text);
      size_t best = 0;
      for (size_t i = 0; i < xs.size(); ++i) {
        if (!xs[i].first->isNumber()) return badArg(ev, n, *xs[i].first);
        std::optional<int> c = compareValues(*xs[i].first, *xs[best].first);
        if (c && ((id == Builtin::Max && *c > 0) || (id == Builtin::Min && *c < 0))) best = i;
      }
      return derive(args[xs[best].second], *xs[best].first);
    }
    case Builtin::Ceil:
    case Builtin::Floor:
    case Builtin::Round: {
      const DynamicValue& v = arg(0);
      if (v.isInteger()) return ofInt(v.asInt());
      if (!v.isDouble()) return badArg(ev, n, v);
      const double x = v.asDouble();
      if (id == Builtin::Ceil) return ofDouble(std::ceil(x));
      if (id == Builtin::Floor) return ofDouble(std::floor(x));
      return ofDouble(std::round(x));
    }
    case Builtin::Concat: {
      size_t size = 0;
      for (size_t i = 0; i < args.size(); ++i) {
        if (Error e = list(i, &l)) return e;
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
      if (Error e = list(0, &l)) return e;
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
      if (Error e = list(0, &l)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(l->size()) * kElementCost * 2)) return e;
      absl::flat_hash_set<std::string> seen;
      DynamicList out;
      for (const auto& e : *l) {
        if (seen.insert(uniqKey(e)).second) out.push_back(e);
      }
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::Reverse: {
      if (Error e = list(0, &l)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(l->size()) * kElementCost)) return e;
      return Val(DynamicValue::ofList(DynamicList(l->rbegin(), l->rend())));
    }
    case Builtin::Sort: {
      if (Error e = list(0, &l)) return e;
      Result<bool> desc = descending(ev, n, args.size() > 1 ? &args[1] : nullptr);
      if (!desc) return desc.error();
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
      if (Error e = list(0, &l)) return e;
      if (Error e = integer(1, &k)) return e;
      if (k < 0) return ev.fail(n, "invalid argument for take (negative count)");
      const size_t count = std::min(static_cast<size_t>(k), l->size());
      if (Error e = ev.useMemory(n, static_cast<int64_t>(count) * kElementCost)) return e;
      return Val(DynamicValue::ofList(
          DynamicList(l->begin(), l->begin() + static_cast<ptrdiff_t>(count))));
    }
    case Builtin::ToPairs: {
      if (Error e = map(0, &m)) return e;
      if (Error e = ev.useMemory(n, static_cast<int64_t>(m->size()) * kElementCost * 3)) return e;
      DynamicList out;
      for (const auto& [key, v] : *m) {
        out.push_back(DynamicValue::ofList({DynamicValue::ofString(key), v}));
      }
      return Val(DynamicValue::ofList(std::move(out)));
    }
    case Builtin::FromPairs: {
      if (Error e = list(0, &l)) return e;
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
    case Builtin::Mean:
    case Builtin::Median: {
      if (Error e = list(0, &l)) return e;
      Result<std::vector<double>> xs = numbersOf(ev, n, *l);
      if (!xs) return xs.error();
      if (xs->empty()) return ofDouble(0);
      if (id == Builtin::Mean) {
        double total = 0;
        for (double x : *xs) total += x;
        return ofDouble(total / static_cast<double>(xs->size()));
      }
      std::sort(xs->begin(), xs->end(), [](double a, double b) {
        if (std::isnan(a)) return !std::isnan(b);
        if (std::isnan(b)) return false;
        return a < b;
      });
      const size_t mid = xs->size() / 2;
      if (xs->size() % 2 == 1) return ofDouble((*xs)[mid]);
      return ofDouble(((*xs)[mid - 1] + (*xs)[mid]) / 2);
    }
    case Builtin::BitAnd:
    case Builtin::BitOr:
    case Builtin::BitXor:
    case Builtin::BitNand:
    case Builtin::BitShl:
    case Builtin::BitShr:
    case Builtin::BitUshr: {
      if (Error e = integer(0, &k)) return e;
      if (Error e = integer(1, &j)) return e;
      const uint64_t x = static_cast<uint64_t>(k);
      switch (id) {
        case Builtin::BitAnd:
          return ofInt(k & j);
        case Builtin::BitOr:
          return ofInt(k | j);
        case Builtin::BitXor:
          return ofInt(k ^ j);
        case Builtin::BitNand:
          return ofInt(k & ~j);
        default:
          break;
      }
      if (j < 0) return ev.fail(n, "invalid shift count " + std::to_string(j));
      if (id == Builtin::BitShl) return ofInt(j >= 64 ? 0 : static_cast<int64_t>(x << j));
      if (id == Builtin::BitShr) return ofInt(j >= 64 ? (k < 0 ? -1 : 0) : (k >> j));
      return ofInt(j >= 64 ? 0 : static_cast<int64_t>(x >> j));
    }
    case Builtin::BitNot:
      if (Error e = integer(0, &k)) return e;
      return ofInt(~k);
    default:
      return ev.fail(n, "unsupported function " + n.text);
  }
}

}  // namespace

Result<Val> callBuiltin(Evaluator& ev, const Node& n) {
  const Builtin id = static_cast<Builtin>(n.slot);
  if (builtinInfo(id).predicateArg >= 0) return callPredicate(ev, n, id);
  Args args;
  for (const auto& k : n.kids) {
    Result<Val> a = ev.eval(*k);
    if (!a) return a;
    args.push_back(std::move(*a));
  }
  return applyBuiltin(ev, n, id, args);
}

}  // namespace platform::exprlang::internal
