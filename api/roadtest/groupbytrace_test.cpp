// The groupbytrace processor through the service's transform road: the spans of each trace,
// spread over resources and scopes, come back together, trace by trace, from the timer, with a
// wait_duration of at most the second a step waits for a timer.
#include "api/roadtest/cases.h"
#include "api/roadtest/http_road.h"
#include "platform/processors/groupbytrace/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::groupbytrace::NewFactory>;

std::string list(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out;
}

const std::string A = "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", B = "0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b0b",
                  C = "0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c0c";

// Span `n` of a trace: its name is the trace's letter and n.
std::string span(const std::string& trace, char letter, int n) {
  return R"({"traceId":")" + trace + R"(","spanId":"00000000000000)" + std::string(1, letter) +
         std::to_string(n) + R"(","name":")" + std::string(1, letter) + std::to_string(n) + "\"}";
}
std::string scope(const std::string& name, const std::vector<std::string>& spans) {
  return R"({"scope":{"name":")" + name + R"(","version":"1"},"spans":[)" + list(spans) + "]}";
}
std::string resource(const std::string& service, const std::vector<std::string>& scopes) {
  return R"({"resource":{"attributes":[{"key":"service.name","value":{"stringValue":")" + service +
         R"("}}]},"schemaUrl":"https://x/)" + service + R"(","scopeSpans":[)" + list(scopes) + "]}";
}
std::string traces(const std::vector<std::string>& resources) {
  return R"({"resourceSpans":[)" + list(resources) + "]}";
}

// Three traces spread over two resources and three scopes.
const std::string kInput = traces({resource("a", {scope("s1", {span(A, 'a', 1), span(B, 'b', 1)}),
                                                  scope("s2", {span(A, 'a', 2), span(C, 'c', 1)})}),
                                   resource("b", {scope("s1", {span(B, 'b', 2), span(A, 'a', 3)}),
                                                  scope("s3", {span(C, 'c', 2)})})});

const std::string kA =
    list({resource("a", {scope("s1", {span(A, 'a', 1)}), scope("s2", {span(A, 'a', 2)})}),
          resource("b", {scope("s1", {span(A, 'a', 3)})})});
const std::string kB = list({resource("a", {scope("s1", {span(B, 'b', 1)})}),
                             resource("b", {scope("s1", {span(B, 'b', 2)})})});
const std::string kC = list({resource("a", {scope("s2", {span(C, 'c', 1)})}),
                             resource("b", {scope("s3", {span(C, 'c', 2)})})});

std::string chain(const std::string& params) {
  return R"([{"type":"groupbytrace","params":)" + params + "}]";
}

TEST(GroupByTraceRoad, TracesComeBackWholeInTheOrderTheyArrived) {
  expectCases<traceAPI>(
      road(),
      {
          {"every trace with its resources and scopes", chain(R"({"wait_duration":"100ms"})"),
           kInput, R"({"resourceSpans":[)" + kA + "," + kB + "," + kC + "]}"},
          {"sharded over workers",
           chain(R"({"wait_duration":"200ms","num_workers":3,"num_traces":30})"), kInput,
           R"({"resourceSpans":[)" + kA + "," + kB + "," + kC + "]}"},
          {"a billion workers cost nothing until traces fall in their shards",
           chain(R"({"wait_duration":"100ms","num_workers":1000000000,"num_traces":2000000000})"),
           kInput, R"({"resourceSpans":[)" + kA + "," + kB + "," + kC + "]}"},
          {"num_traces: a new trace pushes the oldest out",
           chain(R"({"wait_duration":"50ms","num_traces":2})"), kInput,
           R"({"resourceSpans":[)" + kB + "," + kC + "]}"},
          {"discard_orphans is refused", chain(R"({"discard_orphans":true})"), kInput, 400,
           "failed while creating trace processor for groupbytrace/0: option 'discard orphans' not "
           "supported in this release"},
          {"store_on_disk is refused", chain(R"({"store_on_disk":true})"), kInput, 400,
           "option 'disk storage' not supported in this release"},
          {"an undeclared key", chain(R"({"wait":"1s"})"), kInput, 400, "wait"},
      });
}

TEST(GroupByTraceRoad, ConcurrentRequestsGetTheSameAnswer) {
  HttpRoad http({platform::processors::groupbytrace::NewFactory()});
  const std::vector<std::string> answers =
      http.hammer("/traces", requestBody(kInput, chain(R"({"wait_duration":"100ms"})")), 16, 50);
  ASSERT_EQ(answers.size(), 800u);
  ASSERT_TRUE(answers[0].starts_with("200 ")) << answers[0];
  for (const char* name : {"a1", "a3", "b2", "c2"}) {
    EXPECT_NE(answers[0].find(name), std::string::npos) << answers[0];
  }
  for (const auto& a : answers) ASSERT_EQ(a, answers[0]);
}

}  // namespace
}  // namespace morvex::api::roadtest
