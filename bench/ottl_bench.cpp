// The transformation engine on 100,000 log records: one statement with a where-clause, a regex
// match, a list and a string concatenation, run record by record as a transform processor does.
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

}  // namespace

BENCHMARK_MAIN();
