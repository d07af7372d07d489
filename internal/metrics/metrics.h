// The service's metrics provider: the process-wide meter provider with a Prometheus text endpoint
// of its own ("/metrics"), or nothing at all when metrics are switched off.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/httpx/server.h"
#include "platform/metrics/prometheus.h"
#include "platform/metrics/sdk.h"

namespace morvex::internal::metrics {

using platform::Error;
using platform::RequestContext;
using platform::Result;

class Provider {
 public:
  virtual ~Provider() = default;
  virtual Error Shutdown(const RequestContext& ctx) = 0;
};

// Metrics switched off: nothing is installed, nothing listens.
class Nop : public Provider {
 public:
  Error Shutdown(const RequestContext&) override { return {}; }
};

// The meter provider installed process-wide, read by the exposition endpoint at each scrape.
class Prometheus : public Provider {
 public:
  // Makes the exporter and the meter provider (resource "prometheus") and installs the provider
  // process-wide; the endpoint serves "host:port" once started. Error:
  // "failed to create prometheus exporter: %w".
  static Result<std::unique_ptr<Prometheus>> NewPrometheus(const std::string& host, int64_t port);

  ~Prometheus() override;

  // Listens and serves on a thread of its own and returns no error. When the address cannot be
  // used or serving fails, "Prometheus metrics server error: <error>" goes to standard output and
  // the service carries on without the endpoint.
  Error Start(const RequestContext& ctx);

  // Shuts the endpoint down within 5 seconds (at most ctx's deadline), then the meter provider.
  // Errors: "failed to shutdown prometheus server: %w", "failed to shutdown meter provider: %w".
  Error Shutdown(const RequestContext& ctx) override;

  std::shared_ptr<platform::metrics::SdkMeterProvider> GetMeterProvider() const {
    return provider_;
  }
  std::shared_ptr<platform::metrics::PrometheusExporter> GetExporter() const { return exporter_; }

  // The address the endpoint listens on once started ("" before, or when listening failed).
  std::string address() const;

  struct State;

 private:
  Prometheus(std::string address, std::shared_ptr<platform::metrics::PrometheusExporter> exporter,
             std::shared_ptr<platform::metrics::SdkMeterProvider> provider);

  std::string listenAddress_;
  std::shared_ptr<platform::metrics::PrometheusExporter> exporter_;
  std::shared_ptr<platform::metrics::SdkMeterProvider> provider_;
  std::shared_ptr<State> state_;
};

// The endpoint's handler: "/metrics" (any method) answers the exposition text, other paths 404.
platform::httpx::Handler scrapeHandler(std::shared_ptr<platform::metrics::PrometheusExporter> e);

// Nop when `enabled` is false; otherwise a started Prometheus provider. Errors:
// "create prometheus metrics provider: %w", "start metrics provider: %w".
Result<std::unique_ptr<Provider>> NewProvider(const RequestContext& ctx, bool enabled,
                                              const std::string& host, int64_t port);

}  // namespace morvex::internal::metrics
