// Whole requests in process, without HTTP: a 2 MiB batch of each signal through its endpoint with
// the service's registration table, once with an empty chain and once with a chain of one
// processor configured as a user would write it, each request building and shutting down its
// pipeline. Repetitions of all benchmarks run interleaved, so that each chain and the empty chain
// of its batch share the machine's load; the end prints each chain's time per request as a ratio
// to the empty chain on the same batch (median, and min and max over the repetitions' pairs), and
// the same of the process's CPU time per request, which counts the threads a chain hands work to
// (a timer's flush) and not the time a request waits for them (log_dedup waits for its interval).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "api/transform.h"
#include "bench/ratios.h"
#include "bench/service_road.h"
#include "internal/factories/factories.h"
#include "platform/json/writer.h"
#include "platform/log/log.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace {

using namespace morvex;
namespace pl = platform;
namespace pdata = platform::pdata;

constexpr size_t kBatchSize = size_t{2} << 20;

// Log records with the attributes the chains read, under two resources, until the batch's text
// reaches kBatchSize.
std::string logsBatch() {
  pdata::LogsData logs;
  for (int r = 0; r < 2; ++r) {
    auto* rl = logs->add_resource_logs();
    pdata::AttributeMap res(rl->mutable_resource()->mutable_attributes());
    res.putStr("service.name", "shop-" + std::to_string(r));
    res.putStr("host", "host-0" + std::to_string(r));
    rl->add_scope_logs()->mutable_scope()->set_name("io.example.logger");
  }
  for (int i = 0;; ++i) {
    if (i % 500 == 0 && pl::otlpjson::encodeLogs(logs)->size() >= kBatchSize) break;
    auto* rec = logs->mutable_resource_logs(i % 2)->mutable_scope_logs(0)->add_log_records();
    rec->set_time_unix_nano(1704164645678000000 + static_cast<uint64_t>(i));
    rec->mutable_body()->set_string_value(i % 2 == 0 ? "request failed: upstream timeout"
                                                     : "request served in 12ms");
    rec->set_severity_number(i % 2 == 0 ? pdata::SEVERITY_NUMBER_ERROR
                                        : pdata::SEVERITY_NUMBER_INFO);
    pdata::AttributeMap a(rec->mutable_attributes());
    a.putStr("event", i % 4 == 3 ? "other" : "login");
    a.putStr("user", "user" + std::to_string(i % 1000));
    a.putStr("activity", "1");
    a.putStr("http.route", "/user/" + std::to_string(i) + "/list/7");
    a.putStr("http.method", "GET");
    a.putInt("http.status_code", 200 + i % 5);
    a.putInt("bytes", 1000 + i);
    a.putStr("session", "s-" + std::to_string(i % 100));
  }
  return *pl::otlpjson::encodeLogs(logs);
}

// Log records whose bodies are lists of four texts.
std::string listLogsBatch() {
  pdata::LogsData logs;
  auto* sl = logs->add_resource_logs()->add_scope_logs();
  for (int i = 0;; ++i) {
    if (i % 500 == 0 && pl::otlpjson::encodeLogs(logs)->size() >= kBatchSize) break;
    auto* rec = sl->add_log_records();
    rec->set_time_unix_nano(1700000000000000000 + static_cast<uint64_t>(i));
    pdata::AttributeMap(rec->mutable_attributes())
        .putStr("source", "queue-" + std::to_string(i % 8));
    auto* items = rec->mutable_body()->mutable_array_value();
    for (int j = 0; j < 4; ++j) {
      items->add_values()->set_string_value("event " + std::to_string(i) + "." + std::to_string(j) +
                                            " user=alice action=login result=success");
    }
  }
  return *pl::otlpjson::encodeLogs(logs);
}

