#include "components/pkg/expr/expression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "platform/exprlang/test_values.h"

namespace morvex::components::expr {
namespace {

using namespace platform::exprlang::testing;  // NOLINT: the value constructors
using ::testing::StartsWith;

DynamicMap record() {
  return DynamicMap{
      {"attributes", M({{"level", S("error")}, {"n", I64(5)}, {"x", S("s")}})},
      {"body", S("connection timeout")},
      {"severity_number", I32(17)},
      {"timestamp", T(absl::UnixEpoch())},
  };
}

Expression mustCompile(Result<Expression> e) {
  EXPECT_TRUE(e.ok()) << e.error().text();
  return e.ok() ? *e : Expression{};
}

TEST(Expression, TrueMatchesEveryRecord) {
  Expression e = mustCompile(CreateBoolExpression("true"));
  for (const DynamicMap& r : {DynamicMap{}, record()}) {
    EXPECT_TRUE(e.MatchRecord(r));
    Result<bool> m = e.Match(r);
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(*m);
  }
}

TEST(Expression, MissingNamesAreNull) {
  // A misspelt key compiles and reads null.
  Expression isNull = mustCompile(CreateBoolExpression("severity_nubmer == nil"));
  EXPECT_TRUE(isNull.MatchRecord(record()));
  // Member access into that null is a run error: no match, and Match reports it.
  Expression misspelt = mustCompile(CreateBoolExpression(R"(attributs.level == "error")"));
  EXPECT_FALSE(misspelt.MatchRecord(record()));
  Result<bool> m = misspelt.Match(record());
  ASSERT_FALSE(m.ok());
  EXPECT_THAT(m.error().text(), StartsWith("cannot fetch level from <nil>"));

  Expression value = mustCompile(CreateValueExpression("attributes.missing"));
  Result<DynamicValue> v = value.Evaluate(record());
  ASSERT_TRUE(v.ok());
  EXPECT_TRUE(v->isNull());
}

TEST(Expression, NonBooleanResult) {
  Expression e = mustCompile(CreateBoolExpression("attributes.x"));
  Result<bool> m = e.Match(record());
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "expression did not return a boolean");
  EXPECT_FALSE(e.MatchRecord(record()));
  // A run error is passed through unchanged.
  Expression failing = mustCompile(CreateBoolExpression("attributes.n % 0 == 1"));
  EXPECT_THAT(failing.Match(record()).error().text(), StartsWith("integer divide by zero"));
  EXPECT_FALSE(failing.MatchRecord(record()));
}

TEST(Expression, CompileErrorsAreTheEngines) {
  EXPECT_EQ(CreateBoolExpression("1 + 2").error().text(), "expected bool, but got int");
  EXPECT_EQ(CreateBoolExpression("'abc'").error().text(), "expected bool, but got string");
  EXPECT_THAT(CreateBoolExpression("attributes.x ==").error().text(),
              StartsWith("unexpected end of expression (1:16)"));
  EXPECT_THAT(CreateValueExpression("").error().text(), StartsWith("unexpected end of expression"));
  // The value form accepts any result type; the plain form declares nothing.
  EXPECT_TRUE(CreateValueExpression("1 + 2").ok());
  Expression plain = mustCompile(CreateExpression("missing", {}));
  EXPECT_THAT(plain.Evaluate(record()).error().text(), StartsWith("unknown name missing"));
}

TEST(Expression, EvaluateEqualsRunningTheProgram) {
  Expression e = mustCompile(CreateValueExpression("attributes.n + 1"));
  Result<DynamicValue> viaEvaluate = e.Evaluate(record());
  Result<DynamicValue> direct = e.Program->run(record());
  ASSERT_TRUE(viaEvaluate.ok());
  ASSERT_TRUE(direct.ok());
  EXPECT_EQ(*viaEvaluate, I(6));
  EXPECT_EQ(*direct, *viaEvaluate);
}

TEST(Expression, ExtractInt) {
  struct Case {
    const char* expr;
    int64_t want;
    const char* error;  // nullptr: success
  };
  const std::vector<Case> cases = {
      {"3.9", 3, nullptr},
      {"-3.9", -3, nullptr},
      {"'42'", 42, nullptr},
      {"'-42'", -42, nullptr},
      {"7", 7, nullptr},
      {"attributes.n", 5, nullptr},
      {"severity_number", 17, nullptr},
      {"'4.2'", 0, "failed to convert string to int: 4.2"},
      {"'1e3'", 0, "failed to convert string to int: 1e3"},
      {"true", 0, "invalid value type: bool"},
      {"nil", 0, "invalid value type: <nil>"},
      {"timestamp", 0, "invalid value type: time.Time"},
      {"[1]", 0, "invalid value type: []interface {}"},
      {"0.0 / 0.0", 0, "value out of int64 range: NaN"},
      {"1e19", 0, "value out of int64 range: 1e+19"},
      {"attributes.n % 0", 0, "integer divide by zero (1:14)"},
  };
  for (const auto& c : cases) {
    Expression e = mustCompile(CreateValueExpression(c.expr));
    Result<int64_t> r = e.ExtractInt(record());
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << c.expr << ": " << r.error().text();
      EXPECT_EQ(*r, c.want) << c.expr;
    } else {
      ASSERT_FALSE(r.ok()) << c.expr;
      EXPECT_THAT(r.error().text(), StartsWith(c.error)) << c.expr;
    }
  }
}

