// The drain processor over 100,000 varied log lines (30 line shapes with varying words, numbers,
// addresses and paths) through its factory, beside the pass-through baseline (a resource processor
// without actions) in the same run. BM_Drain feeds one processor every iteration, so from the
// second iteration on the tree is trained; BM_DrainFreshTree makes a new processor for every
// iteration (outside the timed part), as the service does for every request; BM_DrainCapped does
// the same with a cap of 16 clusters, below the lines' shapes, so that clusters are evicted all
// along. "per_record" is the time for one record; the batch is copied outside the timed part.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/processor_run.h"
#include "platform/confmap/conf.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/drain/factory.h"
#include "platform/processors/nop/factory.h"

namespace {

namespace pdata = platform::pdata;
namespace component = platform::component;
using platform::pdata::DynamicValue;

constexpr int kRecords = 100000;

std::string ip(int i) {
  return std::to_string(10 + i % 200) + "." + std::to_string(i % 256) + "." +
         std::to_string((i / 7) % 256) + "." + std::to_string((i / 13) % 256);
}

// Line i: one of 30 shapes, filled with values drawn from i.
std::string line(int i) {
  static const std::vector<std::string> users = {"alice", "bob",   "carol", "dave",
                                                 "erin",  "frank", "grace", "heidi"};
  static const std::vector<std::string> verbs = {"GET", "POST", "PUT", "DELETE"};
  static const std::vector<std::string> services = {"billing", "orders", "search", "auth", "cart"};
  const std::string& u = users[i % users.size()];
  const std::string& v = verbs[i % verbs.size()];
  const std::string& s = services[(i / 3) % services.size()];
  const std::string n = std::to_string(i);
  switch (i % 30) {
    case 0:
      return "user " + u + " logged in from " + ip(i);
    case 1:
      return "user " + u + " logged out after " + std::to_string(i % 3600) + " seconds";
    case 2:
      return v + " /api/v1/orders/" + n + " returned " + std::to_string(200 + i % 5) + " in " +
             std::to_string(i % 900) + "ms";
    case 3:
      return "connection to " + ip(i) + ":" + std::to_string(1024 + i % 50000) + " failed after " +
             std::to_string(i % 5) + " retries";
    case 4:
      return "disk /dev/sd" + std::string(1, static_cast<char>('a' + i % 4)) + " usage at " +
             std::to_string(i % 100) + "%";
    case 5:
      return "heartbeat ping from " + s + " instance " + n;
    case 6:
      return "cache miss for key session:" + n + " in region " + s;
    case 7:
      return "payment " + n + " authorised for customer " + u + " amount " +
             std::to_string(i % 1000) + ".99 EUR";
    case 8:
      return "worker " + std::to_string(i % 16) + " picked job " + n + " from queue " + s;
    case 9:
      return "retrying request to " + s + " service attempt " + std::to_string(i % 4);
    case 10:
      return "WARN slow query on table " + s + " took " + std::to_string(i % 5000) + " ms";
    case 11:
      return "ERROR failed to parse config file /etc/" + s + "/config.yaml line " +
             std::to_string(i % 300);
    case 12:
      return "scheduled task " + s + "-cleanup finished with status ok";
    case 13:
      return "scheduled task " + s + "-cleanup finished with status failed";
    case 14:
      return "opened file /var/log/" + s + "/" + n + ".log for writing";
    case 15:
      return "TLS handshake with " + ip(i) + " completed using TLS1.3";
    case 16:
      return "user " + u + " changed password";
    case 17:
      return "user " + u + " updated profile field email";
    case 18:
      return "shard " + std::to_string(i % 64) + " rebalanced to node " + s + "-" +
             std::to_string(i % 9);
    case 19:
      return "container " + s + " restarted reason OOMKilled exit code 137";
    case 20:
      return "metrics flushed " + std::to_string(i % 2000) + " series to backend";
    case 21:
      return "token for client " + u + " expires at 2026-12-18T" + std::to_string(10 + i % 10) +
             ":00:00Z";
    case 22:
      return "rate limit exceeded for " + u + " on endpoint /api/" + s;
    case 23:
      return "deleted " + std::to_string(i % 500) + " expired sessions in " +
             std::to_string(i % 90) + "ms";
    case 24:
      return "GC pause " + std::to_string(i % 200) + "ms heap " + std::to_string(100 + i % 900) +
             "MB";
    case 25:
      return "listening on port " + std::to_string(8000 + i % 10);
    case 26:
      return "upstream " + s + " marked unhealthy after " + std::to_string(i % 10) +
             " failed checks";
    case 27:
      return "received signal SIGTERM shutting down " + s;
    case 28:
      return "feature flag " + s + "_beta evaluated to " + (i % 2 ? "true" : "false") + " for " + u;
    default:
      return "order " + n + " shipped to " + u + " via carrier " + s;
  }
}

pdata::LogsData makeLogs() {
  pdata::LogsData logs;
  auto* rl = logs->add_resource_logs();
  pdata::AttributeMap(rl->mutable_resource()->mutable_attributes()).putStr("service.name", "shop");
  auto* sl = rl->add_scope_logs();
  for (int i = 0; i < kRecords; ++i) {
    auto* rec = sl->add_log_records();
    rec->mutable_body()->set_string_value(line(i));
    pdata::AttributeMap(rec->mutable_attributes()).putStr("level", "info");
  }
  return logs;
}

const pdata::LogsData& logs() {
  static const pdata::LogsData l = makeLogs();
  return l;
}

void BM_PassThrough(benchmark::State& state) {
  bench::runWith(state, *platform::processors::nop::NewFactory(), bench::map({}), logs(), kRecords);
}

void BM_Drain(benchmark::State& state) {
  bench::runWith(state, *platform::processors::drain::NewFactory(), bench::map({}), logs(),
                 kRecords);
}

void BM_DrainFreshTree(benchmark::State& state) {
  bench::runFreshLogs(state, *platform::processors::drain::NewFactory(), bench::map({}), logs(),
                      kRecords);
}

void BM_DrainCapped(benchmark::State& state) {
  bench::runFreshLogs(state, *platform::processors::drain::NewFactory(),
                      bench::map({{"max_clusters", DynamicValue::ofInt(16)}}), logs(), kRecords);
}

BENCHMARK(BM_PassThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Drain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainFreshTree)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainCapped)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
