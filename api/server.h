// The service's HTTP side: the API listener (plain, TLS or mutual TLS) with its router and
// middleware, GET "/collector-version", the request metrics and the access log, and the optional
// profiling listener.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "api/transform.h"
#include "otelcomponent/factory.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/httpx/router.h"
#include "platform/httpx/server.h"
#include "platform/log/log.h"
#include "platform/metrics/metrics.h"
#include "platform/task/periodic_task.h"

namespace morvex::api {

namespace httpx = platform::httpx;

struct serverOptions {
  std::string tlsCertFile;
  std::string tlsKeyFile;
  std::string tlsCAFile;
  std::string pprofEndpoint;
  std::optional<size_t> maxConnectionsPerAddress;
  absl::Duration requestTimeout = kDefaultRequestTimeout;
};

using ServerOption = std::function<void(serverOptions&)>;

ServerOption WithTLS(std::string certFile, std::string keyFile);
ServerOption WithMutualTLS(std::string caFile);
ServerOption WithPprof(std::string endpoint);
// Connections the API server keeps open at once from one client address (0: no cap).
ServerOption WithMaxConnectionsPerAddress(size_t n);
// How long the processing of one transform request may take (zero: no limit).
ServerOption WithRequestTimeout(absl::Duration timeout);

// The path attribute of requests to paths the router does not serve.
inline constexpr std::string_view kUnroutedPath = "other";

// The bucket bounds of kvj_payload_size, in bytes.
const std::vector<double>& payloadSizeBuckets();

// Makes the request instruments kvj_requests and kvj_payload_size from the meter "api" of the
// process-wide meter provider, once per process. Errors: "failed to create requests counter: %w",
// "failed to create payload size histogram: %w".
Error initializeMetrics();

// The HTTP handler of a transform handler: the request id, the headers and the body go in, the
// rendered answer comes out as JSON, and the work the handler defers runs once the answer has
// been sent.
httpx::Handler transformRoute(std::function<void(Request, const Respond&)> handler);

// Registers the endpoint's transformHandler: POST "/" and the signal's name ("/logs", "/metrics",
// "/traces").
template <platform::component::SignalBatch Batch>
void addRoutes(std::shared_ptr<const TransformAPI<TransformSignal<Batch>>> api,
               httpx::Router& router) {
  std::string path = "/";
  path += platform::component::SignalOf<Batch>::name;
  router.post(path, transformRoute([api = std::move(api)](Request r, const Respond& out) {
                api->transformHandler(std::move(r), out);
              }));
}

// GET "/collector-version": the supported collector version, under the span
// "collectorVersionHandler" of the tracer "api".
httpx::Handler collectorVersionHandler();

class Server;

// Registers routes on the router.
using RouteAddition = std::function<void(httpx::Router&)>;

// The router: request id, request metrics, access log, fault recovery and JSON answers around the
// routes that `additions` register (in list order) and GET "/collector-version"; a path none of
// them serves is answered payloads::notFound().
httpx::Handler buildRouter(const Server& s, const std::vector<RouteAddition>& additions);

class Server {
 public:
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves the profiling listener (when there is one) on a thread of its own and the API on this
  // one; blocks. No error once Shutdown has been called, otherwise the serving error.
  Error Serve();

  // Shuts the profiling server and then the API server down gracefully within ctx. Errors, one
  // per line: "failed to shutdown pprof server: %w", "failed to shutdown main server: %w".
  Error Shutdown(const RequestContext& ctx);

  bool TLSEnabled() const { return tlsEnabled_; }
  bool MutualTLSEnabled() const { return mutualTLSEnabled_; }

  // Counts every request in kvj_requests and records the declared length of POST bodies in
  // kvj_payload_size, with the attributes path (kUnroutedPath for a path the router does not
  // serve), method (kUnroutedPath for a method no route takes) and status_code.
  httpx::Middleware metricsMiddleware() const;
  // One log line per request, with an empty message and the fields "proto", "path", "reqID",
  // "latencyMS", "status", "size" and, when sent, "ref" and "ua"; at error level for 5xx, warn
  // for 4xx, info otherwise.
  httpx::Middleware loggerMiddleware() const;

  const platform::log::Logger& logger() const { return logger_; }
  // The address the API listener is bound to, e.g. "127.0.0.1:4568".
  const std::string& address() const { return address_; }
  // The profiling listener's address ("" when there is none).
  std::string pprofAddress() const;

  friend Result<std::unique_ptr<Server>> NewServer(const std::string& host, int64_t port,
                                                   std::shared_ptr<const otelcomponent::Factory> f,
                                                   const platform::log::Logger& logger,
                                                   const std::vector<ServerOption>& options);

 private:
  Server() = default;

  std::shared_ptr<httpx::Server> httpServer_;
  std::string address_;
  platform::log::Logger logger_;
  std::shared_ptr<const metricsAPI> metrics_;
  std::shared_ptr<const logsAPI> logs_;
  std::shared_ptr<const traceAPI> traces_;
  std::shared_ptr<httpx::Server> pprofServer_;
  bool tlsEnabled_ = false;
  bool mutualTLSEnabled_ = false;
  std::thread pprofThread_;
  // Gives freed memory back to the system: in steps under traffic, all of it when idle.
  platform::task::PeriodicTask memoryRelease_;
};

// Listens on host + ":" + port (no connection is accepted before Serve), with TLS when both the
// certificate and the key are set and client certificates checked against the CA file when that
// is set too, and on the profiling endpoint when one is set. Errors: "failed to initialize
// metrics: %w", "listening error: %w", "failed to load TLS certificate: %w", "failed to read TLS
// CA file: %w", "failed to parse TLS CA certificate", "create pprof listener: %w".
Result<std::unique_ptr<Server>> NewServer(const std::string& host, int64_t port,
                                          std::shared_ptr<const otelcomponent::Factory> f,
                                          const platform::log::Logger& logger,
                                          const std::vector<ServerOption>& options);

}  // namespace morvex::api
