// Statements under a request's working-memory budget: what they store is counted in it, what they
// build may not pass what it has left, and a statement that would pass it fails before the value
// is built.
#include "platform/memory/budget.h"

#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ottl/test_fixture.h"

namespace platform::ottl {
namespace {

using ::testing::HasSubstr;
using testing::putStr;

class Budgeted : public testing::Fixture {
 protected:
  const AnyValue* attribute(const std::string& key) {
    return pdata::AttributeMap(log.mutable_attributes()).get(key);
  }
};

TEST_F(Budgeted, StoredValuesDrawFromTheBudget) {
  // Large enough to take memory of its own in the arena of a batch, so that each copy counts
  // exactly what it holds.
  constexpr size_t kValue = 300 << 10;
  putStr(log.mutable_attributes(), "a", std::string(kValue, 'x'));
  memory::Budget budget(3 * kValue + kValue / 2);
  memory::BudgetScope scope(&budget);
  // Three copies fit; the fourth is refused and the attribute is not written.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run(absl::StrCat("set(attributes[\"c", i, "\"], attributes[\"a\"])")), "");
  }
  EXPECT_GE(budget.used(), 3 * kValue);
  const size_t three = budget.used();
  // Text written over text takes only what it adds.
  EXPECT_EQ(run(R"(set(attributes["c0"], attributes["c1"]))"), "");
  EXPECT_EQ(run(R"(set(attributes["c1"], "short"))"), "");
  EXPECT_LE(budget.used(), three);
  EXPECT_THAT(run(R"(set(attributes["c3"], attributes["a"]))"),
              HasSubstr("request exceeds its working-memory budget: value of 307200 bytes"));
  EXPECT_EQ(attribute("c3"), nullptr);
  EXPECT_TRUE(budget.refusal());
  EXPECT_LT(budget.used(), 3 * kValue + kValue / 2);

  // A map is measured before it is copied.
  memory::Budget small(kValue);
  memory::BudgetScope inner(&small);
  EXPECT_THAT(run(R"(set(attributes["copy"], attributes))"),
              HasSubstr("request exceeds its working-memory budget"));
  EXPECT_LT(small.used(), kValue / 2);
  EXPECT_EQ(attribute("copy"), nullptr);
}

TEST_F(Budgeted, BuiltValuesMayNotPassWhatIsLeft) {
  putStr(log.mutable_attributes(), "a", std::string(100'000, 'x'));
  putStr(log.mutable_attributes(), "commas", std::string(200'000, ','));
  memory::Budget budget(150'000);
  memory::BudgetScope scope(&budget);
  const struct {
    const char* statement;
    const char* error;
  } cases[] = {
      {R"(set(attributes["b"], Concat([attributes["a"], attributes["a"]], "")))",
       "request exceeds its working-memory budget"},
      // Two hundred thousand and one parts are refused before the list is made.
      {R"(set(attributes["parts"], Split(attributes["commas"], ",")))",
       "request exceeds its working-memory budget"},
      {R"(replace_pattern(attributes["a"], "x", "xx"))",
       "request exceeds its working-memory budget"},
      {R"(replace_all_patterns(attributes, "value", "x", "xxx"))",
       "request exceeds its working-memory budget"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.statement);
    EXPECT_THAT(run(c.statement), HasSubstr(c.error));
  }
  EXPECT_EQ(attribute("a")->string_value(), std::string(100'000, 'x'));
  EXPECT_LT(budget.used(), 10'000u) << "nothing was built";
}

TEST_F(Budgeted, PatternsDoublingValuesStopAtTheBudget) {
  for (int i = 0; i < 8; ++i) putStr(log.mutable_attributes(), absl::StrCat("k", i), "xxxx");
  memory::Budget budget(4096);
  memory::BudgetScope scope(&budget);
  std::string err;
  int rounds = 0;
  while (err.empty() && rounds < 30) {
    err = run(R"(replace_all_patterns(attributes, "value", "x", "xx"))");
    ++rounds;
  }
  EXPECT_THAT(err, HasSubstr("request exceeds its working-memory budget"));
  // A batch's arena takes memory a block at a time, whose room may pass what is left.
  EXPECT_LE(budget.used(), 2 * 4096u);
  size_t stored = 0;
  for (const auto& kv : log.attributes()) stored += kv.value().string_value().size();
  EXPECT_LE(stored, 4096u + 8 * 4 + 100);
}

TEST_F(Budgeted, OutsideOfARequestOnlyTheValueLimitHolds) {
  putStr(log.mutable_attributes(), "a", std::string(1 << 20, 'x'));
  EXPECT_EQ(run(R"(set(attributes["b"], Concat([attributes["a"], attributes["a"]], "")))"), "");
  EXPECT_EQ(attribute("b")->string_value().size(), size_t{2} << 20);
}

}  // namespace
}  // namespace platform::ottl
