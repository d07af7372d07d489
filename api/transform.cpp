#include "api/transform.h"

#include <absl/functional/function_ref.h>

#include <cmath>
#include <exception>
#include <new>
#include <optional>

#include "api/chain_cache.h"
#include "configbuilder/builder.h"
#include "platform/memory/budget.h"
#include "platform/memory/process_limit.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/tracing/tracing.h"

namespace morvex::api {

namespace errors = platform::errors;
namespace log = platform::log;
namespace tracing = platform::tracing;
namespace component = platform::component;

const Error errOTelPanic = errors::make("unable to execute pipeline");

// How long a new request waits for the requests in flight to give memory back.
constexpr std::chrono::milliseconds kAdmissionWait{1000};

static_assert(payloads::kOTLPPadding >= platform::otlpjson::kDocumentPadding);

tracing::Tracer& apiTracer() {
  static const auto t = tracing::globalTracerProvider()->tracer("api");
  return *t;
}

namespace {

struct SpanScope {
  std::shared_ptr<tracing::Span> span;
  ~SpanScope() {
    if (span) span->end();
  }
};

// "panic while processing logs" (metrics, traces): a fault that escaped a processor.
template <class Batch>
const std::string& panicMessage() {
  static const std::string message =
      "panic while processing " + std::string(component::SignalOf<Batch>::name);
  return message;
}

}  // namespace

template <class B>
struct TransformSignal {
  using Batch = B;
  using Of = component::SignalOf<Batch>;
  static constexpr std::string_view name = Of::name;
  static constexpr component::Signal kind = Of::signal;
  static inline const std::string span = std::string(name) + ".transformHandler";
  static inline const std::string unmarshalFailed =
      "Failed to unmarshal request " + std::string(name);
  static Result<Batch> decode(std::string_view text, size_t readable,
                              std::shared_ptr<pdata::Arena> arena,
                              std::optional<size_t>* otlpSize) {
    return platform::otlpjson::decode<Batch>(text, std::move(arena), readable, otlpSize);
  }
  static Result<size_t> encodeQuoted(const Batch& b, std::string& out, size_t expectedSize) {
    return platform::otlpjson::encodeQuoted(b, out, expectedSize);
  }
  static Result<Batch> process(const RequestContext& ctx, pipeline::Pipeline& p, Batch b,
                               const log::Logger& logger) {
    return processSafely(ctx, p, std::move(b), logger);
  }
};

log::Logger createRequestLogger(const log::Logger& logger, const Request& r) {
  return logger.with({log::str("requestID", r.requestID)}).bounded();
}

// The request's logger, made when it is first asked for: a request that writes no line and
// builds no pipeline makes none. Its held-back count, once it is made, is the request's last
// line.
class RequestLogger {
 public:
  RequestLogger(const log::Logger& base, const Request& r) : base_(base), r_(r) {}
  RequestLogger(const RequestLogger&) = delete;
  RequestLogger& operator=(const RequestLogger&) = delete;
  ~RequestLogger() {
    if (made_) made_->flushSuppressed();
  }
  const log::Logger& get() {
    if (!made_) made_.emplace(createRequestLogger(base_, r_));
    return *made_;
  }

