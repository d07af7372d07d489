// The sampling and log count processors over 100,000 log records, beside the pass-through "nop"
// processor as the baseline of the same run. "per_record" is the time for one record; the batch
// copy that each iteration starts from is not timed.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/processor_run.h"
#include "components/processor/logcountprocessor/factory.h"
#include "components/processor/samplingprocessor/factory.h"
#include "platform/component/component.h"
#include "platform/processors/nop/factory.h"

namespace {

namespace component = platform::component;
namespace pdata = platform::pdata;

constexpr int kRecords = 100000;

pdata::LogsData makeLogs() {
  static const char* const kLevels[] = {"debug", "info", "warn", "error"};
  pdata::LogsData logs;
  for (int r = 0; r < 4; ++r) {
    auto* rl = logs->add_resource_logs();
    auto* kv = rl->mutable_resource()->add_attributes();
    kv->set_key("service.name");
    kv->mutable_value()->set_string_value("service-" + std::to_string(r));
    auto* sl = rl->add_scope_logs();
    for (int i = 0; i < kRecords / 4; ++i) {
      auto* rec = sl->add_log_records();
      rec->set_time_unix_nano(1704164645678000000 + static_cast<uint64_t>(i));
      auto* level = rec->add_attributes();
      level->set_key("level");
      level->mutable_value()->set_string_value(kLevels[i % 4]);
      rec->mutable_body()->set_string_value("request completed for order " + std::to_string(i));
    }
  }
  return logs;
}

void run(benchmark::State& state, const component::ProcessorFactory& factory,
         std::string_view settings) {
  auto cfg = bench::yamlConfig(state, factory, settings);
  if (!cfg) return;
  static const pdata::LogsData logs = makeLogs();
  bench::runOver(state, factory, *cfg, logs, kRecords);
}

void BM_PassThrough(benchmark::State& state) {
  run(state, *platform::processors::nop::NewFactory(), "{}");
}
void BM_SamplingAll(benchmark::State& state) {
  run(state, *morvex::components::samplingprocessor::NewFactory(), "{drop_ratio: 0.5}");
}
void BM_SamplingCondition(benchmark::State& state) {
  run(state, *morvex::components::samplingprocessor::NewFactory(),
      R"({drop_ratio: 0.5, condition: 'attributes["level"] == "debug"'})");
}
void BM_LogCount(benchmark::State& state) {
  run(state, *morvex::components::logcountprocessor::NewFactory(), "{}");
}
void BM_LogCountAttributes(benchmark::State& state) {
  run(state, *morvex::components::logcountprocessor::NewFactory(),
      R"({ottl_attributes: {level: 'attributes["level"]'}})");
}
void BM_LogCountExpression(benchmark::State& state) {
  run(state, *morvex::components::logcountprocessor::NewFactory(),
      "{match: 'attributes.level != \"debug\"', attributes: {level: attributes.level}}");
}

BENCHMARK(BM_PassThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplingAll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplingCondition)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogCountAttributes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LogCountExpression)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
