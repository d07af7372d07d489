#include "components/processor/metricstatsprocessor/processor.h"

#include <absl/time/clock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "components/processor/metricstatsprocessor/factory.h"
#include "platform/clock/clocktest/fake_clock.h"
#include "platform/component/adapter.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/testenv/slow_search.h"

namespace morvex::components::metricstatsprocessor {
namespace {

namespace clocktest = platform::clock::clocktest;
namespace componenttest = component::componenttest;
namespace log = platform::log;
using componenttest::Recorder;
using platform::Error;

const absl::Time kStart = absl::FromUnixSeconds(100);
const absl::Time kFlush = absl::FromUnixSeconds(160);

struct Fixture {
  std::shared_ptr<Recorder> next = std::make_shared<Recorder>();
  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  std::shared_ptr<clocktest::FakeClock> clock = std::make_shared<clocktest::FakeClock>(kStart);
  std::shared_ptr<metricstatsProcessor> p;

  explicit Fixture(std::string_view yaml) {
    Config cfg;
    Error e = componenttest::unmarshalYaml(cfg, yaml);
    EXPECT_TRUE(e.ok()) << e.text();
    component::ProcessorSettings set;
    set.telemetry.logger = log::Logger::create(log::Level::Debug, sink);
    set.clock = clock;
    auto made = newStatsProcessor(set, cfg, next);
    EXPECT_TRUE(made.ok()) << made.error().text();
    p = *made;
  }
  // The remains of the batch as OTLP/JSON, or "" when nothing remains.
  std::string absorb(std::string_view json) {
    auto md = platform::otlpjson::decodeMetrics(json, std::make_shared<pdata::Arena>());
    EXPECT_TRUE(md.ok()) << md.error().text();
    auto out = p->processMetrics(RequestContext::background(), std::move(*md));
    if (!out.ok()) {
      EXPECT_TRUE(out.error().sameAs(component::errSkipProcessingData)) << out.error().text();
      return "";
    }
    return *platform::otlpjson::encodeMetrics(*out);
  }
  std::string flush() {
    clock->set(kFlush);
    const size_t before = next->metrics.size();
    p->flush();
    if (next->metrics.size() == before) return "";
    return *platform::otlpjson::encodeMetrics(next->metrics.back());
  }
};

std::string gauge(const std::string& name, const std::string& points) {
  return R"({"name":")" + name + R"(","unit":"%","gauge":{"dataPoints":[)" + points + "]}}";
}
std::string batch(const std::string& metrics) {
  return R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"h"}}]},)"
         R"("scopeMetrics":[{"metrics":[)" +
         metrics + "]}]}]}";
}
const std::string kA = R"("attributes":[{"key":"k","value":{"stringValue":"a"}}])";
const std::string kB = R"("attributes":[{"key":"k","value":{"stringValue":"b"}}])";

TEST(MetricStats, AbsorbsAndFlushesTheDefaultStatistics) {
  Fixture f("{}");
  EXPECT_EQ(f.absorb(batch(gauge("cpu", R"({"asDouble":1,)" + kA + R"(},{"asDouble":4,)" + kA +
                                            R"(},{"asDouble":2,)" + kB + "}"))),
            "");
  const std::string period = R"("startTimeUnixNano":"100000000000","timeUnixNano":"160000000000")";
  auto stat = [&](const std::string& name, const std::string& a, const std::string& b) {
    return R"({"name":"cpu.)" + name +
           R"(","unit":"%","gauge":{"dataPoints":[{"attributes":[{"key":"k","value":{"stringValue":"a"}}],)" +
           period + R"(,"asDouble":)" + a +
           R"(},{"attributes":[{"key":"k","value":{"stringValue":"b"}}],)" + period +
           R"(,"asDouble":)" + b + "}]}}";
  };
  EXPECT_EQ(
      f.flush(),
      R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"h"}}]},)"
      R"("scopeMetrics":[{"scope":{},"metrics":[)" +
          stat("min", "1", "2") + "," + stat("max", "4", "2") + "," + stat("avg", "2.5", "2") +
          "]}]}]}");
  // The store is empty again: nothing to forward, the period moves on.
  EXPECT_EQ(f.flush(), "");
}