// Log records of a text body naming a user and an address, as a service's access log writes them,
// with a request id and a byte count, until the batch's text reaches kBatchSize.
std::string textLogsBatch() {
  pdata::LogsData logs;
  auto* rl = logs->add_resource_logs();
  pdata::AttributeMap res(rl->mutable_resource()->mutable_attributes());
  res.putStr("service.name", "load");
  res.putStr("host.name", "load-host-01");
  auto* sl = rl->add_scope_logs();
  sl->mutable_scope()->set_name("load");
  for (int i = 0;; ++i) {
    if (i % 500 == 0 && pl::otlpjson::encodeLogs(logs)->size() >= kBatchSize) break;
    auto* rec = sl->add_log_records();
    rec->set_time_unix_nano(1700000000000000000 + static_cast<uint64_t>(i));
    rec->set_severity_number(pdata::SEVERITY_NUMBER_INFO);
    rec->set_severity_text("INFO");
    rec->mutable_body()->set_string_value("user=alice action=login result=success src=10.0." +
                                          std::to_string(i / 256 % 256) + "." +
                                          std::to_string(i % 256) + " msg=<ok> & done");
    pdata::AttributeMap a(rec->mutable_attributes());
    char id[16];
    std::snprintf(id, sizeof id, "req-%08d", i);
    a.putStr("request.id", id);
    a.putInt("bytes", 1000 + i);
  }
  return *pl::otlpjson::encodeLogs(logs);
}

// Gauges and cumulative sums of 20 points each with three attributes, under resources of 30
// metrics, two resources at a time until the batch's text reaches kBatchSize.
std::string metricsBatch() {
  pdata::MetricsData metrics;
  for (int r = 0; r % 2 != 0 || pl::otlpjson::encodeMetrics(metrics)->size() < kBatchSize; ++r) {
    auto* rm = metrics->add_resource_metrics();
    pdata::AttributeMap res(rm->mutable_resource()->mutable_attributes());
    res.putStr("service.name", "checkout-" + std::to_string(r % 8));
    res.putStr("host.name", "ip-10-0-" + std::to_string(r) + "-17.ec2.internal");
    res.putStr("cloud.region", "eu-west-1");
    auto* sm = rm->add_scope_metrics();
    sm->mutable_scope()->set_name("io.example.meter");
    for (int m = 0; m < 30; ++m) {
      auto* metric = sm->add_metrics();
      metric->set_name("http.server.metric." + std::to_string(m));
      metric->set_unit(m % 2 == 0 ? "ms" : "1");
      pdata::List<pdata::NumberDataPoint>* points;
      if (m % 2 == 0) {
        points = metric->mutable_gauge()->mutable_data_points();
      } else {
        auto* sum = metric->mutable_sum();
        sum->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
        sum->set_is_monotonic(true);
        points = sum->mutable_data_points();
      }
      for (int p = 0; p < 20; ++p) {
        auto* dp = points->Add();
        pdata::AttributeMap a(dp->mutable_attributes());
        a.putStr("http.route", "/api/v1/route/" + std::to_string(p % 10));
        a.putInt("http.status_code", 200 + p % 3 * 100);
        a.putStr("http.method", p % 2 == 0 ? "GET" : "POST");
        dp->set_start_time_unix_nano(1700000000000000000ull);
        dp->set_time_unix_nano(1700000060000000000ull + static_cast<uint64_t>(p));
        if (m % 2 == 0) {
          dp->set_as_double(static_cast<double>(r * 31 + m * 7 + p) / 8.0);
        } else {
          dp->set_as_int(r * 1000 + m * 10 + p);
        }
      }
    }
  }
  return *pl::otlpjson::encodeMetrics(metrics);
}

