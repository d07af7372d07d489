// Expression matching over log records: compile once, match a typical boolean filter against
// 100,000 records. "per_record" is the time for one record.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "components/pkg/expr/expression.h"
#include "components/pkg/expr/records.h"

namespace {

namespace expr = morvex::components::expr;
namespace pdata = platform::pdata;

constexpr int kRecords = 100000;
constexpr const char* kFilter = R"(attributes["level"] == "error" and body matches "timeout")";

pdata::LogsData makeLogs() {
  static const char* const kLevels[] = {"debug", "info", "warn", "error"};
  pdata::LogsData logs;
  auto* rl = logs->add_resource_logs();
  auto* kv = rl->mutable_resource()->add_attributes();
  kv->set_key("service.name");
  kv->mutable_value()->set_string_value("checkout");
  auto* sl = rl->add_scope_logs();
  for (int i = 0; i < kRecords; ++i) {
    auto* rec = sl->add_log_records();
    rec->set_time_unix_nano(1704164645678000000 + static_cast<uint64_t>(i));
    rec->set_severity_number(static_cast<pdata::SeverityNumber>(9 + 4 * (i % 4)));
    auto* level = rec->add_attributes();
    level->set_key("level");
    level->mutable_value()->set_string_value(kLevels[i % 4]);
    auto* path = rec->add_attributes();
    path->set_key("http.path");
    path->mutable_value()->set_string_value("/api/v1/orders/" + std::to_string(i));
    rec->mutable_body()->set_string_value(
        i % 7 == 0 ? "upstream request timeout after 30s for order " + std::to_string(i)
                   : "request completed for order " + std::to_string(i));
  }
  return logs;
}

// Every record of the batch as a whole map, made beforehand.
std::vector<expr::DynamicMap> recordMaps(const pdata::LogsData& logs) {
  std::vector<expr::DynamicMap> out;
  for (const auto& rl : logs->resource_logs()) {
    const auto resource = expr::ConvertResource(rl.resource());
    for (const auto& sl : rl.scope_logs()) {
      for (const auto& rec : sl.log_records())
        out.push_back(expr::ConvertToRecord(rec, resource).all());
    }
  }
  return out;
}

void setPerRecord(benchmark::State& state) {
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kRecords,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Matching only: the records are built beforehand as maps.
void BM_MatchRecord(benchmark::State& state) {
  const pdata::LogsData logs = makeLogs();
  const std::vector<expr::DynamicMap> records = recordMaps(logs);
  const expr::Expression e = *expr::CreateBoolExpression(kFilter);
  int64_t matched = 0;
  for (auto _ : state) {
    for (const auto& r : records) matched += e.MatchRecord(r) ? 1 : 0;
  }
  benchmark::DoNotOptimize(matched);
  setPerRecord(state);
}
BENCHMARK(BM_MatchRecord)->Unit(benchmark::kMillisecond);

// The same, over the first 1,000 records only: the records stay in the CPU caches, so this shows
// the cost of the evaluation itself.
void BM_MatchRecordHot(benchmark::State& state) {
  const pdata::LogsData logs = makeLogs();
  const std::vector<expr::DynamicMap> records = recordMaps(logs);
  const std::vector<expr::DynamicMap> hot(records.begin(), records.begin() + 1000);
  const expr::Expression e = *expr::CreateBoolExpression(kFilter);
  int64_t matched = 0;
  for (auto _ : state) {
    for (const auto& r : hot) matched += e.MatchRecord(r) ? 1 : 0;
  }
  benchmark::DoNotOptimize(matched);
  state.counters["per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * static_cast<double>(hot.size()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MatchRecordHot);

// Matching each record of the batch through its environment, which converts only what the
// expression reads, as a processor does per batch.
void BM_ConvertAndMatch(benchmark::State& state) {
  const pdata::LogsData logs = makeLogs();
  const expr::Expression e = *expr::CreateBoolExpression(kFilter);
  int64_t matched = 0;
  for (auto _ : state) {
    for (const auto& rl : logs->resource_logs()) {
      const auto resource = expr::ConvertResource(rl.resource());
      for (const auto& sl : rl.scope_logs()) {
        for (const auto& rec : sl.log_records()) {
          matched += e.MatchRecord(expr::ConvertToRecord(rec, resource)) ? 1 : 0;
        }
      }
    }
  }
  benchmark::DoNotOptimize(matched);
  setPerRecord(state);
}
BENCHMARK(BM_ConvertAndMatch)->Unit(benchmark::kMillisecond);

// Matching on several threads at once with one shared expression.
void BM_MatchRecordThreads(benchmark::State& state) {
  static const pdata::LogsData logs = makeLogs();
  static const std::vector<expr::DynamicMap> records = recordMaps(logs);
  static const expr::Expression e = *expr::CreateBoolExpression(kFilter);
  int64_t matched = 0;
  for (auto _ : state) {
    for (const auto& r : records) matched += e.MatchRecord(r) ? 1 : 0;
  }
  benchmark::DoNotOptimize(matched);
  setPerRecord(state);
}
BENCHMARK(BM_MatchRecordThreads)->Threads(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Compile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(expr::CreateBoolExpression(kFilter));
}
BENCHMARK(BM_Compile);

}  // namespace

BENCHMARK_MAIN();
