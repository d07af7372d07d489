// Random and deeply nested expression texts: every one must end in a result or an error value.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/exprlang/program.h"
#include "platform/exprlang/test_values.h"

namespace platform::exprlang {
namespace {

using namespace testing;  // NOLINT: the value constructors

DynamicMap fuzzEnv() {
  DynamicMap env;
  env["s"] = S("Hello, W\xC3\xB6rld! timeout 42");
  env["n"] = I64(std::numeric_limits<int64_t>::min());
  env["m"] = I64(std::numeric_limits<int64_t>::max());
  env["i"] = I32(-7);
  env["f"] = D(std::nan(""));
  env["inf"] = D(std::numeric_limits<double>::infinity());
  env["z"] = I(0);
  env["l"] = L({I(1), D(2.5), S("x"), N(), L({I(3)}), M({{"k", S("v")}})});
  env["nums"] = L({I(3), I(-1), D(0.5), I(7)});
  env["mp"] = M({{"a", I(1)}, {"b", L({S("c")})}, {"c d", M({{"e", N()}})}});
  env["t"] = T(absl::FromUnixSeconds(1700000000));
  env["d"] = Dur(absl::Seconds(90));
  env["nul"] = N();
  env["bytes"] = DynamicValue::ofBytes(std::string("\x00\xff", 2));
  return env;
}

// Compiles and runs `text`; both steps may fail, neither may crash.
void exercise(const std::string& text, const DynamicMap& env) {
  for (const auto& options : {std::vector<Option>{Option::AllowUndefinedVariables},
                              std::vector<Option>{Option::AsBool}}) {
    Result<std::shared_ptr<const Program>> p = compile(text, options);
    if (!p.ok()) {
      EXPECT_FALSE(p.error().text().empty()) << text;
      continue;
    }
    Result<DynamicValue> r = (*p)->run(env);
    if (!r.ok()) {
      EXPECT_FALSE(r.error().text().empty()) << text;
    }
  }
}

const std::vector<std::string> kTokens = {
    "(",
    ")",
    "[",
    "]",
    "{",
    "}",
    ",",
    ":",
    ";",
    ".",
    "?.",
    "?",
    "??",
    "|",
    "#",
    "#index",
    "#acc",
    "..",
    "+",
    "-",
    "*",
    "/",
    "%",
    "**",
    "^",
    "==",
    "!=",
    "<",
    ">",
    "<=",
    ">=",
    "!",
    "&&",
    "||",
    "and",
    "or",
    "not",
    "in",
    "matches",
    "contains",
    "startsWith",
    "endsWith",
    "let",
    "=",
    "if",
    "else",
    "true",
    "false",
    "nil",
    "0",
    "1",
    "-1",
    "9223372036854775807",
    "9223372036854775808",
    "0x7fffffffffffffff",
    "1e308",
    "1e309",
    ".5",
    "3.14",
    "\"a\"",
    "'b\\n'",
    "`raw`",
    "\"\\u00e9\"",
    "\"(\"",
    "\"[a-z]+\"",
    "s",
    "n",
    "m",
    "i",
    "f",
    "inf",
    "z",
    "l",
    "nums",
    "mp",
    "t",
    "d",
    "nul",
    "bytes",
    "$env",
    "len",
    "abs",
    "int",
    "float",
    "string",
    "type",
    "lower",
    "upper",
    "trim",
    "split",
    "replace",
    "repeat",
    "join",
    "keys",
    "values",
    "first",
    "last",
    "get",
    "toJSON",
    "fromJSON",
    "toBase64",
    "fromBase64",
    "now",
    "duration",
    "date",
    "max",
    "min",
    "sum",
    "mean",
    "median",
    "all",
    "any",
    "none",
    "one",
    "filter",
    "map",
    "count",
    "find",
    "groupBy",
    "reduce",
    "sort",
    "sortBy",
    "uniq",
    "flatten",
    "concat",
    "take",
    "bitshl",
    "bitshr",
    "UnixMilli",
    "Format",
    "In",
    "Add",
    "Hours",
    "\xff",
    "\xc3",
    "@",
};

TEST(Fuzz, TokenSoup) {
  const DynamicMap env = fuzzEnv();
  std::mt19937 rng(12345);
  for (int iter = 0; iter < 4000; ++iter) {
    std::string text;
    const int len = 1 + static_cast<int>(rng() % 30);
    for (int k = 0; k < len; ++k) {
      text += kTokens[rng() % kTokens.size()];
      if (rng() % 3 != 0) text += ' ';
    }
    exercise(text, env);
  }
}

// Syntactically plausible expressions, so that most of them get past the parser and run.
class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  std::string expr(int depth) {
    if (depth <= 0) return atom();
    switch (pick(12)) {
      case 0:
      case 1:
        return atom();
      case 2:
        return expr(depth - 1) + " " + binaryOp() + " " + expr(depth - 1);
      case 3:
        return unaryOp() + expr(depth - 1);
      case 4:
        return "(" + expr(depth - 1) + ")";
      case 5:
        return expr(depth - 1) + " ? " + expr(depth - 1) + " : " + expr(depth - 1);
      case 6:
        return call(depth);
      case 7:
        return expr(depth - 1) + member();
      case 8:
        return "[" + list(depth) + "]";
      case 9:
        return "{a: " + expr(depth - 1) + ", 'b': " + expr(depth - 1) + "}";
      case 10:
        return "let v = " + expr(depth - 1) + "; " + expr(depth - 1) + " + v";
      default:
        return expr(depth - 1) + " | " + pipeCall(depth);
    }
  }

