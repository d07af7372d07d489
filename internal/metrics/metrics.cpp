#include "internal/metrics/metrics.h"

#include <absl/strings/str_cat.h>
#include <unistd.h>

#include <thread>

#include "internal/attributes/attributes.h"
#include "platform/httpx/listener.h"

namespace morvex::internal::metrics {

namespace errors = platform::errors;
namespace httpx = platform::httpx;
namespace pm = platform::metrics;

namespace {

// What a failed endpoint reports: one line on standard output, not through the logger.
void reportServerError(const Error& err) {
  const std::string line = absl::StrCat("Prometheus metrics server error: ", err.text(), "\n");
  size_t off = 0;
  while (off < line.size()) {
    const ssize_t n = ::write(STDOUT_FILENO, line.data() + off, line.size() - off);
    if (n <= 0) break;
    off += static_cast<size_t>(n);
  }
}

constexpr absl::Duration kServerLimit = absl::Seconds(10);
constexpr absl::Duration kShutdownLimit = absl::Seconds(5);

}  // namespace

// The endpoint's server once listening; shared with the serving thread.
struct Prometheus::State {
  std::mutex mu;
  bool started = false;                   // guarded by mu
  bool shutDown = false;                  // guarded by mu
  std::shared_ptr<httpx::Server> server;  // guarded by mu
};

httpx::Handler scrapeHandler(std::shared_ptr<pm::PrometheusExporter> exporter) {
  return [exporter = std::move(exporter)](httpx::Request& req, httpx::Response& res) {
    if (req.path != "/metrics") {
      res.status = 404;
      res.setHeader("Content-Type", "text/plain; charset=utf-8");
      res.body = "404 page not found\n";
      return;
    }
    res.status = 200;
    res.setHeader("Content-Type", pm::kPrometheusContentType);
    res.body = exporter->render();
  };
}

Prometheus::Prometheus(std::string address, std::shared_ptr<pm::PrometheusExporter> exporter,
                       std::shared_ptr<pm::SdkMeterProvider> provider)
    : listenAddress_(std::move(address)),
      exporter_(std::move(exporter)),
      provider_(std::move(provider)),
      state_(std::make_shared<State>()) {}

Prometheus::~Prometheus() {
  std::shared_ptr<httpx::Server> server;
  {
    std::lock_guard lock(state_->mu);
    state_->shutDown = true;
    server = std::move(state_->server);
  }
  if (server) {
    // Stops accepting at once, so that the serving thread ends. Scrapes still running make the
    // shutdown report its cancelled wait, which a destructor has no one to tell.
    const RequestContext now = RequestContext::background().withCancel();
    now.cancel();
    errors::discard(server->shutdown(now));
  }
}

Result<std::unique_ptr<Prometheus>> Prometheus::NewPrometheus(const std::string& host,
                                                              int64_t port) {
  auto exporter = std::make_shared<pm::PrometheusExporter>();
  const attributes::Resource resource = attributes::providerResource(attributes::kPrometheus);
  pm::SdkMeterProvider::Options options;
  options.resource = resource.attributes;
  options.readers.push_back(exporter);
  auto provider = std::make_shared<pm::SdkMeterProvider>(std::move(options));
  pm::setGlobalMeterProvider(provider);
  return std::unique_ptr<Prometheus>(
      new Prometheus(absl::StrCat(host, ":", port), std::move(exporter), std::move(provider)));
}

Error Prometheus::Start(const RequestContext&) {
  std::shared_ptr<State> state = state_;
  {
    std::lock_guard lock(state->mu);
    if (state->started || state->shutDown) return {};
    state->started = true;
  }
  auto listener = httpx::Listener::listen(listenAddress_);
  if (!listener.ok()) {
    reportServerError(listener.error());
    return {};
  }
  httpx::ServerOptions options;
  options.readTimeout = kServerLimit;
  options.writeTimeout = kServerLimit;
  options.idleTimeout = kServerLimit;
  // Scrapes come a few a minute: one loop serves them.
  options.ioThreads = 1;
  auto server = httpx::Server::create(std::move(*listener), scrapeHandler(exporter_), options);
  if (!server.ok()) {
    reportServerError(server.error());
    return {};
  }
  std::shared_ptr<httpx::Server> shared = std::move(*server);
  {
    std::lock_guard lock(state->mu);
    state->server = shared;
  }
  std::thread([shared] {
    if (Error err = shared->serve()) reportServerError(err);
  }).detach();
  return {};
}

std::string Prometheus::address() const {
  std::lock_guard lock(state_->mu);
  return state_->server ? state_->server->address() : std::string();
}

Error Prometheus::Shutdown(const RequestContext& ctx) {
  std::shared_ptr<httpx::Server> server;
  {
    std::lock_guard lock(state_->mu);
    state_->shutDown = true;
    server = state_->server;
  }
  if (server) {
    const RequestContext limited = ctx.withTimeout(kShutdownLimit);
    Error err = server->shutdown(limited);
    limited.cancel();
    if (err) return errors::wrap("failed to shutdown prometheus server", err);
  }
  if (Error err = provider_->shutdown(ctx)) {
    return errors::wrap("failed to shutdown meter provider", err);
  }
  return {};
}

Result<std::unique_ptr<Provider>> NewProvider(const RequestContext& ctx, bool enabled,
                                              const std::string& host, int64_t port) {
  if (!enabled) return std::unique_ptr<Provider>(std::make_unique<Nop>());
  auto prom = Prometheus::NewPrometheus(host, port);
  if (!prom.ok()) return errors::wrap("create prometheus metrics provider", prom.error());
  if (Error err = (*prom)->Start(ctx)) return errors::wrap("start metrics provider", err);
  return std::unique_ptr<Provider>(std::move(*prom));
}

}  // namespace morvex::internal::metrics