TEST(MetricStats, WhatIsNotTakenPassesThrough) {
  Fixture f("{include: '^cpu', stats: [last]}");
  const std::string kept =
      R"({"name":"cpu.delta","sum":{"dataPoints":[{"asInt":"1"}],"aggregationTemporality":1}},)"
      R"({"name":"cpu.unspecified","sum":{"dataPoints":[{"asInt":"1"}]}},)"
      R"({"name":"cpu.h","histogram":{"dataPoints":[{"count":"1"}]}},)"
      R"({"name":"cpu.e","exponentialHistogram":{"dataPoints":[{"count":"1"}]}},)"
      R"({"name":"cpu.s","summary":{"dataPoints":[{"count":"1"}]}},)"
      R"({"name":"mem","gauge":{"dataPoints":[{"asInt":"1"}]}},)"
      R"({"name":"cpu.novalue","gauge":{"dataPoints":[{"timeUnixNano":"5"}]}})";
  const std::string gone = R"({"name":"cpu.taken","gauge":{"dataPoints":[{"asInt":"3"}]}},)"
                           R"({"name":"mem.empty","gauge":{}},)";
  auto remains = f.absorb(batch(gone + kept));
  auto expected = platform::otlpjson::decodeMetrics(batch(kept), std::make_shared<pdata::Arena>());
  EXPECT_EQ(remains, *platform::otlpjson::encodeMetrics(*expected));
  // The metric whose only point had no value has a record but no series: its statistic metric
  // goes out without points beside the taken one.
  const std::string flushed = f.flush();
  EXPECT_NE(flushed.find(R"("name":"cpu.taken.last")"), std::string::npos) << flushed;
  EXPECT_NE(flushed.find(R"({"name":"cpu.novalue.last","gauge":{}})"), std::string::npos)
      << flushed;
}

// The include pattern's search over a metric's name is bounded by the request's deadline: one that
// cannot end in time is not run (the request is ended and the metric passes through untaken); one
// that can runs as before.
TEST(MetricStats, IncludeSearchIsBoundedByTheRequestsDeadline) {
  Fixture f(std::string("{include: '") + platform::testenv::kSlowPattern + "'}");
  const struct {
    const char* name;
    std::string metric;
    bool refused;
  } cases[] = {
      {"huge name", platform::testenv::slowSearchText(), true},
      {"short name", std::string(1001, 'a') + "c", false},
  };
  for (const auto& c : cases) {
    pdata::MetricsData md;
    pdata::Metric* m = md->add_resource_metrics()->add_scope_metrics()->add_metrics();
    m->set_name(c.metric);
    m->mutable_gauge()->add_data_points()->set_as_int(1);
    const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
    auto out = f.p->processMetrics(request, std::move(md));
    if (c.refused) {
      EXPECT_TRUE(platform::errors::is(request.err(), platform::context::errDeadlineExceeded))
          << c.name;
      ASSERT_TRUE(out.ok()) << c.name;
      EXPECT_EQ((*out)->resource_metrics(0).scope_metrics(0).metrics(0).name(), c.metric);
    } else {
      EXPECT_FALSE(request.done()) << c.name;
      ASSERT_FALSE(out.ok()) << c.name << ": the metric is taken";
    }
  }
}