 private:
  size_t pick(size_t n) { return rng_() % n; }

  std::string atom() {
    static const std::vector<std::string> atoms = {"s",
                                                   "n",
                                                   "m",
                                                   "i",
                                                   "f",
                                                   "inf",
                                                   "z",
                                                   "l",
                                                   "nums",
                                                   "mp",
                                                   "t",
                                                   "d",
                                                   "nul",
                                                   "bytes",
                                                   "missing",
                                                   "$env",
                                                   "1",
                                                   "-1",
                                                   "0",
                                                   "2.5",
                                                   "-0.0",
                                                   "'x'",
                                                   "\"\"",
                                                   "true",
                                                   "false",
                                                   "nil",
                                                   "9223372036854775807",
                                                   "-9223372036854775808",
                                                   "[]",
                                                   "{}",
                                                   "#",
                                                   "#index",
                                                   "#acc",
                                                   ".a",
                                                   "1..5",
                                                   "now()",
                                                   "duration('1h')",
                                                   "date('2024-01-02')"};
    return atoms[pick(atoms.size())];
  }

  std::string binaryOp() {
    static const std::vector<std::string> ops = {
        "+",  "-",      "*",       "/",        "%",          "**",       "==", "!=",
        "<",  ">",      "<=",      ">=",       "and",        "or",       "&&", "||",
        "in", "not in", "matches", "contains", "startsWith", "endsWith", "..", "??"};
    return ops[pick(ops.size())];
  }

  std::string unaryOp() {
    static const std::vector<std::string> ops = {"-", "+", "!", "not "};
    return ops[pick(ops.size())];
  }

  std::string member() {
    static const std::vector<std::string> ms = {".a",
                                                "?.a",
                                                "[0]",
                                                "[-1]",
                                                "['b']",
                                                "?.[1]",
                                                "[1:2]",
                                                "[:-1]",
                                                "[n]",
                                                "[m]",
                                                ".UnixMilli()",
                                                ".Format('2006-01-02 Mon')",
                                                ".Hours()",
                                                ".String()",
                                                ".In('UTC')",
                                                ".Add(d)",
                                                ".Truncate(d)",
                                                ".Round(d)",
                                                ".AddDate(1, -13, 400)",
                                                ".Foo()"};
    return ms[pick(ms.size())];
  }

