// The processor kit: a processor type's factory from its description, its configuration record and
// one function that builds the instance.
//
//   std::shared_ptr<const component::ProcessorFactory> NewFactory() {
//     return component::makeProcessorFactory<Config>(
//         {.type = "mask",
//          .signals = {{Signal::Logs, Stability::Alpha}, {Signal::Traces, Stability::Alpha}},
//          .capabilities = {.MutatesData = true},
//          .wrongConfig = component::refuseWith(errInvalidConfigType)},
//         [](const component::ProcessorSettings& set, const Config& cfg) {
//           return std::make_shared<maskProcessor>(set.telemetry.logger, cfg);
//         });
//   }
//
// The build function returns the instance as `std::shared_ptr<P>` or `Result<std::shared_ptr<P>>`;
// it may take the `Signal` the processor is made for as a third argument. It runs once for every
// processor created, after the record's type has been checked. The kit
// looks on P for
//   Result<pdata::LogsData>    processLogs(const RequestContext&, pdata::LogsData)
//   Result<pdata::MetricsData> processMetrics(const RequestContext&, pdata::MetricsData)
//   Result<pdata::TracesData>  processTraces(const RequestContext&, pdata::TracesData)
//   Error start(const RequestContext&, ComponentHost&)
//   Error shutdown(const RequestContext&)
// and wires the ones it has into the processor adapter (adapter.h): a processed batch goes to the
// next consumer, an error is returned, errSkipProcessingData forwards nothing. Every listed signal
// needs its process function (checked when the factory is made); a signal that is not listed is
// answered with errDataTypeIsNotSupported. What the instance depends on beyond its settings and
// record (data tables, clocks, ...) is captured by the build function.
#pragma once

#include <concepts>
#include <functional>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/component/adapter.h"
#include "platform/component/component.h"

namespace platform::component {

// A signal a processor type takes, with its stability for that signal.
struct SignalStability {
  Signal signal;
  Stability stability;
};

// The error for a configuration record of another type than the factory's own.
using WrongConfigFunc = std::function<Error(const Config& given)>;

// What a processor type is, apart from its record and its instance.
struct ProcessorType {
  std::string_view type;
  std::vector<SignalStability> signals;
  ConsumerCapabilities capabilities;
  WrongConfigFunc wrongConfig;
  // An older name the type also answers to; checked when the factory maps are built.
  std::string_view alias = {};
};

// Refuses a foreign record with `err` itself (so that errors::is finds it).
WrongConfigFunc refuseWith(Error err);
// Refuses a foreign record with "<prefix><the record's %+v text>", e.g. "invalid config type: ".
WrongConfigFunc refuseDescribing(std::string prefix);

namespace kit {

template <class P>
concept ProcessesLogs = requires(P& p, const RequestContext& ctx, pdata::LogsData b) {
  { p.processLogs(ctx, std::move(b)) } -> std::same_as<Result<pdata::LogsData>>;
};
template <class P>
concept ProcessesMetrics = requires(P& p, const RequestContext& ctx, pdata::MetricsData b) {
  { p.processMetrics(ctx, std::move(b)) } -> std::same_as<Result<pdata::MetricsData>>;
};
template <class P>
concept ProcessesTraces = requires(P& p, const RequestContext& ctx, pdata::TracesData b) {
  { p.processTraces(ctx, std::move(b)) } -> std::same_as<Result<pdata::TracesData>>;
};
template <class P>
concept Starts = requires(P& p, const RequestContext& ctx, ComponentHost& host) {
  { p.start(ctx, host) } -> std::same_as<Error>;
};
template <class P>
concept ShutsDown = requires(P& p, const RequestContext& ctx) {
  { p.shutdown(ctx) } -> std::same_as<Error>;
};

template <class T>
struct Instance;
template <class P>
struct Instance<std::shared_ptr<P>> {
  using type = P;
};
template <class P>
struct Instance<Result<std::shared_ptr<P>>> {
  using type = P;
};

template <class T>
Result<T> asResult(T v) {
  return v;
}
template <class T>
Result<T> asResult(Result<T> r) {
  return r;
}

// Stops the program with a message naming the type: a factory that cannot serve what it lists is
// a programming error, found by the first test that makes the factory.
[[noreturn]] void misdeclared(std::string_view type, std::string_view what);
ComponentType typeOf(std::string_view type);

// The factory's part that outlives NewFactory: the record check and the instance's making.
template <class Cfg, class Build>
class Recipe {
 public:
  // The build function may also take the signal the processor is made for, as a third argument.
  static constexpr bool kTakesSignal =
      std::is_invocable_v<const Build&, const ProcessorSettings&, const Cfg&, Signal>;
  using Made = typename std::conditional_t<
      kTakesSignal, std::invoke_result<const Build&, const ProcessorSettings&, const Cfg&, Signal>,
      std::invoke_result<const Build&, const ProcessorSettings&, const Cfg&>>::type;
  using P = typename Instance<Made>::type;

