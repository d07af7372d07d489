// Random and nested statement texts: every one must give an error or a result, never a crash,
// a hang or unbounded growth (run under the sanitizers too).
#include <gtest/gtest.h>

#include <random>

#include "platform/ottl/test_fixture.h"

namespace platform::ottl {
namespace {

using testing::Fixture;

class FuzzTest : public Fixture {
 protected:
  // Parses as a statement and as a condition; runs whatever parses on a fresh context.
  void exercise(const Parser& p, const std::string& text, ContextKind kind) {
    auto st = p.parseStatement(text);
    if (st.ok()) {
      auto ctx = ctxFor(kind);
      Outcome o = st->execute(ctx);
      if (o.error) {
        EXPECT_FALSE(o.error.text().empty());
      }
      ++executed_;
    } else {
      EXPECT_FALSE(st.error().text().empty());
    }
    auto c = p.parseCondition(text);
    if (c.ok()) {
      auto ctx = ctxFor(kind);
      errors::discard(c->eval(ctx));  // only that it returns matters here
      ++executed_;
    }
  }

  int executed_ = 0;
};

const char* const kTokens[] = {
    "set",
    "delete_key",
    "keep_keys",
    "append",
    "flatten",
    "merge_maps",
    "replace_pattern",
    "limit",
    "truncate_all",
    "stringify_all",
    "delete_index",
    "(",
    ")",
    "[",
    "]",
    "{",
    "}",
    ",",
    ".",
    ":",
    "=",
    "==",
    "!=",
    "<",
    "<=",
    ">",
    ">=",
    "+",
    "-",
    "*",
    "/",
    "where",
    "and",
    "or",
    "not",
    "true",
    "false",
    "nil",
    "0",
    "1",
    "-1",
    "9223372036854775807",
    "1.5",
    ".5",
    "0x00ff",
    "\"a\"",
    "\"\"",
    "\"\\u00e9\"",
    "\"%s %d %v\"",
    "attributes",
    "body",
    "resource",
    "scope",
    "cache",
    "name",
    "severity_number",
    "trace_id",
    "string",
    "\"level\"",
    "\"list\"",
    "\"nested\"",
    "SEVERITY_NUMBER_ERROR",
    "SPAN_KIND_SERVER",
    "Concat",
    "Split",
    "Int",
    "String",
    "IsMatch",
    "ParseJSON",
    "Format",
    "Time",
    "Duration",
    "Now",
    "SHA256",
    "Len",
    "Keys",
    "Sort",
    "URL",
    "\"[a-z]+\"",
    "\"(\"",
    "\"*\"",
    "\"{\\\"a\\\":1}\"",
    "log",
    "span",
    "metric",
    "datapoint",
    "\"%Y-%m-%d\"",
    "\"1h\"",
    "target",
    "value",
    "#",
    "!",
    "\"unterminated",
    "@",
    "\\",
};

TEST_F(FuzzTest, RandomTokenSoup) {
  std::mt19937 rng(12345);
  const size_t n = sizeof(kTokens) / sizeof(kTokens[0]);
  auto p = parser();
  for (int i = 0; i < 3000; ++i) {
    std::string text;
    const int len = 1 + static_cast<int>(rng() % 25);
    for (int k = 0; k < len; ++k) {
      if (rng() % 3 == 0) text += ' ';
      text += kTokens[rng() % n];
    }
    exercise(p, text, ContextKind::Log);
  }
  SUCCEED() << executed_ << " texts ran";
}

TEST_F(FuzzTest, RandomBytes) {
  std::mt19937 rng(777);
  auto p = parser();
  for (int i = 0; i < 1000; ++i) {
    std::string text(static_cast<size_t>(rng() % 64), '\0');
    for (auto& ch : text) ch = static_cast<char>(rng() % 256);
    exercise(p, text, ContextKind::Log);
  }
}

// Builds random but well-formed calls of every function in the table with random arguments.
class Generator {
 public:
  Generator(const FunctionTable& table, uint32_t seed) : rng_(seed) {
    for (const auto& [name, f] : table) {
      (f.isEditor() ? editors_ : converters_).push_back(&f);
    }
  }

  std::string value(int depth) {
    switch (depth <= 0 ? rng_() % 6 : rng_() % 11) {
      case 0:
        return pick({"1", "-3", "0", "2.5", "-0.0", "9223372036854775807", "-9223372036854775808",
                     "1.5e300"});
      case 1:
        return pick({"\"a,b\"", "\"\"", "\"2023-05-26\"", "\"x=1 y=2\"", "\"{\\\"k\\\":[1,2]}\"",
                     "\"10.0.0.1\"", "\"1h30m\"", "\"%v-%s\"", "\"AQI=\""});
      case 2:
        return pick({"true", "false", "nil", "0x0102", "SEVERITY_NUMBER_WARN"});
      case 3:
        return pick({"attributes", "attributes[\"level\"]", "attributes[\"list\"]",
                     "attributes[\"nested\"]", "attributes[\"n\"]", "attributes[\"raw\"]",
                     "attributes[\"missing\"]", "body", "resource.attributes", "cache", "time",
                     "trace_id", "attributes[\"list\"][0]"});
      case 4:
        return "[" + value(depth - 1) + ", " + value(depth - 1) + "]";
      case 5:
        return "{\"k\": " + value(depth - 1) + "}";
      case 6:
        return value(depth - 1) + pick({" + ", " - ", " * ", " / "}) + value(depth - 1);
      default:
        return call(*converters_[rng_() % converters_.size()], depth - 1);
    }
  }

