// The service's trace provider: spans exported over OTLP/gRPC through a batching processor, with
// W3C trace-context propagation, or nothing at all when no endpoint is given.
#pragma once

#include <memory>
#include <string>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/tracing/sdk.h"

namespace morvex::internal::trace {

using platform::Error;
using platform::RequestContext;
using platform::Result;

// The service's handle on its trace provider.
class Tracer {
 public:
  virtual ~Tracer() = default;
  virtual Error Shutdown(const RequestContext& ctx) = 0;
};

// Span export switched off: no provider and no propagator are installed.
class Nop : public Tracer {
 public:
  Error Start(const RequestContext&) { return {}; }
  Error Shutdown(const RequestContext&) override { return {}; }
};

class OTLP : public Tracer {
 public:
  explicit OTLP(std::shared_ptr<platform::tracing::SdkTracerProvider> provider)
      : provider_(std::move(provider)) {}

  // Exports what the batching processor holds and closes the exporter, within ctx; the
  // provider's error unchanged.
  Error Shutdown(const RequestContext& ctx) override;

  std::shared_ptr<platform::tracing::SdkTracerProvider> provider() const { return provider_; }

 private:
  std::shared_ptr<platform::tracing::SdkTracerProvider> provider_;
};

// Time limit of one export.
inline constexpr absl::Duration kExportTimeout = absl::Seconds(10);

// Makes the OTLP/gRPC exporter for `otlpHostPort` (plain text with `otlpInsecure`, otherwise TLS
// verified against the system's trusted certificates), a batching span processor with the SDK
// defaults, a trace-id-ratio sampler of `samplingRate` on its own and the resource "otlp", and
// installs the provider and the W3C propagator process-wide. Errors: "split gRPC endpoint: %w",
// "failed to create grpc client: %w".
Result<std::unique_ptr<OTLP>> NewOTLP(const RequestContext& ctx, const std::string& otlpHostPort,
                                      bool otlpInsecure, double samplingRate);

// Nop when `otlpHostPort` is empty; otherwise NewOTLP with the rate capped at 1. Error:
// "create otlp trace provider: %w".
Result<std::unique_ptr<Tracer>> NewTracer(const RequestContext& ctx,
                                          const std::string& otlpHostPort, bool otlpInsecure,
                                          double samplingRate);

}  // namespace morvex::internal::trace
