#include "pipeline/pipeline.h"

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

Pipeline::Pipeline(const otelcomponent::Factory& factory)
    : host_(factory.factories(), factory.logger()),
      consumer_(std::make_shared<otelcomponent::ChannelConsumer>(factory.logger())) {}

Result<std::unique_ptr<Pipeline>> Pipeline::NewPipeline(
    const RequestContext& ctx, const platform::otelcol::CollectorConfig& cfg,
    const otelcomponent::Factory& factory) {
  auto [createCtx, span] = tracing::startSpan(*tracer(), ctx, "NewPipeline");
  SpanScope scope{span};
  std::unique_ptr<Pipeline> p(new Pipeline(factory));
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
      const component::Config& record = *it->second;
      const std::string& type = id.type().str();
      if (signal == "metrics") {
        auto proc =
            factory.CreateMetricsProcessor(createCtx, type, id.name(), record,
                                           p->consumer_->metricsSlot(p->metricProcessors_.size()));
        if (!proc.ok())
          return fail(
              errors::wrap("failed while creating metric processor for " + id.str(), proc.error()));
        p->metricProcessors_.push_back(std::move(*proc));
        p->metricsLater_.push_back(factory.forwardsLater(type));
      } else if (signal == "logs") {
        auto proc = factory.CreateLogsProcessor(createCtx, type, id.name(), record,
                                                p->consumer_->logsSlot(p->logProcessors_.size()));
        if (!proc.ok())
          return fail(
              errors::wrap("failed while creating log processor for " + id.str(), proc.error()));
        p->logProcessors_.push_back(std::move(*proc));
        p->logsLater_.push_back(factory.forwardsLater(type));
      } else if (signal == "traces") {
        auto proc =
            factory.CreateTracesProcessor(createCtx, type, id.name(), record,
                                          p->consumer_->tracesSlot(p->traceProcessors_.size()));
        if (!proc.ok())
          return fail(
              errors::wrap("failed while creating trace processor for " + id.str(), proc.error()));
        p->traceProcessors_.push_back(std::move(*proc));
        p->tracesLater_.push_back(factory.forwardsLater(type));
      } else {
        return fail(errors::make("unrecognized pipeline type: " + signal));
      }
    }
  }
  return p;
}

template <class F>
Error Pipeline::forEach(F f) {
  std::vector<Error> errs;
  for (auto& p : metricProcessors_) errs.push_back(f(*p));
  for (auto& p : logProcessors_) errs.push_back(f(*p));
  for (auto& p : traceProcessors_) errs.push_back(f(*p));
  return errors::join(errs);
}

Error Pipeline::Start(const RequestContext& ctx) {
  return forEach([&](component::Component& c) { return c.Start(ctx, host_); });
}

Error Pipeline::Shutdown(const RequestContext& ctx) {
  consumer_->closeStep();
  return forEach([&](component::Component& c) { return c.Shutdown(ctx); });
}

template <class Batch, class Processor, class Consume, class Await>
Result<Batch> Pipeline::process(const RequestContext& ctx, Batch batch, std::string_view spanName,
                                std::vector<std::shared_ptr<Processor>>& processors,
                                const std::vector<bool>& forwardsLater, Consume consume,
                                Await await) {
  auto [processCtx, span] = tracing::startSpan(*tracer(), ctx, spanName);
  SpanScope scope{span};
  Batch current = std::move(batch);
  for (size_t step = 0; step < processors.size(); ++step) {
    // A request whose client went away (or whose time ran out) takes no further step.
    if (Error err = processCtx.err()) return err;
    consumer_->openStep(step);
    auto arena = current.arena();
    if (Error err = consume(*processors[step], processCtx, std::move(current))) {
      consumer_->closeStep();
      return err;
    }
    // What a processor that forwards only during its consume call has forwarded is there now.
    std::optional<Batch> out =
        await(*consumer_, processCtx, forwardsLater[step] ? kStepTimeout : absl::ZeroDuration());
    // The step's work (or its wait) may have run past the request's time.
    if (Error err = processCtx.err()) return err;
    if (!out) return Batch(arena);
    current = std::move(*out);
  }
  return current;
}

Result<pdata::LogsData> Pipeline::ProcessLogs(const RequestContext& ctx, pdata::LogsData batch) {
  return process(
      ctx, std::move(batch), "Pipeline.ProcessLogs", logProcessors_, logsLater_,
      [](component::LogsProcessor& p, const RequestContext& c, pdata::LogsData b) {
        return p.ConsumeLogs(c, std::move(b));
      },
      [](otelcomponent::ChannelConsumer& cc, const RequestContext& c, absl::Duration wait) {
        return cc.awaitLogs(c, wait);
      });
}

Result<pdata::MetricsData> Pipeline::ProcessMetrics(const RequestContext& ctx,
                                                    pdata::MetricsData batch) {
  return process(
      ctx, std::move(batch), "Pipeline.ProcessMetrics", metricProcessors_, metricsLater_,
      [](component::MetricsProcessor& p, const RequestContext& c, pdata::MetricsData b) {
        return p.ConsumeMetrics(c, std::move(b));
      },
      [](otelcomponent::ChannelConsumer& cc, const RequestContext& c, absl::Duration wait) {
        return cc.awaitMetrics(c, wait);
      });
}

Result<pdata::TracesData> Pipeline::ProcessTraces(const RequestContext& ctx,
                                                  pdata::TracesData batch) {
  return process(
      ctx, std::move(batch), "Pipeline.ProcessTraces", traceProcessors_, tracesLater_,
      [](component::TracesProcessor& p, const RequestContext& c, pdata::TracesData b) {
        return p.ConsumeTraces(c, std::move(b));
      },
      [](otelcomponent::ChannelConsumer& cc, const RequestContext& c, absl::Duration wait) {
        return cc.awaitTraces(c, wait);
      });
}

}  // namespace morvex::pipeline
