// The pipeline component framework: configuration records, consumers, processors, the host that
// components see at start, the telemetry and settings handed to create functions, and factories.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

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
  // The record's own configuration check (the service itself never runs it).
  virtual Error Validate() const { return {}; }
};

struct ConsumerCapabilities {
  bool MutatesData = false;
};

class LogsConsumer {
 public:
  virtual ~LogsConsumer() = default;
  virtual ConsumerCapabilities Capabilities() const = 0;
  // Takes the batch; an error means it was refused.
  virtual Error ConsumeLogs(const RequestContext& ctx, pdata::LogsData ld) = 0;
};

class MetricsConsumer {
 public:
  virtual ~MetricsConsumer() = default;
  virtual ConsumerCapabilities Capabilities() const = 0;
  virtual Error ConsumeMetrics(const RequestContext& ctx, pdata::MetricsData md) = 0;
};

class TracesConsumer {
 public:
  virtual ~TracesConsumer() = default;
  virtual ConsumerCapabilities Capabilities() const = 0;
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

class ProcessorFactory : public Factory {
 public:
  template <class P, class C>
  using CreateFunc = std::function<Result<std::shared_ptr<P>>(
      const RequestContext&, const ProcessorSettings&, const Config&, std::shared_ptr<C>)>;
  using CreateLogsFunc = CreateFunc<LogsProcessor, LogsConsumer>;
  using CreateMetricsFunc = CreateFunc<MetricsProcessor, MetricsConsumer>;
  using CreateTracesFunc = CreateFunc<TracesProcessor, TracesConsumer>;

  using Factory::Factory;

  ProcessorFactory& withLogs(CreateLogsFunc f, Stability s);
  ProcessorFactory& withMetrics(CreateMetricsFunc f, Stability s);
  ProcessorFactory& withTraces(CreateTracesFunc f, Stability s);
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

  // Each returns errDataTypeIsNotSupported when the factory has no create function for the signal.
  Result<std::shared_ptr<LogsProcessor>> CreateLogs(const RequestContext& ctx,
                                                    const ProcessorSettings& set, const Config& cfg,
                                                    std::shared_ptr<LogsConsumer> next) const;
  Result<std::shared_ptr<MetricsProcessor>> CreateMetrics(
      const RequestContext& ctx, const ProcessorSettings& set, const Config& cfg,
      std::shared_ptr<MetricsConsumer> next) const;
  Result<std::shared_ptr<TracesProcessor>> CreateTraces(const RequestContext& ctx,
                                                        const ProcessorSettings& set,
                                                        const Config& cfg,
                                                        std::shared_ptr<TracesConsumer> next) const;

  Stability LogsStability() const { return logsStability_; }
  Stability MetricsStability() const { return metricsStability_; }
  Stability TracesStability() const { return tracesStability_; }

 private:
  CreateLogsFunc logs_;
  CreateMetricsFunc metrics_;
  CreateTracesFunc traces_;
  Stability logsStability_ = Stability::Undefined;
  Stability metricsStability_ = Stability::Undefined;
  Stability tracesStability_ = Stability::Undefined;
  bool forwardsLater_ = false;
  std::string doc_;
};

// Receivers and exporters are only ever named in configuration documents here: their factories
// carry the type and the default configuration.
using ReceiverFactory = Factory;
using ExporterFactory = Factory;

}  // namespace platform::component
