// The tail_sampling processor over 100,000 spans (10,000 traces of 10 spans on 10 resources) with 4
// policies (status_code, latency, string_attribute by pattern, probabilistic): the consume call
// that groups the spans by trace, and the decision of every trace that hands the kept ones on.
// Beside it the pass-through baseline (a resource processor deleting an absent key) over the same
// spans.
// "per_record" is the time for one span; the batch is copied and the processor made outside the
// timed part.
#include <absl/time/clock.h>
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/processor_run.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/resource/factory.h"
#include "platform/processors/tail_sampling/processor.h"

namespace {

namespace pdata = platform::pdata;
namespace ts = platform::processors::tail_sampling;

constexpr int kTraces = 10000, kSpansPerTrace = 10, kResources = 10;
constexpr int kSpans = kTraces * kSpansPerTrace;

pdata::TracesData makeTraces() {
  pdata::TracesData td;
  for (int r = 0; r < kResources; ++r) {
    auto* rs = td->add_resource_spans();
    pdata::AttributeMap(rs->mutable_resource()->mutable_attributes())
        .putStr("service.name", "svc-" + std::to_string(r));
    auto* ss = rs->add_scope_spans();
    ss->mutable_scope()->set_name("lib");
    // Each resource holds one span of every trace.
    for (int t = 0; t < kTraces; ++t) {
      for (int s = r; s < kSpansPerTrace; s += kResources) {
        auto* span = ss->add_spans();
        std::string id(16, '\0');
        for (int b = 0; b < 4; ++b) id[12 + b] = static_cast<char>((t >> (8 * (3 - b))) & 0xff);
        id[0] = 1;
        span->set_trace_id(id);
        span->set_span_id(std::string(7, '\0') + static_cast<char>(s + 1));
        span->set_name("op");
        span->set_start_time_unix_nano(1000000000ull + static_cast<uint64_t>(s) * 1000000);
        span->set_end_time_unix_nano(1000000000ull +
                                     static_cast<uint64_t>(s + 1 + t % 700) * 1000000);
        if (t % 50 == 0) span->mutable_status()->set_code(pdata::Status::STATUS_CODE_ERROR);
        pdata::AttributeMap a(span->mutable_attributes());
        a.putStr("http.route", t % 20 == 0 ? "/api/v1/orders/" + std::to_string(t) : "/health");
        a.putInt("http.status_code", 200 + t % 5);
      }
    }
  }
  return td;
}

const pdata::TracesData& input() {
  static const pdata::TracesData td = makeTraces();
  return td;
}

std::vector<ts::tailSamplingProcessor::NamedPolicy> fourPolicies() {
  std::vector<ts::PolicyCfg> cfgs(4);
  cfgs[0].name = "errors";
  cfgs[0].type = "status_code";
  cfgs[0].status_code.status_codes = {"ERROR"};
  cfgs[1].name = "slow";
  cfgs[1].type = "latency";
  cfgs[1].latency.threshold_ms = 500;
  cfgs[2].name = "orders";
  cfgs[2].type = "string_attribute";
  cfgs[2].string_attribute.key = "http.route";
  cfgs[2].string_attribute.values = {"^/api/v[0-9]+/orders/"};
  cfgs[2].string_attribute.enabled_regex_matching = true;
  cfgs[3].name = "some";
  cfgs[3].type = "probabilistic";
  cfgs[3].probabilistic.sampling_percentage = 10;
  std::vector<ts::tailSamplingProcessor::NamedPolicy> out;
  for (const auto& c : cfgs) {
    auto e = ts::buildPolicy(c);
    if (e.ok()) out.push_back({c.name, std::move(*e)});
  }
  return out;
}

void BM_PassThrough(benchmark::State& state) {
  bench::runWith(
      state, *platform::processors::resource::NewFactory(),
      bench::map({{"attributes", bench::list({bench::map({{"key", bench::str("absent")},
                                                          {"action", bench::str("delete")}})})}}),
      input(), kSpans);
}

void BM_TailSampling4Policies(benchmark::State& state) {
  const auto ctx = platform::RequestContext::background();
  const auto sink = std::make_shared<bench::Discard>();
  ts::Config cfg;
  for (auto _ : state) {
    state.PauseTiming();
    pdata::TracesData batch;
    batch->CopyFrom(*input());
    auto p = std::make_unique<ts::tailSamplingProcessor>(cfg, fourPolicies());
    p->forwardTo(sink);
    state.ResumeTiming();
    if (!p->consumeTraces(ctx, std::move(batch)).ok()) state.SkipWithError("refused");
    p->decideDue(absl::Now() + absl::Hours(1));
    state.PauseTiming();
    p.reset();
    state.ResumeTiming();
  }
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kSpans,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_PassThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TailSampling4Policies)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
