#include "pipeline/pipeline.h"

#include <memory>
#include <string>

#include "platform/tracing/tracing.h"

namespace morvex::pipeline {

namespace errors = platform::errors;
namespace tracing = platform::tracing;

namespace {

std::shared_ptr<tracing::Tracer> tracer() {
  static const auto t = tracing::globalTracerProvider()->tracer("pipeline");
  return t;
}

// Ends the span when the scope ends.
struct SpanScope {
  std::shared_ptr<tracing::Span> span;
  ~SpanScope() { span->end(); }
};

}  // namespace

Pipeline::Pipeline(const otelcomponent::Factory& factory,
                   const platform::log::Logger& requestLogger)
    : host_(factory.factories(), factory.logger()),
      logger_(factory.logger().drawingOn(requestLogger)),
      stepLogger_(logger_.sampled()),
      consumer_(std::make_shared<otelcomponent::ChannelConsumer>(stepLogger_)) {}

Result<std::unique_ptr<Pipeline>> Pipeline::NewPipeline(
    const RequestContext& ctx, const platform::otelcol::CollectorConfig& cfg,
    const otelcomponent::Factory& factory, const platform::log::Logger& requestLogger) {
  auto [createCtx, span] = tracing::startSpan(*tracer(), ctx, "NewPipeline");
  SpanScope scope{span};
  std::unique_ptr<Pipeline> p(new Pipeline(factory, requestLogger));
  auto fail = [&](Error err) -> Result<std::unique_ptr<Pipeline>> {
    // Processors made so far may already hold resources: release them. The creation error is the
    // answer; a shutdown failure on top of it has nothing to add.
    errors::discard(p->Shutdown(createCtx));
    return err;
  };
  for (const auto& [pipelineID, pipe] : cfg.pipelines) {
    const std::string& signal = pipelineID.type().str();
    for (const auto& id : pipe.processors) {
      auto it = cfg.processors.find(id);
      if (it == cfg.processors.end()) {
        return fail(errors::make("processor " + id.str() + " is not configured"));
      }
      bool known = false;
      Error err;
      component::forEachSignal([&]<class Batch>(std::type_identity<Batch>) {
        if (signal != component::SignalOf<Batch>::name) return;
        known = true;
        err = p->add<Batch>(createCtx, factory, id, *it->second);
      });
      if (!known) return fail(errors::make("unrecognized pipeline type: " + signal));
      if (err) return fail(std::move(err));
    }
  }
  return p;
}

template <class Batch>
Error Pipeline::add(const RequestContext& ctx, const otelcomponent::Factory& factory,
                    const component::ComponentID& id, const component::Config& record) {
  auto& steps = std::get<Steps<Batch>>(steps_);
  const std::string& type = id.type().str();
  // A line the processor writes per record, point or span is written a few times a request; the
  // shutdown reports how many more there were.
  platform::log::Logger logger = logger_.sampled();
  auto proc = factory.CreateProcessor<Batch>(
      ctx, type, id.name(), record, consumer_->slot<Batch>(steps.processors.size()), logger);
  loggers_.push_back(std::move(logger));
  if (!proc.ok()) {
    return errors::wrap("failed while creating " + std::string(component::SignalOf<Batch>::single) +
                            " processor for " + id.str(),
                        proc.error());
  }
  steps.processors.push_back(std::move(*proc));
  steps.forwardsLater.push_back(factory.forwardsLater(type));
  return {};
}

template <class F>
Error Pipeline::forEach(F f) {
  std::vector<Error> errs;
  auto each = [&](auto& steps) {
    for (auto& p : steps.processors) errs.push_back(f(*p));
  };
  std::apply([&](auto&... steps) { (each(steps), ...); }, steps_);
  return errors::join(errs);
}

Error Pipeline::Start(const RequestContext& ctx) {
  return forEach([&](component::Component& c) { return c.Start(ctx, host_); });
}

Error Pipeline::Shutdown(const RequestContext& ctx) {
  consumer_->closeStep();
  Error err = forEach([&](component::Component& c) { return c.Shutdown(ctx); });
  for (const platform::log::Logger& l : loggers_) l.flushSuppressed();
  stepLogger_.flushSuppressed();
  return err;
}

template <component::SignalBatch Batch>
Result<Batch> Pipeline::process(const RequestContext& ctx, Batch batch) {
  static const std::string spanName =
      "Pipeline.Process" + std::string(component::SignalOf<Batch>::title);
  auto& [processors, forwardsLater] = std::get<Steps<Batch>>(steps_);
  auto [processCtx, span] = tracing::startSpan(*tracer(), ctx, spanName);
  SpanScope scope{span};
  Batch current = std::move(batch);
  for (size_t step = 0; step < processors.size(); ++step) {
    // A request whose client went away (or whose time ran out) takes no further step.
    if (Error err = processCtx.err()) return err;
    consumer_->openStep(step);
    // No reference to the batch's arena is kept here: a processor given a batch that holds its
    // arena alone may keep what the batch holds where it lies (log_dedup does).
    if (Error err = component::SignalOf<Batch>::consume(*processors[step], processCtx,
                                                        std::move(current))) {
      consumer_->closeStep();
      return err;
    }
    // What a processor that forwards only during its consume call has forwarded is there now.
    std::optional<Batch> out = consumer_->await<Batch>(
        processCtx, forwardsLater[step] ? kTimerLimit : absl::ZeroDuration());
    // The step's work (or its wait) may have run past the request's time.
    if (Error err = processCtx.err()) return err;
    // An empty batch of its own (one message: a small arena).
    if (!out) return Batch(std::make_shared<pdata::Arena>(256));
    current = std::move(*out);
  }
  return current;
}

template Result<pdata::LogsData> Pipeline::process(const RequestContext&, pdata::LogsData);
template Result<pdata::MetricsData> Pipeline::process(const RequestContext&, pdata::MetricsData);
template Result<pdata::TracesData> Pipeline::process(const RequestContext&, pdata::TracesData);

}  // namespace morvex::pipeline
