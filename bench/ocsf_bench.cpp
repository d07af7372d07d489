// OCSF release operations: ValidateClass of a typical authentication event (class 3002: about 40
// attributes with the metadata, user and source-endpoint objects) on the test release and on every
// built-in release side by side, the same event with findings, a type look-up along a path, and
// loading release data at start-up: each release alone (with the heap it keeps) and all of them
// together as the program builds them, with the heap and resident memory they keep.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/loader.h"
#include "components/processor/ocsfstandardizationprocessor/ocsf/releases.h"
#include "components/processor/ocsfstandardizationprocessor/ocsf/testdata/test_release.h"
#include "platform/memory/readings.h"

namespace {

namespace ocsf = morvex::components::ocsfstandardizationprocessor::ocsf;
using platform::Error;
using platform::pdata::DynamicMap;
using platform::pdata::DynamicValue;

DynamicValue text(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue i64(int64_t v) { return DynamicValue::ofInt64(v); }
DynamicValue map(DynamicMap m) { return DynamicValue::ofMap(std::move(m)); }

DynamicMap authenticationEvent() {
  return {
      {"activity_id", i64(1)},
      {"activity_name", text("Logon")},
      {"auth_protocol", text("Kerberos")},
      {"auth_protocol_id", i64(2)},
      {"category_name", text("Identity & Access Management")},
      {"category_uid", i64(3)},
      {"class_name", text("Authentication")},
      {"class_uid", i64(3002)},
      {"count", i64(1)},
      {"duration", i64(12)},
      {"end_time", i64(1704164645690)},
      {"is_cleartext", DynamicValue::ofBool(false)},
      {"is_mfa", DynamicValue::ofBool(true)},
      {"is_new_logon", DynamicValue::ofBool(true)},
      {"is_remote", DynamicValue::ofBool(true)},
      {"logon_type", text("Network")},
      {"logon_type_id", i64(3)},
      {"message", text("An account was successfully logged on.")},
      {"metadata", map({{"version", text("1.0.0")},
                        {"uid", text("7f1c2a9e-5b8d-4c3e-9a1f-2d6b8e0c4f71")},
                        {"log_name", text("Security")},
                        {"product", map({{"vendor_name", text("Example")},
                                         {"name", text("Directory Service")},
                                         {"version", text("10.0")}})}})},
      {"raw_data", text("<Event><System><EventID>4624</EventID></System></Event>")},
      {"severity", text("Informational")},
      {"severity_id", i64(1)},
      {"start_time", i64(1704164645678)},
      {"status", text("Success")},
      {"status_code", text("0x0")},
      {"status_detail", text("The user has been authenticated.")},
      {"status_id", i64(1)},
      {"time", i64(1704164645678)},
      {"timezone_offset", i64(0)},
      {"type_name", text("Authentication: Logon")},
      {"type_uid", i64(300201)},
      {"user", map({{"name", text("alice")},
                    {"uid", text("S-1-5-21-3623811015-3361044348-30300820-1013")},
                    {"type_id", i64(1)},
                    {"domain", text("CORP")},
                    {"email_addr", text("alice@example.com")}})},
      {"src_endpoint", map({{"ip", text("192.168.10.24")},
                            {"hostname", text("ws-0042.corp.example.com")},
                            {"port", i64(49722)},
                            {"name", text("WS-0042")}})},
      {"service", map({{"name", text("krbtgt")}})},
      {"unmapped", map({{"LogonProcessName", text("Kerberos")}})},
      {"observables",
       DynamicValue::ofList(
           {map({{"name", text("user.name")}, {"type_id", i64(4)}, {"value", text("alice")}})})},
  };
}

const ocsf::Schema& schema() { return **ocsf::testSchema(); }

// Every built-in release, loaded once by this program; the same data files the program builds at
// start-up, so a release that lands joins the benchmarks by itself.
const ocsf::Schema& release(const ocsf::EmbeddedRelease& r) {
  static std::map<std::string, std::unique_ptr<ocsf::Schema>> loaded;
  auto& slot = loaded[std::string(r.version)];
  if (!slot) {
    auto s = ocsf::loadEmbedded(r);
    slot = s.ok() ? std::move(*s) : std::make_unique<ocsf::Schema>();
  }
  return *slot;
}

void BM_ValidateClass_Authentication(benchmark::State& state, const ocsf::Schema& s) {
  const DynamicValue event = map(authenticationEvent());
  if (Error e = s.ValidateClass(3002, {}, event)) state.SkipWithError(e.text().c_str());
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.ValidateClass(3002, {}, event));
  }
  state.SetItemsProcessed(state.iterations());
}
void BM_ValidateClass_AuthenticationWithProfiles(benchmark::State& state) {
  DynamicMap e = authenticationEvent();
  e["time_dt"] = text("2024-01-02T03:04:05.678Z");
  e["device"] = map({{"hostname", text("dc01")}, {"type_id", i64(1)}, {"ip", text("10.0.0.1")}});
  const DynamicValue event = map(std::move(e));
  const std::vector<std::string> profiles = {"host", "datetime"};
  if (!schema().ValidateClass(3002, profiles, event).ok())
    state.SkipWithError("event does not conform");
  for (auto _ : state) {
    benchmark::DoNotOptimize(schema().ValidateClass(3002, profiles, event));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidateClass_AuthenticationWithProfiles);

void BM_ValidateClass_AuthenticationWithFindings(benchmark::State& state) {
  DynamicMap e = authenticationEvent();
  e["logon_type_id"] = i64(6);
  e.erase("time");
  e["src_endpoint"] = map({{"ip", text("10.0.0.300")}, {"port", i64(70000)}});
  const DynamicValue event = map(std::move(e));
  for (auto _ : state) {
    benchmark::DoNotOptimize(schema().ValidateClass(3002, {}, event));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ValidateClass_AuthenticationWithFindings);

void BM_LookupFieldType(benchmark::State& state) {
  const std::vector<std::string> profiles = {"datetime"};
  for (auto _ : state) {
    benchmark::DoNotOptimize(schema().LookupFieldType(3002, profiles, "src_endpoint.port"));
    benchmark::DoNotOptimize(schema().LookupFieldType(3002, profiles, "time_dt"));
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_LookupFieldType);

// Loading a release's data file as the program does once at start-up; "heap_bytes" is what one
// loaded release keeps on the heap.
void BM_LoadRelease(benchmark::State& state, std::string_view data, std::string_view version) {
  const size_t before = platform::memory::allocatedBytes();
  {
    auto kept = ocsf::loadSchema(data, "release.ocsf", version);
    if (!kept.ok()) state.SkipWithError(kept.error().text().c_str());
    state.counters["heap_bytes"] =
        static_cast<double>(platform::memory::allocatedBytes()) - static_cast<double>(before);
  }
  for (auto _ : state) {
    auto loaded = ocsf::loadSchema(data, "release.ocsf", version);
    benchmark::DoNotOptimize(loaded);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(data.size()));
}
// What the program's start-up keeps for all built-in releases together, measured in main before
// anything else is loaded.
struct StartupCost {
  size_t releases = 0;
  double heapBytes = 0;
  double residentBytes = 0;
  std::string error;
};
StartupCost startupCost;

void measureStartup() {
  const size_t heap = platform::memory::allocatedBytes();
  const size_t rss = platform::memory::residentBytes();
  if (platform::Error e = ocsf::initReleases()) startupCost.error = e.text();
  startupCost.releases = ocsf::embeddedReleases().size();
  startupCost.heapBytes =
      static_cast<double>(platform::memory::allocatedBytes()) - static_cast<double>(heap);
  startupCost.residentBytes =
      static_cast<double>(platform::memory::residentBytes()) - static_cast<double>(rss);
}

// Loading every built-in release, as the program does at start-up; the counters give how many
// there are and the heap and resident memory the program keeps for them.
void BM_LoadAllReleases(benchmark::State& state) {
  if (!startupCost.error.empty()) state.SkipWithError(startupCost.error.c_str());
  const auto all = ocsf::embeddedReleases();
  int64_t bytes = 0;
  for (const auto& r : all) bytes += static_cast<int64_t>(r.text.size());
  for (auto _ : state) {
    std::vector<std::unique_ptr<ocsf::Schema>> loaded;
    for (const auto& r : all) {
      auto s = ocsf::loadEmbedded(r);
      if (s.ok()) loaded.push_back(std::move(*s));
    }
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["releases"] = static_cast<double>(startupCost.releases);
  state.counters["kept_heap_bytes"] = startupCost.heapBytes;
  state.counters["kept_resident_bytes"] = startupCost.residentBytes;
  state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_LoadAllReleases)->Unit(benchmark::kMillisecond);

// One benchmark of each kind for the test release and for every built-in release, named by its
// version ("release_1_0_0").
void registerPerRelease() {
  benchmark::RegisterBenchmark(
      "BM_ValidateClass_Authentication/test_release",
      [](benchmark::State& st) { BM_ValidateClass_Authentication(st, schema()); });
  benchmark::RegisterBenchmark("BM_LoadRelease/test_release", [](benchmark::State& st) {
    BM_LoadRelease(st, ocsf::embedded::testReleaseText(), "");
  })->Unit(benchmark::kMillisecond);
  for (const auto& r : ocsf::embeddedReleases()) {
    std::string name(r.version);
    for (char& c : name) c = c == '.' ? '_' : c;
    name = "release_" + name;
    const ocsf::Schema& s = release(r);
    benchmark::RegisterBenchmark(
        ("BM_ValidateClass_Authentication/" + name).c_str(),
        [&s](benchmark::State& st) { BM_ValidateClass_Authentication(st, s); });
    benchmark::RegisterBenchmark(("BM_LoadRelease/" + name).c_str(), [r](benchmark::State& st) {
      BM_LoadRelease(st, r.text, r.version);
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  measureStartup();
  registerPerRelease();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
