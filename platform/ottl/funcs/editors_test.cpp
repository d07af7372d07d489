#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ottl/test_fixture.h"

namespace platform::ottl {
namespace {

using testing::Fixture;
using ::testing::HasSubstr;

class EditorTest : public Fixture {
 protected:
  // All attributes as sorted JSON.
  std::string attrs() {
    std::string out;
    pdata::appendJson(out, pdata::DynamicValue::ofMap(pdata::toDynamicMap(log.attributes())));
    return out;
  }
  std::string body() {
    std::string out;
    pdata::appendJson(out, log.body());
    return out;
  }
};

struct EditorCase {
  std::string statement;
  std::string look;  // "attrs", "body" or an attribute key
  std::string want;  // JSON of what is looked, or "error: <substring>"
};

TEST_F(EditorTest, Table) {
  const std::string base =
      R"~({"flag":true,"level":"error","list":["a",2],"n":5,"nested":{"inner":"v"},"ratio":0.5,"raw":"AQI="})~";
  const EditorCase cases[] = {
      // delete_key / delete_matching_keys
      {R"~(delete_key(attributes, "level"))~", "level", "<absent>"},
      {R"~(delete_key(attributes, "missing"))~", "attrs", base},
      {R"~(delete_key(attributes["level"], "x"))~", "",
       "error: expected pcommon.Map but got string"},
      {R"~(delete_matching_keys(attributes, "^(n|ratio|raw|flag|list|nested)$"))~", "attrs",
       R"~({"level":"error"})~"},
      {R"~(delete_matching_keys(attributes, "("))~", "", "error: not a valid pattern"},
      // keep_keys / keep_matching_keys
      {R"~(keep_keys(attributes, ["n", "level"]))~", "attrs", R"~({"level":"error","n":5})~"},
      {R"~(keep_keys(attributes, []))~", "attrs", "{}"},
      {R"~(keep_matching_keys(attributes, "^l"))~", "attrs",
       R"~({"level":"error","list":["a",2]})~"},
      {R"~(keep_keys(attributes["nested"], ["none"]))~", "nested", "{}"},
      // merge_maps
      {R"~(merge_maps(attributes, {"level": "info", "new": 1}, "insert"))~", "attrs",
       R"~({"flag":true,"level":"error","list":["a",2],"n":5,"nested":{"inner":"v"},"new":1,"ratio":0.5,"raw":"AQI="})~"},
      {R"~(merge_maps(attributes["nested"], {"inner": "w", "new": 1}, "update"))~", "nested",
       R"~({"inner":"w"})~"},
      {R"~(merge_maps(attributes["nested"], {"inner": "w", "new": 1}, "upsert"))~", "nested",
       R"~({"inner":"w","new":1})~"},
      {R"~(merge_maps(attributes["nested"], attributes["nested"], "upsert"))~", "nested",
       R"~({"inner":"v"})~"},
      {R"~(merge_maps(attributes, {}, "replace"))~", "",
       "error: invalid value for strategy, replace"},
      {R"~(merge_maps(attributes, attributes["level"], "upsert"))~", "",
       "error: expected pcommon.Map"},
      // flatten
      {R"~(flatten(attributes["nested"], "p"))~", "nested", R"~({"p.inner":"v"})~"},
      {R"~(flatten(attributes))~", "attrs",
       R"~({"flag":true,"level":"error","list.0":"a","list.1":2,"n":5,"nested.inner":"v","ratio":0.5,"raw":"AQI="})~"},
      {R"~(flatten(attributes, depth=0))~", "attrs", base},
      {R"~(flatten(attributes, depth=-1))~", "",
       "error: invalid depth for flatten function, -1 cannot be negative"},
      // limit / truncate_all
      {R"~(limit(attributes, 2, ["list"]))~", "attrs", R"~({"level":"error","list":["a",2]})~"},
      {R"~(limit(attributes, 10, []))~", "attrs", base},
      {R"~(limit(attributes, -1, []))~", "", "error: cannot be negative"},
      {R"~(limit(attributes, 1, ["a", "b"]))~", "",
       "error: cannot be less than number of priority attributes (2)"},
      {R"~(truncate_all(attributes, 2))~", "level", R"~("er")~"},
      {R"~(truncate_all(attributes, -1))~", "", "error: cannot be negative"},
      {R"~(truncate_all(attributes, 4, truncation_marker="..."))~", "level", R"~("e...")~"},
      {R"~(truncate_all(attributes, 4, false, ".."))~", "level", R"~("er..")~"},
      {R"~(truncate_all(attributes, 5, truncation_marker="error"))~", "level", R"~("error")~"},
      {R"~(truncate_all(attributes, 2, truncation_marker="..."))~", "",
       "error: cannot be greater than the limit 2"},
      // stringify_all
      {R"~(stringify_all(attributes))~", "attrs",
       R"~({"flag":"true","level":"error","list":"[\"a\",2]","n":"5","nested":"{\"inner\":\"v\"}","ratio":"0.5","raw":"AQI="})~"},
      {R"~(stringify_all(attributes["level"]))~", "", "error: expected pcommon.Map but got string"},
      // replace_pattern / replace_all_patterns (Go replacement syntax)
      {R"~(replace_pattern(attributes["level"], "err(or)", "$1-${1}x$$"))~", "level",
       R"~("or-orx$")~"},
      {R"~(replace_pattern(attributes["level"], "(?P<first>e)", "[${first}]"))~", "level",
       R"~("[e]rror")~"},
      {R"~(replace_pattern(attributes["level"], "x*", "-"))~", "level", R"~("-e-r-r-o-r-")~"},
      {R"~(replace_pattern(attributes["level"], "r", "R"))~", "level", R"~("eRRoR")~"},
      {R"~(replace_pattern(body, "^Failed", "OK"))~", "body", R"~("OK to connect")~"},
      {R"~(replace_pattern(attributes["n"], "5", "6"))~", "n", "5"},
      {R"~(replace_pattern(attributes["level"], "o", attributes["nested"]["inner"]))~", "level",
       R"~("errvr")~"},
      {R"~(replace_pattern(attributes["level"], "o", attributes["n"]))~", "",
       "error: expected string but got int64"},
      {R"~(replace_pattern(attributes["level"], "error", "secret", SHA256, "hash:%s"))~", "level",
       R"~("hash:2bb80d537b1da3e38bd30361aa855686bde0eacd7162fef6a25fe97bf527a25b")~"},
      {R"~(replace_pattern(attributes["level"], "(", "x"))~", "", "error: not a valid pattern"},
      {R"~(replace_pattern(attributes["level"], "error", "s", SHA256, "hash"))~", "",
       "error: replacementFormat must be format string containing a single %s"},
      {R"~(replace_pattern(attributes["level"], "error", "s", SHA256, "%s-%s"))~", "",
       "error: replacementFormat must be format string containing a single %s"},
      {R"~(replace_pattern(attributes["level"], "error", "s", SHA256, "%d:%s"))~", "",
       "error: replacementFormat must be format string containing a single %s"},
      {R"~(replace_pattern(attributes["level"], "e", "x", NoSuchHash))~", "",
       "error: undefined function \"NoSuchHash\""},
      {R"~(replace_all_patterns(attributes, "value", "^e", "E"))~", "level", R"~("Error")~"},
      {R"~(replace_all_patterns(attributes, "key", "^le", "LE"))~", "LEvel", R"~("error")~"},
      {R"~(replace_all_patterns(attributes, "both", "^le", "LE"))~", "",
       "error: invalid mode both"},
      // replace_match / replace_all_matches (globs)
      {R"~(replace_match(attributes["level"], "err*", "E"))~", "level", R"~("E")~"},
      {R"~(replace_match(attributes["level"], "warn*", "E"))~", "level", R"~("error")~"},
      {R"~(replace_match(attributes["level"], "e?r*", "E"))~", "level", R"~("E")~"},
      {R"~(replace_match(attributes["level"], "e{rr,xx}o?", "E"))~", "level", R"~("error")~"},
      {R"~(replace_match(attributes["level"], "[a-f]rror", "E"))~", "level", R"~("E")~"},
      {R"~(replace_match(attributes["level"], "[^e]rror", "E"))~", "level", R"~("error")~"},
      {R"~(replace_match(attributes["level"], "[!e]rror", "E"))~", "level", R"~("E")~"},
      {R"~(replace_match(attributes["level"], "error", "secret", MD5))~", "level",
       R"~("5ebe2294ecd0e0f08eab7690d2a6ee69")~"},
      {R"~(replace_match(attributes["level"], "[", "E"))~", "", "error: not a valid pattern"},
      {R"~(replace_match(attributes["level"], "x[a-]", "E"))~", "",
       "error: not a valid pattern: syntax error in pattern"},
      {R"~(replace_all_matches(attributes, "*\\", "X"))~", "", "error: not a valid pattern"},
      {R"~(replace_all_matches(attributes, "e*", "X"))~", "level", R"~("X")~"},
      // append / delete_index
      {R"~(append(attributes["list"], "z"))~", "list", R"~(["a",2,"z"])~"},
      {R"~(append(attributes["level"], values=[1, 2]))~", "level", R"~(["error",1,2])~"},
      {R"~(append(attributes["new"], "v"))~", "new", R"~(["v"])~"},
      {R"~(append(attributes["list"], attributes["list"]))~", "list", R"~(["a",2,["a",2]])~"},
      {R"~(append(attributes["list"]))~", "", "error: at least one of the optional arguments"},
      {R"~(delete_index(attributes["list"], 0))~", "list", "[2]"},
      {R"~(delete_index(attributes["list"], 0, 2))~", "list", "[]"},
      {R"~(delete_index(attributes["list"], 5))~", "", "error: startIndex 5 out of bounds"},
      {R"~(delete_index(attributes["list"], 1, 0))~", "", "error: endIndex 0 out of bounds"},
      {R"~(delete_index(attributes["level"], 0))~", "", "error: target must be a slice"},
  };
  for (const auto& c : cases) {
    log.Clear();
    SetUp();
    const std::string err = run(c.statement);
    if (c.want.rfind("error: ", 0) == 0) {
      EXPECT_THAT(err, HasSubstr(c.want.substr(7))) << c.statement;
      continue;
    }
    ASSERT_EQ(err, "") << c.statement;
    const std::string got = c.look == "attrs" ? attrs() : c.look == "body" ? body() : attr(c.look);
    EXPECT_EQ(got, c.want) << c.statement;
  }
}

TEST_F(EditorTest, FlattenResolvesConflictsWhenAsked) {
  ASSERT_EQ(run(R"~(set(attributes["nested.inner"], "x"))~"), "");
  ASSERT_EQ(run(R"~(flatten(attributes, resolve_conflicts=true))~"), "");
  EXPECT_EQ(attr("nested.inner"), R"~("v")~");
  EXPECT_EQ(attr("nested.inner.0"), R"~("x")~");
}

TEST_F(EditorTest, FlattenWithConflictsResolvedAsDocumented) {
  // The documented example: the plain values of a list go under the list's key, and every repeat
  // of a key takes the next number of that key.
  log.Clear();
  ASSERT_EQ(
      run(R"~(merge_maps(attributes, ParseJSON("{\"address\":{\"street\":{\"number\":\"first\"},\"house\":\"1234\"},\"address.street\":{\"number\":[\"second\",\"third\"]},\"occupants\":[\"user 1\",\"user 2\"],\"address.street.number\":\"fourth\"}"), "upsert"))~"),
      "");
  ASSERT_EQ(run(R"~(flatten(attributes, resolveConflicts=true))~"), "");
  EXPECT_EQ(attrs(),
            R"~({"address.house":"1234","address.street.number":"first",)~"
            R"~("address.street.number.0":"second","address.street.number.1":"third",)~"
            R"~("address.street.number.2":"fourth","occupants":"user 1","occupants.0":"user 2"})~");
}

TEST_F(EditorTest, TruncateAllKeepsWholeCharactersUnlessToldNot) {
  // "é" is two bytes (c3 a9): a cut inside it moves back to the character's start.
  const struct {
    std::string statement, want;
  } cases[] = {
      {R"~(truncate_all(attributes, 2))~", R"~("a")~"},
      {R"~(truncate_all(attributes, 3))~", R"~("aé")~"},
      {R"~(truncate_all(attributes, 4, truncation_marker="~"))~", R"~("aé~")~"},
      {R"~(truncate_all(attributes, 3, truncation_marker="~"))~", R"~("a~")~"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(run(R"~(set(attributes["level"], "aébc"))~"), "");
    ASSERT_EQ(run(c.statement), "") << c.statement;
    EXPECT_EQ(attr("level"), c.want) << c.statement;
  }
  ASSERT_EQ(run(R"~(set(attributes["level"], "aébc"))~"), "");
  ASSERT_EQ(run(R"~(truncate_all(attributes, 2, false))~"), "");
  EXPECT_EQ(pdata::getAttribute(log.attributes(), "level")->string_value(), "a\xc3");
}

TEST_F(EditorTest, GlobStarStaysWithinOneSegment) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"/user/*/list/*", R"~("/user/{userId}/list/{listId}")~"},  // one segment per star
      {"/user/*", R"~("/user/123/list/456")~"},                   // a star does not cross '/'
      {"/user/?2?/list/4??", R"~("/user/{userId}/list/{listId}")~"},
      {"/user/*/*/*", R"~("/user/{userId}/list/{listId}")~"},
  };
  for (const auto& [pattern, want] : cases) {
    ASSERT_EQ(run(R"~(set(body, "/user/123/list/456"))~"), "");
    ASSERT_EQ(run(R"~(replace_match(body, ")~" + std::string(pattern) +
                  R"~(", "/user/{userId}/list/{listId}"))~"),
              "");
    EXPECT_EQ(body(), want) << pattern;
  }
}