  Recipe(ConsumerCapabilities capabilities, WrongConfigFunc wrongConfig, Build build)
      : capabilities_(capabilities),
        wrongConfig_(std::move(wrongConfig)),
        build_(std::move(build)) {}

  Result<std::shared_ptr<P>> make(const ProcessorSettings& set, const Config& cfg,
                                  Signal signal) const {
    const auto* typed = dynamic_cast<const Cfg*>(&cfg);
    if (typed == nullptr) return wrongConfig_(cfg);
    if constexpr (kTakesSignal) {
      return asResult(build_(set, *typed, signal));
    } else {
      return asResult(build_(set, *typed));
    }
  }

  AdapterOptions options(const std::shared_ptr<P>& p) const {
    AdapterOptions o;
    o.capabilities = capabilities_;
    if constexpr (Starts<P>) {
      o.start = [p](const RequestContext& ctx, ComponentHost& host) { return p->start(ctx, host); };
    }
    if constexpr (ShutsDown<P>) {
      o.shutdown = [p](const RequestContext& ctx) { return p->shutdown(ctx); };
    }
    return o;
  }

  // The create function of one signal: `process` calls the instance's process function of it,
  // `adapt` is the adapter constructor of that signal.
  template <class Processor, class Consumer, class Batch, class Process, class Adapt>
  static ProcessorFactory::CreateFunc<Processor, Consumer> create(
      std::shared_ptr<const Recipe> recipe, Signal signal, Process process, Adapt adapt) {
    return [recipe, signal, process, adapt](
               const RequestContext&, const ProcessorSettings& set, const Config& cfg,
               std::shared_ptr<Consumer> next) -> Result<std::shared_ptr<Processor>> {
      auto p = recipe->make(set, cfg, signal);
      if (!p.ok()) return p.error();
      return adapt(
          std::move(next),
          [p = *p, process](const RequestContext& ctx, Batch b) {
            return process(*p, ctx, std::move(b));
          },
          recipe->options(*p));
    };
  }

 private:
  ConsumerCapabilities capabilities_;
  WrongConfigFunc wrongConfig_;
  Build build_;
};

}  // namespace kit

template <class Cfg, class Build>
std::shared_ptr<const ProcessorFactory> makeProcessorFactory(ProcessorType info, Build build) {
  static_assert(std::is_base_of_v<Config, Cfg>, "a configuration record derives from Config");
  static_assert(std::is_default_constructible_v<Cfg>,
                "the default record is the default-made record");
  using R = kit::Recipe<Cfg, Build>;
  using P = typename R::P;
  if (!info.wrongConfig) kit::misdeclared(info.type, "no error for a record of another type");
  auto recipe =
      std::make_shared<const R>(info.capabilities, std::move(info.wrongConfig), std::move(build));
  auto f = std::make_shared<ProcessorFactory>(
      kit::typeOf(info.type), [] { return std::unique_ptr<Config>(std::make_unique<Cfg>()); });
  if (!info.alias.empty()) f->withAlias(info.alias);
  for (const auto& [signal, stability] : info.signals) {
    switch (signal) {
      case Signal::Logs:
        if constexpr (kit::ProcessesLogs<P>) {
          f->withLogs(R::template create<LogsProcessor, LogsConsumer, pdata::LogsData>(
                          recipe, Signal::Logs,
                          [](P& p, const RequestContext& ctx, pdata::LogsData b) {
                            return p.processLogs(ctx, std::move(b));
                          },
                          &NewLogsProcessorAdapter),
                      stability);
        } else {
          kit::misdeclared(info.type, "logs are listed but the instance has no processLogs");
        }
        break;
      case Signal::Metrics:
        if constexpr (kit::ProcessesMetrics<P>) {
          f->withMetrics(R::template create<MetricsProcessor, MetricsConsumer, pdata::MetricsData>(
                             recipe, Signal::Metrics,
                             [](P& p, const RequestContext& ctx, pdata::MetricsData b) {
                               return p.processMetrics(ctx, std::move(b));
                             },
                             &NewMetricsProcessorAdapter),
                         stability);
        } else {
          kit::misdeclared(info.type, "metrics are listed but the instance has no processMetrics");
        }
        break;
      case Signal::Traces:
        if constexpr (kit::ProcessesTraces<P>) {
          f->withTraces(R::template create<TracesProcessor, TracesConsumer, pdata::TracesData>(
                            recipe, Signal::Traces,
                            [](P& p, const RequestContext& ctx, pdata::TracesData b) {
                              return p.processTraces(ctx, std::move(b));
                            },
                            &NewTracesProcessorAdapter),
                        stability);
        } else {
          kit::misdeclared(info.type, "traces are listed but the instance has no processTraces");
        }
        break;
    }
  }
  return f;
}

}  // namespace platform::component
