#include "internal/trace/trace.h"

#include "internal/attributes/attributes.h"
#include "platform/strings/format.h"
#include "platform/tracing/otlpgrpc/exporter.h"
#include "platform/tracing/propagation.h"

namespace morvex::internal::trace {

namespace errors = platform::errors;
namespace tracing = platform::tracing;

Error OTLP::Shutdown(const RequestContext& ctx) { return provider_->shutdown(ctx); }

Result<std::unique_ptr<OTLP>> NewOTLP(const RequestContext&, const std::string& otlpHostPort,
                                      bool otlpInsecure, double samplingRate) {
  // The split only validates: the whole text is the gRPC target.
  auto split = platform::strings::splitHostPort(otlpHostPort);
  if (!split.ok()) return errors::wrap("split gRPC endpoint", split.error());

  tracing::otlpgrpc::Options options;
  options.endpoint = otlpHostPort;
  options.insecure = otlpInsecure;
  options.timeout = kExportTimeout;
  auto exporter = tracing::otlpgrpc::makeSpanExporter(std::move(options));
  if (!exporter.ok()) return errors::wrap("failed to create grpc client", exporter.error());

  const attributes::Resource resource = attributes::providerResource(attributes::kOTLP);
  tracing::SdkTracerProvider::Options providerOptions;
  providerOptions.resource = tracing::Resource{resource.attributes, resource.schemaURL};
  providerOptions.sampler = tracing::traceIdRatioSampler(samplingRate);
  providerOptions.processors.push_back(
      std::make_shared<tracing::BatchSpanProcessor>(std::move(*exporter)));
  auto provider = std::make_shared<tracing::SdkTracerProvider>(std::move(providerOptions));

  tracing::setGlobalTracerProvider(provider);
  tracing::setGlobalPropagator(std::make_shared<tracing::W3CTraceContextPropagator>());
  return std::make_unique<OTLP>(std::move(provider));
}

Result<std::unique_ptr<Tracer>> NewTracer(const RequestContext& ctx,
                                          const std::string& otlpHostPort, bool otlpInsecure,
                                          double samplingRate) {
  if (otlpHostPort.empty()) return std::unique_ptr<Tracer>(std::make_unique<Nop>());
  if (samplingRate > 1) samplingRate = 1;
  auto otlp = NewOTLP(ctx, otlpHostPort, otlpInsecure, samplingRate);
  if (!otlp.ok()) return errors::wrap("create otlp trace provider", otlp.error());
  return std::unique_ptr<Tracer>(std::move(*otlp));
}

}  // namespace morvex::internal::trace
