// The service's transform road for benchmarks: the registered factories and a logger that
// discards its lines, made once per program.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/payloads/payloads.h"
#include "api/transform.h"
#include "internal/factories/factories.h"
#include "platform/log/log.h"

namespace bench {

// Takes the log lines and keeps nothing (the service logs at "info").
class DiscardSink : public platform::log::Sink {
 public:
  void write(std::string_view) override {}
};

struct Road {
  std::shared_ptr<const morvex::otelcomponent::Factory> factory;
  platform::log::Logger logger;
};

inline const Road& road() {
  static const Road r = [] {
    Road out;
    out.logger =
        platform::log::Logger::create(platform::log::Level::Info, std::make_shared<DiscardSink>());
    auto f = morvex::otelcomponent::Factory::NewFactory(
        out.logger, morvex::internal::factories::DefaultFactories);
    if (!f.ok()) {
      std::fprintf(stderr, "factories: %s\n", f.error().text().c_str());
      std::exit(1);
    }
    out.factory = *f;
    return out;
  }();
  return r;
}

// A request as the server hands it over: its body with the room after it that the server takes
// for it (see roomForBody in platform/httpx), so that it is parsed and answered where it lies.
inline morvex::api::Request serverRequest(const std::string& body) {
  morvex::api::Request r{platform::RequestContext::background(), "req",
                         [](std::string_view) { return std::nullopt; }};
  std::string b;
  b.reserve(body.size() + body.size() / 8 + morvex::api::payloads::kOTLPPadding);
  b = body;
  r.body = std::move(b);
  return r;
}

// Writes over a buffer twice the size of the last-level cache, so that what a request touches
// next comes from memory, as under many concurrent connections, whose requests' memory together is
// far larger than the caches.
inline void evictCaches() {
  static std::vector<char> buffer(size_t{64} << 20);
  static char round = 0;
  ++round;
  for (size_t i = 0; i < buffer.size(); i += 64) buffer[i] = round;
}

// An answer's status and body, as the handler renders it.
struct Answered {
  int status = 0;
  std::string body;
  morvex::api::Respond respond() {
    return [this](morvex::api::payloads::Rendered r) {
      status = r.status;
      body = std::move(r.body);
    };
  }
};

}  // namespace bench
