// The cumulative_to_delta processor over 100,000 data points, beside the pass-through "nop"
// processor as the baseline of the same run. Every iteration makes a new processor, as each
// request does, so the first point of each stream finds no state. The batch holds 1,000 streams
// (attribute sets) of ten metrics, each stream seen at ten times. "per_record" is the time for one
// data point; making the processor and the batch copy that each iteration starts from are not
// timed.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/processor_run.h"
#include "platform/pdata/slices.h"
#include "platform/processors/cumulative_to_delta/factory.h"
#include "platform/processors/nop/factory.h"

namespace {

namespace component = platform::component;
namespace pdata = platform::pdata;

constexpr int kMetrics = 10;
constexpr int kStreams = 1000;
constexpr int kTimes = 10;
constexpr int kPoints = kMetrics * kStreams * kTimes;  // 100,000

void addAttributes(pdata::List<pdata::KeyValue>* attrs, int stream) {
  auto* host = attrs->Add();
  host->set_key("host.name");
  host->mutable_value()->set_string_value("host-" + std::to_string(stream % 50));
  auto* code = attrs->Add();
  code->set_key("http.status_code");
  code->mutable_value()->set_int_value(200 + stream / 50);
}

// `histograms` of the ten metrics are histograms, the others monotonic sums; all cumulative.
pdata::MetricsData makeMetrics(int histograms) {
  pdata::MetricsData md;
  auto* rm = md->add_resource_metrics();
  auto* svc = rm->mutable_resource()->add_attributes();
  svc->set_key("service.name");
  svc->mutable_value()->set_string_value("checkout");
  auto* sm = rm->add_scope_metrics();
  sm->mutable_scope()->set_name("bench");
  for (int m = 0; m < kMetrics; ++m) {
    auto* metric = sm->add_metrics();
    metric->set_name("requests." + std::to_string(m));
    const bool histogram = m < histograms;
    for (int t = 0; t < kTimes; ++t) {
      for (int s = 0; s < kStreams; ++s) {
        const uint64_t time = 1704164645000000000ull + static_cast<uint64_t>(t) * 10000000000ull;
        if (histogram) {
          auto* h = metric->mutable_histogram();
          h->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
          auto* p = h->add_data_points();
          p->set_time_unix_nano(time);
          addAttributes(p->mutable_attributes(), s);
          p->set_count(static_cast<uint64_t>(10 * (t + 1)));
          p->set_sum(25.0 * (t + 1));
          for (double b : {1.0, 5.0, 10.0}) p->add_explicit_bounds(b);
          for (int b = 0; b < 4; ++b)
            p->add_bucket_counts(static_cast<uint64_t>((b + 1) * (t + 1)));
        } else {
          auto* sum = metric->mutable_sum();
          sum->set_is_monotonic(true);
          sum->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
          auto* p = sum->add_data_points();
          p->set_time_unix_nano(time);
          addAttributes(p->mutable_attributes(), s);
          p->set_as_double(3.5 * (t + 1) + s);
        }
      }
    }
  }
  return md;
}

void run(benchmark::State& state, const component::ProcessorFactory& factory,
         const pdata::MetricsData& input) {
  const auto ctx = platform::RequestContext::background();
  const auto sink = std::make_shared<bench::Discard>();
  const auto cfg = factory.CreateDefaultConfig();
  for (auto _ : state) {
    state.PauseTiming();
    auto p = factory.CreateMetrics(ctx, {}, *cfg, sink);
    if (!p.ok()) {
      state.SkipWithError(p.error().text().c_str());
      return;
    }
    pdata::MetricsData batch;
    batch->CopyFrom(*input);
    state.ResumeTiming();
    if (!(*p)->ConsumeMetrics(ctx, std::move(batch)).ok()) state.SkipWithError("refused");
  }
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kPoints,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

const pdata::MetricsData& sums() {
  static const pdata::MetricsData md = makeMetrics(0);
  return md;
}
const pdata::MetricsData& mixed() {
  static const pdata::MetricsData md = makeMetrics(kMetrics / 2);
  return md;
}

void BM_PassThrough(benchmark::State& state) {
  run(state, *platform::processors::nop::NewFactory(), sums());
}
void BM_CumulativeToDeltaSums(benchmark::State& state) {
  run(state, *platform::processors::cumulative_to_delta::NewFactory(), sums());
}
void BM_CumulativeToDeltaSumsAndHistograms(benchmark::State& state) {
  run(state, *platform::processors::cumulative_to_delta::NewFactory(), mixed());
}

BENCHMARK(BM_PassThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CumulativeToDeltaSums)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CumulativeToDeltaSumsAndHistograms)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
