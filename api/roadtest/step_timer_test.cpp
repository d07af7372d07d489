// A timer a processor arms during its pipeline step for at most the step's second hands on inside
// the step, through the service over real HTTP: a hundred requests at once per processor, each
// with the setting of one second (groupbytrace's default), all get the one answer that holds what
// the timer handed on. A timer armed for longer misses the step, which then does not wait for it.
#include <simdjson.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "api/roadtest/cases.h"
#include "api/roadtest/http_road.h"
#include "api/transform.h"
#include "components/processor/metricstatsprocessor/factory.h"
#include "platform/processors/batch/factory.h"
#include "platform/processors/groupbytrace/factory.h"
#include "platform/processors/interval/factory.h"
#include "platform/processors/log_dedup/factory.h"
#include "platform/processors/tail_sampling/factory.h"

namespace morvex::api::roadtest {
namespace {

platform::otelcol::ProcessorList processors() {
  return {platform::processors::groupbytrace::NewFactory(),
          platform::processors::tail_sampling::NewFactory(),
          platform::processors::log_dedup::NewFactory(),
          platform::processors::batch::NewFactory(),
          platform::processors::interval::NewFactory(),
          components::metricstatsprocessor::NewFactory()};
}

const std::string A = "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", B = "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b";

std::string span(const std::string& trace, const std::string& name) {
  return R"({"traceId":")" + trace + R"(","spanId":"00000000000000)" + name + R"(","name":")" +
         name + "\"}";
}

// Two traces, their spans interleaved; held, they come back trace by trace.
const std::string kTraces = R"({"resourceSpans":[{"scopeSpans":[{"spans":[)" + span(A, "a1") + "," +
                            span(B, "b1") + "," + span(A, "a2") + "]}]}]}";
const std::string kByTrace =
    R"({"resourceSpans":[{"resource":{},"scopeSpans":[{"scope":{},"spans":[)" + span(A, "a1") +
    "," + span(A, "a2") + R"(]}]},{"resource":{},"scopeSpans":[{"scope":{},"spans":[)" +
    span(B, "b1") + "]}]}]}";

// Three records alike; log_dedup counts them into one.
const std::string kRecord = R"({"timeUnixNano":"1728069266547395000","body":{"stringValue":"x"}})";
const std::string kLogs = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)" + kRecord + "," +
                          kRecord + "," + kRecord + "]}]}]}";
std::string stamp(const char* key) {
  return R"({"key":")" + std::string(key) + R"(","value":{"stringValue":"2024-10-04T19:14:26Z"}})";
}
const std::string kCounted =
    R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"scope":{},"logRecords":[{"timeUnixNano":"1",)"
    R"("observedTimeUnixNano":"1","body":{"stringValue":"x"},"attributes":[)"
    R"({"key":"log_count","value":{"intValue":"3"}},)" +
    stamp("first_observed_timestamp") + "," + stamp("last_observed_timestamp") + "," +
    stamp("first_event_timestamp") + "," + stamp("last_event_timestamp") + "]}]}]}]}";

// A gauge, which interval holds and metricstats takes in, and a delta sum interval hands on at
// once.
const std::string kGauge =
    R"({"name":"cpu","gauge":{"dataPoints":[{"timeUnixNano":"1","asInt":"2"},)"
    R"({"timeUnixNano":"2","asInt":"4"}]}})";
const std::string kDelta =
    R"({"name":"requests","sum":{"aggregationTemporality":1,"dataPoints":[{"asInt":"5"}]}})";
std::string metrics(const std::string& list) {
  return R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[)" + list + "]}]}]}";
}
const std::string kMax =
    R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"scope":{},"metrics":[{"name":"cpu.max",)"
    R"("gauge":{"dataPoints":[{"startTimeUnixNano":"1","timeUnixNano":"1","asInt":"4"}]}}]}]}]})";

struct Timed {
  const char* name;
  const char* path;    // the endpoint, which names the signal too
  std::string chain;   // the request's processors
  std::string input;   // OTLP/JSON
  std::string answer;  // the answer's batch, with the times of the hand-on masked
};

const std::vector<Timed>& withinTheStep() {
  static const std::vector<Timed> cases = {
      {"groupbytrace with its default wait_duration", "/traces", R"([{"type":"groupbytrace"}])",
       kTraces, kByTrace},
      {"tail_sampling with decision_wait 1s", "/traces",
       R"([{"type":"tail_sampling","params":{"decision_wait":"1s",)"
       R"("policies":[{"name":"all","type":"always_sample"}]}}])",
       kTraces, kByTrace},
      {"log_dedup with interval 1s", "/logs",
       R"([{"type":"log_dedup","params":{"interval":"1s"}}])", kLogs, kCounted},
      {"batch with timeout 1s", "/logs", R"([{"type":"batch","params":{"timeout":"1s"}}])", kLogs,
       kLogs},
      {"metricstats with interval 1s", "/metrics",
       R"([{"type":"metricstats","params":{"interval":"1s","stats":["max"]}}])", metrics(kGauge),
       kMax},
      // The part handed on during the call is the answer; the held part never is.
      {"interval with interval 1s", "/metrics",
       R"([{"type":"interval","params":{"interval":"1s"}}])", metrics(kGauge + "," + kDelta),
       metrics(kDelta)},
  };
  return cases;
}

// The batch with the values the hand-on's time sets replaced by "T".
std::string masked(const std::string& json) {
  static const std::regex nanos(R"re("((start|observed)?(T|t)imeUnixNano)":"\d+")re");
  static const std::regex rfc3339(R"re("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")re");
  return std::regex_replace(std::regex_replace(json, nanos, "\"$1\":\"T\""), rfc3339, "\"T\"");
}

// The batch in its canonical form at the endpoint `path`, masked.
std::string canonicalAt(const std::string& path, const std::string& json) {
  if (path == "/logs") return masked(canonical<logsAPI>(json));
  if (path == "/metrics") return masked(canonical<metricsAPI>(json));
  return masked(canonical<traceAPI>(json));
}

// The batch of an answer ("<status> <body>"), masked; the answer itself when it holds none.
std::string batchOf(const std::string& answer) {
  if (!answer.starts_with("200 ")) return answer;
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  std::string_view payload;
  if (parser.parse(answer.substr(4)).get(doc) != simdjson::SUCCESS ||
      doc["otlp_json_payload"].get_string().get(payload) != simdjson::SUCCESS) {
    return answer;
  }
  return masked(std::string(payload));
}

TEST(StepTimer, ATimerArmedForASecondHandsOnInsideTheStepEveryTime) {
  HttpRoad http(processors());
  const std::vector<Timed>& cases = withinTheStep();
  // The cases run side by side, each a hundred requests over 20 connections at once.
  std::vector<std::vector<std::string>> answers(cases.size());
  std::vector<std::thread> runs;
  for (size_t i = 0; i < cases.size(); ++i) {
    runs.emplace_back([&, i] {
      answers[i] = http.hammer(cases[i].path, requestBody(cases[i].input, cases[i].chain), 20, 5);
    });
  }
  for (auto& t : runs) t.join();
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ASSERT_EQ(answers[i].size(), 100u);
    const std::string want = canonicalAt(cases[i].path, cases[i].answer);
    size_t others = 0;
    for (const std::string& a : answers[i]) {
      if (batchOf(a) == want) continue;
      if (++others == 1) ADD_FAILURE() << "another answer: " << a.substr(0, 600);
    }
    EXPECT_EQ(others, 0u) << "of 100, want " << want;
  }
}

