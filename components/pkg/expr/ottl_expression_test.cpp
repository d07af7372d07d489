#include "components/pkg/expr/ottl_expression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/ottl/functions.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/scratch.h"

namespace morvex::components::expr {
namespace {

namespace ottl = platform::ottl;
namespace pdata = platform::pdata;
using ::testing::HasSubstr;
using ::testing::StartsWith;

const ComponentTelemetry kTelemetry{};

DynamicValue S(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue I(int64_t v) { return DynamicValue::ofInt64(v); }

// One item of every context, each below a resource and a scope.
struct Items {
  pdata::Scratch<pdata::ResourceLogs> logs;
  pdata::ResourceLogs& resourceLogs = *logs;
  pdata::ScopeLogs* scopeLogs;
  pdata::LogRecord* log;

  pdata::Scratch<pdata::ResourceSpans> spans;
  pdata::ResourceSpans& resourceSpans = *spans;
  pdata::ScopeSpans* scopeSpans;
  pdata::Span* span;

  pdata::Scratch<pdata::ResourceMetrics> metrics;
  pdata::ResourceMetrics& resourceMetrics = *metrics;
  pdata::ScopeMetrics* scopeMetrics;
  pdata::Metric* metric;
  pdata::NumberDataPoint* point;

  // `level` and `n` vary the log record and the data point between items.
  explicit Items(std::string level = "error", int64_t n = 5) {
    pdata::AttributeMap(resourceLogs.mutable_resource()->mutable_attributes())
        .putStr("service.name", "auth");
    scopeLogs = resourceLogs.add_scope_logs();
    scopeLogs->mutable_scope()->set_name("lib");
    log = scopeLogs->add_log_records();
    pdata::AttributeMap attrs(log->mutable_attributes());
    attrs.putStr("level", level);
    attrs.putInt("n", n);
    attrs.putDouble("ratio", 0.5);
    auto* tags = attrs.put("tags")->mutable_array_value()->mutable_values();
    tags->Add()->set_string_value("a");
    tags->Add()->set_string_value("b");
    auto* body = log->mutable_body()->mutable_kvlist_value()->mutable_values();
    pdata::AttributeMap(body).putStr("msg", "Failed password for " + level);
    log->set_severity_number(pdata::SeverityNumber(17));
    log->set_time_unix_nano(1700000000000000000ull);
    log->set_span_id(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8));

    pdata::AttributeMap(resourceSpans.mutable_resource()->mutable_attributes())
        .putStr("service.name", "shop");
    scopeSpans = resourceSpans.add_scope_spans();
    span = scopeSpans->add_spans();
    span->set_name("GET /users");
    span->set_kind(pdata::SpanKind(2));
    span->mutable_status()->set_code(pdata::StatusCode(2));
    span->set_start_time_unix_nano(1000);
    span->set_end_time_unix_nano(5000000);
    pdata::AttributeMap(span->mutable_attributes()).putStr("http.method", "GET");

    scopeMetrics = resourceMetrics.add_scope_metrics();
    metric = scopeMetrics->add_metrics();
    metric->set_name("cpu");
    metric->set_unit("1");
    point = metric->mutable_gauge()->add_data_points();
    point->set_as_int(n);
    pdata::AttributeMap(point->mutable_attributes()).putStr("host", "h1");
  }

  OTTLTransformContext logContext() {
    return OTTLTransformContext::forLog(resourceLogs, *scopeLogs, *log);
  }
  OTTLTransformContext spanContext() {
    return OTTLTransformContext::forSpan(resourceSpans, *scopeSpans, *span);
  }
  OTTLTransformContext metricContext() {
    return OTTLTransformContext::forMetric(resourceMetrics, *scopeMetrics, *metric);
  }
  OTTLTransformContext datapointContext() {
    return OTTLTransformContext::forDataPoint(point, *metric, *scopeMetrics->mutable_scope(),
                                              *resourceMetrics.mutable_resource());
  }
};

const RequestContext kCtx = RequestContext::background();

TEST(OTTLFunctions, StandardConvertersThenNoopAndValue) {
  for (OTTLContextKind kind : {OTTLContextKind::Log, OTTLContextKind::DataPoint,
                               OTTLContextKind::Span, OTTLContextKind::Metric}) {
    SCOPED_TRACE(std::string(ottl::contextName(kind)));
    OTTLFunctionTable table = functions(kind);
    std::set<std::string> want{"noop", "value"};
    for (const auto& [name, factory] : ottl::standardConverters(kind)) want.insert(name);
    std::set<std::string> got;
    for (const auto& [name, factory] : table) {
      got.insert(name);
      EXPECT_EQ(factory.name, name);
      // No editor of the standard library is in the table.
      if (name != "noop" && name != "value") {
        EXPECT_FALSE(factory.isEditor()) << name;
      }
    }
    EXPECT_EQ(got, want);
    EXPECT_TRUE(table.at("noop").params.empty());
    ASSERT_EQ(table.at("value").params.size(), 1u);
    EXPECT_EQ(table.at("value").params[0].kind, ottl::ParamKind::Getter);
    EXPECT_FALSE(table.at("value").params[0].optional);
  }
}

TEST(OTTLFunctions, NoopReturnsTrue) {
  OTTLFunctionFactory f = newNoopFactory(OTTLContextKind::Log);
  EXPECT_EQ(f.name, "noop");
  Result<ottl::ExprFunc> fn = createNoopFunction(ottl::Args({}));
  ASSERT_TRUE(fn.ok());
  OTTLTransformContext tctx;
  Result<ottl::Value> v = (*fn)(tctx);
  ASSERT_TRUE(v.ok());
  ASSERT_TRUE(v->isBool());
  EXPECT_TRUE(v->asBool());
}

TEST(OTTLFunctions, ValueReturnsItsArgumentUnchanged) {
  EXPECT_EQ(newValueFactory(OTTLContextKind::Span).name, "value");
  const platform::Error boom = platform::errors::make("boom");
  struct Case {
    std::string name;
    ottl::Getter target;
    bool wantError;
  };
  std::vector<Case> cases = {
      {"value", ottl::Getter::constant(ottl::Value::ofString("x")), false},
      {"error", ottl::Getter([&](OTTLTransformContext&) -> Result<ottl::Value> { return boom; }),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ottl::Args::Slot slot;
    slot.present = true;
    slot.getter = c.target;
    Result<ottl::ExprFunc> fn = createValueFunction(ottl::Args({slot}));
    ASSERT_TRUE(fn.ok());
    OTTLTransformContext tctx;
    Result<ottl::Value> v = (*fn)(tctx);
    if (c.wantError) {
      ASSERT_FALSE(v.ok());
      EXPECT_TRUE(platform::errors::is(v.error(), boom));
    } else {
      ASSERT_TRUE(v.ok());
      EXPECT_EQ(v->asString(), "x");
    }
  }
}

TEST(OTTLFunctions, ValueRejectsAForeignArgumentRecord) {
  ottl::Args::Slot bound;
  bound.present = true;
  bound.getter = ottl::Getter::constant(ottl::Value::ofInt(1));
  for (const ottl::Args& args :
       {ottl::Args({}), ottl::Args({ottl::Args::Slot{}}), ottl::Args({bound, bound})}) {
    Result<ottl::ExprFunc> fn = createValueFunction(args);
    ASSERT_FALSE(fn.ok());
    EXPECT_EQ(fn.error().text(), "valueFactory args must be of type *valueArguments[K]");
  }
}

TEST(OTTLStatement, ParsedPerContextWithConvertersOnly) {
  using Ctor = Result<OTTLStatement> (*)(std::string_view, const ComponentTelemetry&);
  struct Case {
    std::string context;
    Ctor ctor;
  };
  std::vector<Case> cases = {{"log", NewOTTLLogRecordStatement},
                             {"datapoint", NewOTTLDatapointStatement},
                             {"span", NewOTTLSpanStatement},
                             {"metric", NewOTTLMetricStatement}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    Result<OTTLStatement> st = c.ctor(R"(value(Concat(["a", "b"], "-")) where true)", kTelemetry);
    ASSERT_TRUE(st.ok()) << st.error().text();
    OTTLTransformContext tctx;
    ottl::Outcome out = st->execute(tctx);
    ASSERT_FALSE(out.error) << out.error.text();
    EXPECT_TRUE(out.conditionHeld);
    EXPECT_EQ(out.value.asString(), "a-b");

    // The standard editors are not in the table.
    Result<OTTLStatement> editor = c.ctor(R"(set(attributes["x"], 1))", kTelemetry);
    ASSERT_FALSE(editor.ok());
    EXPECT_THAT(editor.error().text(),
                StartsWith(R"e(unable to parse OTTL statement "set(attributes[\"x\"], 1)": )e"));
  }
}

struct ConditionCase {
  std::string text;
  bool want;
  bool wantError = false;
};

template <class K>
void runConditions(Result<OTTLCondition<K>> (*ctor)(std::string_view, const ComponentTelemetry&),
                   OTTLTransformContext (Items::*context)(),
                   const std::vector<ConditionCase>& cases) {
  for (const ConditionCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<OTTLCondition<K>> cond = ctor(c.text, kTelemetry);
    ASSERT_TRUE(cond.ok()) << cond.error().text();
    EXPECT_EQ(cond->statement.text(), "noop() where " + c.text);
    Items items;
    OTTLTransformContext tctx = (items.*context)();
    Result<bool> held = cond->Match(kCtx, tctx);
    if (c.wantError) {
      EXPECT_FALSE(held.ok());
      continue;
    }
    ASSERT_TRUE(held.ok()) << held.error().text();
    EXPECT_EQ(*held, c.want);
  }
}

TEST(OTTLCondition, LogRecord) {
  runConditions<OTTLLogRecordContext>(
      NewOTTLLogRecordCondition, &Items::logContext,
      {
          {"true", true},
          {"false", false},
          {" true ", true},
          {R"(attributes["level"] == "error")", true},
          {R"(attributes["level"] == "warn")", false},
          {R"(IsMatch(body["msg"], "^Failed"))", true},
          {R"(IsMatch(attributes["level"], "^warn"))", false},
          {"severity_number >= SEVERITY_NUMBER_ERROR", true},
          {R"(resource.attributes["service.name"] == "auth" and not (attributes["n"] > 5))", true},
          {R"(instrumentation_scope.name == "lib")", true},
          {R"(attributes["n"] == 5.0)", true},
          {R"(attributes["n"] == "5")", false},
          {R"(attributes["missing"] == nil)", true},
          {R"(Len(attributes["tags"]) == 2 or false)", true},
          {"span_id == SpanID(0x0102030405060708)", true},
          {R"(attributes["n"] + 1.5 > 0)", false, true},
      });
}

TEST(OTTLCondition, Span) {
  runConditions<OTTLSpanContext>(NewOTTLSpanCondition, &Items::spanContext,
                                 {
                                     {"true", true},
                                     {"kind == SPAN_KIND_SERVER", true},
                                     {"status.code == STATUS_CODE_ERROR", true},
                                     {"end_time_unix_nano - start_time_unix_nano > 1000000", true},
                                     {R"(attributes["http.method"] == "POST")", false},
                                     {R"(IsMatch(name, "^GET "))", true},
                                     {"IsRootSpan()", true},
                                 });
}

TEST(OTTLCondition, Datapoint) {
  runConditions<OTTLDatapointContext>(NewOTTLDatapointCondition, &Items::datapointContext,
                                      {
                                          {"true", true},
                                          {R"(metric.name == "cpu" and value_int > 3)", true},
                                          {R"(attributes["host"] == "h2")", false},
                                          {"metric.type == METRIC_DATA_TYPE_GAUGE", true},
                                      });
}

TEST(OTTLCondition, Metric) {
  runConditions<OTTLMetricContext>(
      NewOTTLMetricCondition, &Items::metricContext,
      {
          {"true", true},
          {R"(name == "cpu" and type == METRIC_DATA_TYPE_GAUGE)", true},
          {R"(IsMatch(unit, "^ms$"))", false},
      });
}

TEST(OTTLCondition, MatchLeavesTheItemUnchanged) {
  Items items;
  std::string before = pdata::identityKey(items.resourceLogs);
  auto cond = NewOTTLLogRecordCondition(R"(IsMatch(body["msg"], "Failed"))", kTelemetry);
  ASSERT_TRUE(cond.ok());
  OTTLTransformContext tctx = items.logContext();
  ASSERT_TRUE(cond->Match(kCtx, tctx).ok());
  EXPECT_EQ(pdata::identityKey(items.resourceLogs), before);
}

TEST(OTTLCreation, FailuresNameTheWholeStatement) {
  struct Case {
    std::string name;
    std::function<platform::Error()> create;
    std::string wantPrefix;
    std::string wantCause = "";
  };
  auto conditionError = [](std::string text) {
    return [text] { return NewOTTLLogRecordCondition(text, kTelemetry).error(); };
  };
  auto expressionError = [](std::string text) {
    return [text] { return NewOTTLLogRecordExpression(text, kTelemetry).error(); };
  };
  std::vector<Case> cases = {
      {"syntax", conditionError(R"(attributes["a"] ==)"),
       R"e(unable to parse OTTL statement "noop() where attributes[\"a\"] ==": )e"},
      {"empty condition", conditionError(""),
       R"e(unable to parse OTTL statement "noop() where ": )e"},
      {"editor", conditionError(R"(set(attributes["x"], 1))"),
       R"e(unable to parse OTTL statement "noop() where set()e"},
      {"unknown converter", conditionError("Nope(1) == 1"),
       R"e(unable to parse OTTL statement "noop() where Nope(1) == 1": )e"},
      {"unknown enum", conditionError("SEVERITY_NUMBER_BOGUS == 1"),
       R"e(unable to parse OTTL statement "noop() where SEVERITY_NUMBER_BOGUS == 1": )e"},
      {"unknown path", conditionError("nosuchpath == 1"),
       R"e(unable to parse OTTL statement "noop() where nosuchpath == 1": )e"},
      {"span enum in a log", conditionError("1 == SPAN_KIND_SERVER"),
       R"e(unable to parse OTTL statement "noop() where 1 == SPAN_KIND_SERVER": )e"},
      {"empty expression", expressionError(""), R"e(unable to parse OTTL statement "value()": )e",
       "Expected: 1 Received: 0"},
      {"two expressions", expressionError(R"(attributes["a"], attributes["b"])"),
       R"e(unable to parse OTTL statement "value(attributes[\"a\"], attributes[\"b\"])": )e",
       "Expected: 1 Received: 2"},
      {"unbalanced expression", expressionError("Concat("),
       R"e(unable to parse OTTL statement "value(Concat()": )e"},
      {"metric path in a span", [] { return NewOTTLSpanExpression("unit", kTelemetry).error(); },
       R"e(unable to parse OTTL statement "value(unit)": )e"},
      {"deep nesting", expressionError(std::string(5000, '(') + "1" + std::string(5000, ')')),
       "unable to parse OTTL statement \"value(((("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::Error err = c.create();
    ASSERT_TRUE(err);
    EXPECT_THAT(err.text(), StartsWith(c.wantPrefix));
    EXPECT_THAT(err.text(), HasSubstr(c.wantCause));
  }
}

struct ExpressionCase {
  std::string text;
  DynamicValue want;
  bool wantError = false;
};

template <class K>
void runExpressions(Result<OTTLExpression<K>> (*ctor)(std::string_view, const ComponentTelemetry&),
                    OTTLTransformContext (Items::*context)(),
                    const std::vector<ExpressionCase>& cases) {
  for (const ExpressionCase& c : cases) {
    SCOPED_TRACE(c.text);
    Result<OTTLExpression<K>> e = ctor(c.text, kTelemetry);
    ASSERT_TRUE(e.ok()) << e.error().text();
    EXPECT_EQ(e->statement.text(), "value(" + c.text + ")");
    Items items;
    OTTLTransformContext tctx = (items.*context)();
    Result<DynamicValue> v = e->Execute(kCtx, tctx);
    if (c.wantError) {
      EXPECT_FALSE(v.ok());
      continue;
    }
    ASSERT_TRUE(v.ok()) << v.error().text();
    EXPECT_TRUE(*v == c.want) << "kind " << pdata::kindName(v->kind());
  }
}

TEST(OTTLExpression, LogRecord) {
  runExpressions<OTTLLogRecordContext>(
      NewOTTLLogRecordExpression, &Items::logContext,
      {
          {R"(attributes["level"])", S("error")},
          {R"(attributes["n"])", I(5)},
          {R"(attributes["n"] * 2 + 1)", I(11)},
          {R"(attributes["ratio"])", DynamicValue::ofDouble(0.5)},
          {R"(attributes["missing"])", DynamicValue()},
          {R"(IsString(attributes["level"]))", DynamicValue::ofBool(true)},
          {R"(Concat([attributes["level"], "x"], "-"))", S("error-x")},
          {R"(Split("a,b", ",")[1])", S("b")},
          {R"(attributes["tags"])", DynamicValue::ofList({S("a"), S("b")})},
          {"body", DynamicValue::ofMap({{"msg", S("Failed password for error")}})},
          {R"(resource.attributes["service.name"])", S("auth")},
          {"span_id", DynamicValue::ofBytes(std::string("\x01\x02\x03\x04\x05\x06\x07\x08", 8))},
          {"time", DynamicValue::ofTime(absl::FromUnixNanos(1700000000000000000))},
          {R"(Int("12"))", I(12)},
          {"nil", DynamicValue()},
          {R"(attributes["n"] + 1.5)", DynamicValue(), true},
          // A where-clause written into the text guards "value" itself.
          {"1) where (false", DynamicValue()},
      });
}

TEST(OTTLExpression, Span) {
  runExpressions<OTTLSpanContext>(NewOTTLSpanExpression, &Items::spanContext,
                                  {
                                      {"name", S("GET /users")},
                                      {"kind", I(2)},
                                      {"end_time_unix_nano - start_time_unix_nano", I(4999000)},
                                      {R"(attributes["http.method"])", S("GET")},
                                      {R"(resource.attributes["service.name"])", S("shop")},
                                      {"status.message", S("")},
                                  });
}

TEST(OTTLExpression, Datapoint) {
  runExpressions<OTTLDatapointContext>(NewOTTLDatapointExpression, &Items::datapointContext,
                                       {
                                           {"value_int", I(5)},
                                           {"metric.name", S("cpu")},
                                           {R"(attributes["host"])", S("h1")},
                                           {R"(attributes["nope"])", DynamicValue()},
                                       });
}

TEST(OTTLAttributeMap, AbsentOrEmptyGivesNoAttributes) {
  for (const auto& texts :
       {std::optional<std::map<std::string, std::string>>(),
        std::optional<std::map<std::string, std::string>>(std::map<std::string, std::string>{})}) {
    auto m = MakeOTTLAttributeMap(texts, NewOTTLLogRecordExpression, kTelemetry);
    ASSERT_TRUE(m.ok());
    EXPECT_TRUE(m->expressionMap.empty());
    Items items;
    OTTLTransformContext tctx = items.logContext();
    EXPECT_TRUE(m->ExtractAttributes(kCtx, tctx).empty());
  }
}

TEST(OTTLAttributeMap, FailuresAndNullsAreLeftOut) {
  auto m = MakeOTTLAttributeMap(
      std::map<std::string, std::string>{
          {"level", R"(attributes["level"])"},
          {"count", R"(attributes["n"])"},
          {"missing", R"(attributes["missing"])"},
          {"failing", R"(attributes["n"] + 1.5)"},
          {"service", R"(resource.attributes["service.name"])"},
      },
      NewOTTLLogRecordExpression, kTelemetry);
  ASSERT_TRUE(m.ok()) << m.error().text();
  EXPECT_EQ(m->expressionMap.size(), 5u);
  Items items;
  OTTLTransformContext tctx = items.logContext();
  DynamicMap want{{"level", S("error")}, {"count", I(5)}, {"service", S("auth")}};
  EXPECT_TRUE(m->ExtractAttributes(kCtx, tctx) == want);
}

TEST(OTTLAttributeMap, PerContext) {
  Items items;
  auto spans = MakeOTTLAttributeMap(
      std::map<std::string, std::string>{{"method", R"(attributes["http.method"])"}},
      NewOTTLSpanExpression, kTelemetry);
  ASSERT_TRUE(spans.ok());
  OTTLTransformContext spanCtx = items.spanContext();
  EXPECT_TRUE(spans->ExtractAttributes(kCtx, spanCtx) == (DynamicMap{{"method", S("GET")}}));

  auto points = MakeOTTLAttributeMap(
      std::map<std::string, std::string>{{"metric", "metric.name"}, {"value", "value_int"}},
      NewOTTLDatapointExpression, kTelemetry);
  ASSERT_TRUE(points.ok());
  OTTLTransformContext pointCtx = items.datapointContext();
  EXPECT_TRUE(points->ExtractAttributes(kCtx, pointCtx) ==
              (DynamicMap{{"metric", S("cpu")}, {"value", I(5)}}));
}

TEST(OTTLAttributeMap, FirstFailureNamesTheAttribute) {
  auto m = MakeOTTLAttributeMap(
      std::map<std::string, std::string>{{"ok", "name"}, {"bad", "Concat("}, {"worse \"x\"", ""}},
      NewOTTLSpanExpression, kTelemetry);
  ASSERT_FALSE(m.ok());
  // Entries are visited in name order.
  EXPECT_THAT(m.error().text(),
              StartsWith(R"(failed to create expr for attribute "bad": )"
                         R"e(unable to parse OTTL statement "value(Concat()": )e"));

  auto quoted = MakeOTTLAttributeMap(std::map<std::string, std::string>{{"a\"b\n", ""}},
                                     NewOTTLSpanExpression, kTelemetry);
  ASSERT_FALSE(quoted.ok());
  EXPECT_THAT(quoted.error().text(),
              StartsWith(R"(failed to create expr for attribute "a\"b\n": )"));
}

TEST(OTTLConcurrency, SharedConditionAndAttributeMap) {
  auto cond = NewOTTLLogRecordCondition(R"(IsMatch(body["msg"], "error$") and attributes["n"] > 2)",
                                        kTelemetry);
  ASSERT_TRUE(cond.ok());
  auto attrs = MakeOTTLAttributeMap(
      std::map<std::string, std::string>{{"level", R"(ToUpperCase(attributes["level"]))"},
                                         {"n", R"(attributes["n"] * 10)"}},
      NewOTTLLogRecordExpression, kTelemetry);
  ASSERT_TRUE(attrs.ok());

  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Even threads hold matching items, odd ones do not.
      bool matching = t % 2 == 0;
      Items items(matching ? "error" : "warn", t);
      for (int r = 0; r < kRounds; ++r) {
        OTTLTransformContext tctx = items.logContext();
        Result<bool> held = cond->Match(kCtx, tctx);
        DynamicMap got = attrs->ExtractAttributes(kCtx, tctx);
        DynamicMap want{{"level", S(matching ? "ERROR" : "WARN")}, {"n", I(t * 10)}};
        if (!held.ok() || *held != (matching && t > 2) || !(got == want)) ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace morvex::components::expr
