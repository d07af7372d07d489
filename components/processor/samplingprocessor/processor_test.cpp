#include "components/processor/samplingprocessor/processor.h"

#include <gtest/gtest.h>

#include <random>

#include "components/processor/samplingprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace morvex::components::samplingprocessor {
namespace {

namespace component = platform::component;

const component::ComponentTelemetry kTelemetry{};

samplingProcessor logsProcessor(double ratio, std::string condition,
                                platform::random::Float64Source random) {
  Config cfg;
  cfg.DropRatio = ratio;
  cfg.Condition = std::move(condition);
  auto c = expr::NewOTTLLogRecordCondition(cfg.Condition, kTelemetry);
  EXPECT_TRUE(c.ok()) << c.error().text();
  return samplingProcessor(cfg, std::move(random), std::nullopt, std::move(*c), std::nullopt);
}

platform::random::Float64Source seeded(uint64_t seed) {
  auto gen = std::make_shared<std::mt19937_64>(seed);
  return [gen] { return std::uniform_real_distribution<double>(0, 1)(*gen); };
}

// Resources with the given numbers of records per scope; record i carries "i" and "keep" = i % 2.
pdata::LogsData logs(const std::vector<std::vector<int>>& resources) {
  pdata::LogsData ld;
  int64_t i = 0;
  for (const auto& scopes : resources) {
    auto* rl = ld->add_resource_logs();
    for (int n : scopes) {
      auto* sl = rl->add_scope_logs();
      for (int k = 0; k < n; ++k, ++i) {
        pdata::AttributeMap attrs(sl->add_log_records()->mutable_attributes());
        attrs.putInt("i", i);
        attrs.putBool("keep", i % 2 == 0);
      }
    }
  }
  return ld;
}

// The "i" of every remaining record, per resource and scope.
std::vector<std::vector<std::vector<int64_t>>> shape(const pdata::LogsData& ld) {
  std::vector<std::vector<std::vector<int64_t>>> out;
  for (const auto& rl : ld->resource_logs()) {
    auto& r = out.emplace_back();
    for (const auto& sl : rl.scope_logs()) {
      auto& s = r.emplace_back();
      for (const auto& lr : sl.log_records()) {
        s.push_back(pdata::getAttribute(lr.attributes(), "i")->int_value());
      }
    }
  }
  return out;
}

using Shape = std::vector<std::vector<std::vector<int64_t>>>;

TEST(Sampling, DropsTheRatioOfSelectedItemsKeepingOrder) {
  constexpr int kItems = 100000;
  auto p = logsProcessor(0.3, "true", seeded(42));
  auto out = p.processLogs(platform::RequestContext::background(), logs({{kItems}}));
  ASSERT_TRUE(out.ok());
  const auto remaining = shape(*out);
  ASSERT_EQ(remaining.size(), 1u);
  const auto& kept = remaining[0][0];
  EXPECT_NEAR(static_cast<double>(kItems - kept.size()) / kItems, 0.3, 0.01);
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end()));
}

TEST(Sampling, ShortcutsAndTheDropTest) {
  const double always = 0.9999999;  // the highest draws, still below 1
  struct Case {
    const char* name;
    double ratio;
    std::string condition;
    double draw;
    Shape want;
  };
  // Input: resource 0 with scopes of 2 and 0 records, resource 1 with no scopes, resource 2 with
  // one scope of 2 records.
  const Case cases[] = {
      {"ratio 1 and true empties the batch", 1, "true", 0.5, {}},
      {"ratio 0 keeps everything, empty scopes too", 0, "true", 0, {{{0, 1}, {}}, {}, {{2, 3}}}},
      {"false keeps everything", 1, "false", 0, {{{0, 1}, {}}, {}, {{2, 3}}}},
      {"ratio 1 drops every matching item",
       1,
       R"(attributes["keep"] == false)",
       always,
       {{{0}}, {{2}}}},
      {"a ratio equal to the draw drops", 0.5, " true", 0.5, {}},
      {"a draw above the ratio keeps; emptied and empty levels go",
       0.5,
       "true",
       0.6,
       {{{0, 1}}, {{2, 3}}}},
      {"an evaluation error keeps the item",
       1,
       R"(attributes["i"] + 1.5 > 0)",
       0,
       {{{0, 1}}, {{2, 3}}}},
      {"a ratio above 1 drops every matching item",
       2,
       R"(attributes["i"] > 1)",
       always,
       {{{0, 1}}}},
      {"a negative ratio drops nothing but removes empty levels",
       -1,
       "true",
       0,
       {{{0, 1}}, {{2, 3}}}},
  };
  for (const auto& c : cases) {
    auto p = logsProcessor(c.ratio, c.condition, [&c] { return c.draw; });
    auto out = p.processLogs(platform::RequestContext::background(), logs({{2, 0}, {}, {2}}));
    ASSERT_TRUE(out.ok()) << c.name;
    EXPECT_EQ(shape(*out), c.want) << c.name;
  }
}