// Spans of an LLM application as OpenInference instruments it (model, provider, token counts, span
// kind, two flattened chat messages) beside HTTP spans, under two resources, until the batch's text
// reaches kBatchSize.
std::string genAITracesBatch() {
  pdata::TracesData traces;
  for (int r = 0; r < 2; ++r) {
    auto* rs = traces->add_resource_spans();
    pdata::AttributeMap(rs->mutable_resource()->mutable_attributes())
        .putStr("service.name", "assistant-" + std::to_string(r));
    rs->add_scope_spans()->mutable_scope()->set_name("io.example.tracer");
  }
  for (int i = 0;; ++i) {
    if (i % 500 == 0 && pl::otlpjson::encodeTraces(traces)->size() >= kBatchSize) break;
    auto* span = traces->mutable_resource_spans(i % 2)->mutable_scope_spans(0)->add_spans();
    span->set_trace_id(std::string(16, static_cast<char>(1 + i % 200)));
    span->set_span_id(std::string(8, static_cast<char>(1 + i % 100)));
    span->set_start_time_unix_nano(1700000000000000000ull + static_cast<uint64_t>(i) * 1000);
    span->set_end_time_unix_nano(1700000000000000000ull + static_cast<uint64_t>(i) * 1000 + 500);
    pdata::AttributeMap a(span->mutable_attributes());
    if (i % 4 == 3) {
      span->set_name("GET /api/v1/chat");
      a.putStr("http.method", "GET");
      a.putStr("http.route", "/api/v1/chat");
      a.putInt("http.status_code", 200);
      continue;
    }
    span->set_name("ChatCompletion");
    a.putStr("openinference.span.kind", "LLM");
    a.putStr("llm.model_name", "model-" + std::to_string(i % 3));
    a.putStr("llm.provider", "provider");
    a.putInt("llm.token_count.prompt", 100 + i % 50);
    a.putInt("llm.token_count.completion", 20 + i % 30);
    a.putStr("session.id", "session-" + std::to_string(i % 100));
    a.putStr("llm.input_messages.0.message.role", "user");
    a.putStr("llm.input_messages.0.message.content", "What is the weather in Paris?");
    a.putStr("llm.output_messages.0.message.role", "assistant");
    a.putStr("llm.output_messages.0.message.content", "It is sunny, 21 degrees.");
    a.putStr("user.id", "user" + std::to_string(i % 1000));
  }
  return *pl::otlpjson::encodeTraces(traces);
}

struct Case {
  std::string signal;  // "logs", "metrics" or "traces"
  std::string batch;   // which batch: "logs", "lists", "metrics" or "traces"
  std::string chain;   // the request's processors
};

