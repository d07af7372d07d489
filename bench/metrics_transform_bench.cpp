// The metrics_transform processor with five operations over 100,000 data points, beside the
// pass-through "nop" processor as the baseline of the same run. "per_record" is the time for one
// data point; the batch copy that each iteration starts from is not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/processor_run.h"
#include "platform/component/component.h"
#include "platform/processors/metrics_transform/factory.h"
#include "platform/processors/nop/factory.h"

namespace {

namespace component = platform::component;
namespace pdata = platform::pdata;

constexpr int kPoints = 100000;
constexpr int kMetrics = 100;  // 1,000 points each

pdata::MetricsData makeMetrics() {
  static const char* const kStates[] = {"user", "system", "idle", "wait"};
  pdata::MetricsData md;
  auto* sm = md->add_resource_metrics()->add_scope_metrics();
  for (int m = 0; m < kMetrics; ++m) {
    auto* metric = sm->add_metrics();
    metric->set_name("system.cpu.time." + std::to_string(m));
    auto* points = metric->mutable_sum()->mutable_data_points();
    metric->mutable_sum()->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
    metric->mutable_sum()->set_is_monotonic(true);
    for (int i = 0; i < kPoints / kMetrics; ++i) {
      auto* p = points->Add();
      p->set_time_unix_nano(1704164645678000000 + static_cast<uint64_t>(i));
      p->set_as_int(i);
      auto* cpu = p->add_attributes();
      cpu->set_key("cpu");
      cpu->mutable_value()->set_string_value(std::to_string(i / 4));
      auto* state = p->add_attributes();
      state->set_key("state");
      state->mutable_value()->set_string_value(kStates[i % 4]);
    }
  }
  return md;
}

void run(benchmark::State& state, const component::ProcessorFactory& factory,
         std::string_view settings) {
  auto cfg = bench::yamlConfig(state, factory, settings);
  if (!cfg) return;
  static const pdata::MetricsData metrics = makeMetrics();
  bench::runOver(state, factory, *cfg, metrics, kPoints);
}

void BM_PassThrough(benchmark::State& state) {
  run(state, *platform::processors::nop::NewFactory(), "{}");
}

// Rename by pattern, then add a label, rename a label and its values, scale, toggle the data type
// and aggregate the cpu label away.
void BM_MetricsTransformFiveOperations(benchmark::State& state) {
  run(state, *platform::processors::metrics_transform::NewFactory(), R"(
transforms:
  - include: ^system\.cpu\.time\.(.*)$
    match_type: regexp
    action: update
    new_name: cpu.time.${1}
    operations:
      - {action: add_label, new_label: host, new_value: node-1}
      - action: update_label
        label: state
        new_label: cpu.state
        value_actions: [{value: idle, new_value: "-"}]
      - {action: experimental_scale_value, experimental_scale: 1000}
      - {action: toggle_scalar_data_type}
      - {action: aggregate_labels, label_set: [cpu.state, host], aggregation_type: sum}
)");
}

// One operation that touches every point, for scale.
void BM_MetricsTransformAddLabel(benchmark::State& state) {
  run(state, *platform::processors::metrics_transform::NewFactory(), R"(
transforms:
  - include: ^system\.
    match_type: regexp
    action: update
    operations:
      - {action: add_label, new_label: host, new_value: node-1}
)");
}

// Aggregation alone: three of four points merge away.
void BM_MetricsTransformAggregate(benchmark::State& state) {
  run(state, *platform::processors::metrics_transform::NewFactory(), R"(
transforms:
  - include: ^system\.
    match_type: regexp
    action: update
    operations:
      - {action: aggregate_labels, label_set: [state], aggregation_type: sum}
)");
}

BENCHMARK(BM_PassThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetricsTransformFiveOperations)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetricsTransformAddLabel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MetricsTransformAggregate)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
