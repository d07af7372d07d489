#include "platform/confmap/yaml_provider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace platform::confmap {
namespace {

using pdata::DynamicList;
using pdata::DynamicMap;
using pdata::DynamicValue;

DynamicValue str(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue num(int64_t v) { return DynamicValue::ofInt(v); }
DynamicValue dbl(double v) { return DynamicValue::ofDouble(v); }

TEST(ParseYamlTest, TypesScalarsByTheCoreSchema) {
  const std::pair<std::string_view, DynamicValue> cases[] = {
      {"", DynamicValue()},
      {"~", DynamicValue()},
      {"null", DynamicValue()},
      {"NULL", DynamicValue()},
      {"true", DynamicValue::ofBool(true)},
      {"True", DynamicValue::ofBool(true)},
      {"FALSE", DynamicValue::ofBool(false)},
      {"yes", str("yes")},
      {"off", str("off")},
      {"42", num(42)},
      {"-17", num(-17)},
      {"+5", num(5)},
      {"0123", num(123)},
      {"0x1F", num(31)},
      {"0o17", num(15)},
      {"9223372036854775807", num(INT64_MAX)},
      {"9223372036854775808", DynamicValue::ofUint64(9223372036854775808u)},
      {"18446744073709551615", DynamicValue::ofUint64(UINT64_MAX)},
      {"-9223372036854775809", dbl(-9223372036854775809.0)},
      {"!!float 18446744073709551615", dbl(18446744073709551615.0)},
      {"99999999999999999999", dbl(1e20)},
      {"0xFFFFFFFFFFFFFFFFFF", str("0xFFFFFFFFFFFFFFFFFF")},
      {"0b101", str("0b101")},
      {"1_000", str("1_000")},
      {"1.5", dbl(1.5)},
      {"-.5", dbl(-0.5)},
      {"1.", dbl(1.0)},
      {"1e3", dbl(1000.0)},
      {"+2.5E-1", dbl(0.25)},
      {"1e999", dbl(std::numeric_limits<double>::infinity())},
      {".inf", dbl(std::numeric_limits<double>::infinity())},
      {"-.Inf", dbl(-std::numeric_limits<double>::infinity())},
      {"1e", str("1e")},
      {"0x", str("0x")},
      {"-x", str("-x")},
      {"hello world", str("hello world")},
      {"'42'", str("42")},
      {"\"true\"", str("true")},
      {"\"a\\tb\"", str("a\tb")},
      {"|\n  line1\n  line2\n", str("line1\nline2\n")},
      {"!!str 42", str("42")},
      {"!!float 1", dbl(1.0)},
      {"!!int 0x10", num(16)},
      {"!custom 7", num(7)},
  };
  for (const auto& [text, want] : cases) {
    auto got = parseYaml(text);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error().text();
    EXPECT_EQ(*got, want) << text << " gave kind " << got->typeName();
  }
  for (std::string_view nan : {".nan", ".NaN", ".NAN"}) {
    auto got = parseYaml(nan);
    ASSERT_TRUE(got.ok() && got->isDouble()) << nan;
    EXPECT_TRUE(std::isnan(got->asDouble()));
  }
}

TEST(ParseYamlTest, BuildsListsAndMaps) {
  auto got = parseYaml(
      "name: mask\n"
      "rules: {email: '\\S+@\\S+', 1: one, ~: none}\n"
      "list:\n"
      "  - 1\n"
      "  - [a, 2.5, null]\n"
      "  - {}\n"
      "empty:\n");
  ASSERT_TRUE(got.ok()) << got.error().text();
  DynamicValue want = DynamicValue::ofMap(DynamicMap{
      {"name", str("mask")},
      {"rules", DynamicValue::ofMap(
                    DynamicMap{{"email", str("\\S+@\\S+")}, {"1", str("one")}, {"", str("none")}})},
      {"list", DynamicValue::ofList(DynamicList{
                   num(1), DynamicValue::ofList(DynamicList{str("a"), dbl(2.5), DynamicValue()}),
                   DynamicValue::ofMap(DynamicMap{})})},
      {"empty", DynamicValue()},
  });
  EXPECT_EQ(*got, want);
}

TEST(ParseYamlTest, ReadsOnlyTheFirstDocument) {
  auto got = parseYaml("a: 1\n---\nb: 2\n");
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(*got, DynamicValue::ofMap(DynamicMap{{"a", num(1)}}));
}

TEST(ParseYamlTest, AllowsAnchorsButRefusesAliases) {
  auto anchored = parseYaml("a: &x 1\nb: 2\n");
  ASSERT_TRUE(anchored.ok()) << anchored.error().text();
  EXPECT_EQ(*anchored, DynamicValue::ofMap(DynamicMap{{"a", num(1)}, {"b", num(2)}}));

  const std::string bomb =
      "a: &a [x, x, x, x, x, x, x, x, x]\n"
      "b: &b [*a, *a, *a, *a, *a, *a, *a, *a, *a]\n"
      "c: &c [*b, *b, *b, *b, *b, *b, *b, *b, *b]\n"
      "d: &d [*c, *c, *c, *c, *c, *c, *c, *c, *c]\n";
  for (const std::string& text : {bomb, std::string("a: &x 1\nb: *x\n"),
                                  std::string("base: &b {k: v}\nother:\n  <<: *b\n")}) {
    auto got = parseYaml(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().text(), "yaml aliases are not supported");
  }
}

TEST(ParseYamlTest, CapsNestingDepth) {
  auto nested = [](size_t depth) {
    return std::string(depth, '[') + "1" + std::string(depth, ']');
  };
  auto ok = parseYaml(nested(kMaxYamlDepth));
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  const DynamicValue* v = &*ok;
  for (size_t i = 0; i < kMaxYamlDepth; ++i) v = &v->asList()[0];
  EXPECT_EQ(*v, num(1));

  for (size_t depth : {kMaxYamlDepth + 1, size_t{100000}}) {
    auto deep = parseYaml(nested(depth));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error().text(), "yaml nesting deeper than 127 levels");
  }
  std::string blockMaps;
  for (size_t i = 0; i <= kMaxYamlDepth; ++i) blockMaps += std::string(i, ' ') + "k:\n";
  auto deepMaps = parseYaml(blockMaps);
  ASSERT_FALSE(deepMaps.ok());
  EXPECT_EQ(deepMaps.error().text(), "yaml nesting deeper than 127 levels");
}

TEST(ParseYamlTest, CapsNodeCountAndTextLength) {
  auto flowList = [](size_t items) {
    std::string s = "[";
    for (size_t i = 0; i < items; ++i) s += i == 0 ? "1" : ",1";
    return s + "]";
  };
  auto ok = parseYaml(flowList(kMaxYamlNodes - 1));  // the list itself is one node
  ASSERT_TRUE(ok.ok()) << ok.error().text();
  EXPECT_EQ(ok->asList().size(), kMaxYamlNodes - 1);

  auto many = parseYaml(flowList(kMaxYamlNodes));
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().text(), "yaml document with more than 100000 nodes");

