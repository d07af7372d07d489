#include "components/pkg/measurements/measurements.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "components/pkg/measurements/registry.h"
#include "platform/clock/clocktest/fake_clock.h"
#include "platform/metrics/sdk.h"
#include "platform/pdata/scratch.h"

namespace morvex::components::measurements {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

const RequestContext ctx = RequestContext::background();

// A meter provider whose n-th counter (counting from 0) cannot be made.
class FailingMeterProvider : public metrics::MeterProvider {
 public:
  explicit FailingMeterProvider(int failAt) : failAt_(failAt) {}
  std::shared_ptr<metrics::Meter> meter(std::string_view, std::string_view) override {
    return std::make_shared<FailingMeter>(this);
  }

 private:
  class FailingMeter : public metrics::Meter {
   public:
    explicit FailingMeter(FailingMeterProvider* p) : p_(p) {}
    Result<std::shared_ptr<metrics::Counter<int64_t>>> int64Counter(
        std::string_view name, const metrics::InstrumentOptions& o) override {
      if (p_->made_++ == p_->failAt_) return platform::errors::make("no instruments today");
      return p_->noop_->meter("x")->int64Counter(name, o);
    }
    Result<std::shared_ptr<metrics::Counter<double>>> float64Counter(
        std::string_view, const metrics::InstrumentOptions&) override {
      return platform::errors::make("unused");
    }
    Result<std::shared_ptr<metrics::UpDownCounter<int64_t>>> int64UpDownCounter(
        std::string_view, const metrics::InstrumentOptions&) override {
      return platform::errors::make("unused");
    }
    Result<std::shared_ptr<metrics::Histogram<int64_t>>> int64Histogram(
        std::string_view, const metrics::InstrumentOptions&) override {
      return platform::errors::make("unused");
    }
    Result<std::shared_ptr<metrics::Histogram<double>>> float64Histogram(
        std::string_view, const metrics::InstrumentOptions&) override {
      return platform::errors::make("unused");
    }
    Result<std::shared_ptr<metrics::Gauge<int64_t>>> int64Gauge(
        std::string_view, const metrics::InstrumentOptions&) override {
      return platform::errors::make("unused");
    }
    Result<std::shared_ptr<metrics::Gauge<double>>> float64Gauge(
        std::string_view, const metrics::InstrumentOptions&) override {
      return platform::errors::make("unused");
    }

   private:
    FailingMeterProvider* p_;
  };