const std::string kTransform10 =
    R"j([{"type":"transform","params":{"log_statements":[)j"
    R"j("set(log.severity_text, \"FAIL\") where log.body == \"request failed: upstream timeout\"",)j"
    R"j("replace_pattern(log.attributes[\"http.route\"], \"/user/\\\\d+\", \"/user/{id}\")",)j"
    R"j("set(log.attributes[\"env\"], \"prod\")",)j"
    R"j("delete_key(log.attributes, \"session\")",)j"
    R"j("set(log.attributes[\"status_class\"], \"5xx\") where log.attributes[\"http.status_code\"] >= 500",)j"
    R"j("set(log.attributes[\"route_method\"], Concat([log.attributes[\"http.method\"], log.attributes[\"http.route\"]], \" \"))",)j"
    R"j("set(log.attributes[\"error\"], true) where IsMatch(log.body, \"failed\")",)j"
    R"j("set(log.attributes[\"body_len\"], Len(log.body))",)j"
    R"j("set(log.attributes[\"method_lower\"], ToLowerCase(log.attributes[\"http.method\"]))",)j"
    R"j("truncate_all(log.attributes, 64)"]}}])j";

// Ten mapped fields of an authentication event, validated against the release.
const std::string kOCSF10 =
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
    R"({"to":"metadata.product.name","default":"p"}]}]}}])";

// An authentication table filled from a log record's attributes, resource and time, with the
// table's fixed columns as defaults.
const std::string kASIM =
    R"([{"type":"asim_standardization","params":{"event_mappings":[)"
    R"({"filter":"attributes.event == \"login\"","target_table":"ASimAuthenticationEventLogs",)"
    R"("field_mappings":[)"
    R"({"to":"EventCount","default":1},{"to":"EventType","default":"Logon"},)"
    R"({"to":"EventResult","default":"Success"},{"to":"EventProduct","default":"Shop"},)"
    R"({"to":"EventVendor","default":"Example"},{"to":"EventSchemaVersion","default":"0.1.3"},)"
    R"({"from":"timestamp","to":"EventStartTime"},{"from":"timestamp","to":"EventEndTime"},)"
    R"({"from":"resource.host","to":"Dvc"},{"from":"attributes.user","to":"TargetUsername"},)"
    R"({"from":"attributes[\"http.status_code\"]","to":"EventResultDetails"},)"
    R"({"from":"attributes.session","to":"TargetSessionId"}]}]}}])";

const std::map<std::string, Case>& cases() {
  static const std::map<std::string, Case> c{
      {"logs/empty", {"logs", "logs", "[]"}},
      {"logs/transform10", {"logs", "logs", kTransform10}},
      {"logs/ocsf10", {"logs", "logs", kOCSF10}},
      {"logs/asim", {"logs", "logs", kASIM}},
      {"logs/metricextract",
       {"logs", "logs",
        R"([{"type":"metricextract","params":{"ottl_match":"attributes[\"event\"] == \"login\"",)"
        R"("ottl_extract":"attributes[\"bytes\"]","metric_type":"gauge_int",)"
        R"("ottl_attributes":{"user":"attributes[\"user\"]"}}}])"}},
      {"logs/logstransform",
       {"logs", "logs",
        R"~([{"type":"logstransform","params":{"operators":[)~"
        R"~({"type":"regex_parser","parse_from":"body","parse_to":"attributes",)~"
        R"~("regex":"^request (?P<outcome>\\w+)"},)~"
        R"~({"type":"add","field":"attributes.env","value":"prod"},)~"
        R"~({"type":"move","from":"attributes.session","to":"attributes.session_id"},)~"
        R"~({"type":"remove","field":"attributes.activity"}]}}])~"}},
      {"logs/mask",
       {"logs", "logs",
        R"([{"type":"mask","params":{"rules":{"route_id":"/user/[0-9]+","session":"s-[0-9]+",)"
        R"("email":"[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}"}}}])"}},
      {"texts/empty", {"logs", "texts", "[]"}},
      {"texts/mask4",
       {"logs", "texts",
        R"([{"type":"mask","params":{"rules":{)"
        R"("email":"[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\\.[a-zA-Z]{2,}",)"
        R"("ipv4":"\\b(?:[0-9]{1,3}\\.){3}[0-9]{1,3}\\b",)"
        R"("card":"\\b(?:[0-9]{4}[- ]?){3}[0-9]{4}\\b","user":"user=[a-z]+"}}}])"}},
      {"logs/redaction",
       {"logs", "logs",
        R"([{"type":"redaction","params":{"allow_all_keys":true,"summary":"info","blocked_values":[)"
        R"("4[0-9]{12}(?:[0-9]{3})?","[0-9]{3}-[0-9]{2}-[0-9]{4}",)"
        R"("[a-z0-9._%+-]+@[a-z0-9.-]+\\.[a-z]{2,}","user[0-9]+"]}}])"}},
      {"logs/log_dedup",
       {"logs", "logs", R"([{"type":"log_dedup","params":{"interval":"100ms"}}])"}},
      {"logs/groupbyattrs",
       {"logs", "logs", R"([{"type":"groupbyattrs","params":{"keys":["http.method","event"]}}])"}},
      {"lists/empty", {"logs", "lists", "[]"}},
      {"lists/unroll", {"logs", "lists", R"([{"type":"unroll"}])"}},
      {"metrics/empty", {"metrics", "metrics", "[]"}},
      {"metrics/metricstats",
       {"metrics", "metrics",
        R"([{"type":"metricstats","params":{"include":"^http\\.server\\.metric\\.1?[0-9]$",)"
        R"("stats":["min","max","avg"]}}])"}},
      {"metrics/datapointcount3",
       {"metrics", "metrics",
        R"([{"type":"datapointcount","params":{"ottl_attributes":{)"
        R"("route":"attributes[\"http.route\"]","code":"attributes[\"http.status_code\"]",)"
        R"("method":"attributes[\"http.method\"]"}}}])"}},
      {"metrics/datapointcount3expr",
       {"metrics", "metrics",
        R"([{"type":"datapointcount","params":{"attributes":{)"
        R"("route":"attributes[\"http.route\"]","code":"attributes[\"http.status_code\"]",)"
        R"("method":"attributes[\"http.method\"]"}}}])"}},
      {"traces/empty", {"traces", "traces", "[]"}},
      {"traces/genai",
       {"traces", "traces",
        R"([{"type":"gen_ai_normalizer","params":{"sources":[)"
        R"({"name":"openinference","remove_originals":true}]}}])"}},
  };
  return c;
}

