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
// it runs once for every processor created, after the record's type has been checked. It takes
//   (settings, record),
//   (settings, record, Signal) where the instance depends on the signal it is made for (checks
//       that differ per signal), or
//   (settings, record, next consumer of the signal being created) for an instance that hands
//       batches on by itself (a flush from a timer of its own, a hand-over under its own lock); a
//       generic lambda (`NextConsumer auto next`) serves several signals, and signalOf(next)
//       tells which. An instance that hands batches on after its consume call has returned (from
//       a timer or a thread of its own) sets `.forwardsLater = true` in the description.
// The kit looks on P for
//   Result<pdata::LogsData>    processLogs(const RequestContext&, pdata::LogsData)
//   Result<pdata::MetricsData> processMetrics(const RequestContext&, pdata::MetricsData)
//   Result<pdata::TracesData>  processTraces(const RequestContext&, pdata::TracesData)
//   Error start(const RequestContext&, ComponentHost&)
//   Error shutdown(const RequestContext&)
// and wires the ones it has into the processor adapter (adapter.h): a processed batch goes to the
// next consumer, an error is returned, errSkipProcessingData forwards nothing. In place of a
// process function an instance built with its next consumer may offer
//   Error consumeLogs(const RequestContext&, pdata::LogsData)   (consumeMetrics, consumeTraces)
// which takes the batch and forwards it itself; the kit forwards nothing after it and returns its
// error. Every listed signal needs one of the two (checked when the factory is made); a signal that
// is not listed is answered with errDataTypeIsNotSupported. What the instance depends on beyond its
// settings and record (data tables, ...) is captured by the build function; the clock it dates,
// ages or schedules by is the settings' `clock`, which tests replace with a fake.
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
  // Whether an instance may hand batches on after its consume call has returned, from a timer or
  // a thread of its own (the pipeline then waits for its output). By default it hands on only
  // during the call, and a call that forwarded nothing means nothing comes. Only an instance built
  // with its next consumer can forward later.
  bool forwardsLater = false;
  // What the type does, for the settings reference (docs/settings.md): a short markdown paragraph
  // saying what one request's batch goes through, its main settings, and one example chain as a
  // fenced `json` block holding a `processors` array.
  std::string_view doc = {};
};

// Refuses a foreign record with `err` itself (so that errors::is finds it).
WrongConfigFunc refuseWith(Error err);
// Refuses a foreign record with "<prefix><the record's %+v text>", e.g. "invalid config type: ".
WrongConfigFunc refuseDescribing(std::string prefix);

// A next consumer of one of the signals; a build function serving several signals takes
// `NextConsumer auto next`.
template <class T>
concept NextConsumer = std::same_as<T, std::shared_ptr<LogsConsumer>> ||
    std::same_as<T, std::shared_ptr<MetricsConsumer>> ||
    std::same_as<T, std::shared_ptr<TracesConsumer>>;

