// The pipeline component framework: configuration records, consumers, processors, the host that
// components see at start, the telemetry and settings handed to create functions, and factories.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "platform/clock/clock.h"
#include "platform/component/identity.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/log/log.h"
#include "platform/metrics/metrics.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/scratch.h"
#include "platform/tracing/tracing.h"

namespace platform::confmap {
class Conf;
}

namespace platform::component {

// A component's configuration record. Records are plain structs deriving from Config; the
// factory's default-config function makes one with its defaults and the configuration decoder
// fills it from the settings a request gives.
class Config {
 public:
  virtual ~Config() = default;
  // Fills this record from a configuration section, strictly (an undeclared key is an error).
  virtual Error unmarshal(const confmap::Conf& conf) = 0;
  // The record as "%+v" prints it: each field name before its value, e.g. "{Patterns:[a] Mode:x}".
  virtual std::string describe() const { return "{}"; }
  // The record's own configuration check. Decoding and the pipeline never run it; the ready-made
  // types run theirs when an instance is created (the processor kit's `.validates`, or their
  // build function), the system's own types leave it to their tests.
  virtual Error Validate() const { return {}; }
};

struct ConsumerCapabilities {
  bool MutatesData = false;
};

// What the consumers of every signal have: the batch type they take and their capabilities.
template <class B>
class ConsumerBase {
 public:
  using Batch = B;
  virtual ~ConsumerBase() = default;
  virtual ConsumerCapabilities Capabilities() const = 0;
};

class LogsConsumer : public ConsumerBase<pdata::LogsData> {
 public:
  // Takes the batch; an error means it was refused.
  virtual Error ConsumeLogs(const RequestContext& ctx, pdata::LogsData ld) = 0;
};

class MetricsConsumer : public ConsumerBase<pdata::MetricsData> {
 public:
  virtual Error ConsumeMetrics(const RequestContext& ctx, pdata::MetricsData md) = 0;
};

class TracesConsumer : public ConsumerBase<pdata::TracesData> {
 public:
  virtual Error ConsumeTraces(const RequestContext& ctx, pdata::TracesData td) = 0;
};

class ComponentHost;

// Anything with a life cycle: processors, extensions.
class Component {
 public:
  virtual ~Component() = default;
  virtual Error Start(const RequestContext& ctx, ComponentHost& host) = 0;
  virtual Error Shutdown(const RequestContext& ctx) = 0;
};

class LogsProcessor : public LogsConsumer, public Component {};
class MetricsProcessor : public MetricsConsumer, public Component {};
class TracesProcessor : public TracesConsumer, public Component {};

// What differs between the signals, by batch type: the one table that names a signal's consumer
// and processor interfaces, its Signal, the words the service prints for it and its consume call,
// so that everything else is written once over the batch type. Each row gives
//   Consumer, Processor     LogsConsumer, LogsProcessor
//   signal                  Signal::Logs
//   name, title, single     "logs", "Logs", "log"
//   consume(c, ctx, b)      c.ConsumeLogs(ctx, b)
//   Implementing<Base>      Base (deriving from Consumer) with ConsumeLogs handed to its
//                           consumeBatch(ctx, b)
//   process(p, ctx, b)      p.processLogs(ctx, b), and consumeBy(p, ctx, b): p.consumeLogs(ctx,
//                           b), the instance's functions the processor kit looks for
template <class Batch>
struct SignalOf;

#define MORVEX_COMPONENT_SIGNAL(Name, lowerName, singleName)                                \
  template <>                                                                               \
  struct SignalOf<pdata::Name##Data> {                                                      \
    using Batch = pdata::Name##Data;                                                        \
    using Consumer = Name##Consumer;                                                        \
    using Processor = Name##Processor;                                                      \
    static constexpr Signal signal = Signal::Name;                                          \
    static constexpr std::string_view name = lowerName, title = #Name, single = singleName; \
    static Error consume(Consumer& c, const RequestContext& ctx, Batch b) {                 \
      return c.Consume##Name(ctx, std::move(b));                                            \
    }                                                                                       \
    template <class Base>                                                                   \
    struct Implementing : Base {                                                            \
      using Base::Base;                                                                     \
      Error Consume##Name(const RequestContext& ctx, Batch b) final {                       \
        return this->consumeBatch(ctx, std::move(b));                                       \
      }                                                                                     \
    };                                                                                      \
    template <class P>                                                                      \
    static auto process(P& p, const RequestContext& ctx, Batch b)                           \
        -> decltype(p.process##Name(ctx, std::move(b))) {                                   \
      return p.process##Name(ctx, std::move(b));                                            \
    }                                                                                       \
    template <class P>                                                                      \
    static auto consumeBy(P& p, const RequestContext& ctx, Batch b)                         \
        -> decltype(p.consume##Name(ctx, std::move(b))) {                                   \
      return p.consume##Name(ctx, std::move(b));                                            \
    }                                                                                       \
  }

