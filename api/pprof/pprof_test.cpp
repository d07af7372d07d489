#include "api/pprof/pprof.h"

#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gperftools/profiler.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace morvex::api::pprof {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

platform::httpx::Response get(const std::string& target, const std::string& method = "GET",
                              const std::string& body = "") {
  platform::httpx::Request req;
  req.method = method;
  req.target = target;
  req.path = target.substr(0, target.find('?'));
  req.body = body;
  platform::httpx::Response res;
  defaultHandler()(req, res);
  return res;
}

TEST(Pprof, PagesAndUnknownPaths) {
  struct Case {
    std::string target;
    int status;
    std::string bodyStart;
  };
  const Case cases[] = {
      {"/debug/pprof/", 200, "<html>"},
      {"/debug/pprof/symbol", 200, "num_symbols: 1\n"},
      {"/debug/vars", 200, "{\"cmdline\":[\""},
      {"/debug/pprof/trace", 404, "Unknown profile"},
      {"/debug/pprof/goroutine", 404, "Unknown profile"},
      // Offered only where tcmalloc samples allocations, which this test does not ask for.
      {"/debug/pprof/heap", 404, "Unknown profile"},
      {"/debug/requests", 404, "404 page not found"},
      {"/debug/events", 404, "404 page not found"},
      {"/", 404, "404 page not found"},
  };
  for (const Case& c : cases) {
    auto res = get(c.target);
    EXPECT_EQ(res.status, c.status) << c.target;
    EXPECT_THAT(res.body, StartsWith(c.bodyStart)) << c.target;
  }
  EXPECT_THAT(get("/debug/vars").body, HasSubstr("\"memstats\":{\"allocated_bytes\":"));
  EXPECT_THAT(get("/debug/pprof/").body, HasSubstr("href=\"profile?seconds=30\""));
}

TEST(Pprof, CommandLineOneArgumentPerLine) {
  auto res = get("/debug/pprof/cmdline");
  EXPECT_EQ(res.status, 200);
  EXPECT_THAT(res.body, HasSubstr("api_pprof_test\n"));
  EXPECT_EQ(res.body.back(), '\n');
}

TEST(Pprof, SymbolNamesTheAddressesAsked) {
  const auto pc = reinterpret_cast<uintptr_t>(&ProfilerStart);
  const std::string hex = absl::StrCat("0x", absl::Hex(pc));
  const std::string want = absl::StrCat("num_symbols: 1\n", hex, "\tProfilerStart\n");
  EXPECT_EQ(get("/debug/pprof/symbol", "POST", hex + "+junk+0+0x1").body, want);
  EXPECT_EQ(get("/debug/pprof/symbol?" + hex).body, want);
}

TEST(Pprof, OneCpuProfileAtATime) {
  platform::httpx::Response first;
  std::thread t([&] { first = get("/debug/pprof/profile?seconds=1"); });
  // The second asks while the first is running.
  platform::httpx::Response second;
  for (int i = 0; i < 200; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ProfilerState state{};
    ProfilerGetCurrentState(&state);
    if (state.enabled) {
      second = get("/debug/pprof/profile?seconds=1");
      break;
    }
  }
  t.join();
  EXPECT_EQ(second.status, 500);
  EXPECT_THAT(second.body, StartsWith("Could not enable CPU profiling: "));
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.header("Content-Type"), "application/octet-stream");
  // The profiler's header: the words 0, 3, 0, the sampling period and 0.
  ASSERT_GE(first.body.size(), 5 * sizeof(uintptr_t));
  uintptr_t words[5];
  std::memcpy(words, first.body.data(), sizeof(words));
  EXPECT_EQ(words[0], 0u);
  EXPECT_EQ(words[1], 3u);
  EXPECT_EQ(words[2], 0u);
  EXPECT_GT(words[3], 0u);
}

}  // namespace
}  // namespace morvex::api::pprof