// The signal a next consumer takes.
inline Signal signalOf(const std::shared_ptr<LogsConsumer>&) { return Signal::Logs; }
inline Signal signalOf(const std::shared_ptr<MetricsConsumer>&) { return Signal::Metrics; }
inline Signal signalOf(const std::shared_ptr<TracesConsumer>&) { return Signal::Traces; }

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
concept ConsumesLogs = requires(P& p, const RequestContext& ctx, pdata::LogsData b) {
  { p.consumeLogs(ctx, std::move(b)) } -> std::same_as<Error>;
};
template <class P>
concept ConsumesMetrics = requires(P& p, const RequestContext& ctx, pdata::MetricsData b) {
  { p.consumeMetrics(ctx, std::move(b)) } -> std::same_as<Error>;
};
template <class P>
concept ConsumesTraces = requires(P& p, const RequestContext& ctx, pdata::TracesData b) {
  { p.consumeTraces(ctx, std::move(b)) } -> std::same_as<Error>;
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

template <class Build, class Cfg, class Consumer>
concept TakesNext = std::is_invocable_v<const Build&, const ProcessorSettings&, const Cfg&,
                                        std::shared_ptr<Consumer>>;
template <class Build, class Cfg>
concept TakesSignal =
    std::is_invocable_v<const Build&, const ProcessorSettings&, const Cfg&, Signal>;

// What the build function returns, whichever of its two forms it has.
template <class Build, class Cfg>
auto builtType() {
  if constexpr (std::is_invocable_v<const Build&, const ProcessorSettings&, const Cfg&>) {
    return std::type_identity<
        std::invoke_result_t<const Build&, const ProcessorSettings&, const Cfg&>>{};
  } else if constexpr (TakesSignal<Build, Cfg>) {
    return std::type_identity<
        std::invoke_result_t<const Build&, const ProcessorSettings&, const Cfg&, Signal>>{};
  } else if constexpr (TakesNext<Build, Cfg, LogsConsumer>) {
    return std::type_identity<std::invoke_result_t<const Build&, const ProcessorSettings&,
                                                   const Cfg&, std::shared_ptr<LogsConsumer>>>{};
  } else if constexpr (TakesNext<Build, Cfg, MetricsConsumer>) {
    return std::type_identity<std::invoke_result_t<const Build&, const ProcessorSettings&,
                                                   const Cfg&, std::shared_ptr<MetricsConsumer>>>{};
  } else {
    static_assert(TakesNext<Build, Cfg, TracesConsumer>,
                  "a build function takes (settings, record), (settings, record, Signal) or "
                  "(settings, record, next)");
    return std::type_identity<std::invoke_result_t<const Build&, const ProcessorSettings&,
                                                   const Cfg&, std::shared_ptr<TracesConsumer>>>{};
  }
}

// The factory's part that outlives NewFactory: the record check and the instance's making.
template <class Cfg, class Build>
class Recipe {
 public:
  using Made = typename decltype(builtType<Build, Cfg>())::type;
  using P = typename Instance<Made>::type;

  Recipe(ConsumerCapabilities capabilities, WrongConfigFunc wrongConfig, Build build)
      : capabilities_(capabilities),
        wrongConfig_(std::move(wrongConfig)),
        build_(std::move(build)) {}

  // Whether the build function can make an instance for the signal of `Consumer`.
  template <class Consumer>
  static constexpr bool builds =
      TakesNext<Build, Cfg, Consumer> || TakesSignal<Build, Cfg> ||
      std::is_invocable_v<const Build&, const ProcessorSettings&, const Cfg&>;

  template <class Consumer>
  Result<std::shared_ptr<P>> make(const ProcessorSettings& set, const Config& cfg,
                                  const std::shared_ptr<Consumer>& next) const {
    const auto* typed = dynamic_cast<const Cfg*>(&cfg);
    if (typed == nullptr) return wrongConfig_(cfg);
    if constexpr (TakesNext<Build, Cfg, Consumer>) {
      if (!next) return errNilNextConsumer;
      return asResult(build_(set, *typed, next));
    } else if constexpr (TakesSignal<Build, Cfg>) {
      return asResult(build_(set, *typed, signalOf(next)));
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
      std::shared_ptr<const Recipe> recipe, Process process, Adapt adapt) {
    return [recipe, process, adapt](
               const RequestContext&, const ProcessorSettings& set, const Config& cfg,
               std::shared_ptr<Consumer> next) -> Result<std::shared_ptr<Processor>> {
      auto p = recipe->make(set, cfg, next);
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

// The instance's work on one signal as a process function for the adapter: its process function,
// or its consume function (which forwards by itself, so the adapter forwards nothing after it).
template <class P, class Batch>
auto processOf(std::string_view type) {
  using Process = Result<Batch> (*)(P&, const RequestContext&, Batch);
  constexpr bool logs = std::is_same_v<Batch, pdata::LogsData>;
  constexpr bool metrics = std::is_same_v<Batch, pdata::MetricsData>;
  if constexpr (logs && ProcessesLogs<P>) {
    return Process(
        [](P& p, const RequestContext& ctx, Batch b) { return p.processLogs(ctx, std::move(b)); });
  } else if constexpr (logs && ConsumesLogs<P>) {
    return Process([](P& p, const RequestContext& ctx, Batch b) -> Result<Batch> {
      if (Error e = p.consumeLogs(ctx, std::move(b)); !e.ok()) return e;
      return errSkipProcessingData;
    });
  } else if constexpr (metrics && ProcessesMetrics<P>) {
    return Process([](P& p, const RequestContext& ctx, Batch b) {
      return p.processMetrics(ctx, std::move(b));
    });
  } else if constexpr (metrics && ConsumesMetrics<P>) {
    return Process([](P& p, const RequestContext& ctx, Batch b) -> Result<Batch> {
      if (Error e = p.consumeMetrics(ctx, std::move(b)); !e.ok()) return e;
      return errSkipProcessingData;
    });
  } else if constexpr (!logs && !metrics && ProcessesTraces<P>) {
    return Process([](P& p, const RequestContext& ctx, Batch b) {
      return p.processTraces(ctx, std::move(b));
    });
  } else if constexpr (!logs && !metrics && ConsumesTraces<P>) {
    return Process([](P& p, const RequestContext& ctx, Batch b) -> Result<Batch> {
      if (Error e = p.consumeTraces(ctx, std::move(b)); !e.ok()) return e;
      return errSkipProcessingData;
    });
  } else {
    misdeclared(type, logs      ? "logs are listed but the instance has no processLogs"
                      : metrics ? "metrics are listed but the instance has no processMetrics"
                                : "traces are listed but the instance has no processTraces");
    return Process(nullptr);
  }
}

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
  f->withDoc(info.doc);
  if (info.forwardsLater) {
    if constexpr (!kit::TakesNext<Build, Cfg, LogsConsumer> &&
                  !kit::TakesNext<Build, Cfg, MetricsConsumer> &&
                  !kit::TakesNext<Build, Cfg, TracesConsumer>) {
      kit::misdeclared(info.type, "it forwards later but is not built with its next consumer");
    }
    f->withForwardsLater();
  }
  for (const auto& [signal, stability] : info.signals) {
    switch (signal) {
      case Signal::Logs:
        if constexpr (R::template builds<LogsConsumer>) {
          f->withLogs(
              R::template create<LogsProcessor, LogsConsumer, pdata::LogsData>(
                  recipe, kit::processOf<P, pdata::LogsData>(info.type), &NewLogsProcessorAdapter),
              stability);
        } else {
          kit::misdeclared(info.type,
                           "logs are listed but the build function takes another signal");
        }
        break;
      case Signal::Metrics:
        if constexpr (R::template builds<MetricsConsumer>) {
          f->withMetrics(R::template create<MetricsProcessor, MetricsConsumer, pdata::MetricsData>(
                             recipe, kit::processOf<P, pdata::MetricsData>(info.type),
                             &NewMetricsProcessorAdapter),
                         stability);
        } else {
          kit::misdeclared(info.type,
                           "metrics are listed but the build function takes another signal");
        }
        break;
      case Signal::Traces:
        if constexpr (R::template builds<TracesConsumer>) {
          f->withTraces(R::template create<TracesProcessor, TracesConsumer, pdata::TracesData>(
                            recipe, kit::processOf<P, pdata::TracesData>(info.type),
                            &NewTracesProcessorAdapter),
                        stability);
        } else {
          kit::misdeclared(info.type,
                           "traces are listed but the build function takes another signal");
        }
        break;
    }
  }
  return f;
}

}  // namespace platform::component
