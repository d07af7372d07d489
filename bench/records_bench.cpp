// Cost per record as batches grow (not a test): whole logs requests in process, without HTTP,
// through the service's transform road with 1k, 10k, 100k and 1M records, for the empty chain and
// one chain of each of transform, mask, ocsf_standardization and groupbyattrs. Prints each chain's
// CPU time per record at each count (min, median and max over the repetitions) and the median's
// ratio to that at the smallest count (a chain whose cost follows its records stays near 1x), and
// the page faults per record the handler took.
//
// With --fresh, the allocator gives its free pages back to the system before each request (not
// timed), as the service's release steps do between large requests that come seconds apart: each
// request then writes its body's copy, batch and answer into pages the system hands it anew.
//
//   build/bench/records_bench [--reps N] [--counts 1000,1000000] [--chains empty,mask] [--fresh]
//
// The request budget is lifted for the run: a million records hold more than the service's default.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "api/transform.h"
#include "bench/service_road.h"
#include "platform/json/writer.h"
#include "platform/memory/budget.h"
#include "platform/memory/release.h"
#include "platform/memory/tuning.h"

namespace {

using namespace morvex;
namespace pl = platform;

// The chains, by the name the figures carry.
const std::map<std::string, std::string>& chains() {
  static const std::map<std::string, std::string> c{
      {"empty", "[]"},
      {"transform",
       R"j([{"type":"transform","params":{"log_statements":[)j"
       R"j("set(log.attributes[\"env\"], \"prod\")",)j"
       R"j("replace_pattern(log.attributes[\"http.route\"], \"/user/\\\\d+\", \"/user/{id}\")",)j"
       R"j("delete_key(log.attributes, \"session\")",)j"
       R"j("set(log.severity_text, \"FAIL\") where log.attributes[\"http.status_code\"] >= 500"]}}])j"},
      {"mask", R"([{"type":"mask","params":{"rules":{"user":"user=[a-z]+",)"
               R"("ipv4":"\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}\\.\\d{1,3}"}}}])"},
      {"ocsf_standardization",
       R"([{"type":"ocsf_standardization","params":{"ocsf_version":"1.1.0","event_mappings":[)"
       R"({"filter":"attributes.event == \"login\"","class_id":3002,"field_mappings":[)"
       R"({"from":"attributes.activity","to":"activity_id"},)"
       R"({"to":"severity_id","default":1},)"
       R"({"to":"status_id","default":1},)"
       R"({"to":"time","default":1704164645678},)"
       R"({"to":"user.type_id","default":1},)"
       R"({"from":"attributes.user","to":"user.name"},)"
       R"({"from":"resource.host","to":"service.name"},)"
       R"({"from":"body","to":"message"},)"
       R"({"to":"metadata.product.vendor_name","default":"v"},)"
       R"({"to":"metadata.product.name","default":"p"}]}]}}])"},
      {"groupbyattrs", R"([{"type":"groupbyattrs","params":{"keys":["http.method","event"]}}])"},
  };
  return c;
}

std::string strAttr(std::string_view key, const std::string& value) {
  return std::string(R"({"key":")").append(key).append(R"(","value":{"stringValue":")")
      .append(value)
      .append("\"}}");
}

std::string intAttr(std::string_view key, long value) {
  return std::string(R"({"key":")").append(key).append(R"(","value":{"intValue":")")
      .append(std::to_string(value))
      .append("\"}}");
}

// A logs batch of `records` records under two resources, written as text (building it through the
// data model would take longer than the requests for a million records).
std::string logsBatch(int records) {
  std::string out = R"({"resourceLogs":[)";
  for (int r = 0; r < 2; ++r) {
    if (r > 0) out += ',';
    out += R"({"resource":{"attributes":[)" + strAttr("service.name", "shop-" + std::to_string(r)) +
           "," + strAttr("host", "host-0" + std::to_string(r)) +
           R"(]},"scopeLogs":[{"scope":{"name":"io.example.logger"},"logRecords":[)";
    for (int i = r; i < records; i += 2) {
      if (i > r) out += ',';
      const bool failed = i % 2 == 0;
      out += R"({"timeUnixNano":")" + std::to_string(1704164645678000000 + i) +
             R"(","severityNumber":)" + (failed ? "17" : "9") + R"(,"body":{"stringValue":")" +
             (failed ? "request failed: upstream timeout user=alice"
                     : "request served in 12ms from 10.0.0." + std::to_string(i % 256)) +
             R"("},"attributes":[)" + strAttr("event", i % 4 == 3 ? "other" : "login") + "," +
             strAttr("user", "user" + std::to_string(i % 1000)) + "," + strAttr("activity", "1") +
             "," + strAttr("http.route", "/user/" + std::to_string(i) + "/list/7") + "," +
             strAttr("http.method", i % 3 == 0 ? "POST" : "GET") + "," +
             intAttr("http.status_code", 200 + i % 5 * 100) + "," + intAttr("bytes", 1000 + i) +
             "," + strAttr("session", "s-" + std::to_string(i % 100)) + "]}";
    }
    out += "]}]}";
  }
  out += "]}";
  return out;
}

