#include "components/processor/throughputmeasurementprocessor/processor.h"

#include <map>
#include <mutex>
#include <optional>

#include "components/processor/throughputmeasurementprocessor/reporter.h"
#include "platform/component/extensions.h"
#include "platform/component/instance_table.h"
#include "platform/random/random.h"
#include "platform/strings/format.h"

namespace morvex::components::throughputmeasurementprocessor {

namespace errors = platform::errors;
using measurements::Measurement;
using platform::Error;

namespace {

component::InstanceTable<throughputMeasurementProcessor>& table() {
  static auto* t = new component::InstanceTable<throughputMeasurementProcessor>();
  return *t;
}

// What differs between the signals.
template <class Batch>
struct signalOps;

template <>
struct signalOps<pdata::LogsData> {
  static Measurement measure(const pdata::LogsData& b, bool rawBytes) {
    return measurements::MeasureLogs(b, rawBytes);
  }
  static void accept(measurements::ThroughputMeasurements& tm, const RequestContext& ctx,
                     const Measurement& m) {
    tm.RecordLogs(ctx, m);
  }
  static void refuse(measurements::ThroughputMeasurements& tm, const RequestContext& ctx,
                     const Measurement& m) {
    tm.RecordRejectedLogs(ctx, m);
  }
};

template <>
struct signalOps<pdata::MetricsData> {
  static Measurement measure(const pdata::MetricsData& b, bool) {
    return measurements::MeasureMetrics(b);
  }
  static void accept(measurements::ThroughputMeasurements& tm, const RequestContext& ctx,
                     const Measurement& m) {
    tm.RecordMetrics(ctx, m);
  }
  static void refuse(measurements::ThroughputMeasurements& tm, const RequestContext& ctx,
                     const Measurement& m) {
    tm.RecordRejectedMetrics(ctx, m);
  }
};

template <>
struct signalOps<pdata::TracesData> {
  static Measurement measure(const pdata::TracesData& b, bool) {
    return measurements::MeasureTraces(b);
  }
  static void accept(measurements::ThroughputMeasurements& tm, const RequestContext& ctx,
                     const Measurement& m) {
    tm.RecordTraces(ctx, m);
  }
  static void refuse(measurements::ThroughputMeasurements& tm, const RequestContext& ctx,
                     const Measurement& m) {
    tm.RecordRejectedTraces(ctx, m);
  }
};

// Marks the tracker of an enclosing throughput processor, if the context carries one.
void markIncoming(const RequestContext& ctx) {
  if (auto t = ctx.value<deliveryTracker>()) t->delivered.store(true);
}

// Whether a batch counts as accepted: the forwarding succeeded, or a processor further down marked
// the own tracker delivered before an error came back. An accepted batch is passed up.
bool settle(const RequestContext& ctx, const deliveryTracker& own, const Error& result) {
  if (result && !own.delivered.load()) return false;
  markIncoming(ctx);
  return true;
}

}  // namespace

throughputMeasurementProcessor::throughputMeasurementProcessor(
    log::Logger logger, const Config& cfg, component::ComponentID id,
    std::shared_ptr<measurements::ThroughputMeasurements> tm)
    : logger_(std::move(logger)),
      enabled_(cfg.Enabled),
      measurements_(std::move(tm)),
      samplingCutOffRatio_(cfg.SamplingRatio),
      processorID_(std::move(id)),
      opampExtensionID_(cfg.OpAMP),
      global_(cfg.Global),
      tessaline_(cfg.TessalineExtension),
      measureLogRawBytes_(cfg.MeasureLogRawBytes),
      countOnDelivery_(cfg.CountOnDelivery) {}

template <class Batch, class Next>
Error throughputMeasurementProcessor::consume(const RequestContext& ctx, Batch batch, Next& next) {
  using ops = signalOps<Batch>;
  using signal = component::SignalOf<Batch>;
  const bool sampled = enabled_ && platform::random::Float64() <= samplingCutOffRatio_;
  if (sampled && countOnDelivery_) {
    // Measured before forwarding: the next consumer may change or keep the batch.
    auto own = std::make_shared<deliveryTracker>();
    const Measurement m = ops::measure(batch, measureLogRawBytes_);
    Error result = signal::consume(next, ctx.withValue<deliveryTracker>(own), std::move(batch));
    if (settle(ctx, *own, result)) {
      ops::accept(*measurements_, ctx, m);
    } else {
      ops::refuse(*measurements_, ctx, m);
    }
    return result;
  }
  if (sampled) {
    ops::accept(*measurements_, ctx, ops::measure(batch, measureLogRawBytes_));
    return signal::consume(next, ctx, std::move(batch));
  }
  Error result = signal::consume(next, ctx, std::move(batch));
  if (!result) markIncoming(ctx);
  return result;
}

Error throughputMeasurementProcessor::consumeLogs(const RequestContext& ctx, pdata::LogsData ld,
                                                  component::LogsConsumer& next) {
  return consume(ctx, std::move(ld), next);
}

Error throughputMeasurementProcessor::consumeMetrics(const RequestContext& ctx,
                                                     pdata::MetricsData md,
                                                     component::MetricsConsumer& next) {
  return consume(ctx, std::move(md), next);
}

Error throughputMeasurementProcessor::consumeTraces(const RequestContext& ctx, pdata::TracesData td,
                                                    component::TracesConsumer& next) {
  return consume(ctx, std::move(td), next);
}

Error throughputMeasurementProcessor::start(const RequestContext&, component::ComponentHost& host) {
  if (started_.exchange(true)) return {};
  if (global_ && !opampExtensionID_.set()) {
    logger_.warn("global is set but opamp is not; ignoring global settings.");
  }
  if (opampExtensionID_.set()) {
    if (tessaline_.set()) {
      logger_.warn(
          "Both opamp and tessaline_extension are set; using opamp. tessaline_extension is "
          "deprecated.");
    }
    std::optional<opamp::ReportSettings> settings;
    if (global_) settings = opamp::ReportSettings{global_->Interval, global_->ExtraLabels};
    return reporter_.start(host, logger_, opampExtensionID_.id, processorID_.str(), measurements_,
                           std::move(settings));
  }
  if (tessaline_.set()) {
    logger_.warn("tessaline_extension is deprecated; configure opamp instead.");
    const auto found = component::findExtension<component::Component>(host, tessaline_.id);
    if (found.found) {
      if (Error e = registerWithV2AgentRegistry(found.ext)) {
        return errors::make("register with tessaline extension: " +
                            platform::strings::quote(e.text()));
      }
      return {};
    }
  }
  registerWithV1AgentRegistry();
  return {};
}

Error throughputMeasurementProcessor::registerWithV2AgentRegistry(
    const std::shared_ptr<component::Component>& ext) {
  auto registry = std::dynamic_pointer_cast<measurements::ThroughputMeasurementsRegistry>(ext);
  if (!registry) {
    return errors::make("extension " + platform::strings::quote(tessaline_.id.str()) +
                        " is not an throughput message registry");
  }
  if (Error e = registry->RegisterThroughputMeasurements(processorID_.str(), measurements_)) {
    return errors::wrap("register throughput measurements", e);
  }
  return {};
}

void throughputMeasurementProcessor::registerWithV1AgentRegistry() {
  Error e =
      measurements::TessalineAgentThroughputMeasurementsRegistry().RegisterThroughputMeasurements(
          processorID_.str(), measurements_);
  if (e)
    logger_.warn("Failed to register measurements with tessaline agent registry.", {log::err(e)});
}

Error throughputMeasurementProcessor::shutdown(const RequestContext& ctx) {
  if (!reporter_.close()) return {};
  unregisterProcessor(processorID_, this);
  return reporter_.release(ctx);
}

measuringProcessor::measuringProcessor(std::shared_ptr<throughputMeasurementProcessor> tmp,
                                       std::shared_ptr<component::LogsConsumer> next)
    : tmp_(std::move(tmp)), logs_(std::move(next)) {}
measuringProcessor::measuringProcessor(std::shared_ptr<throughputMeasurementProcessor> tmp,
                                       std::shared_ptr<component::MetricsConsumer> next)
    : tmp_(std::move(tmp)), metrics_(std::move(next)) {}
measuringProcessor::measuringProcessor(std::shared_ptr<throughputMeasurementProcessor> tmp,
                                       std::shared_ptr<component::TracesConsumer> next)
    : tmp_(std::move(tmp)), traces_(std::move(next)) {}

Error measuringProcessor::consumeLogs(const RequestContext& ctx, pdata::LogsData ld) {
  return tmp_->consumeLogs(ctx, std::move(ld), *logs_);
}
Error measuringProcessor::consumeMetrics(const RequestContext& ctx, pdata::MetricsData md) {
  return tmp_->consumeMetrics(ctx, std::move(md), *metrics_);
}
Error measuringProcessor::consumeTraces(const RequestContext& ctx, pdata::TracesData td) {
  return tmp_->consumeTraces(ctx, std::move(td), *traces_);
}

Result<std::shared_ptr<throughputMeasurementProcessor>> createOrGetProcessor(
    const Config& cfg, const component::ProcessorSettings& set) {
  return table().getOrCreate(set.id,
                             [&]() -> Result<std::shared_ptr<throughputMeasurementProcessor>> {
                               auto tm = measurements::NewThroughputMeasurements(
                                   *set.telemetry.meterProvider, set.id.str(), cfg.ExtraLabels);
                               if (!tm.ok())
                                 return errors::wrap("create throughput measurements", tm.error());
                               return std::make_shared<throughputMeasurementProcessor>(
                                   set.telemetry.logger, cfg, set.id, std::move(*tm));
                             });
}

void unregisterProcessor(const component::ComponentID& id,
                         const throughputMeasurementProcessor* instance) {
  table().remove(id, instance);
}

size_t processorCount() { return table().size(); }

}  // namespace morvex::components::throughputmeasurementprocessor
