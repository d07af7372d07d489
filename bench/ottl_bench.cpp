// The transformation engine on 100,000 log records: one statement with a where-clause, a regex
// match, a list and a string concatenation, run record by record as a transform processor does.
#include <absl/strings/str_cat.h>
#include <benchmark/benchmark.h>

#include "platform/ottl/functions.h"
#include "platform/ottl/ottl.h"
#include "platform/pdata/batch.h"

namespace {

using namespace platform;  // NOLINT

constexpr int kRecords = 100000;

pdata::LogsData makeLogs() {
  pdata::LogsData logs;
  auto* rl = logs->add_resource_logs();
  pdata::AttributeMap(rl->mutable_resource()->mutable_attributes()).putStr("service.name", "bench");
  auto* sl = rl->add_scope_logs();
  sl->mutable_scope()->set_name("bench");
  for (int i = 0; i < kRecords; ++i) {
    auto* r = sl->add_log_records();
    r->set_time_unix_nano(1700000000000000000ull + static_cast<uint64_t>(i));
    r->mutable_body()->set_string_value(i % 2 == 0 ? "error: connection refused by upstream"
                                                   : "info: request served in 12ms");
    pdata::AttributeMap attrs(r->mutable_attributes());
    attrs.putStr("a", "host-" + std::to_string(i % 100));
    attrs.putStr("http.method", "GET");
    attrs.putInt("http.status_code", 200 + i % 5);
  }
  return logs;
}

void BM_SetConcatWhereIsMatch(benchmark::State& state) {
  auto parser =
      ottl::Parser::make(ottl::ContextKind::Log, ottl::standardFunctions(ottl::ContextKind::Log));
  auto st = parser->parseStatement(
      R"(set(attributes["x"], Concat([attributes["a"], body], "-")) where IsMatch(body, "err.*"))");
  if (!st.ok()) {
    state.SkipWithError(st.error().text().c_str());
    return;
  }
  pdata::LogsData logs = makeLogs();
  auto& rl = *logs->mutable_resource_logs(0);
  auto& sl = *rl.mutable_scope_logs(0);
  int64_t matched = 0;
  for (auto _ : state) {
    for (auto& rec : *sl.mutable_log_records()) {
      auto ctx = ottl::TransformContext::forLog(rl, sl, rec);
      ottl::Outcome out = st->execute(ctx);
      matched += out.conditionHeld ? 1 : 0;
    }
  }
  benchmark::DoNotOptimize(matched);
  state.SetItemsProcessed(state.iterations() * kRecords);
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kRecords),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SetConcatWhereIsMatch)->Unit(benchmark::kMillisecond);

void BM_ParseStatement(benchmark::State& state) {
  auto parser =
      ottl::Parser::make(ottl::ContextKind::Log, ottl::standardFunctions(ottl::ContextKind::Log));
  for (auto _ : state) {
    auto st = parser->parseStatement(
        R"(set(attributes["x"], Concat([attributes["a"], body], "-")) where IsMatch(body, "err.*"))");
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_ParseStatement);

// Maps of many keys built by converters and editors: cost per key must stay flat as maps grow.
constexpr int kKeys = 40000;

enum class MapWork { ParseJSON, MergeMaps, SliceToMap };

void BM_LargeMap(benchmark::State& state, MapWork work) {
  auto parser =
      ottl::Parser::make(ottl::ContextKind::Log, ottl::standardFunctions(ottl::ContextKind::Log));
  const char* statement = work == MapWork::ParseJSON ? R"(set(cache["m"], ParseJSON(body)))"
                          : work == MapWork::MergeMaps
                              ? R"(merge_maps(attributes, body, "upsert"))"
                              : R"(set(cache["m"], SliceToMap(body, ["id"])))";
  auto st = parser->parseStatement(statement);
  if (!st.ok()) {
    state.SkipWithError(st.error().text().c_str());
    return;
  }
  pdata::LogsData logs;
  auto& rl = *logs->add_resource_logs();
  auto& sl = *rl.add_scope_logs();
  auto& rec = *sl.add_log_records();
  if (work == MapWork::ParseJSON) {
    std::string json = "{";
    for (int i = 0; i < kKeys; ++i) json += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":1";
    rec.mutable_body()->set_string_value(json + "}");
  } else if (work == MapWork::MergeMaps) {
    pdata::AttributeMap m(rec.mutable_body()->mutable_kvlist_value()->mutable_values());
    for (int i = 0; i < kKeys; ++i) m.putInt(absl::StrCat("k", i), i);
  } else {
    auto* items = rec.mutable_body()->mutable_array_value()->mutable_values();
    for (int i = 0; i < kKeys; ++i) {
      pdata::AttributeMap(items->Add()->mutable_kvlist_value()->mutable_values())
          .putStr("id", absl::StrCat("k", i));
    }
  }
  for (auto _ : state) {
    state.PauseTiming();
    rec.clear_attributes();
    state.ResumeTiming();
    auto ctx = ottl::TransformContext::forLog(rl, sl, rec);
    ottl::Outcome out = st->execute(ctx);
    if (out.error) state.SkipWithError(out.error.text().c_str());
    benchmark::DoNotOptimize(out);
  }
  state.counters["ns_per_key"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kKeys),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_LargeMap, ParseJSON, MapWork::ParseJSON)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LargeMap, merge_maps, MapWork::MergeMaps)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LargeMap, SliceToMap, MapWork::SliceToMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
