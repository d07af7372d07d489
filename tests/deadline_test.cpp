// The request deadline holds inside one long call: a regular-expression search that could run for
// many times the deadline, and a drain chain over lines that all differ (each compared with every
// cluster before it), are answered with the deadline's error within the deadline and a small slack,
// and the process's CPU time stops growing once the answer is out.
#include <absl/strings/str_cat.h>
#include <absl/time/clock.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support.h"

namespace morvex::tests {
namespace {

using ::testing::HasSubstr;

const absl::Duration kTimeout = absl::Seconds(1);
// When the answer must be in: the deadline, as much again, and a second of slack.
const absl::Duration kAnswerBound = 2 * kTimeout + absl::Seconds(1);

// The CPU time the process has used so far (user and system); none when it cannot be read.
std::optional<absl::Duration> cpuTime(pid_t pid) {
  std::ifstream in(absl::StrCat("/proc/", pid, "/stat"));
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command name (which ends at the last ')'), from the state (field 3) on.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  if (!fields) return std::nullopt;
  return absl::Seconds(static_cast<double>(utime + stime) /
                       static_cast<double>(sysconf(_SC_CLK_TCK)));
}

std::string logsWith(const std::vector<std::string>& records) {
  std::string out = R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"scope":{},"logRecords":[)";
  for (size_t i = 0; i < records.size(); ++i) absl::StrAppend(&out, i ? "," : "", records[i]);
  return out + "]}]}]}";
}

std::string bodyRecord(const std::string& text) {
  return R"({"body":{"stringValue":")" + text + R"("}})";
}

class Deadline : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ports = new Ports();
    std::vector<std::string> args = serviceArgs(*ports, false);
    args.push_back("--request-timeout");
    args.push_back("1s");
    service = new Service(args);
  }
  static void TearDownTestSuite() {
    delete service;
    delete ports;
  }
  void SetUp() override { ASSERT_TRUE(service->started); }

