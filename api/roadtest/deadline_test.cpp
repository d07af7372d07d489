// How long one request's processing lasts, through the transform road: a step ends as soon as a
// processor that forwards only during its consume call has returned, a timer-driven one still
// gets its wait, and the request's deadline stops statements and conditions that would run on,
// and the standardization processors' record loops.
#include <absl/strings/str_cat.h>
#include <absl/time/clock.h>
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "api/roadtest/cases.h"
#include "components/processor/asimstandardizationprocessor/factory.h"
#include "components/processor/ocsfstandardizationprocessor/factory.h"
#include "platform/json/writer.h"
#include "platform/processors/batch/factory.h"
#include "platform/processors/filter/factory.h"
#include "platform/processors/transform/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::transform::NewFactory,
                                      platform::processors::filter::NewFactory,
                                      platform::processors::batch::NewFactory>;
constexpr auto standardizing =
    apitest::roadOf<components::asimstandardizationprocessor::NewFactory,
                    components::ocsfstandardizationprocessor::NewFactory>;

// Five log records.
const std::string kLogs =
    R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"r0"}},)"
    R"({"body":{"stringValue":"r1"}},{"body":{"stringValue":"r2"}},{"body":{"stringValue":"r3"}},)"
    R"({"body":{"stringValue":"r4"}}]}]}]})";

// A JSON list of `n` copies of the text.
std::string listOf(const std::string& text, int n) {
  std::string out = "[";
  for (int i = 0; i < n; ++i) {
    if (i > 0) out += ",";
    platform::json::appendString(out, text);
  }
  return out + "]";
}

// A transform step that grows attribute "v" of every record to 4 MiB.
std::string grow() {
  std::vector<std::string> st = {R"(set(attributes["v"], "abcdefgh"))"};
  std::string out = R"({"type":"transform","params":{"log_statements":[{"context":"log",)"
                    R"("statements":[)";
  platform::json::appendString(out, st[0]);
  for (int i = 0; i < 19; ++i) {
    out += ",";
    platform::json::appendString(
        out, R"(set(attributes["v"], Concat([attributes["v"], attributes["v"]], "")))");
  }
  return out + "]}]}}";
}

// A chain that would keep its processors busy for many seconds.
struct SlowChain {
  const char* what;
  std::string chain;
};

// Sends `logs` through each chain twice: with a deadline of 300 ms and with one that has passed at
// the first step. Both are answered with the deadline's error, the first within about a second of
// its deadline beside what the second took (reading the request, building the pipeline, shutting
// it down).
void expectStoppedAtTheDeadline(const apitest::Road& on, const std::string& logs,
                                const std::vector<SlowChain>& chains) {
  const absl::Duration timeout = absl::Milliseconds(300);
  const auto timed = [&](const std::string& chain, absl::Duration limit) {
    const absl::Time started = absl::Now();
    apitest::Answer a = on.transform<logsAPI>(logs, chain, limit);
    return std::make_pair(a, absl::Now() - started);
  };
  for (const SlowChain& r : chains) {
    const auto [a, took] = timed(r.chain, timeout);
    const auto [b, around] = timed(r.chain, absl::Nanoseconds(1));
    const absl::Duration processing = took - around;
    ::testing::Test::RecordProperty(r.what,
                                    std::to_string(absl::ToInt64Milliseconds(processing)) + " ms");
    for (const apitest::Answer& x : {a, b}) {
      EXPECT_EQ(x.status, 500) << r.what << ": " << x.body.substr(0, 300);
      EXPECT_EQ(x.message, "failed to process payload in pipeline: context deadline exceeded")
          << r.what;
    }
    EXPECT_LT(processing, timeout + absl::Seconds(1)) << r.what;
  }
}

TEST(RequestDeadline, StatementsAndConditionsStopAtTheDeadline) {
  // Each chain hashes the 4 MiB values 3,000 times per record: tens of seconds without a deadline.
  const std::string sha = R"(set(attributes["h"], SHA256(attributes["v"])))";
  const std::string never = R"(SHA256(attributes["v"]) == "nope")";
  // A check per record would not stop before the record's 3,000 hashes.
  expectStoppedAtTheDeadline(
      road(), kLogs,
      {
          {"statements",
           absl::StrCat("[", grow(),
                        R"(,{"type":"transform","params":{"log_statements":[{"context":"log",)",
                        R"("statements":)", listOf(sha, 3000), "}]}}]")},
          {"a group's conditions",
           absl::StrCat("[", grow(),
                        R"(,{"type":"transform","params":{"log_statements":[{"context":"log",)",
                        R"("conditions":)", listOf(never, 3000), R"(,"statements":)",
                        listOf(R"(set(attributes["h"], "x"))", 1), "}]}}]")},
          {"filter conditions",
           absl::StrCat("[", grow(), R"(,{"type":"filter","params":{"logs":{"log_record":)",
                        listOf(never, 3000), "}}}]")},
      });
}

TEST(RequestDeadline, TheStandardizationRecordLoopsStopAtTheDeadline) {
  // 50,000 records, each through 1,000 field mappings whose expression fails: about 50 million
  // failing evaluations.
  std::string logs = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)";
  for (int i = 0; i < 50000; ++i) logs += i > 0 ? ",{}" : "{}";
  logs += "]}]}]}";
  const auto failing = [](const char* to) {
    std::string out;
    for (int i = 0; i < 1000; ++i) {
      absl::StrAppend(&out, i > 0 ? "," : "", R"({"from":"attributes.missing.deeper","to":")", to,
                      i, R"("})");
    }
    return out;
  };
  // The road is made (the OCSF releases loaded) before any request is timed.
  const apitest::Road& on = standardizing();
  expectStoppedAtTheDeadline(
      on, logs,
      {{"asim_standardization",
        absl::StrCat(R"([{"type":"asim_standardization","params":{"event_mappings":[)",
                     R"({"target_table":"ASimDnsActivityLogs","field_mappings":[)",
                     failing("Column"), "]}]}}]")},
       {"ocsf_standardization",
        absl::StrCat(R"([{"type":"ocsf_standardization","params":{"ocsf_version":"1.0.0",)",
                     R"("event_mappings":[{"class_id":201001,"field_mappings":[)",
                     failing("unmapped.f"), "]}]}}]")}});
}

TEST(StepWait, ADroppingFilterAnswersAtOnceAndATimerDrivenBatchStillDelivers) {
  const absl::Time started = absl::Now();
  apitest::Answer dropped = road().transform<logsAPI>(
      kLogs, R"([{"type":"filter","params":{"logs":{"log_record":["true"]}}}])");
  const absl::Duration took = absl::Now() - started;
  RecordProperty("drop everything", std::to_string(absl::ToInt64Milliseconds(took)) + " ms");
  ASSERT_EQ(dropped.status, 200) << dropped.message;
  EXPECT_EQ(dropped.payload, "{}");
  EXPECT_NE(dropped.body.find("\"percent_change\":-1,"), std::string::npos) << dropped.body;
  // Far below the second a step may wait for a processor's timer.
  EXPECT_LT(took, absl::Milliseconds(500));

  // The batcher hands the batch on from its timer, after its consume call.
  apitest::Answer held =
      road().transform<logsAPI>(kLogs, R"([{"type":"batch","params":{"timeout":"100ms"}}])");
  ASSERT_EQ(held.status, 200) << held.message;
  EXPECT_EQ(held.payload, canonical<logsAPI>(kLogs));
}

}  // namespace
}  // namespace morvex::api::roadtest
