#include "platform/confmap/expand.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::confmap {
namespace {

using pdata::DynamicList;
using pdata::DynamicMap;
using pdata::DynamicValue;

DynamicValue str(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue num(int64_t v) { return DynamicValue::ofInt(v); }

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(s);
  return out;
}

TEST(ExpandTextTest, ExpandsReferences) {
  const std::pair<std::string, DynamicValue> cases[] = {
      {"plain text", str("plain text")},
      {"", str("")},
      // A whole reference takes the provider's value of any kind.
      {"${yaml:1}", num(1)},
      {"${yaml:true}", DynamicValue::ofBool(true)},
      {"${yaml:2.5}", DynamicValue::ofDouble(2.5)},
      {"${yaml:}", DynamicValue()},
      {"${yaml:[1, two]}", DynamicValue::ofList(DynamicList{num(1), str("two")})},
      {"${yaml:a: 1}", DynamicValue::ofMap(DynamicMap{{"a", num(1)}})},
      {"${yaml:'quoted'}", str("quoted")},
      // Embedded references are written into the text.
      {"port ${yaml:8080}", str("port 8080")},
      {"x${yaml:1.5}y", str("x1.5y")},
      {"${yaml:1e6}!", str("1e+06!")},
      {"${yaml:a}-${yaml:b}", str("a-b")},
      {"is ${yaml:false}", str("is false")},
      // The innermost reference first.
      {"${yaml:${yaml:1}}", num(1)},
      {"${yaml:'${yaml:x}'}", str("x")},
      {"${yaml:[${yaml:1}, ${yaml:2}]}", DynamicValue::ofList(DynamicList{num(1), num(2)})},
      // "$$" is one "$" and starts nothing.
      {"$$", str("$")},
      {"cost $$5", str("cost $5")},
      {"$$$", str("$$")},
      {"a$b", str("a$b")},
      {"$", str("$")},
      {"$${yaml:1}", str("${yaml:1}")},
      {"$$${yaml:1}", str("$1")},
      {"$$$${yaml:1}", str("$${yaml:1}")},
      // Values given by a reference are final.
      {"${yaml:\"\\x24\\x24\"}", str("$$")},
      {"a${yaml:\"\\x24\"}b", str("a$b")},
      {"a${yaml:\"\\x24\\x24\"}b", str("a$$b")},
      {"a${yaml:\"\\x24{yaml:1\\x7d\"}b", str("a${yaml:1}b")},
      // Without ":" there is no reference to expand.
      {"${env}", str("${env}")},
      {"${foo} ${yaml:2}", str("${foo} 2")},
      {"${yaml:${foo}}", str("${yaml:${foo}}")},
      {"${yaml:a${b}", str("${yaml:a${b}")},
      {"${yaml", str("${yaml")},
      {"}${yaml:3}", str("}3")},
      // At most 100 expansions.
      {repeat("${yaml:1}", kMaxExpansions), str(repeat("1", kMaxExpansions))},
      {repeat("${yaml:", kMaxExpansions) + "7" + repeat("}", kMaxExpansions), num(7)},
  };
  for (const auto& [text, want] : cases) {
    auto got = expandText(text);
    ASSERT_TRUE(got.ok()) << text << ": " << got.error().text();
    EXPECT_EQ(*got, want) << text;
  }
}

TEST(ExpandTextTest, RefusesBadReferences) {
  const std::pair<std::string, std::string> cases[] = {
      {"${env:HOME}",
       "scheme \"env\" is not supported for uri \"env:HOME\" (only \"yaml\" is available)"},
      {"path ${file:/etc/passwd}",
       "scheme \"file\" is not supported for uri \"file:/etc/passwd\" (only \"yaml\" is "
       "available)"},
      {"${YAML:1}",
       "scheme \"YAML\" is not supported for uri \"YAML:1\" (only \"yaml\" is available)"},
      {"${1x:a}", "invalid uri: \"1x:a\""},
      {"${y:a}", "invalid uri: \"y:a\""},
      {"${:a}", "invalid uri: \":a\""},
      {"${yaml:$$}", "the uri \"yaml:$$\" is invalid: its opaque part must not contain \"$\""},
      {"${yaml:a$$b}", "the uri \"yaml:a$$b\" is invalid: its opaque part must not contain \"$\""},
      {"x ${yaml:[1]}",
       "expanding \"yaml:[1]\": a reference inside a text must give a string, integer, float or "
       "bool, got []interface {}"},
      {"x ${yaml:}",
       "expanding \"yaml:\": a reference inside a text must give a string, integer, float or "
       "bool, got <nil>"},
      {"${yaml:[1}",
       "retrieving \"yaml:[1\": yaml: line 1, column 1: end of sequence flow not found"},
      {"${yaml:{a: b}}",
       "retrieving \"yaml:{a: b\": yaml: line 1, column 1: end of map flow not found"},
      {"${yaml:[&a x, *a]}", "retrieving \"yaml:[&a x, *a]\": yaml aliases are not supported"},
      {repeat("${yaml:1}", kMaxExpansions + 1), "too many recursive expansions"},
      {repeat("${yaml:", kMaxExpansions + 1) + "7" + repeat("}", kMaxExpansions + 1),
       "too many recursive expansions"},
  };
  for (const auto& [text, message] : cases) {
    auto got = expandText(text);
    ASSERT_FALSE(got.ok()) << text;
    EXPECT_EQ(got.error().text(), message) << text;
  }
}

TEST(ExpandTest, ExpandsEveryTextValueButNotKeys) {
  DynamicValue doc = DynamicValue::ofMap(DynamicMap{
      {"${yaml:key}", str("${yaml:v}")},
      {"n", DynamicValue::ofDouble(3)},
      {"flag", DynamicValue::ofBool(true)},
      {"list", DynamicValue::ofList(DynamicList{str("${yaml:[1, 2]}"), str("a$$b"), str("c")})},
      {"nested", DynamicValue::ofMap(DynamicMap{{"deep", DynamicValue::ofMap(DynamicMap{
                                                             {"x", str("${yaml:a: 1}")},
                                                         })}})},
  });
  auto got = expand(doc);
  ASSERT_TRUE(got.ok()) << got.error().text();
  DynamicValue want = DynamicValue::ofMap(DynamicMap{
      {"${yaml:key}", str("v")},
      {"n", DynamicValue::ofDouble(3)},
      {"flag", DynamicValue::ofBool(true)},
      {"list", DynamicValue::ofList(DynamicList{DynamicValue::ofList(DynamicList{num(1), num(2)}),
                                                str("a$b"), str("c")})},
      {"nested", DynamicValue::ofMap(
                     DynamicMap{{"deep", DynamicValue::ofMap(DynamicMap{
                                             {"x", DynamicValue::ofMap(DynamicMap{{"a", num(1)}})},
                                         })}})},
  });
  EXPECT_EQ(*got, want);
  // The input is left as it was.
  EXPECT_EQ(doc.find("list")->asList()[0], str("${yaml:[1, 2]}"));
}

TEST(ExpandTest, LeavesADocumentWithoutReferencesShared) {
  DynamicValue doc = DynamicValue::ofMap(
      DynamicMap{{"a", str("text")}, {"b", DynamicValue::ofList(DynamicList{str("x"), num(1)})}});
  auto got = expand(doc);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->sharedMap(), doc.sharedMap());
}

TEST(ExpandTest, ReportsTheFirstFailure) {
  DynamicValue doc = DynamicValue::ofMap(DynamicMap{
      {"ok", str("${yaml:1}")},
      {"bad", DynamicValue::ofList(DynamicList{str("${env:SECRET}")})},
  });
  auto got = expand(doc);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            "scheme \"env\" is not supported for uri \"env:SECRET\" (only \"yaml\" is available)");
}

}  // namespace
}  // namespace platform::confmap