TEST_F(EditorTest, RepeatedDoublingStopsAtTheSizeLimit) {
  ASSERT_EQ(run(R"~(set(attributes["s"], "0123456789abcdef"))~"), "");
  auto st = parser().parseStatement(
      R"~(set(attributes["s"], Concat([attributes["s"], attributes["s"]], "")))~");
  ASSERT_TRUE(st.ok());
  auto ctx = logCtx();
  std::string lastError;
  for (int i = 0; i < 40 && lastError.empty(); ++i) {
    Outcome o = st->execute(ctx);
    if (o.error) lastError = o.error.text();
  }
  EXPECT_EQ(lastError, "result is too large");

  auto nest = parser().parseStatement(R"~(set(attributes["m"], attributes))~");
  ASSERT_TRUE(nest.ok());
  lastError.clear();
  for (int i = 0; i < 200 && lastError.empty(); ++i) {
    Outcome o = nest->execute(ctx);
    if (o.error) lastError = o.error.text();
  }
  EXPECT_THAT(lastError, ::testing::AnyOf(HasSubstr("too large"), HasSubstr("too deeply")));
}

// JSON text of `objects` objects inside each other around a string: objects + 1 levels.
std::string nestedJson(int objects) {
  std::string s;
  for (int i = 0; i < objects; ++i) s += "{\\\"k\\\":";
  return s + "\\\"x\\\"" + std::string(objects, '}');
}

