// Context inference from path prefixes, functions and enum symbols.
#include "platform/ottl/infer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ottl/functions.h"

namespace platform::ottl {
namespace {

using ::testing::HasSubstr;

// The tables a trace and a metric pipeline offer; `only_on_points` is a function that data points
// alone have.
struct Tables {
  Tables() {
    for (auto k : {ContextKind::Resource, ContextKind::Scope, ContextKind::Span,
                   ContextKind::SpanEvent, ContextKind::SpanLink, ContextKind::Metric,
                   ContextKind::DataPoint, ContextKind::Exemplar}) {
      tables[static_cast<size_t>(k)] = standardFunctions(k);
    }
    addFunction(tables[static_cast<size_t>(ContextKind::DataPoint)],
                FunctionFactory{"only_on_points", {}, [](const Args&) -> Result<ExprFunc> {
                                  return ExprFunc(
                                      [](TransformContext&) -> Result<Value> { return Value(); });
                                }});
  }
  ContextCandidate of(ContextKind k) const { return {k, &tables[static_cast<size_t>(k)]}; }
  std::vector<ContextCandidate> traces() const {
    return {of(ContextKind::Resource), of(ContextKind::Scope), of(ContextKind::Span),
            of(ContextKind::SpanEvent), of(ContextKind::SpanLink)};
  }
  std::vector<ContextCandidate> metrics() const {
    return {of(ContextKind::Resource), of(ContextKind::Scope), of(ContextKind::Metric),
            of(ContextKind::DataPoint), of(ContextKind::Exemplar)};
  }
  FunctionTable tables[kContextKindCount];
};

TEST(InferContext, ChoosesTheMostSpecificNamedContext) {
  const Tables t;
  struct Case {
    std::vector<std::string> statements;
    std::vector<std::string> conditions;
    bool metrics = false;
    ContextKind want = ContextKind::Resource;
  };
  const std::vector<Case> cases = {
      {{R"(set(span.name, "a") where resource.attributes["k"] == "v")"},
       {},
       false,
       ContextKind::Span},
      {{R"(set(span.name, "a") where spanevent.name != nil and scope.name != nil)"},
       {},
       false,
       ContextKind::SpanEvent},
      {{R"(set(resource.attributes["x"], 1))", R"(set(span.name, "a"))"},
       {},
       false,
       ContextKind::Span},
      {{R"(set(instrumentation_scope.attributes["k"], true) where resource.attributes["k"] != nil)"},
       {},
       false,
       ContextKind::Scope},
      {{},
       {R"(spanlink.attributes["k"] == "v")", R"(span.name == "x")"},
       false,
       ContextKind::SpanLink},
      {{R"(set(metric.name, "a") where datapoint.value_double > 0)"},
       {},
       true,
       ContextKind::DataPoint},
      {{}, {"exemplar.double_value > 1.5 and metric.name == \"m\""}, true, ContextKind::Exemplar},
      // A bare context name is a context; with keys it is not.
      {{R"(set(span.attributes["r"], resource))"}, {}, false, ContextKind::Span},
      {{R"(set(resource.attributes["r"], span["x"]))"}, {}, false, ContextKind::Resource},
      // Paths in keys and converter arguments count.
      {{R"(set(resource.attributes["x"], Concat([span.name], "")))"}, {}, false, ContextKind::Span},
      {{R"(set(resource.attributes[spanevent.name], 1))"}, {}, false, ContextKind::SpanEvent},
      // A function the named context lacks moves the choice to the first context below it.
      {{R"(only_on_points() where metric.name == "m")"}, {}, true, ContextKind::DataPoint},
      // An enum symbol likewise: data points know FLAG_NONE, metrics do not.
      {{}, {"metric.name == \"m\" and FLAG_NONE == 0"}, true, ContextKind::DataPoint},
  };
  for (const auto& c : cases) {
    auto cands = c.metrics ? t.metrics() : t.traces();
    auto got = inferContext(c.statements, c.conditions, cands);
    ASSERT_TRUE(got.ok()) << (c.statements.empty() ? c.conditions[0] : c.statements[0]) << ": "
                          << got.error().text();
    EXPECT_EQ(*got, c.want) << (c.statements.empty() ? c.conditions[0] : c.statements[0]);
  }
}

TEST(InferContext, Refusals) {
  const Tables t;
  struct Case {
    std::vector<std::string> statements;
    std::vector<std::string> conditions;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{R"(set(attributes["k"], 1))"}, {}, "path's first segment must be a valid context name"},
      {{"set(span.name,"}, {}, "statement has invalid syntax"},
      {{}, {"span.name =="}, "condition has invalid syntax"},
      {{R"(set(log.body, "x"))"}, {}, R"(inferred context "log" is not a valid candidate)"},
      {{R"(set(body.string, "x"))"}, {}, R"(inferred context "body" is not a valid candidate)"},
      {{R"(clear(span.attributes))"},
       {},
       R"(inferred context "span" does not support the function "clear")"},
      {{R"(set(span.name, "a") where span.kind == FLAG_NONE)"},
       {},
       R"(inferred context "span" does not support the enum symbol "FLAG_NONE")"},
      // Once the prefixes name a context, a path without one is refused.
      {{R"(set(span.cache["test"], "pass"))"},
       {R"(cache["test"] == "")"},
       R"(missing context name for path "cache[test]")"},
      {{R"(set(span.attributes[0], name))"}, {}, R"(missing context name for path "name")"},
  };
  for (const auto& c : cases) {
    auto got = inferContext(c.statements, c.conditions, t.traces());
    ASSERT_FALSE(got.ok()) << c.want;
    EXPECT_THAT(got.error().text(), HasSubstr(c.want));
  }
  auto got = inferContext({R"(clear(span.attributes))"}, {}, t.traces());
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(
      got.error().text(),
      R"(unable to infer a valid context (["resource" "scope" "span" "spanevent" "spanlink"]))"
      R"x( from statements ["clear(span.attributes)"] and conditions []: inferred context)x"
      R"( "span" does not support the function "clear")");
}

}  // namespace
}  // namespace platform::ottl