TEST(MetricStats, SumsScopesAndSeries) {
  Fixture f("{stats: [max]}");
  const std::string sum =
      R"({"name":"bytes","unit":"By","description":"d","sum":{"dataPoints":[{"asInt":"7"}],"aggregationTemporality":2,"isMonotonic":true}})";
  const std::string twoScopes =
      R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[)"
      R"({"scope":{"name":"one"},"metrics":[)" +
      sum +
      R"(]},)"
      R"({"scope":{"name":"two"},"metrics":[{"name":"bytes","sum":{"dataPoints":[{"asInt":"9"}],"aggregationTemporality":2}}]}]}]})";
  EXPECT_EQ(f.absorb(twoScopes), "");
  const std::string flushed = f.flush();
  EXPECT_NE(
      flushed.find(
          R"({"scope":{},"metrics":[{"name":"bytes.max","description":"d","unit":"By","sum":{"dataPoints":[{)"
          R"("startTimeUnixNano":"100000000000","timeUnixNano":"160000000000","asInt":"9"}],)"
          R"("aggregationTemporality":2,"isMonotonic":true}}]})"),
      std::string::npos)
      << flushed;

  // Attribute sets that print alike stay apart; the same set in another order is one series.
  Fixture g("{stats: [avg]}");
  auto attrs = [](const std::string& kvs) {
    return R"({"asInt":"10","attributes":[)" + kvs + "]}";
  };
  g.absorb(batch(gauge(
      "m",
      attrs(R"({"key":"k","value":{"intValue":"1"}})") + "," +
          attrs(R"({"key":"k","value":{"doubleValue":1}})") + "," +
          attrs(R"({"key":"k","value":{"stringValue":"1"}})") + "," +
          attrs(R"({"key":"a","value":{"intValue":"1"}},{"key":"b","value":{"intValue":"2"}})") +
          "," +
          attrs(R"({"key":"b","value":{"intValue":"2"}},{"key":"a","value":{"intValue":"1"}})"))));
  auto md = platform::otlpjson::decodeMetrics(g.flush(), std::make_shared<pdata::Arena>());
  ASSERT_TRUE(md.ok());
  EXPECT_EQ((*md)->resource_metrics(0).scope_metrics(0).metrics(0).gauge().data_points_size(), 4);
}

TEST(MetricStats, StatisticsTheCheckWouldRefuse) {
  Fixture none("{stats: []}");
  EXPECT_EQ(none.absorb(batch(gauge("cpu", R"({"asInt":"1"})"))), "");
  EXPECT_EQ(none.flush(), "");

  Fixture bogus("{stats: [min, bogus, min]}");
  bogus.absorb(batch(gauge("cpu", R"({"asInt":"1"},{"asInt":"3",)" + kA + "}")));
  const auto lines = bogus.sink->lines();
  ASSERT_EQ(lines.size(), 2u);  // once per new series
  EXPECT_NE(
      lines[0].find(
          R"("message":"Failed to create some statistics.","error":"failed to create statistic: invalid statistic type: bogus","metric":"cpu")"),
      std::string::npos)
      << lines[0];
  auto md = platform::otlpjson::decodeMetrics(bogus.flush(), std::make_shared<pdata::Arena>());
  ASSERT_TRUE(md.ok());
  const auto& ms = (*md)->resource_metrics(0).scope_metrics(0).metrics();
  ASSERT_EQ(ms.size(), 3);
  EXPECT_EQ(ms[0].name(), "cpu.min");
  EXPECT_EQ(ms[0].gauge().data_points_size(), 2);
  EXPECT_EQ(ms[1].name(), "cpu.bogus");
  EXPECT_EQ(ms[1].gauge().data_points_size(), 0);
  EXPECT_EQ(ms[2].name(), "cpu.min");
  EXPECT_EQ(ms[2].gauge().data_points_size(), 2);
}