  std::string call(const FunctionFactory& f, int depth) {
    std::string out = f.name + "(";
    size_t count = f.params.size();
    if (rng_() % 5 == 0) count = rng_() % (f.params.size() + 2);
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) out += ", ";
      const ParamKind k = i < f.params.size() ? f.params[i].kind : ParamKind::Getter;
      switch (k) {
        case ParamKind::GetSetter:
          out +=
              pick({"attributes[\"level\"]", "attributes[\"list\"]", "body",
                    "attributes[\"new\"][\"x\"]", "severity_text", "attributes", "cache[\"c\"]"});
          break;
        case ParamKind::String:
          out += pick({"\"a\"", "\",\"", "\"^l\"", "\"(\"", "\"upsert\"", "\"key\"", "\"%Y\"",
                       "\"lower\"", "\"e*\"", "\"base64\""});
          break;
        case ParamKind::Int:
          out +=
              pick({"0", "1", "-1", "3", "100000", "9223372036854775807", "-9223372036854775808"});
          break;
        case ParamKind::Float:
          out += pick({"0.5", "2"});
          break;
        case ParamKind::Bool:
          out += pick({"true", "false"});
          break;
        case ParamKind::Enum:
          out += "SEVERITY_NUMBER_INFO";
          break;
        case ParamKind::GetterList:
          out += "[" + value(depth) + ", " + value(depth) + "]";
          break;
        case ParamKind::StringList:
          out += pick({"[]", "[\"level\"]", "[\"a\", \"n\"]"});
          break;
        case ParamKind::Function:
          out += pick({"SHA256", "MD5", "Nope"});
          break;
        default:
          out += value(depth);
          break;
      }
    }
    return out + ")";
  }

  std::string statement() {
    std::string s = call(*editors_[rng_() % editors_.size()], 2);
    if (rng_() % 2 == 0) s += " where " + condition(2);
    return s;
  }

  std::string condition(int depth) {
    switch (depth <= 0 ? rng_() % 2 : rng_() % 5) {
      case 0:
        return value(1) + pick({" == ", " != ", " < ", " >= "}) + value(1);
      case 1:
        return call(*converters_[rng_() % converters_.size()], 1);
      case 2:
        return "not " + condition(depth - 1);
      case 3:
        return "(" + condition(depth - 1) + " and " + condition(depth - 1) + ")";
      default:
        return condition(depth - 1) + " or " + condition(depth - 1);
    }
  }

 private:
  std::string pick(std::initializer_list<const char*> options) {
    auto it = options.begin();
    std::advance(it, rng_() % options.size());
    return *it;
  }

  std::mt19937 rng_;
  std::vector<const FunctionFactory*> editors_;
  std::vector<const FunctionFactory*> converters_;
};

TEST_F(FuzzTest, RandomCallsOfEveryFunction) {
  for (ContextKind kind : {ContextKind::Log, ContextKind::Span, ContextKind::DataPoint}) {
    auto table = standardFunctions(kind);
    auto p = parser(kind);
    for (uint32_t seed : {4242u, 99u}) {
      Generator gen(table, seed + static_cast<uint32_t>(kind));
      for (int i = 0; i < 1500; ++i) exercise(p, gen.statement(), kind);
    }
  }
  EXPECT_GT(executed_, 500);
}

TEST_F(FuzzTest, DeepAndLongTexts) {
  auto p = parser();
  const std::vector<std::string> texts = {
      std::string(100000, '('),
      std::string(50000, '[') + std::string(50000, ']'),
      "set(attributes[\"x\"], " + std::string(10000, '-') + "1)",
      "noop() where " +
          [] {
            std::string s;
            for (int i = 0; i < 20000; ++i) s += "not ";
            return s + "true";
          }(),
      "set(attributes[\"x\"], 1) where " +
          [] {
            std::string s = "true";
            for (int i = 0; i < 20000; ++i) s += " and true";
            return s;
          }(),
      "set(attributes[\"x\"], Concat([" +
          [] {
            std::string s = "\"a\"";
            for (int i = 0; i < 5000; ++i) s += ", \"a\"";
            return s;
          }() +
          "], \"\"))",
      "set(attributes[\"x\"], " +
          [] {
            std::string s;
            for (int i = 0; i < 5000; ++i) s += "Len(";
            return s + "\"a\"" + std::string(5000, ')') + ")";
          }(),
      "set(attributes" +
          [] {
            std::string s;
            for (int i = 0; i < 5000; ++i) s += "[\"k\"]";
            return s;
          }() +
          ", 1)",
      "set(attributes[\"s\"], \"" + std::string(1 << 20, 'a') + "\")",
  };
  for (const auto& t : texts) exercise(p, t, ContextKind::Log);
}

}  // namespace
}  // namespace platform::ottl
