// The three transform endpoints: decode the request and its OTLP/JSON batch, build and start the
// request's pipeline, run the batch through it, answer with the processed batch and its sizes,
// and shut the pipeline down.
#pragma once

#include <absl/time/time.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/payloads/payloads.h"
#include "otelcomponent/factory.h"
#include "pipeline/pipeline.h"
#include "platform/log/log.h"
#include "platform/memory/budget.h"
#include "platform/memory/process_limit.h"
#include "platform/otelcol/config.h"
#include "platform/tracing/tracing.h"

namespace morvex::api {

using platform::Error;
using platform::RequestContext;
using platform::Result;
namespace pdata = platform::pdata;

// "unable to execute pipeline": a fault escaped a processor while it processed the batch.
extern const Error errOTelPanic;

// The tracer of the endpoints' spans ("api").
platform::tracing::Tracer& apiTracer();

// What a handler needs of one HTTP request.
struct Request {
  RequestContext ctx;
  // The router's request id ("" when none).
  std::string requestID;
  // A request header by name (case-insensitive), nullopt when absent.
  std::function<std::optional<std::string>(std::string_view)> header;
  // The body, or the error that reading it gave.
  Result<std::string> body = std::string();
  // The reservation the HTTP layer admitted the request with for its work beside its body, in the
  // admission queue with the others, as the body arrived, and keeps for its answer; null
  // otherwise.
  const platform::memory::Admission* admitted = nullptr;
  // What the HTTP layer holds for the body under the service's memory limit.
  size_t bodyHeld = 0;
};

// The logger of one request (createRequestLogger's), made once a line or a pipeline needs it.
class RequestLogger;

// Writes the one answer of a request.
using Respond = std::function<void(payloads::Rendered)>;

// A child of `logger` carrying the text field "requestID", with the request's log budget
// (log::Logger::bounded): its own lines and its processors' spend it.
platform::log::Logger createRequestLogger(const platform::log::Logger& logger, const Request& r);

// Renders the error record as the answer.
void handleError(const platform::log::Logger& logger, const Respond& respond, const Request& r,
                 const payloads::ErrorResponse& e);

// The collector configuration of a request's chain: "geoip" entries are dropped, the others get
// the identifiers type/0, type/1, ... in order. Errors: "new component type: %w" and those of
// the configuration's resolution.
Result<platform::otelcol::CollectorConfig> buildOtelCfg(
    const RequestContext& ctx, const std::vector<payloads::Processor>& processors,
    std::string_view signal, const platform::otelcol::ComponentFactories& factories);

// Builds and starts the request's pipeline. Errors: "error building OTEL Config: %w", "failed to
// build pipeline: %w", "failed starting pipeline: %w" (the started processors are shut down).
// Its processors' lines are sampled each, and spend no request's log budget.
Result<std::unique_ptr<pipeline::Pipeline>> constructPipeline(
    const RequestContext& ctx, const otelcomponent::Factory& factory,
    const std::vector<payloads::Processor>& processors, std::string_view signal);

// The processing call with faults caught: an exception escaping it is logged as
// "panic while processing logs|metrics|traces" and becomes errOTelPanic.
template <platform::component::SignalBatch Batch>
Result<Batch> processSafely(const RequestContext& ctx, pipeline::Pipeline& p, Batch batch,
                            const platform::log::Logger& logger);

// How long the processing of one request may take, unless the service is told otherwise.
inline constexpr absl::Duration kDefaultRequestTimeout = absl::Seconds(30);

// One endpoint object per signal, built once and only read afterwards.
template <class Signal>
class TransformAPI {
 public:
  // `requestTimeout` bounds the processing of each request (zero: no bound); a request whose
  // processing passes it is answered 500 "failed to process payload in pipeline: context deadline
  // exceeded", and its work stops where the processors look at the request's context.
  TransformAPI(platform::log::Logger logger, std::shared_ptr<const otelcomponent::Factory> factory,
               absl::Duration requestTimeout = kDefaultRequestTimeout)
      : logger_(std::move(logger)), factory_(std::move(factory)), requestTimeout_(requestTimeout) {}

  // Serves one transform request; `respond` is called exactly once. The request is taken whole,
  // so that its body's storage, once the batch it carries is decoded, holds the answer. A chain
  // whose text was sent before for this signal, and built and started then, comes resolved from
  // chainCache().
  void transformHandler(Request r, const Respond& respond) const;

 private:
  // The request's work, on the thread whose budget is `budget`.
  void transformRequest(const RequestContext& spanCtx,
                        const std::shared_ptr<platform::tracing::Span>& span, Request& r,
                        const Respond& respond, RequestLogger& logger,
                        platform::memory::Budget& budget) const;

  platform::log::Logger logger_;
  std::shared_ptr<const otelcomponent::Factory> factory_;
  absl::Duration requestTimeout_;
};

// An endpoint's signal: the batch type, the texts, the codec and the processing of it.
template <class Batch>
struct TransformSignal;
using logsAPI = TransformAPI<TransformSignal<pdata::LogsData>>;
using metricsAPI = TransformAPI<TransformSignal<pdata::MetricsData>>;
using traceAPI = TransformAPI<TransformSignal<pdata::TracesData>>;

extern template class TransformAPI<TransformSignal<pdata::LogsData>>;
extern template class TransformAPI<TransformSignal<pdata::MetricsData>>;
extern template class TransformAPI<TransformSignal<pdata::TracesData>>;

}  // namespace morvex::api