  int failAt_;
  int made_ = 0;
  std::shared_ptr<metrics::MeterProvider> noop_ = metrics::noopMeterProvider();
};

std::shared_ptr<ThroughputMeasurements> newTM(const std::string& id, const Labels& extra = {}) {
  auto tm = NewThroughputMeasurements(*metrics::noopMeterProvider(), id, extra);
  EXPECT_TRUE(tm.ok());
  return tm.ok() ? *tm : nullptr;
}

// A value, as what writes it into a message.
using Value = std::function<void(pdata::AnyValue*)>;

pdata::LogsData logsOf(const std::vector<Value>& bodies) {
  pdata::LogsData ld;
  auto* sl = ld->add_resource_logs()->add_scope_logs();
  for (const auto& b : bodies) b(sl->add_log_records()->mutable_body());
  return ld;
}

Value str(const std::string& s) {
  return [s](pdata::AnyValue* v) { v->set_string_value(s); };
}

Value integer(int64_t i) {
  return [i](pdata::AnyValue* v) { v->set_int_value(i); };
}

TEST(ThroughputMeasurements, CountersCarryTheirNamesUnitsDescriptionsAndAttributeSet) {
  auto reader = std::make_shared<metrics::MetricReader>();
  metrics::SdkMeterProvider::Options options;
  options.readers = {reader};
  metrics::SdkMeterProvider provider(options);
  auto tm = NewThroughputMeasurements(provider, "throughputmeasurement/a", {{"team", "x"}});
  ASSERT_TRUE(tm.ok()) << tm.error().text();
  const Measurement m{.Size = 10, .Count = 2, .RawBytes = 7, .HasRawBytes = true};
  (*tm)->RecordLogs(ctx, m);
  (*tm)->RecordRejectedLogs(ctx, m);
  (*tm)->RecordMetrics(ctx, m);
  (*tm)->RecordRejectedMetrics(ctx, m);
  (*tm)->RecordTraces(ctx, m);
  (*tm)->RecordRejectedTraces(ctx, m);

  auto got = reader->collect();
  ASSERT_TRUE(got.ok()) << got.error().text();
  ASSERT_EQ(got->scopes.size(), 1u);
  EXPECT_EQ(got->scopes[0].name, kScopeName);
  const auto& table = ThroughputMeasurements::counterTable();
  ASSERT_EQ(got->scopes[0].metrics.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const metrics::MetricData& md = got->scopes[0].metrics[i];
    EXPECT_EQ(md.name, "otelcol_processor_throughputmeasurement_" + std::string(table[i].suffix));
    EXPECT_EQ(md.unit, table[i].unit);
    EXPECT_EQ(md.description, table[i].description);
    ASSERT_EQ(md.points.size(), 1u) << md.name;
    EXPECT_EQ(md.points[0].attributes,
              (metrics::Attributes{{"processor", std::string("throughputmeasurement/a")},
                                   {"team", std::string("x")}}));
  }
  EXPECT_EQ(table[ThroughputMeasurements::metricSizeRejected].suffix, "metric_data_size_rejected");
  EXPECT_EQ(table[ThroughputMeasurements::datapointCount].description,
            "Count of the datapoints accepted downstream of the processor");
  EXPECT_EQ(table[ThroughputMeasurements::logRawBytesRejected].description,
            "Size of the original log content refused downstream of the processor");
}

TEST(ThroughputMeasurements, AttributeSetIsSortedAndAnExtraProcessorReplacesTheId) {
  auto tm = newTM("throughputmeasurement", {{"zone", "z"}, {"processor", "mine"}, {"app", "a"}});
  EXPECT_EQ(tm->Attributes(), (metrics::Attributes{{"app", std::string("a")},
                                                   {"processor", std::string("mine")},
                                                   {"zone", std::string("z")}}));
}

TEST(ThroughputMeasurements, AFailingCounterNamesItsSuffix) {
  const std::pair<int, std::string> cases[] = {
      {0, "create log_data_size counter: no instruments today"},
      {6, "create log_raw_bytes counter: no instruments today"},
      {13, "create log_raw_bytes_rejected counter: no instruments today"},
  };
  for (const auto& [at, want] : cases) {
    FailingMeterProvider provider(at);
    auto tm = NewThroughputMeasurements(provider, "p", {});
    ASSERT_FALSE(tm.ok());
    EXPECT_EQ(tm.error().text(), want);
  }
}

TEST(ThroughputMeasurements, RecordsAddToTheirCountersAndOnlyAcceptedOnesAdvanceTheSequence) {
  using TM = ThroughputMeasurements;
  const Measurement withRaw{.Size = 100, .Count = 3, .RawBytes = 40, .HasRawBytes = true};
  const Measurement noRaw{.Size = 100, .Count = 3};
  struct Case {
    const char* name;
    void (TM::*record)(const RequestContext&, const Measurement&);
    Measurement m;
    std::map<TM::Which, int64_t> want;
    int64_t sequence;
  };
  const Case cases[] = {
      {"logs",
       &TM::RecordLogs,
       withRaw,
       {{TM::logSize, 100}, {TM::logCount, 3}, {TM::logRawBytes, 40}},
       1},
      {"logs without raw bytes",
       &TM::RecordLogs,
       noRaw,
       {{TM::logSize, 100}, {TM::logCount, 3}},
       1},
      {"refused logs",
       &TM::RecordRejectedLogs,
       withRaw,
       {{TM::logSizeRejected, 100}, {TM::logCountRejected, 3}, {TM::logRawBytesRejected, 40}},
       0},
      {"metrics", &TM::RecordMetrics, noRaw, {{TM::metricSize, 100}, {TM::datapointCount, 3}}, 1},
      {"refused metrics",
       &TM::RecordRejectedMetrics,
       noRaw,
       {{TM::metricSizeRejected, 100}, {TM::datapointCountRejected, 3}},
       0},
      {"traces", &TM::RecordTraces, noRaw, {{TM::traceSize, 100}, {TM::spanCount, 3}}, 1},
      {"refused traces",
       &TM::RecordRejectedTraces,
       noRaw,
       {{TM::traceSizeRejected, 100}, {TM::spanCountRejected, 3}},
       0},
  };
  for (const auto& c : cases) {
    auto tm = newTM("p");
    ((*tm).*c.record)(ctx, c.m);
    ((*tm).*c.record)(ctx, c.m);
    for (int w = 0; w < TM::kCounters; ++w) {
      auto it = c.want.find(static_cast<TM::Which>(w));
      const int64_t want = it == c.want.end() ? 0 : 2 * it->second;
      EXPECT_EQ(tm->val(static_cast<TM::Which>(w)), want) << c.name << " counter " << w;
    }
    EXPECT_EQ(tm->SequenceNumber(), 2 * c.sequence) << c.name;
  }
}

TEST(ThroughputMeasurements, MeasuresCountsAndSizesOfEachSignal) {
  pdata::LogsData ld = logsOf({str("hello"), str("world!")});
  ld->add_resource_logs()->add_scope_logs()->add_log_records();
  Measurement lm = MeasureLogs(ld, false);
  EXPECT_EQ(lm.Count, 3);
  EXPECT_EQ(lm.Size, static_cast<int64_t>(pdata::OTLPSize(ld)));
  EXPECT_FALSE(lm.HasRawBytes);
  EXPECT_EQ(lm.RawBytes, 0);
  lm = MeasureLogs(ld, true);
  EXPECT_TRUE(lm.HasRawBytes);
  EXPECT_EQ(lm.RawBytes, 11);

  pdata::MetricsData md;
  auto* sm = md->add_resource_metrics()->add_scope_metrics();
  sm->add_metrics()->mutable_gauge()->add_data_points()->set_as_int(1);
  auto* sum = sm->add_metrics()->mutable_sum();
  sum->add_data_points();
  sum->add_data_points();
  sm->add_metrics()->mutable_histogram()->add_data_points();
  sm->add_metrics()->mutable_exponential_histogram()->add_data_points();
  sm->add_metrics()->mutable_summary()->add_data_points();
  sm->add_metrics();  // empty: no points
  const Measurement mm = MeasureMetrics(md);
  EXPECT_EQ(mm.Count, 6);
  EXPECT_EQ(mm.Size, static_cast<int64_t>(pdata::OTLPSize(md)));
  EXPECT_FALSE(mm.HasRawBytes);

  pdata::TracesData td;
  auto* ss = td->add_resource_spans()->add_scope_spans();
  ss->add_spans()->set_name("a");
  ss->add_spans()->set_name("b");
  const Measurement tmm = MeasureTraces(td);
  EXPECT_EQ(tmm.Count, 2);
  EXPECT_EQ(tmm.Size, static_cast<int64_t>(pdata::OTLPSize(td)));

  auto tm = newTM("p");
  tm->AddLogs(ctx, ld, true);
  tm->AddMetrics(ctx, md);
  tm->AddTraces(ctx, td);
  EXPECT_EQ(tm->LogCount(), 3);
  EXPECT_EQ(tm->LogRawBytes(), 11);
  EXPECT_EQ(tm->LogSize(), lm.Size);
  EXPECT_EQ(tm->DatapointCount(), 6);
  EXPECT_EQ(tm->MetricSize(), mm.Size);
  EXPECT_EQ(tm->SpanCount(), 2);
  EXPECT_EQ(tm->TraceSize(), tmm.Size);
  EXPECT_EQ(tm->SequenceNumber(), 3);
}

TEST(ThroughputMeasurements, RawBytesOfOneRecord) {
  const Value map = [](pdata::AnyValue* v) {
    auto* kv = v->mutable_kvlist_value()->add_values();
    kv->set_key("b");
    kv->mutable_value()->set_string_value("<");
    kv = v->mutable_kvlist_value()->add_values();
    kv->set_key("a");
    kv->mutable_value()->set_int_value(1);
  };
  const Value bytes = [](pdata::AnyValue* v) { v->set_bytes_value("abc"); };
  struct Case {
    const char* name;
    Value body;
    std::optional<Value> original;
    int64_t want;
  };
  const Case cases[] = {
      {"string body", str("héllo"), std::nullopt, 6},
      {"int body", integer(12345), std::nullopt, 5},
      {"map body as sorted JSON", map, std::nullopt,
       static_cast<int64_t>(std::string(R"({"a":1,"b":"\u003c"})").size())},
      {"bytes body as base64", bytes, std::nullopt, 4},
      {"empty body", [](pdata::AnyValue*) {}, std::nullopt, 0},
      {"string original wins over the body", str("a long body"), str("orig"), 4},
      {"numeric original counts 0", str("a long body"), integer(123456), 0},
  };
  for (const auto& c : cases) {
    pdata::LogsData ld = logsOf({c.body});
    auto* rec = ld->mutable_resource_logs(0)->mutable_scope_logs(0)->mutable_log_records(0);
    rec->add_attributes()->set_key("other");
    if (c.original) {
      auto* a = rec->add_attributes();
      a->set_key("log.record.original");
      (*c.original)(a->mutable_value());
      // Only the first attribute of that name counts.
      auto* again = rec->add_attributes();
      again->set_key("log.record.original");
      again->mutable_value()->set_string_value("ignored!!!!");
    }
    EXPECT_EQ(logRawBytes(ld), c.want) << c.name;
  }
}

// The attributes of a point as (key, text) pairs.
std::vector<std::pair<std::string, std::string>> attrsOf(const pdata::NumberDataPoint& p) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& kv : p.attributes()) out.emplace_back(kv.key(), kv.value().string_value());
  return out;
}