  auto longText = parseYaml(std::string(kMaxYamlBytes + 1, 'a'));
  ASSERT_FALSE(longText.ok());
  EXPECT_EQ(longText.error().text(), "yaml text longer than 1048576 bytes");
  EXPECT_TRUE(parseYaml(std::string(kMaxYamlBytes, 'a')).ok());
}

TEST(ParseYamlTest, ReportsMalformedDocuments) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a: [1", "yaml: line 1, column 1: end of sequence flow not found"},
      {"[1, 2", "yaml: line 1, column 1: end of sequence flow not found"},
      {"{a: 1", "yaml: line 1, column 1: end of map flow not found"},
      {"\t- x", "yaml: line 1, column 2: illegal block entry"},
      {"%YAML 9.9\n--- x", "yaml: line 1, column 1: YAML major version too large"},
      {"[1, 2]]", "yaml: line 1, column 7: illegal flow end"},
      {"a: b: c", "yaml: line 1, column 5: illegal map value"},
      {"a: 1\n- b", "yaml: line 2, column 1: end of map not found"},
      {"key: 'unterminated", "yaml: line 1, column 19: illegal EOF in scalar"},
      {"\"\\q\"", "yaml: line 1, column 4: unknown escape character: q"},
      {"a: 1\na: 2\n", "yaml: line 2, column 1: duplicate map key \"a\""},
      {"? [1]\n: x\n", "yaml: line 1, column 3: map keys must be scalars"},
      {"{[1]: x}", "yaml: line 1, column 2: map keys must be scalars"},
      {"!!int abc", "yaml: line 1, column 1: cannot read \"abc\" as !!int"},
      {"!!bool 1", "yaml: line 1, column 1: cannot read \"1\" as !!bool"},
      {"a: *missing", "yaml: line 1, column 4: the referenced anchor is not defined"},
  };
  for (const auto& [text, message] : cases) {
    auto got = parseYaml(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().text(), message) << text;
  }
}

TEST(ParseYamlTest, SurvivesArbitraryBytes) {
  // Garbage and mutated documents end in a value or an error, never in a crash.
  const std::string seed =
      "a: [1, {b: \"x\\u00e9\", c: !!str 2}]\n? k\n: |\n  t\n- &x y\n*x\n%TAG ! tag:x,2000:\n";
  static constexpr char kAlphabet[] =
      "[]{}:,-?&*!|>'\"#%@`\\ \n\t\x01\xff\xfe\0"
      "ab1.~";
  const std::string alphabet(kAlphabet, sizeof kAlphabet - 1);
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text = seed;
    const int edits = 1 + static_cast<int>(rng() % 12);
    for (int e = 0; e < edits; ++e) {
      const size_t pos = rng() % (text.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          text.insert(text.begin() + static_cast<std::ptrdiff_t>(pos), c);
          break;
        case 1:
          if (pos < text.size()) text.erase(pos, 1);
          break;
        default:
          if (pos < text.size()) text[pos] = c;
      }
    }
    errors::discard(parseYaml(text));  // refused or not, it must not crash
  }
}

}  // namespace
}  // namespace platform::confmap