TEST_F(EditorTest, StoredValuesStayWithinTheNestingLimitWhereverTheyGo) {
  // The body is level 1 and each key below it one more: what fits is stored whole.
  const struct {
    std::string target;
    int objects;  // the deepest value that fits there
  } cases[] = {{"body", kMaxValueDepth - 1},
               {R"~(body["a"])~", kMaxValueDepth - 2},
               {R"~(attributes["a"])~", kMaxValueDepth - 1},
               {R"~(attributes["a"]["b"])~", kMaxValueDepth - 2}};
  for (const auto& c : cases) {
    ASSERT_EQ(run("set(" + c.target + ", ParseJSON(\"" + nestedJson(c.objects) + "\"))"), "")
        << c.target;
    const int depth = c.target.rfind("body", 0) == 0 ? pdata::valueDepth(log.body())
                                                     : pdata::entriesDepth(log.attributes());
    EXPECT_EQ(depth, kMaxValueDepth) << c.target;
    EXPECT_THAT(run("set(" + c.target + ", ParseJSON(\"" + nestedJson(c.objects + 1) + "\"))"),
                ::testing::AnyOf(HasSubstr("nested too deeply"), HasSubstr("too deep")))
        << c.target;
  }
}

}  // namespace
}  // namespace platform::ottl