// The calling thread's CPU time in seconds: the handler runs on it from start to end, and unlike
// the time on the clock it does not count the moments other work on a shared machine takes the
// core.
double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Minor page faults of the process so far.
long pageFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string item; std::getline(in, item, ',');) out.push_back(item);
  return out;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 5;
  std::vector<std::string> counts = {"1000", "10000", "100000", "1000000"};
  std::vector<std::string> names;
  for (const auto& [name, chain] : chains()) names.push_back(name);
  bool fresh = false;
  for (int i = 1; i < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--fresh") {
      fresh = true;
      --i;
      continue;
    }
    if (i + 1 == argc) {
      std::fprintf(stderr, "records_bench: %s needs a value\n", flag.c_str());
      return 1;
    }
    if (flag == "--reps") {
      reps = std::max(1, std::atoi(argv[i + 1]));
    } else if (flag == "--counts") {
      counts = split(argv[i + 1]);
    } else if (flag == "--chains") {
      names = split(argv[i + 1]);
    } else {
      std::fprintf(stderr, "records_bench: unknown flag %s\n", flag.c_str());
      return 1;
    }
  }
  pl::memory::setRequestBudget(size_t{64} << 30);
  // As the service does: freed pages stay for the next request.
  pl::memory::holdFreedMemory();
  const api::logsAPI endpoint(bench::road().logger, bench::road().factory);

  // Time per record, in nanoseconds, of every repetition: by chain, then by count.
  std::map<std::string, std::map<int, std::vector<double>>> perRecord;
  // Page faults per record inside the handler, likewise.
  std::map<std::string, std::map<int, std::vector<double>>> faults;
  for (const std::string& countText : counts) {
    const int records = std::atoi(countText.c_str());
    // The batch is kept only as the JSON string the bodies carry (a million records hold
    // gigabytes on their way through the road already); each request's body is put together
    // from it.
    std::string payload;
    {
      const std::string batch = logsBatch(records);
      std::printf("%d records: %zu bytes of OTLP/JSON\n", records, batch.size());
      std::fflush(stdout);
      pl::json::appendString(payload, batch);
    }
    // Small batches repeat within a repetition, so that each times a few hundred milliseconds.
    const int rounds = std::max(1, 200000 / records);
    // The first round of each chain is not counted: the service's steady state is that of a
    // request that follows others.
    for (int rep = -1; rep < reps; ++rep) {
      for (const std::string& name : names) {
        auto chain = chains().find(name);
        if (chain == chains().end()) {
          std::fprintf(stderr, "records_bench: no chain %s\n", name.c_str());
          return 1;
        }
        const std::string head = "{\"otlp_json_payload\":";
        const std::string tail = ",\"processors\":" + chain->second + "}";
        const size_t bodySize = head.size() + payload.size() + tail.size();
        double seconds = 0;
        long faulted = 0;
        for (int round = 0; round < rounds; ++round) {
          // The server hands the body over with the room it reserves after a body of declared
          // length (an eighth and 64 bytes), where it is parsed and its storage takes the answer.
          std::string b;
          b.reserve(bodySize + bodySize / 8 + 64);
          b.append(head).append(payload).append(tail);
          api::Request request{pl::RequestContext::background(), "req",
                               [](std::string_view) { return std::nullopt; }};
          request.body = std::move(b);
          int status = 0;
          std::string answer;
          if (fresh) pl::memory::releaseFreeMemory();
          const long faultsBefore = pageFaults();
          const double start = threadSeconds();
          endpoint.transformHandler(std::move(request), [&](api::payloads::Rendered r) {
            status = r.status;
            answer = std::move(r.body);
          });
          seconds += threadSeconds() - start;
          faulted += pageFaults() - faultsBefore;
          if (status != 200) {
            std::fprintf(stderr, "records_bench: %s answered %d: %.300s\n", name.c_str(), status,
                         answer.c_str());
            return 1;
          }
        }
        if (rep < 0) continue;
        perRecord[name][records].push_back(seconds * 1e9 / rounds / records);
        faults[name][records].push_back(static_cast<double>(faulted) / rounds / records);
      }
    }
  }

  std::printf("\nCPU time per record (ns of the handler's thread: min / median / max over %d "
              "repetitions; ratio of the median to the smallest count's; goal <= 1.3x)\n",
              reps);
  for (const std::string& name : names) {
    const auto& byCount = perRecord[name];
    if (byCount.empty()) continue;
    const double base = median(byCount.begin()->second);
    std::printf("  %-22s", name.c_str());
    for (const auto& [records, times] : byCount) {
      std::printf("  %7d: %6.0f / %6.0f / %6.0f (%.2fx)", records,
                  *std::min_element(times.begin(), times.end()), median(times),
                  *std::max_element(times.begin(), times.end()), median(times) / base);
    }
    std::printf("\n");
  }
  std::printf("\npage faults per record in the handler (median)\n");
  for (const std::string& name : names) {
    std::printf("  %-22s", name.c_str());
    for (const auto& [records, counts] : faults[name]) {
      std::printf("  %7d: %.3f (min %.3f)", records, median(counts),
                  *std::min_element(counts.begin(), counts.end()));
    }
    std::printf("\n");
  }
  return 0;
}
