// Built-in functions on numbers: abs, max, min, ceil, floor, round, mean, median and the bitwise
// operations.
#include <algorithm>
#include <cmath>

#include "platform/exprlang/builtins.h"
#include "platform/pdata/nesting.h"

namespace platform::exprlang::internal {

namespace {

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

// The numbers of `v`, a number or a list of numbers and lists, to any depth, each with the
// argument `arg` it came from.
Error collectNumbers(Evaluator& ev, const Node& n, const DynamicValue& v, size_t arg, int depth,
                     std::vector<std::pair<const DynamicValue*, size_t>>& out) {
  if (!v.isList()) {
    if (!v.isNumber()) return badArg(ev, n, v);
    out.emplace_back(&v, arg);
    return {};
  }
  if (depth > pdata::kMaxValueDepth) return ev.fail(n, "max depth reached");
  for (const auto& e : v.asList()) {
    if (Error err = collectNumbers(ev, n, e, arg, depth + 1, out)) return err;
  }
  return {};
}

}  // namespace

// abs, log2, max, min, ceil, floor, round, mean, median, bitand, bitor, bitxor, bitnand, bitnot,
// bitshl, bitshr, bitushr.
Result<Val> applyMathBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args) {
  const ArgReader in{ev, n, args};
  int64_t k = 0, j = 0;
  const DynamicList* l = nullptr;
  switch (id) {
    case Builtin::Abs: {
      const DynamicValue& v = in.arg(0);
      if (v.isInteger()) {
        const uint64_t x = static_cast<uint64_t>(v.asInt());
        return ofInt(v.asInt() < 0 ? static_cast<int64_t>(0 - x) : v.asInt());
      }
      if (v.isDouble()) return ofDouble(std::fabs(v.asDouble()));
      return badArg(ev, n, v);
    }
    case Builtin::Log2: {
      const DynamicValue& v = in.arg(0);
      if (!v.isNumber()) return badArg(ev, n, v);
      return ofDouble(std::log2(v.toDouble()));
    }
    case Builtin::Max:
    case Builtin::Min: {
      // Lists, nested to any depth, count by their numbers; no number at all gives nil.
      std::vector<std::pair<const DynamicValue*, size_t>> xs;  // value, argument index
      for (size_t i = 0; i < args.size(); ++i) {
        if (Error e = collectNumbers(ev, n, in.arg(i), i, 0, xs)) return e;
      }
      if (xs.empty()) return Val();
      size_t best = 0;
      for (size_t i = 0; i < xs.size(); ++i) {
        std::optional<int> c = compareValues(*xs[i].first, *xs[best].first);
        if (c && ((id == Builtin::Max && *c > 0) || (id == Builtin::Min && *c < 0))) best = i;
      }
      return derive(args[xs[best].second], *xs[best].first);
    }
    case Builtin::Ceil:
    case Builtin::Floor:
    case Builtin::Round: {
      const DynamicValue& v = in.arg(0);
      if (v.isInteger()) return ofInt(v.asInt());
      if (!v.isDouble()) return badArg(ev, n, v);
      const double x = v.asDouble();
      if (id == Builtin::Ceil) return ofDouble(std::ceil(x));
      if (id == Builtin::Floor) return ofDouble(std::floor(x));
      return ofDouble(std::round(x));
    }
    case Builtin::Mean:
    case Builtin::Median: {
      if (Error e = in.list(0, &l)) return e;
      Result<std::vector<double>> xs = numbersOf(ev, n, *l);
      if (!xs.ok()) return xs.error();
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
      if (Error e = in.integer(0, &k)) return e;
      if (Error e = in.integer(1, &j)) return e;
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
      if (Error e = in.integer(0, &k)) return e;
      return ofInt(~k);
    default:
      return unsupported(ev, n);
  }
}

}  // namespace platform::exprlang::internal
