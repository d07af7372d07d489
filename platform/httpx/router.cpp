#include "platform/httpx/router.h"

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <unistd.h>

#include <atomic>
#include <iostream>
#include <map>
#include <random>
#include <set>

#include "platform/httpx/fault.h"

namespace platform::httpx {

struct Router::Table {
  // path -> method -> handler
  std::map<std::string, std::map<std::string, Handler>, std::less<>> routes;
  std::set<std::string, std::less<>> methods;  // of every route
  // The answer to a path outside the table.
  Handler notFound = [](Request&, Response& res) {
    res.status = 404;
    res.setHeader("Content-Type", "text/plain; charset=utf-8");
    res.body = "404 page not found\n";
  };
};

Router::Router() : table_(std::make_shared<Table>()) {}

void Router::use(Middleware middleware) { middleware_.push_back(std::move(middleware)); }

void Router::handle(std::string_view method, std::string_view path, Handler handler) {
  table_->routes[std::string(path)][std::string(method)] = std::move(handler);
  table_->methods.emplace(method);
}

void Router::notFound(Handler handler) { table_->notFound = std::move(handler); }

Handler Router::handler() const {
  std::shared_ptr<const Table> table = table_;
  Handler h = [table](Request& req, Response& res) {
    auto route = table->routes.find(req.path);
    if (route != table->routes.end()) req.route = route->first;
    req.methodServed = table->methods.find(req.method) != table->methods.end();
    if (req.refusedStatus != 0) {
      refusalAnswer(req, res);
      return;
    }
    if (route == table->routes.end()) {
      table->notFound(req, res);
      return;
    }
    auto method = route->second.find(req.method);
    if (method == route->second.end()) {
      std::vector<std::string> allowed;
      for (const auto& [m, unused] : route->second) allowed.push_back(m);
      res.status = 405;
      res.setHeader("Allow", absl::StrJoin(allowed, ", "));
      res.body.clear();
      return;
    }
    method->second(req, res);
  };
  for (auto it = middleware_.rbegin(); it != middleware_.rend(); ++it) h = (*it)(std::move(h));
  return h;
}

namespace {

struct RequestId {
  std::string id;
};

// "<host name>/<10 characters>", made once per process.
const std::string& requestIdPrefix() {
  static const std::string prefix = [] {
    char host[256] = {};
    std::string name;
    if (gethostname(host, sizeof(host) - 1) == 0) name = host;
    if (name.empty()) name = "localhost";
    std::random_device rd;
    std::string b64;
    while (b64.size() < 10) {
      std::string raw(12, '\0');
      for (char& c : raw) c = static_cast<char>(rd() & 0xff);
      b64 = absl::Base64Escape(raw);
      std::erase(b64, '+');
      std::erase(b64, '/');
    }
    return absl::StrCat(name, "/", b64.substr(0, 10));
  }();
  return prefix;
}

std::atomic<uint64_t> requestCounter{0};

struct JsonMarker {};

}  // namespace

Middleware requestIdMiddleware() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Request& req, Response& res) {
      std::string id = req.header(kRequestIdHeader);
      if (id.empty()) {
        const uint64_t n = requestCounter.fetch_add(1, std::memory_order_relaxed) + 1;
        id = absl::StrCat(requestIdPrefix(), "-", absl::Dec(n, absl::kZeroPad6));
      }
      req.ctx =
          req.ctx.withValue<RequestId>(std::make_shared<const RequestId>(RequestId{std::move(id)}));
      next(req, res);
    };
  };
}

std::string requestIdFromContext(const RequestContext& ctx) {
  auto v = ctx.value<RequestId>();
  return v ? v->id : std::string();
}

Middleware recoveryMiddleware(std::function<void(std::string_view)> report) {
  if (!report) {
    report = [](std::string_view text) { std::cerr << text << std::flush; };
  }
  return [report](Handler next) -> Handler {
    return [report, next = std::move(next)](Request& req, Response& res) {
      try {
        next(req, res);
      } catch (...) {
        report(fault::report(std::current_exception()));
        res = Response();
        res.status = 500;
      }
    };
  };
}

Middleware jsonContentTypeMiddleware() {
  return [](Handler next) -> Handler {
    return [next = std::move(next)](Request& req, Response& res) {
      static const auto marker = std::make_shared<const JsonMarker>();
      req.ctx = req.ctx.withValue<JsonMarker>(marker);
      next(req, res);
    };
  };
}

bool jsonContentTypeRequested(const RequestContext& ctx) {
  return ctx.value<JsonMarker>() != nullptr;
}

void renderJSON(Response& res, int status, std::string_view json) {
  res.status = status;
  res.setHeader("Content-Type", kContentTypeJSON);
  res.body.assign(json.data(), json.size());
  res.body.push_back('\n');
}

}  // namespace platform::httpx