MORVEX_COMPONENT_SIGNAL(Logs, "logs", "log");
MORVEX_COMPONENT_SIGNAL(Metrics, "metrics", "metric");
MORVEX_COMPONENT_SIGNAL(Traces, "traces", "trace");
#undef MORVEX_COMPONENT_SIGNAL

// A signal's batch type: LogsData, MetricsData or TracesData.
template <class Batch>
concept SignalBatch = requires {
  SignalOf<Batch>::signal;
};
template <SignalBatch Batch>
using ConsumerOf = typename SignalOf<Batch>::Consumer;
template <SignalBatch Batch>
using ProcessorOf = typename SignalOf<Batch>::Processor;

// Calls `f(std::type_identity<Batch>{})` for the batch type of each signal, in the order of Signal.
template <class F>
void forEachSignal(F&& f) {
  f(std::type_identity<pdata::LogsData>{});
  f(std::type_identity<pdata::MetricsData>{});
  f(std::type_identity<pdata::TracesData>{});
}

// What components see of the running service: its extensions by identifier.
class ComponentHost {
 public:
  virtual ~ComponentHost() = default;
  virtual std::map<ComponentID, std::shared_ptr<Component>> GetExtensions() const = 0;
};

struct ComponentTelemetry {
  log::Logger logger;
  std::shared_ptr<tracing::TracerProvider> tracerProvider = tracing::noopTracerProvider();
  std::shared_ptr<metrics::MeterProvider> meterProvider = metrics::noopMeterProvider();
  std::shared_ptr<const pdata::Resource> resource = pdata::makeShared<pdata::Resource>();
};

struct BuildInfo {
  std::string command;
  std::string description;
  std::string version;
};

struct ProcessorSettings {
  ComponentID id;
  ComponentTelemetry telemetry;
  std::string resourceSchemaUrl;
  BuildInfo buildInfo;
  // The clock of whatever the processor dates, ages or schedules by; tests put a fake in its place.
  std::shared_ptr<const platform::clock::Clock> clock = platform::clock::systemClock();
};

// The error of a create function for a signal the factory does not support.
extern const Error errDataTypeIsNotSupported;  // "telemetry type is not supported"

// What every factory has: its type, an optional older alias and the default configuration.
class Factory {
 public:
  using CreateDefaultConfigFunc = std::function<std::unique_ptr<Config>()>;

  Factory(ComponentType type, CreateDefaultConfigFunc createDefault)
      : type_(std::move(type)), createDefault_(std::move(createDefault)) {}
  virtual ~Factory() = default;

  const ComponentType& type() const { return type_; }
  // The older name the factory also answers to, as registered; empty when none. The factory maps
  // refuse one that is not a valid type.
  const std::string& alias() const { return alias_; }
  std::unique_ptr<Config> CreateDefaultConfig() const { return createDefault_(); }

  void setAlias(std::string_view alias) { alias_ = std::string(alias); }

 private:
  ComponentType type_;
  std::string alias_;
  CreateDefaultConfigFunc createDefault_;
};

// A request that shows what a processor type does, for the settings reference: one batch of one
// signal (OTLP/JSON) and the chain it goes through (a `processors` array), both as JSON text.
struct ProcessorExample {
  Signal signal = Signal::Logs;
  std::string payload;
  std::string chain;
};

class ProcessorFactory : public Factory {
 public:
  template <SignalBatch Batch>
  using CreateFunc = std::function<Result<std::shared_ptr<ProcessorOf<Batch>>>(
      const RequestContext&, const ProcessorSettings&, const Config&,
      std::shared_ptr<ConsumerOf<Batch>>)>;
  using CreateLogsFunc = CreateFunc<pdata::LogsData>;
  using CreateMetricsFunc = CreateFunc<pdata::MetricsData>;
  using CreateTracesFunc = CreateFunc<pdata::TracesData>;

