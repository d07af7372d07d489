// Concurrency, stopping and the time limits of the real binary: requests side by side, SIGTERM
// during a request, idle connections, the shared 5-second shutdown deadline and the request
// timeout.
#include <absl/time/clock.h>
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/support.h"

namespace morvex::tests {
namespace {

using ::testing::HasSubstr;

// A batch held for the batcher's timer of one second, which the step waits for: the request
// answers about a second after it began.
std::string slowBody() {
  return transformBody(kLogsPayload, R"([{"type":"batch","params":{"timeout":"1s"}}])");
}

TEST(Shutdown, SigtermLetsTheRunningRequestFinish) {
  Ports ports;
  Service s(serviceArgs(ports));
  ASSERT_TRUE(s.started);
  std::optional<HttpResponse> answer;
  std::thread client([&] { answer = post(ports.api, "/logs", slowBody()); });
  absl::SleepFor(absl::Milliseconds(200));
  const absl::Time signalled = absl::Now();
  s.process->signal(SIGTERM);
  absl::SleepFor(absl::Milliseconds(100));
  // No new connection is taken once the signal arrived.
  EXPECT_FALSE(canConnect(ports.api));
  client.join();
  EXPECT_EQ(s.process->wait(), 0);
  EXPECT_LT(absl::Now() - signalled, absl::Seconds(2));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->status, 200);
  const auto lines = s.process->stdoutLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_THAT(lines.back(), HasSubstr("\"message\":\"Morvex stopped\""));
}

TEST(Shutdown, AnIdleKeptAliveConnectionDoesNotDelayTheExit) {
  Ports ports;
  Service s(serviceArgs(ports));
  ASSERT_TRUE(s.started);
  const int fd = connectTo(ports.api);
  ASSERT_GE(fd, 0);
  const std::string req = "GET /collector-version HTTP/1.1\r\nHost: x\r\n\r\n";
  ASSERT_EQ(::send(fd, req.data(), req.size(), 0), static_cast<ssize_t>(req.size()));
  char buf[1024];
  ASSERT_GT(::recv(fd, buf, sizeof(buf), 0), 0);

  const absl::Time signalled = absl::Now();
  s.process->signal(SIGTERM);
  EXPECT_EQ(s.process->wait(), 0);
  EXPECT_LT(absl::Now() - signalled, absl::Seconds(1));
  ::close(fd);
}

TEST(Shutdown, TheDeadlineEndsTheWaitForALongRequest) {
  Ports ports;
  Service s(serviceArgs(ports));
  ASSERT_TRUE(s.started);
  // A request whose body keeps arriving (above the minimum rate) but never completes stays in
  // progress.
  const int fd = connectTo(ports.api);
  ASSERT_GE(fd, 0);
  const std::string partial =
      "POST /logs HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n{\"otlp_json_payload\"";
  ASSERT_EQ(::send(fd, partial.data(), partial.size(), 0), static_cast<ssize_t>(partial.size()));
  std::atomic<bool> stop{false};
  std::thread upload([&] {
    const std::string blanks(2048, ' ');
    while (!stop && ::send(fd, blanks.data(), blanks.size(), MSG_NOSIGNAL) > 0) {
      absl::SleepFor(absl::Milliseconds(250));
    }
  });
  absl::SleepFor(absl::Milliseconds(300));
  const absl::Time signalled = absl::Now();
  s.process->signal(SIGTERM);
  // A second signal changes nothing.
  absl::SleepFor(absl::Milliseconds(500));
  s.process->signal(SIGINT);
  EXPECT_EQ(s.process->wait(), 0);
  const absl::Duration took = absl::Now() - signalled;
  EXPECT_GE(took, absl::Seconds(5));
  EXPECT_LT(took, absl::Seconds(7));
  EXPECT_THAT(s.process->stdoutText(),
              HasSubstr("\"message\":\"server shutdown error\",\"error\":\"failed to shutdown "
                        "main server: context deadline exceeded\"}"));
  EXPECT_THAT(s.process->stdoutLines().back(), HasSubstr("\"message\":\"Morvex stopped\""));
  stop = true;
  upload.join();
  ::close(fd);
}

TEST(Concurrency, SlowRequestsRunSideBySide) {
  Ports ports;
  Service s(serviceArgs(ports));
  ASSERT_TRUE(s.started);
  std::atomic<int> ok{0};
  std::vector<std::thread> clients;
  const absl::Time start = absl::Now();
  for (int i = 0; i < 20; ++i) {
    clients.emplace_back([&] {
      auto r = post(ports.api, "/logs", slowBody());
      if (r && r->status == 200) ++ok;
    });
  }
  for (auto& c : clients) c.join();
  const absl::Duration took = absl::Now() - start;
  EXPECT_EQ(ok.load(), 20);
  // One second each, all at once: well below two rounds.
  EXPECT_LT(took, absl::Milliseconds(1800));
}

TEST(RequestTimeout, TheFlagEndsTheProcessingOfARequest) {
  Ports ports;
  std::vector<std::string> args = serviceArgs(ports);
  args.push_back("--request-timeout=200ms");
  Service s(args);
  ASSERT_TRUE(s.started);
  const absl::Time start = absl::Now();
  auto r = post(ports.api, "/logs", slowBody());
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_THAT(r->body, HasSubstr("\"message\":\"failed to process payload in pipeline: context "
                                 "deadline exceeded\""));
  EXPECT_LT(absl::Now() - start, absl::Milliseconds(900));
}

TEST(Concurrency, ABurstOfConnectionsIsNotHeldBack) {
  Ports ports;
  Service s(serviceArgs(ports));
  ASSERT_TRUE(s.started);
  std::atomic<int> ok{0};
  std::atomic<int64_t> slowestMs{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < 300; ++i) {
    clients.emplace_back([&] {
      const absl::Time start = absl::Now();
      auto r = get(ports.api, "/collector-version");
      const int64_t ms = absl::ToInt64Milliseconds(absl::Now() - start);
      if (r && r->status == 200) ++ok;
      int64_t seen = slowestMs.load();
      while (ms > seen && !slowestMs.compare_exchange_weak(seen, ms)) {
      }
    });
  }
  for (auto& c : clients) c.join();
  EXPECT_EQ(ok.load(), 300);
  EXPECT_LT(slowestMs.load(), 2000);
}

}  // namespace
}  // namespace morvex::tests
