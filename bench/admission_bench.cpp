// What a request's work holds at its peak beside its body (not a test): each request body given
// (a file, as bench/admission.sh writes them) goes through its endpoint in process, without HTTP,
// as the server hands it over, and the most its account held (decoding, the chain, the answer:
// memory::Budget::heldPeak) is printed against the body's size, with the reservation
// memory::workReservation lets a request of that size in with. The pooled parsers and body buffers
// are freed before each measured request, so that it builds its parsers on its account, as a
// request does that finds them taken by the others in flight. The service admits a request with
// workReservation beside its body's buffer, so each line's "held/room" (the column "room" is the
// work reservation) is to stay below 1.
//
//   build/bench/admission_bench <logs|metrics|traces>=<body file> ...
//
// The request budget is lifted for the run, so that what is measured is what the work holds.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "api/transform.h"
#include "bench/service_road.h"
#include "platform/memory/budget.h"
#include "platform/memory/pool.h"
#include "platform/memory/process_limit.h"

namespace {

using namespace morvex;
namespace pl = platform;

// The most the account of a request with `body` held, in bytes; 0 when it is not answered 200.
template <class Endpoint>
size_t heldPeak(const std::string& body) {
  const Endpoint endpoint(bench::road().logger, bench::road().factory);
  bench::Answered answered;
  const api::Respond respond = answered.respond();
  const auto request = [&body] { return bench::serverRequest(body); };
  // The first request makes what the process keeps (the factories, the chain's cache entry).
  endpoint.transformHandler(request(), respond);
  answered.body = std::string();
  api::Request r = request();
  // The parsers the first request left in the pool go: under a load each request in flight
  // takes its own, and one that finds the pool empty allocates it on its account.
  pl::memory::releasePools();
  pl::memory::resetLargestPeak();
  endpoint.transformHandler(std::move(r), respond);
  if (answered.status != 200) {
    std::fprintf(stderr, "admission_bench: answered %d: %.300s\n", answered.status,
                 answered.body.c_str());
    return 0;
  }
  return pl::memory::largestHeldPeak();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: admission_bench <logs|metrics|traces>=<body file> ...\n");
    return 2;
  }
  pl::memory::setRequestBudget(SIZE_MAX / 4);
  std::printf("%-28s %12s %12s %9s %12s %9s\n", "request", "body", "held", "held/body", "room",
              "held/room");
  int failed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const size_t eq = arg.find('=');
    const std::string signal = arg.substr(0, eq);
    const std::string path = eq == std::string::npos ? "" : arg.substr(eq + 1);
    std::string name = path.substr(path.rfind('/') + 1);
    name = name.substr(0, name.rfind('.'));
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "admission_bench: cannot read %s\n", arg.c_str());
      return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    size_t held = 0;
    if (signal == "logs") {
      held = heldPeak<api::logsAPI>(body);
    } else if (signal == "metrics") {
      held = heldPeak<api::metricsAPI>(body);
    } else if (signal == "traces") {
      held = heldPeak<api::traceAPI>(body);
    } else {
      std::fprintf(stderr, "admission_bench: no endpoint %s\n", signal.c_str());
      return 2;
    }
    if (held == 0) {
      ++failed;
      continue;
    }
    const size_t reserved = pl::memory::workReservation(body.size());
    std::printf("%-28s %12zu %12zu %9.3f %12zu %9.3f\n", name.c_str(), body.size(), held,
                static_cast<double>(held) / static_cast<double>(body.size()), reserved,
                static_cast<double>(held) / static_cast<double>(reserved));
  }
  return failed == 0 ? 0 : 1;
}