  // Sends the request and expects the deadline's answer within kAnswerBound, the process idle a
  // moment after it, and a normal request answered after that.
  static void expectDeadlineHeld(const std::string& name, const std::string& payload,
                                 const std::string& chain) {
    HttpRequest request;
    request.method = "POST";
    request.target = "/logs";
    request.body = transformBody(payload, chain);
    const absl::Time sent = absl::Now();
    auto r = http(ports->api, request, kAnswerBound + absl::Seconds(1));
    const absl::Duration took = absl::Now() - sent;
    ::testing::Test::RecordProperty("answer_ms " + name,
                                    std::to_string(absl::ToInt64Milliseconds(took)));
    ASSERT_TRUE(r) << "no answer in " << kAnswerBound + absl::Seconds(1);
    EXPECT_LE(took, kAnswerBound);
    EXPECT_EQ(r->status, 500) << r->body;
    EXPECT_THAT(r->body, HasSubstr(R"("message":"failed to process payload in pipeline: )"
                                   R"(context deadline exceeded")"));

    // No work goes on for the request once it is answered.
    const pid_t pid = service->process->pid();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto before = cpuTime(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto after = cpuTime(pid);
    ASSERT_TRUE(before && after);
    EXPECT_LT(*after - *before, absl::Milliseconds(200)) << "CPU used in the second after";

    auto normal = post(ports->api, "/logs", transformBody(payload.size() < 1000 ? payload : "{}"));
    ASSERT_TRUE(normal);
    EXPECT_EQ(normal->status, 200) << normal->body;
  }

  static Ports* ports;
  static Service* service;
};
Ports* Deadline::ports = nullptr;
Service* Deadline::service = nullptr;

TEST_F(Deadline, HoldsInRegularExpressionSearchesOverALongText) {
  // A 4 MB text of a and b (after one c, so that no screen passes over it): the pattern's DFA
  // gives out over it, and RE2 falls back on a search that steps the whole program at every byte
  // (about ten seconds). It is the body and the attribute "a" of one record.
  std::mt19937 random(62);
  std::string text(size_t{4} << 20, 'a');
  for (char& c : text) c = (random() & 1) != 0 ? 'a' : 'b';
  text[0] = 'c';
  const std::string payload =
      logsWith({R"({"attributes":[{"key":"a","value":{"stringValue":")" + text +
                R"("}}],"body":{"stringValue":")" + text + R"("}})"});
  const std::string pattern = "[ab]*a[ab]{300}c";
  const std::string group = "(?P<x>" + pattern + ")";
  struct Case {
    const char* name;
    std::string chain;
  };
  const Case cases[] = {
      {"transform IsMatch",
       R"js([{"type":"transform","params":{"log_statements":[{"context":"log","statements":)js"
       R"js(["set(attributes[\"m\"], IsMatch(attributes[\"a\"], \")js" +
           pattern + R"js(\"))"]}]}}])js"},
      {"filter regexp on bodies",
       R"js([{"type":"filter","params":{"logs":{"include":{"match_type":"regexp","bodies":[")js" +
           pattern + R"js("]}}}}])js"},
      {"attributes extract",
       R"js([{"type":"attributes","params":{"actions":[{"key":"a","action":"extract","pattern":")js" +
           group + R"js("}]}}])js"},
      {"redaction blocked_values",
       R"js([{"type":"redaction","params":{"allow_all_keys":true,"blocked_values":[")js" + pattern +
           R"js("]}}])js"},
      {"mask rule", R"js([{"type":"mask","params":{"rules":{"x":")js" + pattern + R"js("}}}])js"},
      {"logstransform if matches",
       R"js([{"type":"logstransform","params":{"operators":[{"type":"add","field":"attributes.m",)js"
       R"js("value":"x","if":"attributes.a matches ')js" +
           pattern + R"js('"}]}}])js"},
      {"logstransform regex_parser",
       R"js([{"type":"logstransform","params":{"operators":[{"type":"regex_parser","regex":")js" +
           group + R"js("}]}}])js"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectDeadlineHeld(c.name, payload, c.chain);
  }
}

TEST_F(Deadline, HoldsInDrainOverManyDistinctLines) {
  // 30,000 lines of 20 random words: nearly all of them share one leaf of the tree, so that each
  // is compared with every cluster before it (minutes of work).
  std::mt19937 random(62);
  std::vector<std::string> records;
  for (int i = 0; i < 30000; ++i) {
    std::string line;
    for (int w = 0; w < 20; ++w) {
      if (w > 0) line += ' ';
      for (int k = 0; k < 6; ++k) line += static_cast<char>('a' + random() % 26);
    }
    records.push_back(bodyRecord(line));
  }
  expectDeadlineHeld("drain", logsWith(records), R"([{"type":"drain"}])");
}

TEST_F(Deadline, ShortWorkIsAnsweredAsBefore) {
  // The same chains over a little input finish well within the deadline.
  const std::string payload =
      logsWith({R"({"attributes":[{"key":"a","value":{"stringValue":"abab"}}],)"
                R"("body":{"stringValue":"user alice logged in"}})",
                bodyRecord("user bob logged in")});
  const std::string chain =
      R"([{"type":"transform","params":{"log_statements":[{"context":"log","statements":)"
      R"js(["set(attributes[\"m\"], IsMatch(attributes[\"a\"], \"[ab]*a[ab]{300}c\"))"]}]}},)js"
      R"({"type":"drain"}])";
  auto r = post(ports->api, "/logs", transformBody(payload, chain));
  ASSERT_TRUE(r);
  ASSERT_EQ(r->status, 200) << r->body;
  EXPECT_THAT(r->body, HasSubstr(R"(\"key\":\"m\",\"value\":{\"boolValue\":false})"));
  EXPECT_THAT(r->body, HasSubstr(R"(user \\u003c*\\u003e logged in)"));
}

}  // namespace
}  // namespace morvex::tests