TEST(Expression, ExtractFloat) {
  struct Case {
    const char* expr;
    double want;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"'1e3'", 1000, nullptr},
      {"2", 2, nullptr},
      {"2.5", 2.5, nullptr},
      {"attributes.n", 5, nullptr},
      {"severity_number", 17, nullptr},
      {"' 1'", 0, "failed to convert string to float:  1"},
      {"'abc'", 0, "failed to convert string to float: abc"},
      {"true", 0, "invalid value type: bool"},
      {"{}", 0, "invalid value type: map[string]interface {}"},
      {"timestamp", 0, "invalid value type: time.Time"},
      {"duration('1s')", 0, "invalid value type: time.Duration"},
      {"nope.x", 0, "cannot fetch x from <nil>"},
  };
  for (const auto& c : cases) {
    Expression e = mustCompile(CreateValueExpression(c.expr));
    Result<double> r = e.ExtractFloat(record());
    if (c.error == nullptr) {
      ASSERT_TRUE(r.ok()) << c.expr << ": " << r.error().text();
      EXPECT_EQ(*r, c.want) << c.expr;
    } else {
      ASSERT_FALSE(r.ok()) << c.expr;
      EXPECT_THAT(r.error().text(), StartsWith(c.error)) << c.expr;
    }
  }
}

TEST(ExpressionMap, AbsentMapExtractsNothing) {
  Result<ExpressionMap> m = CreateExpressionMap(std::nullopt);
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m->expressions.empty());
  EXPECT_TRUE(m->Extract(record()).empty());
  EXPECT_TRUE(m->Extract({}).empty());
}

TEST(ExpressionMap, ExtractKeepsSuccessfulNonNullResults) {
  Result<ExpressionMap> m = CreateExpressionMap(std::map<std::string, std::string>{
      {"level", "attributes.level"},
      {"missing", "attributes.missing"},
      {"failing", "nope.x"},
      {"sum", "attributes.n + 1"},
  });
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->expressions.size(), 4u);
  EXPECT_EQ(m->Extract(record()), (DynamicMap{{"level", S("error")}, {"sum", I(6)}}));
}

TEST(ExpressionMap, FirstBadEntryFails) {
  Result<ExpressionMap> m = CreateExpressionMap(
      std::map<std::string, std::string>{{"bad", "1 +"}, {"good", "1"}, {"zbad", "("}});
  ASSERT_FALSE(m.ok());
  EXPECT_THAT(m.error().text(),
              StartsWith("failed to create expression for bad: unexpected end of expression"));
  ASSERT_TRUE(m.error().cause());
  EXPECT_THAT(m.error().cause().text(), StartsWith("unexpected end of expression"));
}

TEST(Expression, OneExpressionOnManyThreads) {
  Expression e = mustCompile(
      CreateBoolExpression(R"(attributes["level"] == "error" and body matches "timeout")"));
  std::vector<std::thread> threads;
  std::vector<int> wrong(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      DynamicMap hit = record();
      DynamicMap miss = record();
      miss["body"] = S("all good " + std::to_string(t));
      for (int i = 0; i < 2000; ++i) {
        if (!e.MatchRecord(hit) || e.MatchRecord(miss)) ++wrong[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_THAT(wrong, ::testing::Each(0));
}

}  // namespace
}  // namespace morvex::components::expr
