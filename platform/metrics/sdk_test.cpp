#include "platform/metrics/sdk.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

namespace platform::metrics {
namespace {

using ::testing::ElementsAre;

// The one metric of the one scope a reader sees.
MetricData onlyMetric(const MetricReader& reader) {
  auto rm = reader.collect();
  EXPECT_TRUE(rm.ok()) << rm.error().text();
  if (!rm.ok() || rm->scopes.size() != 1 || rm->scopes[0].metrics.size() != 1) return {};
  return rm->scopes[0].metrics[0];
}

struct Fixture {
  std::shared_ptr<MetricReader> reader = std::make_shared<MetricReader>();
  std::shared_ptr<SdkMeterProvider> provider;
  std::shared_ptr<Meter> meter;
  explicit Fixture(size_t limit = kDefaultCardinalityLimit) {
    provider = std::make_shared<SdkMeterProvider>(
        SdkMeterProvider::Options{{{"service.name", std::string("svc")}}, {reader}, limit});
    meter = provider->meter("scope", "1.0");
  }
};

TEST(SdkMeterProvider, SumsAndGaugesPerAttributeSet) {
  Fixture f;
  auto ints = *f.meter->int64Counter("ints");
  auto floats = *f.meter->float64Counter("floats");
  auto updown = *f.meter->int64UpDownCounter("updown");
  auto gauge = *f.meter->float64Gauge("gauge");
  const Attributes a = {{"k", std::string("a")}};
  const Attributes b = {{"k", std::string("b")}, {"n", int64_t{1}}};
  const Attributes bReordered = {{"n", int64_t{1}}, {"k", std::string("b")}};
  ints->add(2, a);
  ints->add(3, a);
  ints->add(-7, a);  // counters only grow: ignored
  ints->add(5, bReordered);
  ints->add(1, b);
  floats->add(0.5);
  floats->add(std::nan(""));  // ignored
  floats->add(0.25);
  updown->add(5);
  updown->add(-8);
  gauge->record(1.5, a);
  gauge->record(-2.5, a);

  auto rm = f.reader->collect();
  ASSERT_TRUE(rm.ok());
  EXPECT_THAT(rm->resource, ElementsAre(Attribute{"service.name", std::string("svc")}));
  ASSERT_EQ(rm->scopes.size(), 1u);
  EXPECT_EQ(rm->scopes[0].name, "scope");
  EXPECT_EQ(rm->scopes[0].version, "1.0");
  const auto& ms = rm->scopes[0].metrics;
  ASSERT_EQ(ms.size(), 4u);

  EXPECT_EQ(ms[0].name, "ints");
  EXPECT_EQ(ms[0].kind, InstrumentKind::Counter);
  EXPECT_TRUE(ms[0].integer);
  ASSERT_EQ(ms[0].points.size(), 2u);
  EXPECT_EQ(ms[0].points[0].attributes, a);
  EXPECT_EQ(ms[0].points[0].intValue, 5);
  EXPECT_EQ(ms[0].points[1].attributes, b);  // keys sorted, same set whatever the order
  EXPECT_EQ(ms[0].points[1].intValue, 6);

  ASSERT_EQ(ms[1].points.size(), 1u);
  EXPECT_TRUE(ms[1].points[0].attributes.empty());
  EXPECT_DOUBLE_EQ(ms[1].points[0].doubleValue, 0.75);
  EXPECT_FALSE(ms[1].integer);

  EXPECT_EQ(ms[2].kind, InstrumentKind::UpDownCounter);
  EXPECT_EQ(ms[2].points[0].intValue, -3);

  EXPECT_EQ(ms[3].kind, InstrumentKind::Gauge);
  EXPECT_DOUBLE_EQ(ms[3].points[0].doubleValue, -2.5);
}

TEST(SdkMeterProvider, RepeatedAttributeKeysKeepTheLastValue) {
  Fixture f;
  auto c = *f.meter->int64Counter("c");
  c->add(1, {{"k", std::string("first")}, {"k", std::string("last")}});
  c->add(1, {{"k", std::string("last")}});
  const MetricData m = onlyMetric(*f.reader);
  ASSERT_EQ(m.points.size(), 1u);
  EXPECT_EQ(m.points[0].intValue, 2);
  EXPECT_THAT(m.points[0].attributes, ElementsAre(Attribute{"k", std::string("last")}));
}

TEST(SdkMeterProvider, HistogramsCountIntoBucketsClosedAbove) {
  Fixture f;
  InstrumentOptions o;
  o.unit = "By";
  o.description = "sizes";
  o.bucketBounds = {0, 200, 100000};
  auto h = *f.meter->int64Histogram("sizes", o);
  for (int64_t v : {0, 1, 200, 201, 100000, 100001, 5000000}) h->record(v);
  const MetricData m = onlyMetric(*f.reader);
  EXPECT_EQ(m.unit, "By");
  EXPECT_EQ(m.description, "sizes");
  EXPECT_THAT(m.bucketBounds, ElementsAre(0, 200, 100000));
  ASSERT_EQ(m.points.size(), 1u);
  EXPECT_THAT(m.points[0].histogram.bucketCounts, ElementsAre(1, 2, 2, 2));
  EXPECT_EQ(m.points[0].histogram.count, 7u);
  EXPECT_DOUBLE_EQ(m.points[0].histogram.sum, 5200403);

  auto d = *f.meter->float64Histogram("latency");
  auto rm = f.reader->collect();
  EXPECT_EQ(rm->scopes[0].metrics[1].bucketBounds, defaultBucketBounds());
  EXPECT_THAT(defaultBucketBounds(),
              ElementsAre(0, 5, 10, 25, 50, 75, 100, 250, 500, 750, 1000, 2500, 5000, 7500, 10000));
}

TEST(SdkMeterProvider, SeriesBeyondTheLimitGoToOneOverflowSeries) {
  Fixture f(kDefaultCardinalityLimit);
  auto c = *f.meter->int64Counter("requests");
  for (int i = 0; i < 2100; ++i) c->add(1, {{"path", "/p" + std::to_string(i)}});
  c->add(10, {{"path", std::string("/p0")}});  // a known series keeps counting
  c->add(1, {{"path", std::string("/another")}});
  const MetricData m = onlyMetric(*f.reader);
  ASSERT_EQ(m.points.size(), kDefaultCardinalityLimit + 1);
  const DataPoint& overflow = m.points.back();
  EXPECT_THAT(overflow.attributes, ElementsAre(Attribute{"otel_metric_overflow", true}));
  EXPECT_EQ(overflow.intValue, 101);
  int64_t total = 0;
  for (const DataPoint& p : m.points) total += p.intValue;
  EXPECT_EQ(total, 2111);
}

TEST(SdkMeterProvider, InstrumentsAreIdentifiedByNameAndChecked) {
  Fixture f;
  auto first = f.meter->int64Counter("kvj_requests");
  auto again = f.meter->int64Counter("KVJ_Requests");
  ASSERT_TRUE(first.ok() && again.ok());
  EXPECT_EQ(*first, *again);
  // The same scope gives the same meter, hence the same instrument.
  EXPECT_EQ(f.provider->meter("scope", "1.0"), f.meter);
  EXPECT_NE(f.provider->meter("scope", "2.0"), f.meter);

  struct Case {
    std::string name;
    std::function<Error()> make;
    std::string err;
  };
  auto& m = *f.meter;
  const std::vector<Case> cases = {
      {"another kind", [&] { return m.int64Histogram("kvj_requests").error(); },
       "instrument \"kvj_requests\" is already registered as a 64-bit integer counter"},
      {"another number type", [&] { return m.float64Counter("kvj_requests").error(); },
       "instrument \"kvj_requests\" is already registered as a 64-bit integer counter"},
      {"digit first", [&] { return m.int64Counter("1abc").error(); },
       "invalid instrument name: \"1abc\""},
      {"space", [&] { return m.int64Counter("a b").error(); }, "invalid instrument name: \"a b\""},
      {"empty", [&] { return m.int64Gauge("").error(); }, "invalid instrument name: \"\""},
      {"unsorted bounds",
       [&] {
         InstrumentOptions o;
         o.bucketBounds = {1, 1};
         return m.float64Histogram("h", o).error();
       },
       "invalid bucket bounds of histogram \"h\": they must be finite and increasing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.make().text(), c.err);
  }
  EXPECT_TRUE(m.float64Counter("ok.name/with-chars_1").ok());
}

TEST(SdkMeterProvider, ShutdownStopsRecordingAndReading) {
  Fixture f;
  auto c = *f.meter->int64Counter("c");
  c->add(1);
  EXPECT_FALSE(f.provider->shutdown(RequestContext::background()));
  c->add(1);
  auto rm = f.reader->collect();
  ASSERT_FALSE(rm.ok());
  EXPECT_EQ(rm.error().text(), "the meter provider is shut down");
  EXPECT_EQ(f.provider->shutdown(RequestContext::background()).text(),
            "the meter provider is already shut down");

  MetricReader lone;
  EXPECT_EQ(lone.collect().error().text(),
            "the metric reader is not registered with a meter provider");
}

TEST(SdkMeterProvider, ConcurrentRecordingLosesNothing) {
  Fixture f;
  auto c = *f.meter->int64Counter("c");
  auto h = *f.meter->float64Histogram("h");
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        c->add(1, {{"t", int64_t{t % 2}}});
        h->record(1.0);
      }
    });
  }
  for (auto& t : threads) t.join();
  auto rm = f.reader->collect();
  ASSERT_TRUE(rm.ok());
  const auto& ms = rm->scopes[0].metrics;
  EXPECT_EQ(ms[0].points[0].intValue + ms[0].points[1].intValue, 40000);
  EXPECT_EQ(ms[1].points[0].histogram.count, 40000u);
}

