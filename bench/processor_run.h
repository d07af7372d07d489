// Shared loop of the processor benchmarks: one processor made from its factory and a decoded
// record, fed a fresh copy of the same logs batch every iteration (the copy is not timed);
// "per_record" is the time for one record.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "platform/component/component.h"
#include "platform/pdata/batch.h"

namespace bench {

// Takes every batch and keeps nothing.
class DiscardLogs : public platform::component::LogsConsumer {
 public:
  platform::component::ConsumerCapabilities Capabilities() const override { return {}; }
  platform::Error ConsumeLogs(const platform::RequestContext&,
                              platform::pdata::LogsData ld) override {
    benchmark::DoNotOptimize(ld->resource_logs_size());
    return {};
  }
};

inline void runOverLogs(benchmark::State& state,
                        const platform::component::ProcessorFactory& factory,
                        const platform::component::Config& cfg,
                        const platform::pdata::LogsData& logs, int64_t records) {
  const auto ctx = platform::RequestContext::background();
  auto p = factory.CreateLogs(ctx, {}, cfg, std::make_shared<DiscardLogs>());
  if (!p.ok()) {
    state.SkipWithError(p.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    platform::pdata::LogsData batch;  // on an arena of its own, freed with it
    batch->CopyFrom(*logs);
    state.ResumeTiming();
    if (!(*p)->ConsumeLogs(ctx, std::move(batch)).ok()) state.SkipWithError("refused");
  }
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(records),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace bench