  using Factory::Factory;

  // The create function of the signal of `Batch`, and the type's stability for it.
  template <SignalBatch Batch>
  ProcessorFactory& with(CreateFunc<Batch> f, Stability s) {
    std::get<CreateFunc<Batch>>(create_) = std::move(f);
    stability_[static_cast<size_t>(SignalOf<Batch>::signal)] = s;
    return *this;
  }
  ProcessorFactory& withLogs(CreateLogsFunc f, Stability s) {
    return with<pdata::LogsData>(std::move(f), s);
  }
  ProcessorFactory& withMetrics(CreateMetricsFunc f, Stability s) {
    return with<pdata::MetricsData>(std::move(f), s);
  }
  ProcessorFactory& withTraces(CreateTracesFunc f, Stability s) {
    return with<pdata::TracesData>(std::move(f), s);
  }
  ProcessorFactory& withAlias(std::string_view alias) {
    setAlias(alias);
    return *this;
  }
  // Marks the type's instances as ones that may hand batches on after their consume call has
  // returned (from a timer or a thread of their own).
  ProcessorFactory& withForwardsLater() {
    forwardsLater_ = true;
    return *this;
  }
  // False (the default) when an instance hands on whatever it hands on during its consume call:
  // once the call has returned, nothing more comes from it for that batch.
  bool forwardsLater() const { return forwardsLater_; }
  // What the type does, in a short markdown paragraph for the generated settings reference;
  // empty when none was given.
  ProcessorFactory& withDoc(std::string_view doc) {
    doc_ = std::string(doc);
    return *this;
  }
  const std::string& doc() const { return doc_; }
  // The type's example request for the settings reference; its chain is empty when none was given.
  ProcessorFactory& withExample(ProcessorExample example) {
    example_ = std::move(example);
    return *this;
  }
  const ProcessorExample& example() const { return example_; }

  // Each returns errDataTypeIsNotSupported when the factory has no create function for the signal.
  template <SignalBatch Batch>
  Result<std::shared_ptr<ProcessorOf<Batch>>> create(
      const RequestContext& ctx, const ProcessorSettings& set, const Config& cfg,
      std::shared_ptr<ConsumerOf<Batch>> next) const {
    const auto& f = std::get<CreateFunc<Batch>>(create_);
    if (!f) return errDataTypeIsNotSupported;
    return f(ctx, set, cfg, std::move(next));
  }
  auto CreateLogs(const RequestContext& ctx, const ProcessorSettings& set, const Config& cfg,
                  std::shared_ptr<LogsConsumer> next) const {
    return create<pdata::LogsData>(ctx, set, cfg, std::move(next));
  }
  auto CreateMetrics(const RequestContext& ctx, const ProcessorSettings& set, const Config& cfg,
                     std::shared_ptr<MetricsConsumer> next) const {
    return create<pdata::MetricsData>(ctx, set, cfg, std::move(next));
  }
  auto CreateTraces(const RequestContext& ctx, const ProcessorSettings& set, const Config& cfg,
                    std::shared_ptr<TracesConsumer> next) const {
    return create<pdata::TracesData>(ctx, set, cfg, std::move(next));
  }

  // Undefined for a signal the type does not take.
  Stability stability(Signal s) const { return stability_[static_cast<size_t>(s)]; }
  Stability LogsStability() const { return stability(Signal::Logs); }
  Stability MetricsStability() const { return stability(Signal::Metrics); }
  Stability TracesStability() const { return stability(Signal::Traces); }

 private:
  std::tuple<CreateLogsFunc, CreateMetricsFunc, CreateTracesFunc> create_;
  std::array<Stability, 3> stability_{Stability::Undefined, Stability::Undefined,
                                      Stability::Undefined};
  bool forwardsLater_ = false;
  std::string doc_;
  ProcessorExample example_;
};

// Receivers and exporters are only ever named in configuration documents here: their factories
// carry the type and the default configuration.
using ReceiverFactory = Factory;
using ExporterFactory = Factory;

}  // namespace platform::component
