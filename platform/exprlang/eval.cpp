#include "platform/exprlang/eval.h"

#include <string.h>

#include <cmath>
#include <limits>

#include "platform/exprlang/lexer.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::exprlang::internal {

namespace {

using K = DynamicValue::Kind;

int64_t wrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t wrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

std::string mismatch(Op op, const DynamicValue& a, const DynamicValue& b) {
  return "invalid operation: " + std::string(opText(op)) + " (mismatched types " +
         std::string(a.typeName()) + " and " + std::string(b.typeName()) + ")";
}

std::string notDefined(std::string_view op, const DynamicValue& v) {
  return "operator \"" + std::string(op) + "\" not defined on " + std::string(v.typeName());
}

}  // namespace

size_t runeCount(std::string_view s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

size_t runeOffset(std::string_view s, size_t r) {
  size_t i = 0;
  while (i < s.size() && r > 0) {
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
    --r;
  }
  return i;
}

bool valuesEqual(const DynamicValue& a, const DynamicValue& b) {
  if (a.isNumber() && b.isNumber()) {
    if (a.isInteger() && b.isInteger()) return a.asInt() == b.asInt();
    return a.toDouble() == b.toDouble();
  }
  const K ka = a.kind(), kb = b.kind();
  if (ka != kb) return false;
  switch (ka) {
    case K::Null:
      return true;
    case K::String:
      return a.asString() == b.asString();
    case K::Bool:
      return a.asBool() == b.asBool();
    case K::Bytes:
      return a.asBytes() == b.asBytes();
    case K::Time:
      return a.asTime() == b.asTime();
    case K::Duration:
      return a.asDuration() == b.asDuration();
    case K::List: {
      const auto& x = a.asList();
      const auto& y = b.asList();
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (size_t i = 0; i < x.size(); ++i) {
        if (!valuesEqual(x[i], y[i])) return false;
      }
      return true;
    }
    case K::Map: {
      const auto& x = a.asMap();
      const auto& y = b.asMap();
      if (&x == &y) return true;
      if (x.size() != y.size()) return false;
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
        if (i->first != j->first || !valuesEqual(i->second, j->second)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

std::optional<int> compareValues(const DynamicValue& a, const DynamicValue& b) {
  auto cmp = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
  if (a.isNumber() && b.isNumber()) {
    if (a.isInteger() && b.isInteger()) return cmp(a.asInt(), b.asInt());
    const double x = a.toDouble(), y = b.toDouble();
    if (std::isnan(x) || std::isnan(y)) return std::nullopt;
    return cmp(x, y);
  }
  if (a.isString() && b.isString()) {
    const int c = a.asString().compare(b.asString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.isTime() && b.isTime()) return cmp(a.asTime(), b.asTime());
  if (a.isDuration() && b.isDuration()) return cmp(a.asDuration(), b.asDuration());
  return std::nullopt;
}

Error Evaluator::fail(const Node& n, std::string_view msg) const {
  return errors::make(withLocation(msg, prog_.source, n.pos));
}

Error Evaluator::useMemory(const Node& n, int64_t bytes) {
  if (bytes < 0 || bytes > memoryLeft_) {
    memoryLeft_ = 0;
    return fail(n, "memory budget exceeded");
  }
  memoryLeft_ -= bytes;
  return {};
}

Error Evaluator::useSteps(const Node& n, int64_t steps) {
  if (steps < 0 || steps > stepsLeft_) {
    stepsLeft_ = 0;
    return fail(n, "evaluation step budget exceeded");
  }
  stepsLeft_ -= steps;
  return {};
}

Result<Val> Evaluator::runPredicate(const Node& closure, const DynamicValue& item, int64_t index,
                                    const Val* acc) {
  if (Error e = useSteps(closure, 1)) return e;
  Scope s{&item, index, acc};
  const Scope* saved = scope_;
  scope_ = &s;
  Result<Val> r = eval(*closure.kids[0]);
  scope_ = saved;
  return r;
}

// eval and the functions it calls for inner nodes stay on the stack while sub-expressions run, so
// they keep their frames small; the work on evaluated operands happens in separate functions.
Result<Val> Evaluator::eval(const Node& n) {
  switch (n.kind) {
    case NodeKind::Literal:
      return Val::ref(n.value);
    case NodeKind::Name:
      return evalName(n);
    case NodeKind::EnvRoot:
      return evalEnvRoot(n);
    case NodeKind::LetRef:
      return evalLetRef(n);
    case NodeKind::Pointer:
    case NodeKind::PointerIdx:
    case NodeKind::PointerAcc:
      return evalPointer(n);
    case NodeKind::Member:
      return evalMember(n);
    case NodeKind::Index:
      return evalIndex(n);
    case NodeKind::Slice:
      return evalSlice(n);
    case NodeKind::Method:
      return evalMethod(n);
    case NodeKind::Unary:
      return evalUnary(n);
    case NodeKind::Binary:
      return evalBinary(n);
    case NodeKind::And:
    case NodeKind::Or:
      return evalLogic(n);
    case NodeKind::Ternary:
      return evalTernary(n);
    case NodeKind::Coalesce:
      return evalCoalesce(n);
    case NodeKind::Call:
      return callBuiltin(*this, n);
    case NodeKind::HostCall: {
      std::vector<DynamicValue> args;
      args.reserve(n.kids.size());
      for (const auto& k : n.kids) {
        Result<Val> a = eval(*k);
        if (!a.ok()) return a.error();
        args.push_back(std::move(*a).take());
      }
      Result<DynamicValue> r = prog_.host[static_cast<size_t>(n.slot)].call(env_.all(), args);
      if (!r.ok()) return r.error();
      return Val(std::move(*r));
    }
    case NodeKind::Closure:
      return fail(n, "unexpected predicate");
    case NodeKind::List:
      return evalList(n);
    case NodeKind::MapLit:
      return evalMap(n);
    case NodeKind::Let:
      return evalLet(n);
  }
  return fail(n, "unsupported expression");
}

Result<Val> Evaluator::evalName(const Node& n) {
  if (const DynamicValue* v = env_.find(n.text)) return Val::ref(*v);
  if (prog_.allowUndefined) return Val();
  return fail(n, "unknown name " + n.text);
}

Result<Val> Evaluator::evalEnvRoot(const Node& n) {
  const DynamicMap& all = env_.all();
  if (Error e = useMemory(n, static_cast<int64_t>(all.size()) * kElementCost)) return e;
  return Val(DynamicValue::ofMap(all));
}

Result<Val> Evaluator::evalLetRef(const Node& n) {
  const Val& v = slots_[static_cast<size_t>(n.slot)];
  Val r = Val::ref(v.get());
  if (v->isTime()) r.setZone(v.zone());
  return r;
}

Result<Val> Evaluator::evalPointer(const Node& n) {
  if (scope_ == nullptr) return fail(n, "cannot use pointer accessor outside predicate");
  if (n.kind == NodeKind::Pointer) return Val::ref(*scope_->item);
  if (n.kind == NodeKind::PointerIdx) return Val(DynamicValue::ofInt(scope_->index));
  if (scope_->acc == nullptr) return fail(n, "#acc is only defined inside reduce");
  return Val::ref(scope_->acc->get());
}

Result<Val> Evaluator::evalTernary(const Node& n) {
  Result<Val> c = eval(*n.kids[0]);
  if (!c.ok()) return c;
  if (!c->get().isBool()) {
    return fail(*n.kids[0], "non-bool " + std::string(c->get().typeName()) + " used as condition");
  }
  const size_t branch = c->get().asBool() ? 1 : 2;
  return eval(*n.kids[branch]);
}

Result<Val> Evaluator::evalCoalesce(const Node& n) {
  Result<Val> a = eval(*n.kids[0]);
  if (!a.ok() || !a->get().isNull()) return a;
  return eval(*n.kids[1]);
}

Result<Val> Evaluator::evalLet(const Node& n) {
  Result<Val> v = eval(*n.kids[0]);
  if (!v.ok()) return v;
  slots_[static_cast<size_t>(n.slot)] = std::move(*v);
  return eval(*n.kids[1]);
}

Result<Val> Evaluator::chainObject(const Node& n, bool* done) {
  *done = false;
  Result<Val> obj = eval(*n.kids[0]);
  if (!obj.ok()) return obj;
  if (nilChain_) {
    // An optional step further in met null: the whole chain is null.
    if (n.chainEnd) nilChain_ = false;
    *done = true;
    return Val();
  }
  if (obj->get().isNull() && n.optional) {
    if (!n.chainEnd) nilChain_ = true;
    *done = true;
    return Val();
  }
  return obj;
}

std::optional<Val> Evaluator::memberOfEnv(const Node& object, std::string_view key) const {
  // A chain that starts at an environment name has met no null before this step.
  if (object.kind != NodeKind::Name || nilChain_) return std::nullopt;
  const DynamicValue* member = nullptr;
  if (!env_.findMember(object.text, key, &member)) return std::nullopt;
  return member == nullptr ? Val() : Val::ref(*member);
}

Result<Val> Evaluator::evalMember(const Node& n) {
  if (std::optional<Val> v = memberOfEnv(*n.kids[0], n.text)) return std::move(*v);
  bool done;
  Result<Val> obj = chainObject(n, &done);
  if (!obj.ok() || done) return obj;
  const DynamicValue& o = obj->get();
  if (o.isMap()) {
    const auto& m = o.asMap();
    auto it = m.find(n.text);
    if (it == m.end()) return Val();
    return derive(*obj, it->second);
  }
  return fail(n, "cannot fetch " + n.text + " from " + std::string(o.typeName()));
}

Result<Val> Evaluator::evalIndex(const Node& n) {
  if (const Node& key = *n.kids[1]; key.kind == NodeKind::Literal && key.value.isString()) {
    if (std::optional<Val> v = memberOfEnv(*n.kids[0], key.value.asString())) return std::move(*v);
  }
  bool done;
  Result<Val> obj = chainObject(n, &done);
  if (!obj.ok() || done) return obj;
  Result<Val> idx = eval(*n.kids[1]);
  if (!idx.ok()) return idx;
  const DynamicValue& o = obj->get();
  const DynamicValue& i = idx->get();
  if (o.isMap()) {
    if (!i.isString()) {
      return fail(n, "cannot use " + std::string(i.typeName()) + " as map key");
    }
    const DynamicValue* v = o.find(i.asString());
    if (v == nullptr) return Val();
    return derive(*obj, *v);
  }
  if (o.isList() || o.isString()) {
    if (!i.isInteger()) {
      return fail(n, "invalid index type " + std::string(i.typeName()) + " for " +
                         std::string(o.typeName()));
    }
    const int64_t len = o.isList() ? static_cast<int64_t>(o.asList().size())
                                   : static_cast<int64_t>(runeCount(o.asString()));
    int64_t k = i.asInt();
    if (k < 0) k = wrapAdd(k, len);
    if (k < 0 || k >= len) {
      return fail(n, "index out of range: " + std::to_string(i.asInt()) + " (array length is " +
                         std::to_string(len) + ")");
    }
    if (o.isList()) return derive(*obj, o.asList()[static_cast<size_t>(k)]);
    const std::string& s = o.asString();
    const size_t from = runeOffset(s, static_cast<size_t>(k));
    const size_t to = runeOffset(std::string_view(s).substr(from), 1) + from;
    return Val(DynamicValue::ofString(s.substr(from, to - from)));
  }
  return fail(n, "cannot fetch " + pdata::formatValue(i) + " from " + std::string(o.typeName()));
}

Result<Val> Evaluator::evalSlice(const Node& n) {
  bool done;
  Result<Val> obj = chainObject(n, &done);
  if (!obj.ok() || done) return obj;
  const DynamicValue& o = obj->get();
  if (!o.isList() && !o.isString()) {
    return fail(n, "cannot slice " + std::string(o.typeName()));
  }
  const int64_t len = o.isList() ? static_cast<int64_t>(o.asList().size())
                                 : static_cast<int64_t>(runeCount(o.asString()));
  int64_t bounds[2] = {0, len};
  for (int k = 0; k < 2; ++k) {
    const auto& kid = n.kids[static_cast<size_t>(k) + 1];
    if (!kid) continue;
    Result<Val> b = eval(*kid);
    if (!b.ok()) return b;
    if (!b->get().isInteger()) {
      return fail(*kid, "slice bounds must be integers, got " + std::string(b->get().typeName()));
    }
    int64_t v = b->get().asInt();
    if (v < 0) v = v < -len ? 0 : v + len;
    if (v > len) v = len;
    bounds[k] = v;
  }
  if (bounds[0] > bounds[1]) bounds[0] = bounds[1];
  const size_t from = static_cast<size_t>(bounds[0]), to = static_cast<size_t>(bounds[1]);
  if (o.isList()) {
    const auto& l = o.asList();
    if (Error e = useMemory(n, static_cast<int64_t>(to - from) * kElementCost)) return e;
    return Val(DynamicValue::ofList(DynamicList(l.begin() + static_cast<ptrdiff_t>(from),
                                                l.begin() + static_cast<ptrdiff_t>(to))));
  }
  const std::string& s = o.asString();
  const size_t a = runeOffset(s, from);
  const size_t b = runeOffset(s, to);
  if (Error e = useMemory(n, static_cast<int64_t>(b - a))) return e;
  return Val(DynamicValue::ofString(s.substr(a, b - a)));
}

Result<Val> Evaluator::evalMethod(const Node& n) {
  bool done;
  Result<Val> obj = chainObject(n, &done);
  if (!obj.ok() || done) return obj;
  return callMethod(*this, n, *obj);
}

Result<Val> Evaluator::evalUnary(const Node& n) {
  Result<Val> r = eval(*n.kids[0]);
  if (!r.ok()) return r;
  const DynamicValue& v = r->get();
  switch (n.op) {
    case Op::Not:
      if (!v.isBool()) return fail(n, notDefined("not", v));
      return Val(DynamicValue::ofBool(!v.asBool()));
    case Op::Neg:
      if (v.isInteger()) return Val(DynamicValue::ofInt(wrapSub(0, v.asInt())));
      if (v.isDouble()) return Val(DynamicValue::ofDouble(-v.asDouble()));
      if (v.isDuration()) return Val(DynamicValue::ofDuration(-v.asDuration()));
      return fail(n, notDefined("-", v));
    case Op::Plus:
      if (v.isInteger()) return Val(DynamicValue::ofInt(v.asInt()));
      if (v.isDouble() || v.isDuration()) return r;
      return fail(n, notDefined("+", v));
    default:
      return fail(n, "unsupported operator");
  }
}

Result<Val> Evaluator::evalLogic(const Node& n) {
  const bool isAnd = n.kind == NodeKind::And;
  const char* name = isAnd ? "and" : "or";
  Result<Val> a = eval(*n.kids[0]);
  if (!a.ok()) return a;
  if (!a->get().isBool()) return fail(n, notDefined(name, a->get()));
  if (a->get().asBool() != isAnd) return Val(DynamicValue::ofBool(!isAnd));
  Result<Val> b = eval(*n.kids[1]);
  if (!b.ok()) return b;
  if (!b->get().isBool()) return fail(n, notDefined(name, b->get()));
  return Val(DynamicValue::ofBool(b->get().asBool()));
}

Result<Val> Evaluator::evalBinary(const Node& n) {
  Result<Val> ra = eval(*n.kids[0]);
  if (!ra.ok()) return ra;
  Result<Val> rb = eval(*n.kids[1]);
  if (!rb.ok()) return rb;
  return applyBinary(n, *ra, *rb);
}

Result<Val> Evaluator::applyBinary(const Node& n, const Val& va, const Val& vb) {
  const Val* ra = &va;
  const Val* rb = &vb;
  const DynamicValue& a = va.get();
  const DynamicValue& b = vb.get();
  const auto boolean = [&](bool v) { return Val(DynamicValue::ofBool(n.negate ? !v : v)); };
  switch (n.op) {
    case Op::Eq:
      return boolean(valuesEqual(a, b));
    case Op::Ne:
      return boolean(!valuesEqual(a, b));
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: {
      std::optional<int> c = compareValues(a, b);
      if (!c) {
        // NaN orders with nothing.
        if (a.isNumber() && b.isNumber()) return boolean(false);
        return fail(n, mismatch(n.op, a, b));
      }
      switch (n.op) {
        case Op::Lt:
          return boolean(*c < 0);
        case Op::Gt:
          return boolean(*c > 0);
        case Op::Le:
          return boolean(*c <= 0);
        default:
          return boolean(*c >= 0);
      }
    }
    case Op::Add:
      if (a.isInteger() && b.isInteger()) {
        return Val(DynamicValue::ofInt(wrapAdd(a.asInt(), b.asInt())));
      }
      if (a.isNumber() && b.isNumber())
        return Val(DynamicValue::ofDouble(a.toDouble() + b.toDouble()));
      if (a.isString() && b.isString()) {
        const size_t size = a.asString().size() + b.asString().size();
        if (Error e = useMemory(n, static_cast<int64_t>(size))) return e;
        std::string s;
        s.reserve(size);
        s.append(a.asString()).append(b.asString());
        return Val(DynamicValue::ofString(std::move(s)));
      }
      if (a.isTime() && b.isDuration()) {
        Val r(DynamicValue::ofTime(a.asTime() + b.asDuration()));
        r.setZone(ra->zone());
        return r;
      }
      if (a.isDuration() && b.isTime()) {
        Val r(DynamicValue::ofTime(b.asTime() + a.asDuration()));
        r.setZone(rb->zone());
        return r;
      }
      if (a.isDuration() && b.isDuration()) {
        return Val(DynamicValue::ofDuration(a.asDuration() + b.asDuration()));
      }
      return fail(n, mismatch(n.op, a, b));
    case Op::Sub:
      if (a.isInteger() && b.isInteger()) {
        return Val(DynamicValue::ofInt(wrapSub(a.asInt(), b.asInt())));
      }
      if (a.isNumber() && b.isNumber())
        return Val(DynamicValue::ofDouble(a.toDouble() - b.toDouble()));
      if (a.isTime() && b.isTime()) return Val(DynamicValue::ofDuration(a.asTime() - b.asTime()));
      if (a.isTime() && b.isDuration()) {
        Val r(DynamicValue::ofTime(a.asTime() - b.asDuration()));
        r.setZone(ra->zone());
        return r;
      }
      if (a.isDuration() && b.isDuration()) {
        return Val(DynamicValue::ofDuration(a.asDuration() - b.asDuration()));
      }
      return fail(n, mismatch(n.op, a, b));
    case Op::Mul:
      if (a.isInteger() && b.isInteger()) {
        return Val(DynamicValue::ofInt(wrapMul(a.asInt(), b.asInt())));
      }
      if (a.isNumber() && b.isNumber())
        return Val(DynamicValue::ofDouble(a.toDouble() * b.toDouble()));
      if (a.isDuration() && b.isInteger())
        return Val(DynamicValue::ofDuration(a.asDuration() * b.asInt()));
      if (a.isInteger() && b.isDuration())
        return Val(DynamicValue::ofDuration(b.asDuration() * a.asInt()));
      if ((a.isDuration() && b.isDouble()) || (a.isDouble() && b.isDuration())) {
        const double f = a.isDouble() ? a.asDouble() : b.asDouble();
        const absl::Duration d = a.isDuration() ? a.asDuration() : b.asDuration();
        if (!std::isfinite(f)) return fail(n, mismatch(n.op, a, b));
        return Val(DynamicValue::ofDuration(d * f));
      }
      return fail(n, mismatch(n.op, a, b));
    case Op::Div:
      if (a.isNumber() && b.isNumber())
        return Val(DynamicValue::ofDouble(a.toDouble() / b.toDouble()));
      return fail(n, mismatch(n.op, a, b));
    case Op::Mod:
      if (a.isInteger() && b.isInteger()) {
        const int64_t x = a.asInt(), y = b.asInt();
        if (y == 0) return fail(n, "integer divide by zero");
        if (y == -1) return Val(DynamicValue::ofInt(0));
        return Val(DynamicValue::ofInt(x % y));
      }
      return fail(n, mismatch(n.op, a, b));
    case Op::Pow:
      if (a.isNumber() && b.isNumber()) {
        return Val(DynamicValue::ofDouble(std::pow(a.toDouble(), b.toDouble())));
      }
      return fail(n, mismatch(n.op, a, b));
    case Op::Range: {
      if (!a.isInteger() || !b.isInteger()) return fail(n, mismatch(n.op, a, b));
      const int64_t lo = a.asInt(), hi = b.asInt();
      if (hi < lo) return Val(DynamicValue::ofList({}));
      const __int128 count = static_cast<__int128>(hi) - lo + 1;
      if (count > kMemoryBudget / kElementCost) return fail(n, "memory budget exceeded");
      if (Error e = useMemory(n, static_cast<int64_t>(count) * kElementCost)) return e;
      DynamicList items;
      items.reserve(static_cast<size_t>(count));
      for (int64_t v = lo;; ++v) {
        items.push_back(DynamicValue::ofInt(v));
        if (v == hi) break;
      }
      return Val(DynamicValue::ofList(std::move(items)));
    }
    case Op::In: {
      if (b.isList()) {
        for (const auto& e : b.asList()) {
          if (valuesEqual(a, e)) return boolean(true);
        }
        return boolean(false);
      }
      if (b.isMap()) {
        if (!a.isString()) {
          return fail(n, "cannot use " + std::string(a.typeName()) + " as map key");
        }
        return boolean(b.find(a.asString()) != nullptr);
      }
      return fail(n, notDefined("in", b));
    }
    case Op::Matches: {
      if (!a.isString()) return fail(n, notDefined("matches", a));
      if (n.plainPattern) {
        const std::string& s = a.asString();
        const std::string& t = n.kids[1]->value.asString();
        return boolean(t.empty() || memmem(s.data(), s.size(), t.data(), t.size()) != nullptr);
      }
      // A search too long for the request's deadline is not run: the run fails with the
      // request's error, unlocated, as the request's own work would.
      if (n.regex) {
        if (Error e = strings::checkSearch(request_, *n.regex, a.asString().size())) return e;
        return boolean(strings::partialMatch(a.asString(), *n.regex));
      }
      if (!b.isString()) return fail(n, notDefined("matches", b));
      // A pattern from the record is compiled for this match alone, outside the shared cache.
      auto re = strings::compileGoRegexpOnce(b.asString());
      if (!re.ok()) return fail(*n.kids[1], "error parsing regexp: " + re.error().text());
      if (Error e = strings::checkSearch(request_, **re, a.asString().size())) return e;
      return boolean(strings::partialMatch(a.asString(), **re));
    }
    case Op::Contains:
    case Op::StartsWith:
    case Op::EndsWith: {
      if (!a.isString() || !b.isString()) return fail(n, mismatch(n.op, a, b));
      const std::string_view s = a.asString(), t = b.asString();
      if (n.op == Op::Contains) {
        return boolean(t.empty() || memmem(s.data(), s.size(), t.data(), t.size()) != nullptr);
      }
      if (n.op == Op::StartsWith) return boolean(s.substr(0, t.size()) == t);
      return boolean(s.size() >= t.size() && s.substr(s.size() - t.size()) == t);
    }
    default:
      return fail(n, "unsupported operator");
  }
}

Result<Val> Evaluator::evalList(const Node& n) {
  if (Error e = useMemory(n, static_cast<int64_t>(n.kids.size()) * kElementCost)) return e;
  DynamicList items;
  items.reserve(n.kids.size());
  for (const auto& k : n.kids) {
    Result<Val> v = eval(*k);
    if (!v.ok()) return v;
    items.push_back(std::move(*v).take());
  }
  return Val(DynamicValue::ofList(std::move(items)));
}

Result<Val> Evaluator::evalMap(const Node& n) {
  if (Error e = useMemory(n, static_cast<int64_t>(n.kids.size()) * kElementCost * 2)) return e;
  DynamicMap m;
  for (size_t i = 0; i < n.kids.size(); ++i) {
    Result<Val> k = eval(*n.keys[i]);
    if (!k.ok()) return k;
    if (!k->get().isString()) {
      return fail(*n.keys[i], "map keys must be strings, got " + std::string(k->get().typeName()));
    }
    Result<Val> v = eval(*n.kids[i]);
    if (!v.ok()) return v;
    m[k->get().asString()] = std::move(*v).take();
  }
  return Val(DynamicValue::ofMap(std::move(m)));
}

}  // namespace platform::exprlang::internal