TEST(StepTimer, ATimerArmedForLongerMissesTheStepWhichDoesNotWaitForIt) {
  const apitest::Road road(processors());
  struct Late {
    const char* name;
    const char* signal;
    std::string chain, input;
  };
  const Late cases[] = {
      {"groupbytrace", "traces", R"([{"type":"groupbytrace","params":{"wait_duration":"1001ms"}}])",
       kTraces},
      {"tail_sampling", "traces",
       R"([{"type":"tail_sampling","params":{"decision_wait":"1001ms",)"
       R"("policies":[{"name":"all","type":"always_sample"}]}}])",
       kTraces},
      {"log_dedup", "logs", R"([{"type":"log_dedup","params":{"interval":"1001ms"}}])", kLogs},
      {"batch", "logs", R"([{"type":"batch","params":{"timeout":"1001ms"}}])", kLogs},
      {"metricstats", "metrics", R"([{"type":"metricstats","params":{"interval":"1001ms"}}])",
       metrics(kGauge)},
  };
  const auto ctx = platform::RequestContext::background();
  for (const Late& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = payloads::decodeTransformRequest(R"({"otlp_json_payload":"{}","processors":)" +
                                                c.chain + "}");
    ASSERT_TRUE(req.ok());
    auto p = constructPipeline(ctx, *road.factory(), req->Processors, c.signal);
    ASSERT_TRUE(p.ok()) << p.error().text();
    std::string answer;
    const auto run = [&](auto decoded) {
      ASSERT_TRUE(decoded.ok()) << decoded.error().text();
      auto out = (*p)->process(ctx, std::move(*decoded));
      ASSERT_TRUE(out.ok()) << out.error().text();
      auto text = platform::otlpjson::encode(*out);
      answer = text.ok() ? *text : "unencodable";
    };
    const std::string signal = c.signal;
    auto arena = platform::pdata::newArena(0);
    if (signal == "traces") run(platform::otlpjson::decodeTraces(c.input, arena));
    if (signal == "logs") run(platform::otlpjson::decodeLogs(c.input, arena));
    if (signal == "metrics") run(platform::otlpjson::decodeMetrics(c.input, arena));
    EXPECT_EQ(answer, "{}");
    EXPECT_EQ((*p)->stepWaits(), 0u);
    EXPECT_TRUE((*p)->Shutdown(ctx).ok());
  }
}

}  // namespace
}  // namespace morvex::api::roadtest