TEST(ThroughputMeasurements, ExportsNonZeroAcceptedTotalsAsSums) {
  auto tm = newTM("throughputmeasurement/x", {{"team", "t"}});
  tm->RecordLogs(ctx, {.Size = 10, .Count = 1, .RawBytes = 4, .HasRawBytes = true});
  tm->RecordTraces(ctx, {.Size = 30, .Count = 2});
  tm->RecordRejectedMetrics(ctx, {.Size = 99, .Count = 9});

  const auto clock = std::make_shared<platform::clock::clocktest::FakeClock>();
  pdata::Scratch<pdata::List<pdata::Metric>> withoutHeld;
  const auto& without = *withoutHeld;
  OTLPThroughputMeasurements(*tm, false, {{"zone", "eu"}, {"team", "u"}}, withoutHeld.get(), clock);
  std::vector<std::string> names;
  for (const auto& m : without) names.push_back(std::string(m.name()));
  EXPECT_THAT(names, ElementsAre("otelcol_processor_throughputmeasurement_log_data_size",
                                 "otelcol_processor_throughputmeasurement_trace_data_size",
                                 "otelcol_processor_throughputmeasurement_log_raw_bytes"));
  const auto time = static_cast<uint64_t>(absl::ToUnixNanos(clock->now()));
  for (const auto& m : without) {
    EXPECT_TRUE(m.description().empty());
    EXPECT_TRUE(m.unit().empty());
    ASSERT_TRUE(m.has_sum());
    EXPECT_EQ(m.sum().aggregation_temporality(), 0);
    EXPECT_FALSE(m.sum().is_monotonic());
    ASSERT_EQ(m.sum().data_points_size(), 1);
    const auto& p = m.sum().data_points(0);
    EXPECT_EQ(p.time_unix_nano(), time);
    EXPECT_EQ(p.start_time_unix_nano(), 0u);
    EXPECT_THAT(attrsOf(p), ElementsAre(Pair("processor", "throughputmeasurement/x"),
                                        Pair("team", "u"), Pair("zone", "eu")));
  }
  EXPECT_EQ(without[0].sum().data_points(0).as_int(), 10);
  EXPECT_EQ(without[1].sum().data_points(0).as_int(), 30);
  EXPECT_EQ(without[2].sum().data_points(0).as_int(), 4);

  pdata::Scratch<pdata::List<pdata::Metric>> with;
  OTLPThroughputMeasurements(*tm, true, Labels{}, with.get());
  names.clear();
  for (const auto& m : *with) names.push_back(std::string(m.name()));
  EXPECT_THAT(names, ElementsAre("otelcol_processor_throughputmeasurement_log_data_size",
                                 "otelcol_processor_throughputmeasurement_trace_data_size",
                                 "otelcol_processor_throughputmeasurement_log_raw_bytes",
                                 "otelcol_processor_throughputmeasurement_log_count",
                                 "otelcol_processor_throughputmeasurement_trace_count"));
}

