// The profiling listener of the real binary: its pages, and the address checks of its flag.
#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <thread>

#include "tests/support.h"

namespace morvex::tests {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(Pprof, PagesOfTheProfilingListener) {
  Ports ports;
  const int pprof = freePort();
  std::vector<std::string> args = serviceArgs(ports, false);
  const std::string endpoint = "127.0.0.1:" + std::to_string(pprof);
  args.insert(args.end(), {"--pprof-host-port", endpoint, "--log-level", "info"});
  Service s(args, {{"TCMALLOC_SAMPLE_PARAMETER", "524288"}});
  ASSERT_TRUE(s.started);
  EXPECT_TRUE(s.process->waitForLine("\"message\":\"serving pprof\",\"endpoint\":\"" + endpoint));

  auto index = get(pprof, "/debug/pprof/");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
  EXPECT_THAT(index->body, HasSubstr("profile?seconds=30"));

  auto cmdline = get(pprof, "/debug/pprof/cmdline");
  ASSERT_TRUE(cmdline);
  EXPECT_EQ(cmdline->body.substr(0, cmdline->body.find('\n')), kvjBinary());
  EXPECT_THAT(cmdline->body, HasSubstr("\n--pprof-host-port\n" + endpoint + "\n"));

  auto symbol = get(pprof, "/debug/pprof/symbol");
  ASSERT_TRUE(symbol);
  EXPECT_EQ(symbol->body, "num_symbols: 1\n");

  auto vars = get(pprof, "/debug/vars");
  ASSERT_TRUE(vars);
  EXPECT_THAT(vars->body, StartsWith("{\"cmdline\":[\"" + kvjBinary() + "\",\"--port\","));
  EXPECT_THAT(vars->body, HasSubstr("],\"memstats\":{"));

  for (const char* missing : {"/debug/pprof/trace", "/debug/requests", "/debug/events"}) {
    auto r = get(pprof, missing);
    ASSERT_TRUE(r) << missing;
    EXPECT_EQ(r->status, 404) << missing;
  }

  // The heap page exists where tcmalloc is the allocator (not in sanitizer builds).
  auto heap = get(pprof, "/debug/pprof/heap");
  ASSERT_TRUE(heap);
  if (index->body.find("href=\"heap\"") != std::string::npos) {
    EXPECT_EQ(heap->status, 200);
    EXPECT_THAT(heap->body, StartsWith("heap profile: "));
  } else {
    EXPECT_EQ(heap->status, 404);
  }

  // A CPU profile while the API is busy.
  std::thread load([&] {
    for (int i = 0; i < 50; ++i) (void)post(ports.api, "/logs", transformBody(kLogsPayload));
  });
  auto profile = get(pprof, "/debug/pprof/profile?seconds=1");
  load.join();
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->status, 200);
  ASSERT_GE(profile->body.size(), 5 * sizeof(uint64_t));
  uint64_t words[3];
  std::memcpy(words, profile->body.data(), sizeof(words));
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 3u);
  EXPECT_EQ(words[2], 0u);

  s.process->signal(SIGTERM);
  EXPECT_EQ(s.process->wait(), 0);
}

TEST(Pprof, AnEmptyHostListensOnEveryInterface) {
  Ports ports;
  const int pprof = freePort();
  std::vector<std::string> args = serviceArgs(ports, false);
  args.insert(args.end(), {"--pprof-host-port", absl::StrCat(":", pprof)});
  Service s(args);
  ASSERT_TRUE(s.started);
  auto r = get(pprof, "/debug/pprof/cmdline");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
}

}  // namespace
}  // namespace morvex::tests
