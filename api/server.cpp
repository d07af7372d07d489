#include "api/server.h"

#include <absl/time/clock.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "api/payloads/payloads.h"
#include "api/pprof/pprof.h"
#include "platform/httpx/listener.h"
#include "platform/json/parser_pool.h"
#include "platform/memory/buffers.h"
#include "platform/memory/process_limit.h"
#include "platform/memory/release.h"
#include "platform/memory/tuning.h"
#include "platform/tracing/tracing.h"
#include "version/version.h"

namespace morvex::api {

namespace errors = platform::errors;
namespace log = platform::log;
namespace metrics = platform::metrics;
namespace tracing = platform::tracing;

namespace {

// The profiling listener's limit on reading a request.
constexpr absl::Duration kPprofReadLimit = absl::Seconds(10);
// How often the API's idleness is checked; free memory is given back at the first check that
// finds no request begun since the one before.
// Memory a load left free goes back to the system in steps while requests keep coming (each tick,
// half of what the allocator held free at each of its samples of the last 5 s, taken
// kSamplesPerTick times a tick: memory::FreeSurplus), and all at once when the API has been idle
// for kIdleTicks ticks.
constexpr absl::Duration kReleaseInterval = absl::Seconds(1);
constexpr int kIdleTicks = 5;
constexpr int kSamplesPerTick = 10;
static_assert(platform::memory::FreeSurplus::kSamples == kIdleTicks * kSamplesPerTick);

// The answer to a request whose work needed memory the process could not have.
const Error errOutOfMemory = errors::make("out of memory");

// The request instruments, made once per process by initializeMetrics before any request.
std::shared_ptr<metrics::Counter<int64_t>> requestsCounter;
std::shared_ptr<metrics::Histogram<int64_t>> payloadSizeHist;
bool metricsInitialized = false;

void writeRendered(httpx::Response& res, payloads::Rendered out) {
  res.status = out.status;
  res.setHeader("Content-Type", payloads::kContentTypeJSON);
  res.body = std::move(out.body);
}

std::optional<std::string> headerOf(const httpx::Request& req, std::string_view name) {
  auto it = req.headers.find(name);
  if (it == req.headers.end()) return std::nullopt;
  return it->second;
}

tracing::TextMapPropagator::Getter headerGetter(const httpx::Request& req) {
  return [&req](std::string_view name) { return headerOf(req, name); };
}

}  // namespace

ServerOption WithTLS(std::string certFile, std::string keyFile) {
  return [certFile = std::move(certFile), keyFile = std::move(keyFile)](serverOptions& o) {
    o.tlsCertFile = certFile;
    o.tlsKeyFile = keyFile;
  };
}

ServerOption WithMutualTLS(std::string caFile) {
  return [caFile = std::move(caFile)](serverOptions& o) { o.tlsCAFile = caFile; };
}

ServerOption WithPprof(std::string endpoint) {
  return [endpoint = std::move(endpoint)](serverOptions& o) { o.pprofEndpoint = endpoint; };
}

ServerOption WithMaxConnectionsPerAddress(size_t n) {
  return [n](serverOptions& o) { o.maxConnectionsPerAddress = n; };
}

ServerOption WithRequestTimeout(absl::Duration timeout) {
  return [timeout](serverOptions& o) { o.requestTimeout = timeout; };
}

const std::vector<double>& payloadSizeBuckets() {
  static const std::vector<double> bounds = {0,        200,      100000,  250000,  500000,
                                             1000000,  2000000,  5000000, 8000000, 10000000,
                                             15000000, 20000000, 50000000};
  return bounds;
}

Error initializeMetrics() {
  if (metricsInitialized) return {};
  auto meter = metrics::globalMeterProvider()->meter("api");
  auto counter = meter->int64Counter("kvj_requests", {"Total number of API requests", "1", {}});
  if (!counter.ok()) return errors::wrap("failed to create requests counter", counter.error());
  auto hist = meter->int64Histogram(
      "kvj_payload_size", {"Size of request payloads in bytes", "By", payloadSizeBuckets()});
  if (!hist.ok()) return errors::wrap("failed to create payload size histogram", hist.error());
  requestsCounter = std::move(*counter);
  payloadSizeHist = std::move(*hist);
  metricsInitialized = true;
  return {};
}

httpx::Handler transformRoute(std::function<void(Request, const Respond&)> handler) {
  return [handler = std::move(handler)](httpx::Request& req, httpx::Response& res) {
    Request r;
    r.ctx = req.ctx;
    r.requestID = httpx::requestIdFromContext(req.ctx);
    r.header = headerGetter(req);
    if (req.bodyError) {
      r.body = req.bodyError;
    } else {
      r.body = std::move(req.body);
    }
    r.admitted = req.admitted.get();
    r.bodyHeld = req.bodyHeld;
    try {
      handler(std::move(r), [&res](payloads::Rendered out) { writeRendered(res, std::move(out)); });
    } catch (const std::bad_alloc&) {
      // Memory the process could not have fails this request alone, with an answer that says so.
      // What the handler held is freed by now, so the answer can be built.
      res = httpx::Response();
      writeRendered(res, payloads::unexpectedError(errOutOfMemory).Render());
    }
  };
}

httpx::Handler collectorVersionHandler() {
  return [](httpx::Request& req, httpx::Response& res) {
    RequestContext ctx = tracing::globalPropagator()->extract(req.ctx, headerGetter(req));
    auto [spanCtx, span] = tracing::startSpan(apiTracer(), ctx, "collectorVersionHandler");
    writeRendered(
        res, payloads::CollectorVersionResponse{version::GetSupportedCollectorVersion()}.Render());
    span->end();
  };
}

httpx::Handler buildRouter(const Server& s, const std::vector<RouteAddition>& additions) {
  httpx::Router router;
  router.use(httpx::requestIdMiddleware());
  router.use(s.metricsMiddleware());
  router.use(s.loggerMiddleware());
  router.use(httpx::recoveryMiddleware());
  router.use(httpx::jsonContentTypeMiddleware());
  for (const RouteAddition& add : additions) add(router);
  router.get("/collector-version", collectorVersionHandler());
  router.notFound([](httpx::Request&, httpx::Response& res) {
    writeRendered(res, payloads::notFound().Render());
  });
  return router.handler();
}

httpx::Middleware Server::metricsMiddleware() const {
  return [](httpx::Handler next) -> httpx::Handler {
    return [next = std::move(next)](httpx::Request& req, httpx::Response& res) {
      next(req, res);
      // Without a provider that records them, the attributes are not made.
      if (!metricsInitialized || !(requestsCounter->enabled() || payloadSizeHist->enabled())) {
        return;
      }
      // The status the client receives: 200 unless the handler wrote another.
      const int status = res.status == 0 ? 200 : res.status;
      // Paths the router does not serve share one series, so that their number stays bounded.
      const std::string path = req.route.empty() ? std::string(kUnroutedPath) : req.path;
      // So do methods no route takes.
      const std::string method = req.methodServed ? req.method : std::string(kUnroutedPath);
      const metrics::Attributes attrs = {
          {"path", path}, {"method", method}, {"status_code", std::to_string(status)}};
      requestsCounter->add(1, attrs);
      if (req.method == "POST") {
        const std::optional<int64_t> length = req.contentLength();
        if (length && *length > 0) payloadSizeHist->record(*length, attrs);
      }
    };
  };
}

httpx::Middleware Server::loggerMiddleware() const {
  return [logger = logger_](httpx::Handler next) -> httpx::Handler {
    return [logger, next = std::move(next)](httpx::Request& req, httpx::Response& res) {
      const absl::Time start = absl::Now();
      next(req, res);
      // The first status written; body bytes written without one count as 200.
      const int status = res.status != 0 ? res.status : (res.body.empty() ? 0 : 200);
      const log::Level level = status >= 500   ? log::Level::Error
                               : status >= 400 ? log::Level::Warn
                                               : log::Level::Info;
      if (!logger.enabled(level)) return;
      std::vector<log::Field> fields = {
          log::str("proto", req.proto),
          log::str("path", req.path),
          log::str("reqID", httpx::requestIdFromContext(req.ctx)),
          log::int64("latencyMS", absl::ToInt64Milliseconds(absl::Now() - start)),
          log::int64("status", status),
          log::int64("size", static_cast<int64_t>(res.body.size())),
      };
      if (std::string ref = req.header("Referer"); !ref.empty()) {
        fields.push_back(log::str("ref", ref));
      }
      if (std::string ua = req.header("User-Agent"); !ua.empty()) {
        fields.push_back(log::str("ua", ua));
      }
      logger.with(fields).log(level, "");
    };
  };
}

Result<std::unique_ptr<Server>> NewServer(const std::string& host, int64_t port,
                                          std::shared_ptr<const otelcomponent::Factory> f,
                                          const log::Logger& logger,
                                          const std::vector<ServerOption>& options) {
  serverOptions o;
  for (const ServerOption& option : options) option(o);

  std::unique_ptr<Server> s(new Server());
  s->logger_ = logger.named("server");

  if (Error err = initializeMetrics()) return errors::wrap("failed to initialize metrics", err);

  auto listener = httpx::Listener::listen(host + ":" + std::to_string(port));
  if (!listener.ok()) return errors::wrap("listening error", listener.error());

  httpx::ServerOptions httpOptions;
  if (o.maxConnectionsPerAddress) {
    httpOptions.maxConnectionsPerAddress = *o.maxConnectionsPerAddress;
  }
  s->tlsEnabled_ = !o.tlsCertFile.empty() && !o.tlsKeyFile.empty();
  s->mutualTLSEnabled_ = s->tlsEnabled_ && !o.tlsCAFile.empty();
  if (s->tlsEnabled_) {
    httpOptions.tls = httpx::TLSFiles{o.tlsCertFile, o.tlsKeyFile,
                                      s->mutualTLSEnabled_ ? o.tlsCAFile : std::string()};
  }

  s->metrics_ =
      std::make_shared<const metricsAPI>(logger.named("metrics_api"), f, o.requestTimeout);
  s->logs_ = std::make_shared<const logsAPI>(logger.named("logs_api"), f, o.requestTimeout);
  s->traces_ = std::make_shared<const traceAPI>(logger.named("traces_api"), f, o.requestTimeout);

  httpx::Handler router =
      buildRouter(*s, {[m = s->metrics_](httpx::Router& r) { addRoutes(m, r); },
                       [l = s->logs_](httpx::Router& r) { addRoutes(l, r); },
                       [t = s->traces_](httpx::Router& r) { addRoutes(t, r); }});

  // Loads the certificate, the key and the CA file; closes the listener when that fails.
  auto http = httpx::Server::create(std::move(*listener), std::move(router), httpOptions);
  if (!http.ok()) return http.error();
  s->httpServer_ = std::move(*http);
  s->address_ = s->httpServer_->address();

  if (!o.pprofEndpoint.empty()) {
    auto pprofListener = httpx::Listener::listen(o.pprofEndpoint);
    if (!pprofListener.ok()) return errors::wrap("create pprof listener", pprofListener.error());
    httpx::ServerOptions pprofOptions;
    pprofOptions.readTimeout = kPprofReadLimit;
    // Pages asked for by hand: one loop serves them.
    pprofOptions.ioThreads = 1;
    auto pprof =
        httpx::Server::create(std::move(*pprofListener), pprof::defaultHandler(), pprofOptions);
    if (!pprof.ok()) return errors::wrap("create pprof listener", pprof.error());
    s->pprofServer_ = std::move(*pprof);
  }
  platform::memory::sizeThreadCaches();
  // Freed pages go back to the system by the steps below alone.
  platform::memory::holdFreedMemory();
  std::weak_ptr<httpx::Server> api = s->httpServer_;
  if (Error err = s->memoryRelease_.start(
          kReleaseInterval / kSamplesPerTick,
          [api, seen = uint64_t{0}, idleTicks = 0, samples = 0,
           surplus = platform::memory::FreeSurplus()](std::stop_token) mutable {
            auto server = api.lock();
            if (!server) return;
            const size_t peak = platform::memory::takeInFlightPeak();
            const size_t held = platform::memory::inFlightBytes();
            surplus.sample(platform::memory::freeBytes(), peak - std::min(peak, held));
            if (++samples % kSamplesPerTick != 0) return;
            const uint64_t begun = server->requestsBegun();
            const bool idle = begun == seen && server->inFlight() == 0;
            seen = begun;
            idleTicks = idle ? idleTicks + 1 : 0;
            if (idleTicks == 0) {
              // Under traffic: parsers and buffers sized for large bodies that the second before
              // left unused, and half of the free pages the load has not needed of late, go back.
              platform::json::trimPooledParsers();
              platform::memory::trimBuffers();
              const size_t step = surplus.surplus() / 2;
              platform::memory::releaseFreeMemory(step);
              surplus.gaveBack(step);
            } else if (idleTicks % kIdleTicks == 0) {
              platform::json::releasePooledParsers();
              platform::memory::releaseBuffers();
              platform::memory::releaseFreeMemory();
              surplus.clear();
            }
          })) {
    return err;
  }
  return s;
}

Server::~Server() {
  if (pprofThread_.joinable()) {
    // Stops accepting at once, so that the serving thread returns. Requests still running make the
    // shutdown report its cancelled wait, which a destructor has no one to tell.
    RequestContext now = RequestContext::background().withCancel();
    now.cancel();
    errors::discard(pprofServer_->shutdown(now));
    pprofThread_.join();
  }
}

std::string Server::pprofAddress() const {
  return pprofServer_ ? pprofServer_->address() : std::string();
}

Error Server::Serve() {
  if (pprofServer_ && !pprofThread_.joinable()) {
    logger_.info("serving pprof", {log::str("endpoint", pprofServer_->address())});
    pprofThread_ = std::thread([server = pprofServer_, logger = logger_] {
      if (Error err = server->serve()) logger.error("failed to serve pprof", {log::err(err)});
    });
  }
  logger_.info("serving main server", {log::str("endpoint", address_)});
  return httpServer_->serve();
}

Error Server::Shutdown(const RequestContext& ctx) {
  memoryRelease_.stop();
  std::vector<Error> errs;
  if (pprofServer_) {
    if (Error err = pprofServer_->shutdown(ctx)) {
      errs.push_back(errors::wrap("failed to shutdown pprof server", err));
    }
  }
  if (Error err = httpServer_->shutdown(ctx)) {
    errs.push_back(errors::wrap("failed to shutdown main server", err));
  }
  return errors::join(errs);
}

}  // namespace morvex::api