const std::string& batch(const std::string& name) {
  static const std::map<std::string, std::string> b{{"logs", logsBatch()},
                                                    {"lists", listLogsBatch()},
                                                    {"texts", textLogsBatch()},
                                                    {"metrics", metricsBatch()},
                                                    {"traces", genAITracesBatch()}};
  return b.at(name);
}

std::string makeBody(const Case& c) {
  std::string out = "{\"otlp_json_payload\":";
  pl::json::appendString(out, batch(c.batch));
  out += ",\"processors\":" + c.chain + "}";
  return out;
}

using bench::road;

// Time per request of every repetition, by benchmark name, for the ratios' spread.
std::map<std::string, std::vector<double>>& repetitions() {
  static std::map<std::string, std::vector<double>> r;
  return r;
}
// The process's CPU time per request (all its threads) of every repetition, by benchmark name.
std::map<std::string, std::vector<double>>& cpuRepetitions() {
  static std::map<std::string, std::vector<double>> r;
  return r;
}

// The process's minor page faults so far.
long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt;
}

double processSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// One case's requests: the endpoint of its signal and its body, sent as the server hands it over.
class Requester {
 public:
  explicit Requester(const Case& c) : body_(makeBody(c)) {
    if (c.signal == "logs") {
      handler_ = handle<api::logsAPI>;
    } else if (c.signal == "traces") {
      handler_ = handle<api::traceAPI>;
    } else {
      handler_ = handle<api::metricsAPI>;
    }
  }
  // The request, its body copied with room after it so that it is parsed where it lies, as the
  // server hands it over (outside the time of a request).
  void prepare() { request_ = bench::serverRequest(body_); }
  // Sends the prepared request, moved in as the server moves it; its status, with the answer kept
  // for an error's message.
  int send() {
    status_ = 0;
    handler_(std::move(request_), respond_);
    return status_;
  }
  const std::string& answer() const { return answer_; }
  size_t bodySize() const { return body_.size(); }

 private:
  template <class Endpoint>
  static void handle(api::Request&& request, const api::Respond& respond) {
    static const Endpoint endpoint(road().logger, road().factory);
    endpoint.transformHandler(std::move(request), respond);
  }

  std::string body_;
  void (*handler_)(api::Request&&, const api::Respond&) = nullptr;
  api::Request request_;
  int status_ = 0;
  std::string answer_;
  api::Respond respond_ = [this](api::payloads::Rendered r) {
    status_ = r.status;
    answer_ = std::move(r.body);
  };
};