TEST(ResettableRegistry, RefusesASecondRegistrationUnderOneId) {
  ResettableThroughputMeasurementsRegistry registry(false);
  auto first = newTM("p");
  auto second = newTM("p");
  EXPECT_TRUE(registry.RegisterThroughputMeasurements("p", first).ok());
  Error e = registry.RegisterThroughputMeasurements("p", second);
  EXPECT_EQ(e.text(), "measurements for processor \"p\" was already registered");
  second->RecordLogs(ctx, {.Size = 5, .Count = 1});
  pdata::MetricsData md = registry.OTLPMeasurements({});
  EXPECT_EQ(md->resource_metrics_size(), 0) << "the second set is not collected";
  EXPECT_EQ(registry.size(), 1u);
}

TEST(ResettableRegistry, CollectsWhatChangedSinceTheLastCollection) {
  ResettableThroughputMeasurementsRegistry registry(false);
  auto a = newTM("a", {{"team", "t"}});
  auto refusedOnly = newTM("refused");
  auto emptyFirst = newTM("empty");
  ASSERT_TRUE(registry.RegisterThroughputMeasurements("a", a).ok());
  ASSERT_TRUE(registry.RegisterThroughputMeasurements("refused", refusedOnly).ok());
  ASSERT_TRUE(registry.RegisterThroughputMeasurements("empty", emptyFirst).ok());

  // Nothing yet: a batch without any resource.
  EXPECT_EQ(registry.OTLPMeasurements({})->resource_metrics_size(), 0);

  refusedOnly->RecordRejectedLogs(ctx, {.Size = 50, .Count = 5});
  emptyFirst->RecordLogs(ctx, {});  // advances the sequence, all totals stay 0
  EXPECT_EQ(emptyFirst->SequenceNumber(), 1);
  EXPECT_EQ(registry.OTLPMeasurements({})->resource_metrics_size(), 0);

  a->RecordLogs(ctx, {.Size = 10, .Count = 1, .RawBytes = 3, .HasRawBytes = true});
  a->RecordMetrics(ctx, {.Size = 20, .Count = 2});
  a->RecordTraces(ctx, {.Size = 30, .Count = 3});
  pdata::MetricsData md = registry.OTLPMeasurements({{"zone", "eu"}, {"app", "x"}});
  ASSERT_EQ(md->resource_metrics_size(), 1);
  const auto& rm = md->resource_metrics(0);
  EXPECT_EQ(rm.resource().attributes_size(), 0);
  ASSERT_EQ(rm.scope_metrics_size(), 1);
  EXPECT_TRUE(rm.scope_metrics(0).scope().name().empty());
  const auto& ms = rm.scope_metrics(0).metrics();
  ASSERT_EQ(ms.size(), 4) << "count metrics are off";
  std::vector<std::pair<std::string, int64_t>> got;
  for (const auto& m : ms) got.emplace_back(m.name(), m.sum().data_points(0).as_int());
  EXPECT_THAT(got, ElementsAre(Pair("otelcol_processor_throughputmeasurement_log_data_size", 10),
                               Pair("otelcol_processor_throughputmeasurement_metric_data_size", 20),
                               Pair("otelcol_processor_throughputmeasurement_trace_data_size", 30),
                               Pair("otelcol_processor_throughputmeasurement_log_raw_bytes", 3)));
  EXPECT_THAT(attrsOf(ms[0].sum().data_points(0)),
              ElementsAre(Pair("processor", "a"), Pair("team", "t"), Pair("app", "x"),
                          Pair("zone", "eu"), Pair("session_id", SessionID())));

  // Collected: nothing new until a further accepted batch, which brings the cumulative totals.
  EXPECT_EQ(registry.OTLPMeasurements({})->resource_metrics_size(), 0);
  a->RecordRejectedLogs(ctx, {.Size = 1, .Count = 1});
  EXPECT_EQ(registry.OTLPMeasurements({})->resource_metrics_size(), 0);
  a->RecordLogs(ctx, {.Size = 5, .Count = 1});
  md = registry.OTLPMeasurements({});
  ASSERT_EQ(md->resource_metrics_size(), 1);
  EXPECT_EQ(md->resource_metrics(0).scope_metrics(0).metrics(0).sum().data_points(0).as_int(), 15);
}

TEST(ResettableRegistry, CountMetricsWhenAsked) {
  ResettableThroughputMeasurementsRegistry registry(true);
  auto a = newTM("a");
  ASSERT_TRUE(registry.RegisterThroughputMeasurements("a", a).ok());
  a->RecordLogs(ctx, {.Size = 10, .Count = 1});
  pdata::MetricsData md = registry.OTLPMeasurements({});
  std::vector<std::string> names;
  for (const auto& m : md->resource_metrics(0).scope_metrics(0).metrics())
    names.push_back(std::string(m.name()));
  EXPECT_THAT(names, ElementsAre("otelcol_processor_throughputmeasurement_log_data_size",
                                 "otelcol_processor_throughputmeasurement_log_count"));
}

TEST(SessionID, IsAVersion7UUIDStableWithinTheProcess) {
  EXPECT_TRUE(initSessionID().ok());
  EXPECT_THAT(SessionID(),
              ::testing::MatchesRegex(
                  "[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_EQ(SessionID(), SessionID());
}

}  // namespace
}  // namespace morvex::components::measurements