TEST(Sampling, TheShortcutsTakeOnlyTheExactTexts) {
  // " true" and "true " are conditions like any other: evaluated, then drawn.
  int draws = 0;
  auto p = logsProcessor(1, "true ", [&draws] {
    ++draws;
    return 0.5;
  });
  auto out = p.processLogs(platform::RequestContext::background(), logs({{3}}));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(draws, 3);
  EXPECT_TRUE(shape(*out).empty());
}

TEST(Sampling, MetricsAndSpansGoWhole) {
  const std::string metrics =
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[)"
      R"({"name":"cpu","gauge":{"dataPoints":[{"asInt":"1"},{"asInt":"2"}]}},)"
      R"({"name":"mem","gauge":{"dataPoints":[{"asInt":"3"}]}}]}]}]})";
  auto md = platform::otlpjson::decodeMetrics(metrics, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(md.ok());
  Config cfg;
  cfg.DropRatio = 1;
  cfg.Condition = R"(name == "cpu")";
  auto mc = expr::NewOTTLMetricCondition(cfg.Condition, kTelemetry);
  ASSERT_TRUE(mc.ok()) << mc.error().text();
  samplingProcessor mp(
      cfg, [] { return 0.0; }, std::nullopt, std::nullopt, std::move(*mc));
  auto mout = mp.processMetrics(platform::RequestContext::background(), std::move(*md));
  ASSERT_TRUE(mout.ok());
  const auto& ms = (*mout)->resource_metrics(0).scope_metrics(0).metrics();
  ASSERT_EQ(ms.size(), 1);
  EXPECT_EQ(ms[0].name(), "mem");
  EXPECT_EQ(ms[0].gauge().data_points_size(), 1);

  const std::string traces =
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"name":"a","kind":2},{"name":"b","kind":3}]}]}]})";
  auto td = platform::otlpjson::decodeTraces(traces, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(td.ok());
  cfg.Condition = "kind == SPAN_KIND_SERVER";
  auto sc = expr::NewOTTLSpanCondition(cfg.Condition, kTelemetry);
  ASSERT_TRUE(sc.ok()) << sc.error().text();
  samplingProcessor sp(
      cfg, [] { return 0.0; }, std::move(*sc), std::nullopt, std::nullopt);
  auto tout = sp.processTraces(platform::RequestContext::background(), std::move(*td));
  ASSERT_TRUE(tout.ok());
  const auto& spans = (*tout)->resource_spans(0).scope_spans(0).spans();
  ASSERT_EQ(spans.size(), 1);
  EXPECT_EQ(spans[0].name(), "b");
}

TEST(SamplingFactory, CompilesTheConditionInTheSignalsContext) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "sampling");
  EXPECT_EQ(f->LogsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->MetricsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->TracesStability(), component::Stability::Alpha);
  component::componenttest::expectRefusesForeignConfig(*f, "invalid config type: {}");

  auto sink = std::make_shared<component::componenttest::Recorder>();
  auto ctx = platform::RequestContext::background();
  Config cfg;
  cfg.Condition = "kind == SPAN_KIND_SERVER";  // a span path: only the span context knows it
  EXPECT_TRUE(f->CreateTraces(ctx, {}, cfg, sink).ok());
  auto logs = f->CreateLogs(ctx, {}, cfg, sink);
  ASSERT_FALSE(logs.ok());
  EXPECT_EQ(logs.error().text().rfind("invalid condition: ", 0), 0u) << logs.error().text();
  EXPECT_FALSE(f->CreateMetrics(ctx, {}, cfg, sink).ok());
  auto made = f->CreateMetrics(ctx, {}, Config{}, sink);
  ASSERT_TRUE(made.ok());
  EXPECT_TRUE((*made)->Capabilities().MutatesData);
}

}  // namespace
}  // namespace morvex::components::samplingprocessor
