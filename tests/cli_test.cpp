// The command line and start-up of the real binary: the version command, flag errors, start-up
// errors and their exit statuses, the start-up lines and the log level.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <regex>

#include "tests/support.h"

namespace morvex::tests {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;

struct Ended {
  int status = -1;
  std::string out, err;
};

// Runs the binary with `args` to its end.
Ended runKvj(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
  args.insert(args.begin(), kvjBinary());
  Process p(std::move(args), std::move(env));
  auto status = p.wait(absl::Seconds(30));
  EXPECT_TRUE(status.has_value()) << "still running";
  return {status.value_or(-1), p.stdoutText(), p.stderrText()};
}

TEST(Cli, VersionGoesToStandardError) {
  Ended e = runKvj({"version"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out, "");
  EXPECT_THAT(e.err,
              MatchesRegex("v1\\.113\\.0 \\([0-9a-f]{40}\\): Supports OTEL: v1\\.113\\.0\n"));
}

TEST(Cli, HelpExitsZero) {
  Ended e = runKvj({"--help"});
  EXPECT_EQ(e.status, 0);
  EXPECT_THAT(e.out, HasSubstr("--trace-sampling-rate float"));
  EXPECT_EQ(e.err, "");
}

TEST(Cli, FlagAndStartUpErrorsExitOneWithTheUsage) {
  TempDir dir;
  const int busy = freePort();
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string errorStart;  // after "Error: "
  };
  const std::map<std::string, std::string> noEnv;
  const Case cases[] = {
      {{"--nope"}, noEnv, ""},
      {{"--port", "abc"}, noEnv, ""},
      {{"--trace-sampling-rate", "nan"}, noEnv, ""},
      {{"--request-timeout", "-1s"}, noEnv, ""},
      {{"--metrics-enabled", "false"}, noEnv, ""},
      {{"--port", std::to_string(busy)},
       {{"TESSALINE_MORVEX_TLS_KEY", dir.file("k.pem")}},
       "both --tls-cert and --tls-key must be provided to enable TLS\n"},
      {{"--tls-ca", "x"}, noEnv, "--tls-ca requires --tls-cert and --tls-key to be provided\n"},
      {{"--port", std::to_string(busy)},
       {{"TESSALINE_MORVEX_FILTER_MEMORY_BUDGET", "2GiB"}},
       "invalid TESSALINE_MORVEX_FILTER_MEMORY_BUDGET \"2GiB\": expected a number of bytes\n"},
      {{"--port", std::to_string(busy)},
       {{"TESSALINE_MORVEX_REQUEST_MEMORY_BUDGET", "0"}},
       "invalid TESSALINE_MORVEX_REQUEST_MEMORY_BUDGET \"0\": expected a number of bytes\n"},
      {{"--tls-cert="},
       {{"TESSALINE_MORVEX_TLS_CERT", "c"},
        {"TESSALINE_MORVEX_TLS_KEY", "k"},
        {"TESSALINE_MORVEX_TLS_CA", "a"}},
       "both --tls-cert and --tls-key must be provided to enable TLS\n"},
      {{"--pprof-host-port", "6060"},
       noEnv,
       "invalid pprof endpoint: address 6060: missing port in address\n"},
      {{"--host", "::1", "--port", "0"}, noEnv, "create server: listening error: "},
      {{"--port", "70000"}, noEnv, "create server: listening error: "},
      {{"--port", "-1"}, noEnv, "create server: listening error: "},
      {{"--port", "0", "--otlp-host-port", "localhost", "--metrics-enabled=false"},
       noEnv,
       "create tracer: create otlp trace provider: split gRPC endpoint: address localhost: "
       "missing port in address\n"},
  };
  for (const Case& c : cases) {
    Ended e = runKvj(c.args, c.env);
    EXPECT_EQ(e.status, 1) << c.args[0];
    EXPECT_THAT(e.err, StartsWith("Error: " + c.errorStart)) << e.err;
    EXPECT_THAT(e.err, HasSubstr("Usage:\n  kvj [flags]")) << c.args[0];
  }
  // The TLS check came before any listener was opened.
  EXPECT_FALSE(canConnect(busy));
}

TEST(Cli, APortInUseIsLoggedAndExitsOne) {
  Ports ports;
  Service first(serviceArgs(ports));
  ASSERT_TRUE(first.started);
  Ended e = runKvj({"--port", std::to_string(ports.api), "--metrics-enabled=false"});
  EXPECT_EQ(e.status, 1);
  EXPECT_THAT(e.out, HasSubstr("\"message\":\"Error creating server\",\"error\":\"listening "
                               "error: listen tcp 127.0.0.1:" +
                               std::to_string(ports.api) + ": bind: address already in use\"}"));
  EXPECT_THAT(e.err, StartsWith("Error: create server: listening error: listen tcp 127.0.0.1:" +
                                std::to_string(ports.api) + ": bind: address already in use\n"));
}

TEST(Cli, DefaultStartWritesOneLineAndStopsOnSigterm) {
  Ports ports;
  Service s(serviceArgs(ports));
  ASSERT_TRUE(s.started);
  auto version = get(ports.api, "/collector-version");
  ASSERT_TRUE(version);
  EXPECT_EQ(version->status, 200);
  s.process->signal(SIGTERM);
  EXPECT_EQ(s.process->wait(), 0);
  const auto lines = s.process->stdoutLines();
  ASSERT_EQ(lines.size(), 2u) << s.process->stdoutText();
  EXPECT_THAT(lines[0], MatchesRegex("\\{\"level\":\"info\",\"time\":\"[0-9]{4}-[0-9]{2}-[0-9]{2}T"
                                     "[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}(Z|[+-][0-9]{4})\","
                                     "\"message\":\"Morvex started\",\"host\":\"127\\.0\\.0\\.1\","
                                     "\"port\":" +
                                     std::to_string(ports.api) + "\\}"));
  EXPECT_THAT(lines[1], MatchesRegex("\\{\"level\":\"info\",\"time\":\"[^\"]+\","
                                     "\"message\":\"Morvex stopped\"\\}"));
}

TEST(Cli, InfoLevelShowsWhereItServes) {
  for (const char* level : {"info", "WARN"}) {
    Ports ports;
    std::vector<std::string> args = serviceArgs(ports, false);
    args.insert(args.end(), {"--log-level", level});
    Service s(args);
    ASSERT_TRUE(s.started);
    const std::string api = std::to_string(ports.api);
    if (std::string(level) == "info") {
      EXPECT_TRUE(s.process->waitForLine(
          "\"message\":\"Hosting server at \\\"http://127.0.0.1:" + api + "\\\"\""));
      EXPECT_TRUE(s.process->waitForLine(
          "\"message\":\"serving main server\",\"endpoint\":\"127.0.0.1:" + api + "\""));
    }
    s.process->signal(SIGINT);
    EXPECT_EQ(s.process->wait(), 0);
    if (std::string(level) == "WARN") {
      EXPECT_EQ(s.process->stdoutLines().size(), 2u) << s.process->stdoutText();
    }
  }
}

TEST(Cli, PortZeroAndBracketedIPv6) {
  Service any({"--port", "0", "--log-level", "info", "--metrics-enabled=false"});
  ASSERT_TRUE(any.started);
  auto line = any.process->waitForLine("serving main server");
  ASSERT_TRUE(line);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(*line, m, std::regex("127\\.0\\.0\\.1:([0-9]+)")));
  EXPECT_NE(m[1], "0");
  auto r = get(std::stoi(m[1]), "/collector-version");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);

  const int port = freePort();
  Service v6({"--host", "[::1]", "--port", std::to_string(port), "--metrics-enabled=false"});
  ASSERT_TRUE(v6.started);
  CommandResult curl =
      run("curl -sg -o /dev/null -w '%{http_code}' http://[::1]:" + std::to_string(port) +
          "/collector-version");
  EXPECT_EQ(curl.output, "200");
}

}  // namespace
}  // namespace morvex::tests
