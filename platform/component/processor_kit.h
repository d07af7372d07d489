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
// it runs once for every processor created, after the record's type has been checked (a record of
// another type is refused with `.wrongConfig`, by default "invalid config type: " and the record's
// %+v text) and, where the description says `.validates = true`, after the record's own Validate()
// has passed (its error refuses the creation). It takes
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
// or, for an instance that does the same to every signal, one template over the batch type
//   template <class Batch> Result<Batch> process(const RequestContext&, Batch)
// (a per-signal function, where the instance has one, is taken before it), and for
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
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/component/adapter.h"
#include "platform/component/component.h"
#include "platform/exprlang/program.h"

namespace platform::component {

// A signal a processor type takes, with its stability for that signal.
struct SignalStability {
  Signal signal;
  Stability stability;
};

// Every signal, each at stability `s`.
inline std::vector<SignalStability> everySignal(Stability s) {
  std::vector<SignalStability> out;
  forEachSignal([&]<class Batch>(std::type_identity<Batch>) {
    out.push_back({SignalOf<Batch>::signal, s});
  });
  return out;
}

// The error for a configuration record of another type than the factory's own.
using WrongConfigFunc = std::function<Error(const Config& given)>;

// What a processor type is, apart from its record and its instance.
struct ProcessorType {
  std::string_view type;
  std::vector<SignalStability> signals;
  ConsumerCapabilities capabilities;
  // The error for a record of another type; by default refuseDescribing("invalid config type: ").
  WrongConfigFunc wrongConfig = {};
  // Whether the record's own check (Config::Validate) runs before the build function, its error
  // refusing the creation: the ready-made types of platform/processors/ check their records so. A
  // type whose other checks come first calls Validate() in its build function instead.
  bool validates = false;
  // An older name the type also answers to; checked when the factory maps are built.
  std::string_view alias = {};
  // Whether an instance may hand batches on after its consume call has returned, from a timer or
  // a thread of its own (the pipeline then waits for its output). By default it hands on only
  // during the call, and a call that forwarded nothing means nothing comes. Only an instance built
  // with its next consumer can forward later.
  bool forwardsLater = false;
  // What the type does, for the settings reference (docs/settings.md): a short markdown paragraph
  // saying what one request's batch goes through and its main settings.
  std::string_view doc = {};
  // The request that shows it there: a batch of one signal and a chain whose answer shows what the
  // paragraph says (the reference writes the request and the service's answer below it).
  struct Example {
    Signal signal = Signal::Logs;
    std::string_view payload = {};
    std::string_view chain = {};
  } example = {};
};

// Refuses a foreign record with `err` itself (so that errors::is finds it).
WrongConfigFunc refuseWith(Error err);
// Refuses a foreign record with "<prefix><the record's %+v text>", e.g. "invalid config type: ".
WrongConfigFunc refuseDescribing(std::string prefix);
// Refuses a foreign record with "config is not of type <package>.Config", the package being the
// folder the type's record is declared in (e.g. "asimstandardizationprocessor").
WrongConfigFunc refuseNotOfType(std::string_view package);

// A next consumer of one of the signals; a build function serving several signals takes
// `NextConsumer auto next`.
template <class T>
concept NextConsumer =
    std::same_as<T, std::shared_ptr<ConsumerOf<typename T::element_type::Batch>>>;

// The signal a next consumer takes.
template <NextConsumer T>
constexpr Signal signalOf(const T&) {
  return SignalOf<typename T::element_type::Batch>::signal;
}

namespace kit {

template <class P, class Batch>
concept Processes = requires(P& p, const RequestContext& ctx, Batch b) {
  { SignalOf<Batch>::process(p, ctx, std::move(b)) } -> std::same_as<Result<Batch>>;
};
template <class P, class Batch>
concept ProcessesEvery = requires(P& p, const RequestContext& ctx, Batch b) {
  { p.process(ctx, std::move(b)) } -> std::same_as<Result<Batch>>;
};
template <class P, class Batch>
concept Consumes = requires(P& p, const RequestContext& ctx, Batch b) {
  { SignalOf<Batch>::consumeBy(p, ctx, std::move(b)) } -> std::same_as<Error>;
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

template <class Build, class Cfg, class Batch>
concept TakesNext = std::is_invocable_v<const Build&, const ProcessorSettings&, const Cfg&,
                                        std::shared_ptr<ConsumerOf<Batch>>>;
template <class Build, class Cfg>
concept TakesSignal =
    std::is_invocable_v<const Build&, const ProcessorSettings&, const Cfg&, Signal>;

// What the build function returns for the signal of `Batch`, whichever of its forms it has; void
// when it cannot make an instance for that signal.
template <class Build, class Cfg, class Batch>
auto builtType() {
  if constexpr (std::is_invocable_v<const Build&, const ProcessorSettings&, const Cfg&>) {
    return std::type_identity<
        std::invoke_result_t<const Build&, const ProcessorSettings&, const Cfg&>>{};
  } else if constexpr (TakesSignal<Build, Cfg>) {
    return std::type_identity<
        std::invoke_result_t<const Build&, const ProcessorSettings&, const Cfg&, Signal>>{};
  } else if constexpr (TakesNext<Build, Cfg, Batch>) {
    return std::type_identity<std::invoke_result_t<
        const Build&, const ProcessorSettings&, const Cfg&, std::shared_ptr<ConsumerOf<Batch>>>>{};
  } else {
    return std::type_identity<void>{};
  }
}

// The instance's work on one signal as a process function for the adapter: its process function
// for the signal, its process function for every signal, or its consume function (which forwards
// by itself, so the adapter forwards nothing after it).
template <class P, class Batch>
auto processOf(std::string_view type) {
  using S = SignalOf<Batch>;
  using Process = Result<Batch> (*)(P&, const RequestContext&, Batch);
  if constexpr (Processes<P, Batch>) {
    return Process(
        [](P& p, const RequestContext& ctx, Batch b) { return S::process(p, ctx, std::move(b)); });
  } else if constexpr (ProcessesEvery<P, Batch>) {
    return Process(
        [](P& p, const RequestContext& ctx, Batch b) { return p.process(ctx, std::move(b)); });
  } else if constexpr (Consumes<P, Batch>) {
    return Process([](P& p, const RequestContext& ctx, Batch b) -> Result<Batch> {
      if (Error e = S::consumeBy(p, ctx, std::move(b)); !e.ok()) return e;
      return errSkipProcessingData;
    });
  } else {
    misdeclared(type, std::string(S::name) + " are listed but the instance has no process" +
                          std::string(S::title));
    return Process(nullptr);
  }
}

// The factory's part that outlives NewFactory: the record check and the instance's making.
template <class Cfg, class Build>
class Recipe {
 public:
  // What the build function returns for the signal of `Batch` (void: it makes none), and the
  // instance it makes.
  template <class Batch>
  using Made = typename decltype(builtType<Build, Cfg, Batch>())::type;
  template <class Batch>
  using P = typename Instance<Made<Batch>>::type;

  Recipe(ConsumerCapabilities capabilities, WrongConfigFunc wrongConfig, bool validates,
         Build build)
      : capabilities_(capabilities),
        wrongConfig_(std::move(wrongConfig)),
        validates_(validates),
        build_(std::move(build)) {}

  // Whether the build function can make an instance for the signal of `Batch`.
  template <class Batch>
  static constexpr bool builds = !std::is_void_v<Made<Batch>>;

  template <class Batch>
  Result<std::shared_ptr<P<Batch>>> make(const ProcessorSettings& set, const Config& cfg,
                                         const std::shared_ptr<ConsumerOf<Batch>>& next) const {
    const auto* typed = dynamic_cast<const Cfg*>(&cfg);
    if (typed == nullptr) return wrongConfig_(cfg);
    if constexpr (TakesNext<Build, Cfg, Batch>) {
      if (!next) return errNilNextConsumer;
    }
    if (validates_) {
      if (Error e = typed->Validate(); !e.ok()) return e;
    }
    if constexpr (TakesNext<Build, Cfg, Batch>) {
      return asResult(build_(set, *typed, next));
    } else if constexpr (TakesSignal<Build, Cfg>) {
      return asResult(build_(set, *typed, SignalOf<Batch>::signal));
    } else {
      return asResult(build_(set, *typed));
    }
  }

  template <class T>
  AdapterOptions options(const std::shared_ptr<T>& p) const {
    AdapterOptions o;
    o.capabilities = capabilities_;
    if constexpr (Starts<T>) {
      o.start = [p](const RequestContext& ctx, ComponentHost& host) { return p->start(ctx, host); };
    }
    if constexpr (ShutsDown<T>) {
      o.shutdown = [p](const RequestContext& ctx) { return p->shutdown(ctx); };
    }
    return o;
  }

  // The create function of the signal of `Batch`: the instance's work on it in the adapter.
  template <class Batch>
  static ProcessorFactory::CreateFunc<Batch> create(std::shared_ptr<const Recipe> recipe,
                                                    std::string_view type) {
    auto process = processOf<P<Batch>, Batch>(type);
    return [recipe, process](const RequestContext&, const ProcessorSettings& set, const Config& cfg,
                             std::shared_ptr<ConsumerOf<Batch>> next)
               -> Result<std::shared_ptr<ProcessorOf<Batch>>> {
      auto p = recipe->template make<Batch>(set, cfg, next);
      if (!p.ok()) return p.error();
      return NewProcessorAdapter<Batch>(
          std::move(next),
          [p = *p, process](const RequestContext& ctx, Batch b) {
            // The expressions the instance runs bound their pattern searches by the request's
            // deadline.
            exprlang::RequestScope scope(&ctx);
            return process(*p, ctx, std::move(b));
          },
          recipe->options(*p));
    };
  }

 private:
  ConsumerCapabilities capabilities_;
  WrongConfigFunc wrongConfig_;
  bool validates_;
  Build build_;
};

}  // namespace kit

template <class Cfg, class Build>
std::shared_ptr<const ProcessorFactory> makeProcessorFactory(ProcessorType info, Build build) {
  static_assert(std::is_base_of_v<Config, Cfg>, "a configuration record derives from Config");
  static_assert(std::is_default_constructible_v<Cfg>,
                "the default record is the default-made record");
  using R = kit::Recipe<Cfg, Build>;
  if (!info.wrongConfig) info.wrongConfig = refuseDescribing("invalid config type: ");
  auto recipe = std::make_shared<const R>(info.capabilities, std::move(info.wrongConfig),
                                          info.validates, std::move(build));
  auto f = std::make_shared<ProcessorFactory>(
      kit::typeOf(info.type), [] { return std::unique_ptr<Config>(std::make_unique<Cfg>()); });
  if (!info.alias.empty()) f->withAlias(info.alias);
  f->withDoc(info.doc);
  f->withExample({.signal = info.example.signal,
                  .payload = std::string(info.example.payload),
                  .chain = std::string(info.example.chain)});
  bool takesNext = false;
  forEachSignal([&]<class Batch>(std::type_identity<Batch>) {
    takesNext = takesNext || kit::TakesNext<Build, Cfg, Batch>;
  });
  if (info.forwardsLater) {
    if (!takesNext) {
      kit::misdeclared(info.type, "it forwards later but is not built with its next consumer");
    }
    f->withForwardsLater();
  }
  for (const SignalStability& listed : info.signals) {
    forEachSignal([&]<class Batch>(std::type_identity<Batch>) {
      if (listed.signal != SignalOf<Batch>::signal) return;
      if constexpr (R::template builds<Batch>) {
        f->template with<Batch>(R::template create<Batch>(recipe, info.type), listed.stability);
      } else {
        kit::misdeclared(info.type, std::string(SignalOf<Batch>::name) +
                                        " are listed but the build function takes another signal");
      }
    });
  }
  return f;
}

}  // namespace platform::component
