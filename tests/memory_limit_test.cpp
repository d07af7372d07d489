// The service's memory limit bounds the whole process: many clients sending large legal requests at
// once (a chain that doubles every record's body, bodies of declared length and chunked ones alike)
// are answered 200, or refused with the 503 of a full service or the working-memory budget's 500,
// while the process's peak resident memory stays within the limit, its idle size and a small slack.
#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "tests/support.h"

namespace morvex::tests {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr size_t kMiB = size_t{1} << 20;
constexpr size_t kLimit = 384 * kMiB;
// What the process may hold beyond its limit and its idle size: the allocator's own bookkeeping
// and the memory it has not yet reused, thread stacks, the timers' and the I/O threads' buffers.
constexpr size_t kSlack = 64 * kMiB;
constexpr int kClients = 24;
constexpr int kRounds = 2;
// Each record's body, and the records of one request: a body of about 17 MB.
constexpr size_t kRecordBody = 16 << 10;
constexpr int kRecords = 1000;

std::string largeLogs() {
  const std::string record =
      absl::StrCat(R"({"body":{"stringValue":")", std::string(kRecordBody, 'x'), R"("}})");
  std::string out = R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"logRecords":[)";
  for (int i = 0; i < kRecords; ++i) absl::StrAppend(&out, i ? "," : "", record);
  return out + "]}]}]}";
}

constexpr const char* kDoubling =
    R"([{"type":"transform","params":{"log_statements":[{"context":"log","statements":[)"
    R"x("set(body, Concat([body, body], \"\"))"]}]}}])x";

TEST(MemoryLimit, ManyLargeRequestsAtOnceStayWithinTheLimit) {
  Ports ports;
  Service service(
      [&] {
        auto args = serviceArgs(ports, false);
        args.insert(args.end(), {"--memory-limit", std::to_string(kLimit)});
        return args;
      }(),
      {});
  ASSERT_TRUE(service.started);
  const pid_t pid = service.process->pid();
  // The idle process, its code paged in by a first request.
  auto first = post(ports.api, "/logs", transformBody(kLogsPayload, kDoubling));
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  const size_t idle = peakResident(pid);
  ASSERT_GT(idle, 0u);

  HttpRequest request;
  request.method = "POST";
  request.target = "/logs";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = transformBody(largeLogs(), kDoubling);
  request.keptBodyBytes = 64 << 10;
  HttpRequest chunked = request;
  chunked.chunked = true;
  ASSERT_GT(request.body.size(), 15 * kMiB);

  std::vector<std::future<std::vector<std::optional<HttpResponse>>>> clients;
  for (int c = 0; c < kClients; ++c) {
    clients.push_back(std::async(std::launch::async, [&, c] {
      std::vector<std::optional<HttpResponse>> answers;
      for (int round = 0; round < kRounds; ++round) {
        answers.push_back(http(ports.api, c % 2 == 0 ? request : chunked, absl::Seconds(60)));
      }
      return answers;
    }));
  }
  int ok = 0;
  int full = 0;
  int overBudget = 0;
  for (auto& client : clients) {
    for (const auto& r : client.get()) {
      ASSERT_TRUE(r) << "every request is answered";
      EXPECT_EQ(r->header("content-type"), "application/json");
      if (r->status == 200) {
        ++ok;
        EXPECT_THAT(r->body, StartsWith(R"({"otlp_json_payload":")"));
        EXPECT_GT(r->bodyLength, 2 * kRecords * kRecordBody);
      } else if (r->status == 503) {
        ++full;
        EXPECT_THAT(r->body,
                    StartsWith(R"({"status":"Service Unavailable","message":"the )"
                               R"(service's memory is taken by the requests in flight: )"));
      } else {
        ++overBudget;
        EXPECT_EQ(r->status, 500) << r->body;
        EXPECT_THAT(r->body, HasSubstr("request exceeds its working-memory budget"));
      }
    }
  }
  const size_t peak = peakResident(pid);
  ::testing::Test::RecordProperty("idle_resident_bytes", std::to_string(idle));
  ::testing::Test::RecordProperty("peak_resident_bytes", std::to_string(peak));
  ::testing::Test::RecordProperty("answers_200_503_500",
                                  absl::StrCat(ok, " ", full, " ", overBudget));
  EXPECT_GT(ok, 0) << "the service goes on serving large requests";
  EXPECT_LE(peak, kLimit + idle + kSlack)
      << "peak resident bytes past the limit " << kLimit << " and the idle " << idle << "; " << ok
      << " answered, " << full << " refused as full, " << overBudget << " over budget";
  // What the requests held is given back: a normal request is served at once.
  auto after = post(ports.api, "/logs", transformBody(kLogsPayload));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, 200) << after->body;
}

}  // namespace
}  // namespace morvex::tests