TEST(GlobalMeterProvider, InstrumentsTakenEarlyForwardToTheProviderInstalledLater) {
  auto early = globalMeterProvider()->meter("api");
  auto counter = *early->int64Counter("kvj_requests");
  InstrumentOptions o;
  o.bucketBounds = {0, 200};
  auto hist = *early->int64Histogram("kvj_payload_size", o);
  counter->add(100);  // nothing installed: recorded nowhere
  hist->record(5);
  EXPECT_FALSE(counter->enabled());
  EXPECT_FALSE(hist->enabled());

  Fixture f;
  setGlobalMeterProvider(f.provider);
  EXPECT_TRUE(counter->enabled());
  EXPECT_TRUE(hist->enabled());
  counter->add(1, {{"path", std::string("/logs")}});
  hist->record(300, {{"path", std::string("/logs")}});
  auto rm = f.reader->collect();
  ASSERT_TRUE(rm.ok());
  // The provider's own meter "scope" comes first, then "api" made through the forwarder.
  const ScopeMetrics* api = nullptr;
  for (const auto& s : rm->scopes) {
    if (s.name == "api") api = &s;
  }
  ASSERT_NE(api, nullptr);
  ASSERT_EQ(api->metrics.size(), 2u);
  EXPECT_EQ(api->metrics[0].points.at(0).intValue, 1);
  EXPECT_THAT(api->metrics[1].bucketBounds, ElementsAre(0, 200));
  EXPECT_THAT(api->metrics[1].points.at(0).histogram.bucketCounts, ElementsAre(0, 0, 1));

  // Taking the same instrument from the installed provider reaches the same series.
  (*f.provider->meter("api")->int64Counter("kvj_requests"))
      ->add(2, {{"path", std::string("/logs")}});
  rm = f.reader->collect();
  for (const auto& s : rm->scopes) {
    if (s.name == "api") {
      EXPECT_EQ(s.metrics[0].points.at(0).intValue, 3);
    }
  }

  setGlobalMeterProvider(nullptr);
  counter->add(50);  // back to recording nothing
  EXPECT_FALSE(counter->enabled());
  rm = f.reader->collect();
  for (const auto& s : rm->scopes) {
    if (s.name == "api") {
      EXPECT_EQ(s.metrics[0].points.at(0).intValue, 3);
    }
  }
}

}  // namespace
}  // namespace platform::metrics
