// The lookup processor: enrichment of 100,000 log records from a 1,000,000-row CSV file ("per
// record" is the time for one record), the loaded table's memory against the file's size, and
// the hit path of the result cache.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "components/processor/lookupprocessor/cache.h"
#include "components/processor/lookupprocessor/filesource.h"
#include "components/processor/lookupprocessor/processor.h"
#include "platform/memory/readings.h"

namespace {

namespace lookup = morvex::components::lookupprocessor;
namespace pdata = platform::pdata;
using platform::Error;
using platform::RequestContext;
using platform::Result;

constexpr int kRows = 1000000;
constexpr int kRecords = 100000;

struct NoHost : platform::component::ComponentHost {
  std::map<platform::component::ComponentID, std::shared_ptr<platform::component::Component>>
  GetExtensions() const override {
    return {};
  }
};

// The CSV file (host,team,region,owner), written once.
const std::string& csvFile() {
  static const std::string path = [] {
    std::string dir = std::filesystem::temp_directory_path().string() + "/lookupbenchXXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) std::abort();
    const std::string p = dir + "/hosts.csv";
    std::ofstream out(p);
    out << "host,team,region,owner\n";
    static const char* const kRegions[] = {"eu-west-1", "us-east-2", "ap-south-1"};
    for (int i = 0; i < kRows; ++i) {
      out << "host-" << i << ".example.com,team-" << (i % 97) << "," << kRegions[i % 3] << ",owner"
          << (i % 1013) << "\n";
    }
    return p;
  }();
  return path;
}

pdata::LogsData makeLogs() {
  pdata::LogsData logs;
  auto* sl = logs->add_resource_logs()->add_scope_logs();
  std::mt19937 rng(7);
  for (int i = 0; i < kRecords; ++i) {
    auto* kv = sl->add_log_records()->add_attributes();
    kv->set_key("host");
    // One key in ten is not in the file.
    const int n = static_cast<int>(rng() % (kRows + kRows / 9));
    kv->mutable_value()->set_string_value("host-" + std::to_string(n) + ".example.com");
  }
  return logs;
}

void BM_EnrichFromCSV(benchmark::State& state) {
  lookup::Config cfg;
  cfg.Context = "attributes";
  cfg.Field = "host";
  cfg.CSV = csvFile();
  platform::component::ProcessorSettings set;
  lookup::lookupProcessor p(set, cfg, platform::component::Signal::Logs);
  NoHost host;
  const size_t before = platform::memory::allocatedBytes();
  if (Error e = p.start(RequestContext::background(), host)) {
    state.SkipWithError(e.text().c_str());
    return;
  }
  const size_t table = platform::memory::allocatedBytes() - before;
  const pdata::LogsData logs = makeLogs();
  for (auto _ : state) {
    state.PauseTiming();
    pdata::LogsData batch = logs.clone();
    state.ResumeTiming();
    auto out = p.processLogs(RequestContext::background(), std::move(batch));
    benchmark::DoNotOptimize(out);
  }
  (void)p.shutdown(RequestContext::background());
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  const double fileBytes = static_cast<double>(std::filesystem::file_size(csvFile()));
  state.counters["file_MB"] = fileBytes / 1e6;
  state.counters["table_MB"] = static_cast<double>(table) / 1e6;
  state.counters["table_per_file_byte"] = static_cast<double>(table) / fileBytes;
}
BENCHMARK(BM_EnrichFromCSV)->Unit(benchmark::kMillisecond);

void BM_LoadCSV(benchmark::State& state) {
  for (auto _ : state) {
    auto src = lookup::NewCSVFile(csvFile(), "host", {});
    if (Error e = src->Load()) state.SkipWithError(e.text().c_str());
  }
  state.counters["rows_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kRows,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LoadCSV)->Unit(benchmark::kMillisecond)->Iterations(3);

// A network source stand-in that answers every key.
class Answering : public lookup::LookupSource {
 public:
  Error Close() override { return {}; }
  Error Load() override { return {}; }
  Result<lookup::FieldMapPtr> Lookup(const RequestContext&, const std::string& key) override {
    return std::make_shared<const lookup::FieldMap>(lookup::FieldMap{{"team", key}});
  }
};

void BM_CacheHit(benchmark::State& state) {
  NoHost host;
  auto cache = lookup::NewLookupCache(RequestContext::background(), std::make_shared<Answering>(),
                                      absl::Minutes(5), 100000, true, std::nullopt, {}, host,
                                      platform::component::ComponentID(), "logs");
  std::vector<std::string> keys;
  for (int i = 0; i < 1000; ++i) keys.push_back("host-" + std::to_string(i) + ".example.com");
  for (const auto& k : keys) (void)(*cache)->Lookup(RequestContext::background(), k);
  size_t i = 0;
  for (auto _ : state) {
    auto r = (*cache)->Lookup(RequestContext::background(), keys[i++ % keys.size()]);
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_CacheHit);

}  // namespace

BENCHMARK_MAIN();
