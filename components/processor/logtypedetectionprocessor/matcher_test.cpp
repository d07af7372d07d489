#include "components/processor/logtypedetectionprocessor/matcher.h"

#include <absl/strings/escaping.h>
#include <gtest/gtest.h>

#include <random>

#include "components/processor/logtypedetectionprocessor/processor.h"
#include "platform/hash/digest.h"
#include "platform/testenv/slow_search.h"

namespace morvex::components::logtypedetectionprocessor {
namespace {

MatcherConfig mc(std::string name, std::optional<int64_t> priority, std::string method,
                 std::string value) {
  return {std::move(name), priority, std::move(method), std::move(value)};
}

TEST(MatcherConfig, ValidateTellsTheFirstProblem) {
  struct Case {
    MatcherConfig cfg;
    std::string want;  // "" for valid
  };
  const Case cases[] = {
      {mc("", 1, "regex", "x"), "name is required"},
      {mc("a", -1, "regex", "x"), "priority must be >= 0"},
      {mc("a", {}, "regex", ""), "regex matcher requires a value"},
      {mc("a", {}, "regex", "("), "invalid regex \"(\": missing ): ("},
      {mc("a", {}, "starts_with", ""), "starts with matcher requires a value"},
      {mc("a", {}, "suffix", "x"), "unknown matcher method \"suffix\""},
      {mc("a", 0, "regex", "^x"), ""},
      {mc("a", {}, "starts_with", "x"), ""},
  };
  for (const auto& c : cases) {
    Error e = c.cfg.Validate();
    EXPECT_EQ(e.text(), c.want) << c.cfg.Name << " " << c.cfg.Method << " " << c.cfg.Value;
  }
}

TEST(MatcherConfig, BuildRefusesWhatCannotRun) {
  auto bad = mc("a", {}, "regex", "a(").Build();
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "compiling regex \"a(\": missing ): a(");
  EXPECT_EQ(mc("a", {}, "x", "v").Build().error().text(), "unknown matcher method \"x\"");
  // Build does not validate: an empty prefix accepts every body.
  auto all = mc("any", {}, "starts_with", "").Build();
  ASSERT_TRUE(all.ok());
  EXPECT_TRUE((*all)->Test(""));
}

TEST(Matcher, TestsBodies) {
  struct Case {
    MatcherConfig cfg;
    std::string body;
    bool want;
  };
  const Case cases[] = {
      {mc("t", {}, "starts_with", "<"), "<13>hello", true},
      {mc("t", {}, "starts_with", "<"), " <13>", false},
      {mc("t", {}, "starts_with", "GET "), "GET /", true},
      {mc("t", {}, "regex", "ERROR"), "x ERROR y", true},  // anywhere, not only at the start
      {mc("t", {}, "regex", "^ERROR"), "x ERROR y", false},
      {mc("t", {}, "regex", "error"), "ERROR", false},  // case-sensitive
      {mc("t", {}, "regex", "a.b"), "a\nb", false},     // "." does not match a line feed
      {mc("t", {}, "regex", "^b$"), "a\nb", false},     // "^" and "$" anchor the whole text
      {mc("t", {}, "regex", R"(\d+?ms)"), "took 15ms", true},
  };
  for (const auto& c : cases) {
    auto m = c.cfg.Build();
    ASSERT_TRUE(m.ok());
    EXPECT_EQ((*m)->Test(c.body), c.want) << c.cfg.Value << " on " << c.body;
    EXPECT_EQ((*m)->Name(), "t");
  }
}

// A regular expression's search over a body is weighed against the request's deadline before it
// runs: one that cannot end in time is refused with the deadline's error and ends the request; a
// short body, a prefix and a run without a request go through.
TEST(Matcher, BoundsSearchesByTheRequestsDeadline) {
  const std::string huge = platform::testenv::slowSearchText();
  const std::string heavy = platform::testenv::kSlowPattern;
  struct Case {
    const char* name;
    MatcherConfig cfg;
    std::string body;
    bool withRequest;
    Error want;
  };
  const Case cases[] = {
      {"regex, huge body", mc("t", {}, "regex", heavy), huge, true,
       platform::context::errDeadlineExceeded},
      {"regex, short body", mc("t", {}, "regex", heavy), huge.substr(0, 1000), true, {}},
      {"prefix, huge body", mc("t", {}, "starts_with", "c"), huge, true, {}},
      {"no request, huge body", mc("t", {}, "regex", heavy), huge, false, {}},
  };
  for (const Case& c : cases) {
    auto m = c.cfg.Build();
    ASSERT_TRUE(m.ok()) << c.name;
    const platform::RequestContext request =
        platform::RequestContext::background().withTimeout(absl::Seconds(1));
    Error got = (*m)->Bound(c.withRequest ? &request : nullptr, c.body);
    EXPECT_EQ(got.text(), c.want.text()) << c.name;
    EXPECT_EQ(request.done(), static_cast<bool>(c.want)) << c.name;
  }
}

std::vector<std::string> names(const BuiltMatchers& b) {
  std::vector<std::string> out;
  for (const auto& m : b.matchers) out.push_back(m->Name());
  return out;
}

TEST(BuildMatchers, OrdersByPriorityStably) {
  struct Case {
    std::vector<MatcherConfig> list;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {{mc("five", 5, "starts_with", "x"), mc("one", 1, "starts_with", "x")}, {"one", "five"}},
      {{mc("none", {}, "starts_with", "x"), mc("five", 5, "starts_with", "x"),
        mc("one", 1, "starts_with", "x")},
       {"one", "five", "none"}},
      {{mc("a", 2, "starts_with", "x"), mc("b", 2, "starts_with", "x"),
        mc("c", 2, "starts_with", "x")},
       {"a", "b", "c"}},
      {{mc("zero", 0, "starts_with", "x"), mc("minus1", -1, "starts_with", "x"),
        mc("minus5", -5, "starts_with", "x")},
       {"minus5", "minus1", "zero"}},
  };
  for (const auto& c : cases) {
    auto b = buildMatchers(c.list);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(names(*b), c.want);
  }
}

TEST(BuildMatchers, HashesTheSortedList) {
  auto empty = buildMatchers({});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->matchers.empty());
  EXPECT_EQ(empty->hash, "");

  const std::vector<MatcherConfig> list = {mc("b<&>", {}, "regex", "x>y"),
                                           mc("a", 3, "starts_with", "GET")};
  const std::string json =
      R"([{"Name":"a","Priority":3,"Method":"starts_with","Value":"GET"},)"
      R"({"Name":"b\u003c\u0026\u003e","Priority":null,"Method":"regex","Value":"x\u003ey"}])";
  auto b = buildMatchers(list);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(b->hash,
            absl::BytesToHexString(platform::hash::digest(platform::hash::Digest::SHA256, json)));
  EXPECT_EQ(b->hash.size(), 64u);
  // A list that sorts to the same order hashes the same.
  auto reversed = buildMatchers({list[1], list[0]});
  EXPECT_EQ(reversed->hash, b->hash);
  auto other = buildMatchers({list[1]});
  EXPECT_NE(other->hash, b->hash);
}

TEST(BuildMatchers, StopsAtTheFirstMatcherThatCannotBuild) {
  auto b = buildMatchers({mc("a", {}, "regex", "("), mc("b", {}, "nope", "")});
  ASSERT_FALSE(b.ok());
  EXPECT_EQ(b.error().text(), "compiling regex \"(\": missing ): (");
}

}  // namespace
}  // namespace morvex::components::logtypedetectionprocessor