void BM_Request(benchmark::State& state, const std::string& name) {
  Requester requester(cases().at(name));
  double timed = 0;  // seconds in the handler, as the library counts them
  double cpu = 0;    // the process's CPU seconds meanwhile
  for (auto _ : state) {
    state.PauseTiming();
    requester.prepare();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processSeconds();
    const int status = requester.send();
    cpu += processSeconds() - cpuStart;
    timed += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 200) {
      state.SkipWithError(
          ("answered " + std::to_string(status) + ": " + requester.answer().substr(0, 300))
              .c_str());
      break;
    }
  }
  if (state.iterations() > 0) {
    repetitions()[name].push_back(timed / static_cast<double>(state.iterations()));
    cpuRepetitions()[name].push_back(cpu / static_cast<double>(state.iterations()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * requester.bodySize()));
  state.counters["body_bytes"] = static_cast<double>(requester.bodySize());
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 == 1 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// One line per chain: its median against the empty chain's (by `medianOf`, 0 when unknown), and
// the spread of the i-th repetition of the chain against the i-th of the empty chain.
template <class MedianOf>
void printRatioLines(const std::map<std::string, std::vector<double>>& reps, MedianOf medianOf) {
  for (const auto& [name, c] : cases()) {
    const std::string empty = c.batch + "/empty";
    if (name == empty || !reps.count(name) || !reps.count(empty)) continue;
    const double base = medianOf(empty);
    const double ratio = base > 0 ? medianOf(name) / base : 0;
    const auto& mine = reps.at(name);
    const auto& baseReps = reps.at(empty);
    std::vector<double> pairs;
    for (size_t i = 0; i < std::min(mine.size(), baseReps.size()); ++i) {
      if (baseReps[i] > 0) pairs.push_back(mine[i] / baseReps[i]);
    }
    if (pairs.empty() || ratio == 0) continue;
    std::printf("  %-28s %.2fx (min %.2fx, max %.2fx)\n", name.c_str(), ratio,
                *std::min_element(pairs.begin(), pairs.end()),
                *std::max_element(pairs.begin(), pairs.end()));
  }
}

void printRatios(const bench::RecordingReporter& reporter) {
  std::printf(
      "\nratios (time per request against the empty chain on the same batch; goal <= 2x)\n");
  printRatioLines(repetitions(),
                  [&](const std::string& name) { return reporter.seconds("Request/" + name); });
  std::printf("\nratios (the process's CPU time per request against the empty chain's)\n");
  printRatioLines(cpuRepetitions(),
                  [&](const std::string& name) { return median(cpuRepetitions().at(name)); });
}

// One side of a pair: a case's requests, sent with the caches holding none of their memory or
// as they come, and what is done before each (outside the time counted).
struct Side {
  Requester* requester;
  bool cold = false;
  std::function<void()> before = [] {};
};

double threadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The pairs of `a` and `b`'s requests, one right after the other, `pairs` times, the two taking
// turns at going first; false when a request is not answered 200. Prints `name`'s line: the
// median of the pairs' ratios of the process's CPU time (a's against b's) with its quartiles,
// and each side's median CPU and page faults per request.
bool printPairs(const std::string& name, Side a, Side b, int pairs,
                double (*clock)() = processSeconds) {
  Side sides[2] = {a, b};
  std::vector<double> ratios, cpus[2], faults[2];
  for (int i = -3; i < pairs; ++i) {  // three pairs to warm up, not counted
    double cpu[2];
    double faulted[2];
    for (int k = 0; k < 2; ++k) {
      const int side = (i + k) & 1;
      Requester& r = *sides[side].requester;
      r.prepare();
      if (sides[side].cold) bench::evictCaches();
      sides[side].before();
      const long faultsBefore = minorFaults();
      const double start = clock();
      const int status = r.send();
      cpu[side] = clock() - start;
      faulted[side] = static_cast<double>(minorFaults() - faultsBefore);
      if (status != 200) {
        std::fprintf(stderr, "%s answered %d: %s\n", name.c_str(), status,
                     r.answer().substr(0, 300).c_str());
        return false;
      }
    }
    if (i < 0 || cpu[1] <= 0) continue;
    ratios.push_back(cpu[0] / cpu[1]);
    for (int k = 0; k < 2; ++k) {
      cpus[k].push_back(cpu[k]);
      faults[k].push_back(faulted[k]);
    }
  }
  if (ratios.empty()) return true;
  std::sort(ratios.begin(), ratios.end());
  const auto quartile = [&](size_t q) { return ratios[(ratios.size() - 1) * q / 4]; };
  std::printf(
      "  %-28s %.2fx (quartiles %.2fx, %.2fx; %.2f ms against %.2f ms; page faults %.0f against "
      "%.0f)\n",
      name.c_str(), median(ratios), quartile(1), quartile(3), median(cpus[0]) * 1e3,
      median(cpus[1]) * 1e3, median(faults[0]), median(faults[1]));
  return true;
}

// Each request of a chain whose name `filter` finds right beside one of the empty chain of its
// batch. On a shared host the machine's speed changes from one second to the next by more than a
// chain's cost, which the repetitions' times carry into the ratios; two requests one after the
// other see the same machine, so the ratio of each pair holds.
bool runPairs(int pairs, const std::regex& filter) {
  std::printf(
      "\nratios by pairs (the process's CPU time per request against the empty chain's, "
      "%d pairs; goal <= 2x)\n",
      pairs);
  for (const auto& [name, c] : cases()) {
    const std::string empty = c.batch + "/empty";
    if (name == empty || !std::regex_search(name, filter)) continue;
    Requester chain(c);
    Requester base(cases().at(empty));
    if (!printPairs(name, {&chain}, {&base}, pairs)) return false;
  }
  return true;
}

// Each request of a case whose name `filter` finds sent with the caches holding none of its
// memory (as under many concurrent connections) beside one sent as it comes (its body just
// written, the caches holding what the request before it touched, as on one connection): what a
// request spends waiting on memory.
bool runColdPairs(int pairs, const std::regex& filter) {
  std::printf(
      "\nratios by pairs (the process's CPU time per request with cold caches against warm, %d "
      "pairs)\n",
      pairs);
  for (const auto& [name, c] : cases()) {
    if (!std::regex_search(name, filter)) continue;
    Requester requests(c);
    if (!printPairs(name, {&requests, true}, {&requests, false}, pairs)) return false;
  }
  return true;
}

// Threads that keep other cores busy while asked to, in one of the ways neighbours load a
// machine: "alu" (arithmetic in registers: a core's own units and nothing shared but the core a
// sibling thread may be on), "memory" (writing over a buffer twice the last-level cache: that
// cache and the memory bus), "request" (the same request over and over, as concurrent connections
// make it).
class Neighbours {
 public:
  Neighbours(int count, const std::string& kind, const Case& c) {
    for (int i = 0; i < count; ++i) {
      threads_.emplace_back([this, kind, c] {
        Requester requests(c);
        std::vector<char> buffer(kind == "memory" ? size_t{64} << 20 : 0);
        uint64_t x = 1;
        size_t at = 0;
        while (!stop_.load()) {
          if (!on_.load()) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
          }
          ++working_;
          if (kind == "request") {
            requests.prepare();
            (void)requests.send();
          } else if (kind == "memory") {
            for (int k = 0; k < 4096; ++k, at = (at + 64) % buffer.size()) {
              buffer[at] = static_cast<char>(x++);
            }
          } else {
            for (int k = 0; k < 100000; ++k) x = x * 6364136223846793005u + 1442695040888963407u;
            sink_.store(x, std::memory_order_relaxed);
          }
          --working_;
        }
      });
    }
  }
  ~Neighbours() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }
  // Busy from now on, or idle once the work under way has ended.
  void busy(bool on) {
    on_ = on;
    if (on) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // all awake
    } else {
      while (working_.load() > 0) std::this_thread::yield();
    }
  }

 private:
  std::vector<std::thread> threads_;
  std::atomic<bool> on_{false};
  std::atomic<bool> stop_{false};
  std::atomic<int> working_{0};
  std::atomic<uint64_t> sink_{0};
};