TEST(MetricStatsFactory, CreationAndTheFlushTask) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "metricstats");
  EXPECT_EQ(f->MetricsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->LogsStability(), component::Stability::Undefined);
  EXPECT_EQ(f->TracesStability(), component::Stability::Undefined);
  componenttest::expectRefusesForeignConfig(
      *f, "cannot create metricstats processor with invalid config type: {}");
  auto next = std::make_shared<Recorder>();
  const auto ctx = RequestContext::background();
  const std::pair<const char*, const char*> refused[] = {
      {"{include: '('}",
       "failed to create metricstats processor: failed to compile include regex: missing ): ("},
      {"{interval: 0s}", "failed to create metricstats processor: interval must be positive"},
      {"{interval: -5s}", "failed to create metricstats processor: interval must be positive"},
  };
  for (const auto& [yaml, want] : refused) {
    Config cfg;
    ASSERT_TRUE(componenttest::unmarshalYaml(cfg, yaml).ok());
    EXPECT_EQ(f->CreateMetrics(ctx, {}, cfg, next).error().text(), want);
  }

  Config cfg;
  ASSERT_TRUE(componenttest::unmarshalYaml(cfg, "{interval: 10ms}").ok());
  auto p = f->CreateMetrics(ctx, {}, cfg, next);
  ASSERT_TRUE(p.ok());
  EXPECT_TRUE((*p)->Capabilities().MutatesData);
  componenttest::EmptyHost host;
  ASSERT_TRUE((*p)->Start(ctx, host).ok());
  auto md = platform::otlpjson::decodeMetrics(batch(gauge("cpu", R"({"asInt":"1"})")),
                                              std::make_shared<pdata::Arena>());
  ASSERT_TRUE((*p)->ConsumeMetrics(ctx, std::move(*md)).ok());
  EXPECT_EQ(next->metricsSize(), 0u);  // absorbed whole: nothing forwarded
  for (int i = 0; i < 500 && next->metricsSize() == 0; ++i) absl::SleepFor(absl::Milliseconds(2));
  ASSERT_TRUE((*p)->Shutdown(ctx).ok());
  ASSERT_EQ(next->metricsSize(), 1u);
  EXPECT_EQ(next->metrics[0]->resource_metrics(0).scope_metrics(0).metrics_size(), 3);

  // A shutdown right after the start returns without waiting for the interval.
  ASSERT_TRUE(componenttest::unmarshalYaml(cfg, "{interval: 1h}").ok());
  auto slow = f->CreateMetrics(ctx, {}, cfg, next);
  ASSERT_TRUE(slow.ok());
  ASSERT_TRUE((*slow)->Start(ctx, host).ok());
  const absl::Time before = absl::Now();
  ASSERT_TRUE((*slow)->Shutdown(ctx).ok());
  EXPECT_LT(absl::Now() - before, absl::Seconds(1));
}

// A next consumer whose first batch blocks until it is released.
class Stalling : public component::MetricsConsumer {
 public:
  component::ConsumerCapabilities Capabilities() const override { return {}; }
  Error ConsumeMetrics(const RequestContext&, pdata::MetricsData) override {
    std::unique_lock lock(mu_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [this] { return released_; });
    return {};
  }
  void awaitEntered() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [this] { return entered_; });
  }
  void release() {
    std::lock_guard lock(mu_);
    released_ = true;
    cv_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool released_ = false;
};

TEST(MetricStatsFactory, ShutdownWaitsForTheLastFlushOnlyUntilItsContextEnds) {
  auto next = std::make_shared<Stalling>();
  auto sink = std::make_shared<log::MemorySink>();
  component::ProcessorSettings set;
  set.telemetry.logger = log::Logger::create(log::Level::Debug, sink);
  Config cfg;
  ASSERT_TRUE(componenttest::unmarshalYaml(cfg, "{interval: 10ms}").ok());
  const auto ctx = RequestContext::background();
  auto p = NewFactory()->CreateMetrics(ctx, set, cfg, next);
  ASSERT_TRUE(p.ok());
  componenttest::EmptyHost host;
  ASSERT_TRUE((*p)->Start(ctx, host).ok());
  auto md = platform::otlpjson::decodeMetrics(batch(gauge("cpu", R"({"asInt":"1"})")),
                                              std::make_shared<pdata::Arena>());
  ASSERT_TRUE((*p)->ConsumeMetrics(ctx, std::move(*md)).ok());
  next->awaitEntered();  // the flush hangs in the next consumer

  const absl::Time before = absl::Now();
  const Error e = (*p)->Shutdown(ctx.withTimeout(absl::Milliseconds(50)));
  EXPECT_LT(absl::Now() - before, absl::Seconds(5));
  EXPECT_TRUE(platform::errors::is(e, platform::context::errDeadlineExceeded)) << e.text();
  bool logged = false;
  for (const auto& l : sink->lines()) {
    logged |=
        l.find("\"Context timed out while waiting for graceful shutdown.\"") != std::string::npos;
  }
  EXPECT_TRUE(logged);
  next->release();  // the flush ends; the processor's end joins its thread
}

}  // namespace
}  // namespace morvex::components::metricstatsprocessor