  std::string list(int depth) {
    std::string out;
    const size_t n = pick(4);
    for (size_t k = 0; k < n; ++k) {
      if (k > 0) out += ", ";
      out += expr(depth - 1);
    }
    return out;
  }

  std::string call(int depth) {
    static const std::vector<std::string> fns = {
        "len",       "abs",      "int",           "float",      "string",    "type",     "lower",
        "upper",     "trim",     "split",         "splitAfter", "replace",   "repeat",   "indexOf",
        "join",      "keys",     "values",        "first",      "last",      "get",      "toJSON",
        "fromJSON",  "toBase64", "fromBase64",    "duration",   "date",      "timezone", "max",
        "min",       "ceil",     "floor",         "round",      "concat",    "flatten",  "uniq",
        "reverse",   "sort",     "take",          "toPairs",    "fromPairs", "mean",     "median",
        "sum",       "bitand",   "bitshl",        "bitshr",     "bitushr",   "bitnot",   "all",
        "any",       "none",     "one",           "filter",     "map",       "count",    "find",
        "findIndex", "findLast", "findLastIndex", "groupBy",    "reduce",    "sortBy"};
    return fns[pick(fns.size())] + "(" + list(depth) + ")";
  }

  std::string pipeCall(int depth) {
    static const std::vector<std::string> fns = {"map",  "filter", "sum",    "len", "upper",
                                                 "join", "sort",   "reduce", "take"};
    return fns[pick(fns.size())] + "(" + list(depth) + ")";
  }

  std::mt19937 rng_;
};

TEST(Fuzz, GeneratedExpressions) {
  const DynamicMap env = fuzzEnv();
  Generator gen(777);
  for (int iter = 0; iter < 4000; ++iter) exercise(gen.expr(1 + iter % 6), env);
}

TEST(Fuzz, DeepNesting) {
  const DynamicMap env = fuzzEnv();
  const std::vector<std::pair<std::string, std::string>> wrappers = {
      {"(", ")"},          {"[", "]"},    {"{a: ", "}"},         {"-", ""},
      {"!", ""},           {"not ", ""},  {"len(", ")"},         {"map([1], ", ")"},
      {"1 + ", ""},        {"x ?? ", ""}, {"true ? ", " : 1"},   {"if true { ", " } else { 1 }"},
      {"let a = 1; ", ""}, {"2 ** ", ""}, {"filter(l, {", "})"}, {"[0][", "]"}};
  std::mt19937 rng(99);
  for (int depth : {100, 250, 300, 2000, 20000}) {
    // One wrapper repeated, then a random mix of wrappers.
    for (const auto& [open, close] : wrappers) {
      std::string s;
      for (int k = 0; k < depth; ++k) s += open;
      s += "1";
      for (int k = 0; k < depth; ++k) s += close;
      exercise(s.substr(0, kMaxSourceLength), env);
    }
    std::string open, close;
    for (int k = 0; k < depth && open.size() < kMaxSourceLength / 2; ++k) {
      const auto& w = wrappers[rng() % wrappers.size()];
      open += w.first;
      close.insert(0, w.second);
    }
    exercise(open + "1" + close, env);
    // Long left-leaning chains.
    std::string chain = "mp";
    for (int k = 0; k < depth && chain.size() < kMaxSourceLength - 8; ++k) {
      chain += (k % 3 == 0) ? ".a" : (k % 3 == 1 ? "?.[0]" : " + 1");
    }
    exercise(chain, env);
  }
}

TEST(Fuzz, RandomBytes) {
  const DynamicMap env = fuzzEnv();
  std::mt19937 rng(4242);
  for (int iter = 0; iter < 2000; ++iter) {
    std::string s(1 + rng() % 40, '\0');
    for (char& c : s) c = static_cast<char>(rng() % 256);
    exercise(s, env);
  }
}

}  // namespace
}  // namespace platform::exprlang
