// Shared loop of the processor benchmarks: one processor made from its factory and a decoded
// record, fed a fresh copy of the same batch every iteration (the copy is not timed);
// "per_record" is the time for one record (log record, span or data point).
#pragma once

#include <benchmark/benchmark.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>

#include "platform/component/component.h"
#include "platform/confmap/conf.h"
#include "platform/confmap/yaml_provider.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/dynamic_value.h"

namespace bench {

namespace component = platform::component;
namespace pdata = platform::pdata;

// Takes every batch and keeps nothing.
class Discard : public component::LogsConsumer,
                public component::MetricsConsumer,
                public component::TracesConsumer {
 public:
  component::ConsumerCapabilities Capabilities() const override { return {}; }
  platform::Error ConsumeLogs(const platform::RequestContext&, pdata::LogsData ld) override {
    benchmark::DoNotOptimize(ld->resource_logs_size());
    return {};
  }
  platform::Error ConsumeMetrics(const platform::RequestContext&, pdata::MetricsData md) override {
    benchmark::DoNotOptimize(md->resource_metrics_size());
    return {};
  }
  platform::Error ConsumeTraces(const platform::RequestContext&, pdata::TracesData td) override {
    benchmark::DoNotOptimize(td->resource_spans_size());
    return {};
  }
};

// Settings written as values.
inline pdata::DynamicValue str(const char* s) { return pdata::DynamicValue::ofString(s); }
inline pdata::DynamicValue list(std::initializer_list<pdata::DynamicValue> items) {
  return pdata::DynamicValue::ofList(items);
}
inline pdata::DynamicValue map(
    std::initializer_list<std::pair<const std::string, pdata::DynamicValue>> entries) {
  return pdata::DynamicValue::ofMap(pdata::DynamicMap(entries.begin(), entries.end()));
}

template <class Batch>
void runOver(benchmark::State& state, const component::ProcessorFactory& factory,
             const component::Config& cfg, const Batch& input, int64_t records) {
  const auto ctx = platform::RequestContext::background();
  const auto sink = std::make_shared<Discard>();
  auto p = factory.create<Batch>(ctx, {}, cfg, sink);
  if (!p.ok()) {
    state.SkipWithError(p.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    Batch batch;  // on an arena of its own, freed with it
    batch->CopyFrom(*input);
    state.ResumeTiming();
    platform::Error e = component::SignalOf<Batch>::consume(**p, ctx, std::move(batch));
    if (!e.ok()) state.SkipWithError("refused");
  }
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(records),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The default record of `factory` with the settings written as YAML decoded into it; null, the
// run skipped with "settings do not decode", when they do not decode.
inline auto yamlConfig(benchmark::State& state, const component::ProcessorFactory& factory,
                       std::string_view settings) -> decltype(factory.CreateDefaultConfig()) {
  auto cfg = factory.CreateDefaultConfig();
  auto tree = platform::confmap::parseYaml(settings);
  if (!tree.ok() || !cfg->unmarshal(*platform::confmap::Conf::of(*tree)).ok()) {
    state.SkipWithError("settings do not decode");
    return nullptr;
  }
  return cfg;
}

// The default record of `factory` with `settings` decoded into it, then runOver.
template <class Batch>
void runWith(benchmark::State& state, const component::ProcessorFactory& factory,
             const pdata::DynamicValue& settings, const Batch& input, int64_t records) {
  auto cfg = factory.CreateDefaultConfig();
  if (platform::Error e = cfg->unmarshal(platform::confmap::Conf(settings.asMap())); !e.ok()) {
    state.SkipWithError(e.text().c_str());
    return;
  }
  runOver(state, factory, *cfg, input, records);
}

// Like runWith, but every iteration feeds a processor made for it (made outside the timed part),
// so state a processor keeps between batches (caches, trees) starts empty each time.
inline void runFreshLogs(benchmark::State& state, const component::ProcessorFactory& factory,
                         const pdata::DynamicValue& settings, const pdata::LogsData& input,
                         int64_t records) {
  auto cfg = factory.CreateDefaultConfig();
  if (platform::Error e = cfg->unmarshal(platform::confmap::Conf(settings.asMap())); !e.ok()) {
    state.SkipWithError(e.text().c_str());
    return;
  }
  const auto ctx = platform::RequestContext::background();
  const auto sink = std::make_shared<Discard>();
  for (auto _ : state) {
    state.PauseTiming();
    auto p = factory.CreateLogs(ctx, {}, *cfg, sink);
    if (!p.ok()) {
      state.SkipWithError(p.error().text().c_str());
      return;
    }
    pdata::LogsData batch;
    batch->CopyFrom(*input);
    state.ResumeTiming();
    if (!(*p)->ConsumeLogs(ctx, std::move(batch)).ok()) state.SkipWithError("refused");
  }
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(records),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace bench
