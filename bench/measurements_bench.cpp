// Throughput measuring over 10,000 log records: the OTLP size alone (the baseline: what measuring
// cannot avoid), measuring without and with raw bytes, and one report of 64 processors (collect,
// encode, Snappy block). "per_record" is the time for one record.
#include <benchmark/benchmark.h>
#include <snappy.h>

#include <string>

#include "components/pkg/measurements/measurements.h"
#include "components/pkg/measurements/registry.h"
#include "platform/metrics/metrics.h"
#include "platform/pdata/encoded.h"

namespace {

namespace measurements = morvex::components::measurements;
using platform::RequestContext;
namespace pdata = platform::pdata;

constexpr int kRecords = 10000;

const pdata::LogsData& logs() {
  static const pdata::LogsData* ld = [] {
    auto* out = new pdata::LogsData();
    auto* sl = (*out)->add_resource_logs()->add_scope_logs();
    for (int i = 0; i < kRecords; ++i) {
      auto* rec = sl->add_log_records();
      rec->mutable_body()->set_string_value("request completed for order " + std::to_string(i));
      auto* kv = rec->add_attributes();
      kv->set_key("level");
      kv->mutable_value()->set_string_value("info");
      if (i % 2 == 0) {
        auto* orig = rec->add_attributes();
        orig->set_key("log.record.original");
        orig->mutable_value()->set_string_value("<134>original line " + std::to_string(i));
      }
    }
    return out;
  }();
  return *ld;
}

void perRecord(benchmark::State& state) {
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_OTLPSizeOnly(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pdata::OTLPSize(logs()));
  perRecord(state);
}
BENCHMARK(BM_OTLPSizeOnly);

void BM_MeasureLogs(benchmark::State& state) {
  const bool raw = state.range(0) != 0;
  for (auto _ : state) benchmark::DoNotOptimize(measurements::MeasureLogs(logs(), raw));
  perRecord(state);
}
BENCHMARK(BM_MeasureLogs)->ArgName("raw_bytes")->Arg(0)->Arg(1);

void BM_ReportOf64Processors(benchmark::State& state) {
  measurements::ResettableThroughputMeasurementsRegistry registry(false);
  std::vector<std::shared_ptr<measurements::ThroughputMeasurements>> tms;
  for (int i = 0; i < 64; ++i) {
    auto tm = measurements::NewThroughputMeasurements(*platform::metrics::noopMeterProvider(),
                                                      "throughputmeasurement/" + std::to_string(i),
                                                      {{"team", "a"}});
    tms.push_back(*tm);
    (void)registry.RegisterThroughputMeasurements("throughputmeasurement/" + std::to_string(i),
                                                  *tm);
  }
  const RequestContext ctx = RequestContext::background();
  size_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (auto& tm : tms)
      tm->RecordLogs(ctx, {.Size = 100, .Count = 2, .RawBytes = 10, .HasRawBytes = true});
    state.ResumeTiming();
    pdata::MetricsData md = registry.OTLPMeasurements({{"env", "prod"}});
    // The export request's bytes: it holds the resources as MetricsData does, under the same
    // field number.
    std::string encoded = pdata::identityKey(*md);
    std::string block;
    snappy::Compress(encoded.data(), encoded.size(), &block);
    bytes = block.size();
    benchmark::DoNotOptimize(block);
  }
  state.counters["payload_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_ReportOf64Processors);

}  // namespace

BENCHMARK_MAIN();