// Each request of a case whose name `filter` finds sent while `count` neighbour threads of `kind`
// keep other cores busy, beside one sent while they are idle, by the CPU time of the thread that
// sends them: what the load of the rest of the machine costs a request.
bool runNeighbourPairs(int pairs, const std::regex& filter, int count, const std::string& kind) {
  std::printf(
      "\nratios by pairs (the request thread's CPU time with %d %s neighbours busy against idle, "
      "%d "
      "pairs)\n",
      count, kind.c_str(), pairs);
  for (const auto& [name, c] : cases()) {
    if (!std::regex_search(name, filter)) continue;
    Neighbours neighbours(count, kind, c);
    Requester requests(c);
    if (!printPairs(name, {&requests, false, [&] { neighbours.busy(true); }},
                    {&requests, false, [&] { neighbours.busy(false); }}, pairs, threadSeconds)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // --neighbour-pairs=N COUNT alu|memory|request [regex]: runNeighbourPairs.
  if (argc >= 4 && std::string_view(argv[1]).starts_with("--neighbour-pairs=")) {
    const int pairs = std::atoi(argv[1] + std::strlen("--neighbour-pairs="));
    const int count = std::atoi(argv[2]);
    const std::string kind = argv[3];
    if (pairs <= 0 || count <= 0 || argc > 5 ||
        (kind != "alu" && kind != "memory" && kind != "request")) {
      std::fprintf(stderr,
                   "usage: chains_bench --neighbour-pairs=N COUNT alu|memory|request [regex]\n");
      return 1;
    }
    return runNeighbourPairs(pairs, std::regex(argc == 5 ? argv[4] : ""), count, kind) ? 0 : 1;
  }
  // --pairs=N [regex] / --cold-pairs=N [regex]: the pairs' ratios of the cases whose names the
  // regex finds, in place of the benchmarks.
  for (const bool cold : {false, true}) {
    const std::string_view flag = cold ? "--cold-pairs=" : "--pairs=";
    if (argc < 2 || !std::string_view(argv[1]).starts_with(flag)) continue;
    const int pairs = std::atoi(argv[1] + flag.size());
    if (pairs <= 0 || argc > 3) {
      std::fprintf(stderr, "usage: chains_bench --pairs=N|--cold-pairs=N [regex]\n");
      return 1;
    }
    const std::regex filter(argc == 3 ? argv[2] : "");
    return (cold ? runColdPairs(pairs, filter) : runPairs(pairs, filter)) ? 0 : 1;
  }
  // --write-bodies=DIR: each case's request body into DIR/<batch>_<chain>.json, for
  // bench/server_pairs.py.
  if (argc == 2 && std::string_view(argv[1]).starts_with("--write-bodies=")) {
    const std::string dir(argv[1] + std::strlen("--write-bodies="));
    for (const auto& [name, c] : cases()) {
      std::string file = name;
      std::replace(file.begin(), file.end(), '/', '_');
      std::ofstream out(dir + "/" + file + ".json", std::ios::binary);
      out << makeBody(c);
      if (!out) {
        std::fprintf(stderr, "chains_bench: cannot write %s/%s.json\n", dir.c_str(), file.c_str());
        return 1;
      }
    }
    return 0;
  }
  if (!bench::initInterleaved(argc, argv)) return 1;
  for (const char* b : {"logs", "lists", "texts", "metrics"}) {
    std::printf("%s batch: %zu bytes of OTLP/JSON\n", b, batch(b).size());
  }
  for (const auto& [name, c] : cases()) {
    bench::registerRepeated("Request/" + name, BM_Request, name, benchmark::kMillisecond);
  }
  bench::RecordingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  printRatios(reporter);
  return 0;
}
