// The OTTL processors through their factories (decoded settings, processor kit, adapter): the
// transform processor with 10 statements over 100,000 log records and the filter processor with 3
// conditions over 100,000 spans, each beside the pass-through baseline of its signal (a resource
// processor without actions). "per_record" is the time for one record or span; the batch is copied
// outside the timed part.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/processor_run.h"
#include "platform/component/component.h"
#include "platform/confmap/conf.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/filter/factory.h"
#include "platform/processors/nop/factory.h"
#include "platform/processors/transform/factory.h"

namespace {

namespace pdata = platform::pdata;
namespace component = platform::component;
using platform::pdata::DynamicValue;

constexpr int kItems = 100000;

pdata::LogsData makeLogs() {
  pdata::LogsData logs;
  auto* rl = logs->add_resource_logs();
  pdata::AttributeMap(rl->mutable_resource()->mutable_attributes()).putStr("service.name", "shop");
  auto* sl = rl->add_scope_logs();
  for (int i = 0; i < kItems; ++i) {
    auto* rec = sl->add_log_records();
    rec->mutable_body()->set_string_value(i % 2 == 0 ? "request failed: upstream timeout"
                                                     : "request served in 12ms");
    rec->set_severity_number(i % 2 == 0 ? pdata::SEVERITY_NUMBER_ERROR
                                        : pdata::SEVERITY_NUMBER_INFO);
    pdata::AttributeMap a(rec->mutable_attributes());
    a.putStr("http.route", "/user/" + std::to_string(i) + "/list/7");
    a.putStr("http.method", "GET");
    a.putInt("http.status_code", 200 + i % 5);
    a.putStr("session", "s-" + std::to_string(i % 100));
  }
  return logs;
}

pdata::TracesData makeSpans() {
  pdata::TracesData traces;
  auto* rs = traces->add_resource_spans();
  pdata::AttributeMap(rs->mutable_resource()->mutable_attributes()).putStr("service.name", "shop");
  auto* ss = rs->add_scope_spans();
  for (int i = 0; i < kItems; ++i) {
    auto* span = ss->add_spans();
    span->set_name(i % 3 == 0 ? "/health" : "GET /orders");
    span->set_kind(pdata::Span::SPAN_KIND_SERVER);
    pdata::AttributeMap a(span->mutable_attributes());
    a.putStr("http.route", "/orders/" + std::to_string(i));
    a.putInt("http.response.status_code", i % 7 == 0 ? 500 : 200);
    a.putStr("container.name", "app_" + std::to_string(i % 4));
  }
  return traces;
}

using bench::list;
using bench::map;
using bench::str;

template <class Batch>
void run(benchmark::State& state, std::shared_ptr<const component::ProcessorFactory> factory,
         const DynamicValue& settings, const Batch& input) {
  bench::runWith(state, *factory, settings, input, kItems);
}

const pdata::LogsData& logsInput() {
  static const pdata::LogsData logs = makeLogs();
  return logs;
}
const pdata::TracesData& spansInput() {
  static const pdata::TracesData spans = makeSpans();
  return spans;
}

void BM_LogsPassThrough(benchmark::State& state) {
  run(state, platform::processors::nop::NewFactory(), map({}), logsInput());
}

void BM_Transform10Statements(benchmark::State& state) {
  run(state, platform::processors::transform::NewFactory(),
      map({{"log_statements",
            list(
                {str(R"(set(log.severity_text, "FAIL") where log.body == "request failed: upstream timeout")"),
                 str(R"(replace_pattern(log.attributes["http.route"], "/user/\\d+", "/user/{id}"))"),
                 str(R"(set(log.attributes["env"], "prod"))"),
                 str(R"(delete_key(log.attributes, "session"))"),
                 str(R"(set(log.attributes["status_class"], "5xx") where log.attributes["http.status_code"] >= 500)"),
                 str(R"(set(log.attributes["route_method"], Concat([log.attributes["http.method"], log.attributes["http.route"]], " ")))"),
                 str(R"(set(log.attributes["error"], true) where IsMatch(log.body, "failed"))"),
                 str(R"(set(log.attributes["body_len"], Len(log.body)))"),
                 str(R"(set(log.attributes["method_lower"], ToLowerCase(log.attributes["http.method"])))"),
                 str(R"(truncate_all(log.attributes, 64))")})}}),
      logsInput());
}

void BM_SpansPassThrough(benchmark::State& state) {
  run(state, platform::processors::nop::NewFactory(), map({}), spansInput());
}

void BM_Filter3Conditions(benchmark::State& state) {
  run(state, platform::processors::filter::NewFactory(),
      map({{"trace_conditions",
            list(
                {str(R"(span.name == "/health")"),
                 str(R"(span.attributes["container.name"] == "app_3" and span.attributes["http.response.status_code"] == 200)"),
                 str(R"(IsMatch(span.attributes["http.route"], "^/orders/9\\d*$"))")})}}),
      spansInput());
}

BENCHMARK(BM_LogsPassThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Transform10Statements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SpansPassThrough)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter3Conditions)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
