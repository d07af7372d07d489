// What a request costs the service's handler alone (not a test): the request body in a file (as
// bench/connections.sh posts it) through the logs, metrics or traces endpoint in process, without
// HTTP, for a few seconds. Prints the process's CPU time per request (all its threads) and the
// requests made, on one line, so that the HTTP server's CPU per request can be set against it.
// With "cold", each request starts with the processor's caches holding none of its memory (a
// buffer twice the size of the last-level cache is written between requests, outside the time
// counted), as under many concurrent connections, whose requests' memory together is far larger
// than the caches: set against a run without it, the CPU a request spends waiting on memory.
//
//   build/bench/handler_bench <body file> [logs|metrics|traces] [seconds] [cold]
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "api/transform.h"
#include "bench/service_road.h"

namespace {

using namespace morvex;
namespace pl = platform;

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs requests with `body` for `seconds`; false when one is not answered 200.
template <class Endpoint>
bool run(const std::string& body, double seconds, bool cold) {
  const Endpoint endpoint(bench::road().logger, bench::road().factory);
  bench::Answered answered;
  const api::Respond respond = answered.respond();
  const auto request = [&body] { return bench::serverRequest(body); };
  // The first request makes what the process keeps (the factories, the allocator's pages).
  endpoint.transformHandler(request(), respond);
  long requests = 0;
  double cpu = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (answered.status == 200 && std::chrono::steady_clock::now() < until) {
    // The body's copy is made outside the time counted: the server reads it into place.
    api::Request r = request();
    if (cold) bench::evictCaches();
    const double start = processSeconds();
    endpoint.transformHandler(std::move(r), respond);
    cpu += processSeconds() - start;
    ++requests;
  }
  if (answered.status != 200) {
    std::fprintf(stderr, "handler_bench: answered %d: %.300s\n", answered.status,
                 answered.body.c_str());
    return false;
  }
  std::printf("requests %ld  CPU %.1f us/request\n", requests,
              requests > 0 ? cpu / static_cast<double>(requests) * 1e6 : 0.0);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: handler_bench <body file> [logs|metrics|traces] [seconds] [cold]\n");
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "handler_bench: cannot read %s\n", argv[1]);
    return 2;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string body = text.str();
  const std::string signal = argc > 2 ? argv[2] : "logs";
  const double seconds = argc > 3 ? std::atof(argv[3]) : 3.0;
  const bool cold = argc > 4 && std::string(argv[4]) == "cold";
  bool ok = false;
  if (signal == "logs") {
    ok = run<api::logsAPI>(body, seconds, cold);
  } else if (signal == "metrics") {
    ok = run<api::metricsAPI>(body, seconds, cold);
  } else if (signal == "traces") {
    ok = run<api::traceAPI>(body, seconds, cold);
  } else {
    std::fprintf(stderr, "handler_bench: no endpoint %s\n", signal.c_str());
    return 2;
  }
  return ok ? 0 : 1;
}