 private:
  const log::Logger& base_;
  const Request& r_;
  std::optional<log::Logger> made_;
};

void handleError(const log::Logger&, const Respond& respond, const Request&,
                 const payloads::ErrorResponse& e) {
  respond(e.Render());
}

Result<platform::otelcol::CollectorConfig> buildOtelCfg(
    const RequestContext& ctx, const std::vector<payloads::Processor>& processors,
    std::string_view signal, const platform::otelcol::ComponentFactories& factories) {
  configbuilder::Builder b;
  b.receivers.emplace(configbuilder::nopID(), pdata::DynamicValue());
  b.exporters.emplace(configbuilder::nopID(), pdata::DynamicValue());
  component::Signal sig = signal == "metrics"  ? component::Signal::Metrics
                          : signal == "traces" ? component::Signal::Traces
                                               : component::Signal::Logs;
  platform::otelcol::PipelineConfig* pipe = nullptr;
  int counter = 0;
  for (const auto& p : processors) {
    if (p.ProcessorType == "geoip") continue;
    auto type = component::ComponentType::make(p.ProcessorType);
    if (!type.ok()) return errors::wrap("new component type", type.error());
    component::ComponentID id(std::move(*type), std::to_string(counter));
    b.processors.emplace(id, p.Params);
    if (pipe == nullptr) {
      pipe = &b.pipelines[configbuilder::pipelineID(sig)];
      pipe->receivers = {configbuilder::nopID()};
      pipe->exporters = {configbuilder::nopID()};
    }
    pipe->processors.push_back(std::move(id));
    ++counter;
  }
  return b.Build(ctx, factories);
}

namespace {

// constructPipeline's steps, with the chain's configuration taken from `config` when it holds one
// (a configuration resolved before from the same chain) and otherwise resolved from `processors`
// and left in `config`; the processors spend the log budget of `requestLogger()`. A configuration
// of no processor in a request no trace records (`untraced`) needs no pipeline: null then, the
// batch going out as it came in.
Result<std::unique_ptr<pipeline::Pipeline>> buildPipeline(
    const RequestContext& ctx, const otelcomponent::Factory& factory,
    const std::vector<payloads::Processor>& processors, std::string_view signal,
    ChainConfig& config, absl::FunctionRef<const log::Logger&()> requestLogger, bool untraced) {
  auto [spanCtx, span] = tracing::startSpan(apiTracer(), ctx, "constructPipeline");
  SpanScope scope{span};
  if (!config) {
    auto cfg = buildOtelCfg(spanCtx, processors, signal, factory.factories());
    if (!cfg.ok()) return errors::wrap("error building OTEL Config", cfg.error());
    config = std::make_shared<const platform::otelcol::CollectorConfig>(std::move(*cfg));
  }
  if (untraced && config->processors.empty()) return std::unique_ptr<pipeline::Pipeline>();
  auto p = pipeline::Pipeline::NewPipeline(spanCtx, *config, factory, requestLogger());
  if (!p.ok()) return errors::wrap("failed to build pipeline", p.error());
  if (Error err = (*p)->Start(spanCtx)) {
    // Some processors may have started background work: release them all. The start error is the
    // answer; a shutdown failure on top of it has nothing to add.
    errors::discard((*p)->Shutdown(spanCtx));
    return errors::wrap("failed starting pipeline", err);
  }
  return std::move(*p);
}

}  // namespace

Result<std::unique_ptr<pipeline::Pipeline>> constructPipeline(
    const RequestContext& ctx, const otelcomponent::Factory& factory,
    const std::vector<payloads::Processor>& processors, std::string_view signal) {
  ChainConfig config;
  const log::Logger unbounded;
  return buildPipeline(
      ctx, factory, processors, signal, config, [&]() -> const log::Logger& { return unbounded; },
      false);
}

template <component::SignalBatch Batch>
Result<Batch> processSafely(const RequestContext& ctx, pipeline::Pipeline& p, Batch batch,
                            const log::Logger& logger) {
  try {
    return p.process(ctx, std::move(batch));
  } catch (const std::bad_alloc&) {
    throw;  // not a fault of the processing: the request fails as one the process cannot hold
  } catch (const std::exception& e) {
    logger.error(panicMessage<Batch>(), {log::str("panic", e.what())});
  } catch (...) {
    logger.error(panicMessage<Batch>(), {log::str("panic", "unknown fault")});
  }
  return errOTelPanic;
}

template Result<pdata::LogsData> processSafely(const RequestContext&, pipeline::Pipeline&,
                                               pdata::LogsData, const log::Logger&);
template Result<pdata::MetricsData> processSafely(const RequestContext&, pipeline::Pipeline&,
                                                  pdata::MetricsData, const log::Logger&);
template Result<pdata::TracesData> processSafely(const RequestContext&, pipeline::Pipeline&,
                                                 pdata::TracesData, const log::Logger&);

namespace {
// A request whose account passed the process's limit is refused for what the requests in flight
// hold, as one that finds no space at its admission is: 503, to be sent again later.
bool serviceFull(const Error& e) { return errors::is(e, platform::memory::errProcessMemoryFull); }
// A request that needs more memory than the service's limit even alone: 413, not to be sent again.
bool beyondLimit(const Error& e) { return errors::is(e, platform::memory::errBeyondProcessLimit); }

// The answer to a request refused for the service's memory, when `e` is such a refusal.
std::optional<payloads::ErrorResponse> memoryRefusal(const Error& e) {
  if (beyondLimit(e)) return payloads::ErrorResponse{413, "Request Entity Too Large", e.text()};
  if (serviceFull(e)) return payloads::ErrorResponse{503, "Service Unavailable", e.text()};
  return std::nullopt;
}

// What a request's work holds at the most beside its body (decoding it, running the chain over
// the batch and writing the answer).
size_t workReservationOf(const Request& r) {
  return r.body.ok() ? platform::memory::workReservation(r.body->size()) : 0;
}
}  // namespace

template <class Signal>
void TransformAPI<Signal>::transformHandler(Request r, const Respond& respond) const {
  RequestLogger logger(logger_, r);
  // A request is let in with a reservation for what its work holds at the most beside its body,
  // so that the requests let in finish within the service's memory limit instead of growing into
  // memory another one counted on. The HTTP layer let a body of declared length in so before
  // reading it, in the order the requests came, or waited a moment for that reservation and left
  // the body unread; a request whose body came otherwise waits here, in the same admission queue,
  // for the reservation its body leaves it.
  Result<platform::memory::Admission> admitted = platform::memory::Admission();
  if (!r.body.ok() && memoryRefusal(r.body.error())) {
    admitted = r.body.error();
  } else if (r.admitted == nullptr) {
    admitted = platform::memory::admit(kAdmissionWait, workReservationOf(r));
  }
  if (!admitted.ok()) {
    const Error& full = admitted.error();
    logger.get().error("Service memory full", {log::err(full)});
    return handleError(logger.get(), respond, r, *memoryRefusal(full));
  }
  // Continues the caller's trace and opens the handler's span around everything else. The work
  // ends with the context the request came with, which the HTTP layer cancels when the client goes
  // away and the budget cancels when it is passed.
  RequestContext ctx = tracing::globalPropagator()->extract(r.ctx, r.header);
  if (!ctx.cancellable()) ctx = ctx.withCancel();
  auto [spanCtx, span] = tracing::startSpan(apiTracer(), ctx, Signal::span);
  // Everything the request's threads allocate, from decoding to the answer, is counted in its
  // account; its budget bounds what the work adds to the decoded batch. Passing it cancels the
  // request's context, and a quarter beyond it allocations fail.
  const auto budget = std::make_shared<platform::memory::Budget>(
      platform::memory::requestBudget(),
      platform::memory::Budget::Options{.cancels = spanCtx,
                                        .hardStop = true,
                                        .inputFirst = true,
                                        .admitted = std::move(*admitted),
                                        .callerAdmission = r.admitted,
                                        .outside = r.bodyHeld});
  Error refused;
  {
    platform::memory::BudgetScope budgetScope(budget.get());
    try {
      transformRequest(spanCtx, span, r, respond, logger, *budget);
      return;
    } catch (const std::bad_alloc&) {
      // Memory the request could not have: past its budget's hard stop, the budget's refusal is
      // the answer; otherwise the process is out of memory (answered by the route).
      refused = budget->refusal();
      if (!refused) throw;
    }
  }
  if (auto answer = memoryRefusal(refused)) {
    logger.get().error("Service memory full", {log::err(refused)});
    return handleError(logger.get(), respond, r, *answer);
  }
  Error err = errors::wrap("failed to process payload in pipeline", refused);
  logger.get().error("Failed to process payload in pipeline", {log::err(err)});
  handleError(logger.get(), respond, r, payloads::unexpectedError(err));
}

template <class Signal>
void TransformAPI<Signal>::transformRequest(const RequestContext& spanCtx,
                                            const std::shared_ptr<tracing::Span>& span, Request& r,
                                            const Respond& respond, RequestLogger& logger,
                                            platform::memory::Budget& budget) const {
  SpanScope scope{span};

  auto fail = [&](std::string_view message, const Error& err, payloads::ErrorResponse e) {
    logger.get().error(message, {log::err(err)});
    handleError(logger.get(), respond, r, e);
  };

  if (!r.body.ok()) {
    return fail("failed to read request body", r.body.error(),
                payloads::badRequest(r.body.error()));
  }
  // A chain sent before with this signal comes resolved from the cache, and its text is not
  // decoded again; the text of one that is not there is kept to put it there once a pipeline has
  // been built from it.
  ChainCache& chains = chainCache();
  ChainConfig config;
  std::optional<std::string> newChain;
  const auto known = [&](std::string_view chain) {
    config = chains.find(*factory_, Signal::kind, chain);
    if (!config && chains.keeps(chain)) newChain.emplace(chain);
    return config != nullptr;
  };
  // The body is read where it lies; the payload, un-escaped there, is decoded in place, and the
  // body's storage takes the answer once the batch is decoded.
  auto req = payloads::decodeTransformRequest(std::move(*r.body), known);
  if (!req.ok())
    return fail("failed to unmarshal request", req.error(), payloads::badRequest(req.error()));

  // A chain of processors will want the batch's size before they run (see below): the decoder
  // sums it as it reads the batch. A chain of none does not; neither does a chain whose every
  // entry is left out of the pipeline, which is not told from one that is here.
  const bool processed = config != nullptr ? !config->processors.empty() : !req->Processors.empty();
  std::optional<size_t> decodedSize;
  // The batch holds its arena alone: the pipeline hands it on so (see Pipeline::process).
  auto batch = Signal::decode(req->OTLP, req->OTLP.size() + payloads::kOTLPPadding,
                              pdata::newArena(req->OTLP.size()), processed ? &decodedSize : nullptr);
  // The body is not read once the batch is decoded: its storage takes the answer, whose payload is
  // expected to be of the size the payload had in the body.
  const size_t payloadSize = req->quotedOTLPSize;
  req->OTLP = {};
  std::string answerStorage = std::move(*req->storage);
  req->storage.reset();
  if (!batch.ok()) {
    Error err = errors::wrap("invalid OTLP data", batch.error());
    return fail(Signal::unmarshalFailed, err, payloads::badRequest(err));
  }
  budget.startFromHere();
  auto pipe = buildPipeline(
      spanCtx, *factory_, req->Processors, Signal::name, config,
      [&]() -> const log::Logger& { return logger.get(); }, !span->recording());
  if (!pipe.ok()) {
    Error err =
        errors::wrap("failed to construct pipeline from processor configuration", pipe.error());
    return fail("Failed to construct cfg", err, payloads::badRequest(err));
  }
  if (newChain) chains.put(factory_, Signal::kind, std::move(*newChain), config);
  // From here on, whatever the path, the pipeline (when the chain needs one) is shut down once
  // the answer is rendered (before it is sent, so that a slow reader holds none of what the
  // pipeline took: its filter memory, its lookup sources), and the handler's span ends after that.
  const std::unique_ptr<pipeline::Pipeline> pipelineRef = std::move(*pipe);
  struct ShutdownScope {
    platform::memory::Budget& budget;
    pipeline::Pipeline* pipeline;
    const RequestContext& ctx;
    RequestLogger& logger;
    std::shared_ptr<tracing::Span> span;
    ~ShutdownScope() {
      // The shutdown gives the request's memory back: nothing in it is refused.
      budget.liftHardStop();
      if (Error err = pipeline ? pipeline->Shutdown(ctx) : Error()) {
        logger.get().warn("Failed to shutdown pipeline", {log::err(err)});
      }
      span->end();
    }
  } shutdown{budget, pipelineRef.get(), spanCtx, logger, std::move(scope.span)};

  // Processors may change the batch, so its size is taken before they run: the decoder's sum,
  // or a walk over the batch where the decoder gave none. A chain of none gives back the batch it
  // was given: its size is then the result's, which the encoder sums as it writes the answer.
  std::optional<size_t> inputSize;
  if (pipelineRef && !pipelineRef->empty()) inputSize = decodedSize ? *decodedSize : pdata::OTLPSize(*batch);

  Result<typename Signal::Batch> result = std::move(*batch);
  if (pipelineRef) {
    // The processing has until the request's deadline; a request whose time ran out answers so,
    // whichever step noticed it.
    const RequestContext processCtx =
        requestTimeout_ > absl::ZeroDuration() ? spanCtx.withTimeout(requestTimeout_) : spanCtx;
    result = Signal::process(processCtx, *pipelineRef, std::move(*result), logger.get());
    if (!result.ok() && errors::is(processCtx.err(), platform::context::errDeadlineExceeded)) {
      result = processCtx.err();
    }
  }
  // A refusal of the budget fails the request even where the processor that met it carried on
  // without the work (a statement whose errors are ignored, a merge left undone).
  if (Error refused = budget.refusal()) result = refused;
  const auto processingFailed = [&](const Error& cause) {
    if (serviceFull(cause)) {
      return fail("Service memory full", cause, {503, "Service Unavailable", cause.text()});
    }
    Error err = errors::wrap("failed to process payload in pipeline", cause);
    return fail("Failed to process payload in pipeline", err, payloads::unexpectedError(err));
  };
  if (!result.ok()) return processingFailed(result.error());
  // The processed batch is written straight into the answer, as the JSON string it travels in;
  // the sizes, written after it, come from the encoder. The answer draws from the budget too.
  Error answerRefused;
  payloads::TransformResponse resp;
  auto rendered = resp.RenderWith(
      [&](std::string& body, payloads::TransformResponse& figures) -> Error {
        auto written = Signal::encodeQuoted(*result, body, payloadSize);
        if (!written.ok()) return written.error();
        const size_t resultSize = *written;
        // The answer's growth was counted as it was written.
        answerRefused = budget.refusal();
        if (answerRefused) return answerRefused;
        const size_t input = inputSize.value_or(resultSize);
        double percent = (static_cast<double>(resultSize) - static_cast<double>(input)) /
                         static_cast<double>(input);
        if (!std::isfinite(percent)) percent = 0;
        figures.PercentChange = percent;
        figures.InputSizeBytes = static_cast<int64_t>(input);
        figures.ResultSizeBytes = static_cast<int64_t>(resultSize);
        return {};
      },
      std::move(answerStorage));
  if (answerRefused) return processingFailed(answerRefused);
  if (!rendered.ok()) {
    Error err = errors::wrap("failed to construct result payload", rendered.error());
    return fail("Failed to process marshal result data", err, payloads::unexpectedError(err));
  }
  respond(std::move(*rendered));
}

template class TransformAPI<TransformSignal<pdata::LogsData>>;
template class TransformAPI<TransformSignal<pdata::MetricsData>>;
template class TransformAPI<TransformSignal<pdata::TracesData>>;

}  // namespace morvex::api
