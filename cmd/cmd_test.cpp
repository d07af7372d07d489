#include "cmd/cmd.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace morvex::cmd {
namespace {

using ::testing::HasSubstr;
using Action = Command::Action;

TEST(Command, DefaultsWithoutArguments) {
  Command cmd;
  auto out = cmd.parse({});
  EXPECT_EQ(out.action, Action::Run);
  const Flags& f = cmd.flags();
  EXPECT_EQ(f.host, "127.0.0.1");
  EXPECT_EQ(f.port, 4568);
  EXPECT_EQ(f.otlpHostPort, "");
  EXPECT_FALSE(f.otlpInsecure);
  EXPECT_EQ(f.traceSamplingRate, 1);
  EXPECT_EQ(f.logLevel, "warn");
  EXPECT_TRUE(f.metricsEnabled);
  EXPECT_EQ(f.metricsHost, "localhost");
  EXPECT_EQ(f.metricsPort, 8080);
  EXPECT_EQ(f.pprofHostPort, "");
  EXPECT_EQ(f.maxConnectionsPerAddress, 256);
  EXPECT_EQ(f.requestTimeout, absl::Seconds(30));
  EXPECT_FALSE(cmd.flagSet("tls-cert"));
}

TEST(Command, RequestTimeoutIsADurationOfZeroOrMore) {
  const std::pair<const char*, absl::Duration> good[] = {
      {"--request-timeout=250ms", absl::Milliseconds(250)},
      {"--request-timeout=1m30s", absl::Seconds(90)},
      {"--request-timeout=0", absl::ZeroDuration()},
  };
  for (const auto& [arg, want] : good) {
    Command cmd;
    auto out = cmd.parse({arg});
    ASSERT_EQ(out.action, Action::Run) << arg << ": " << out.message;
    EXPECT_EQ(cmd.flags().requestTimeout, want) << arg;
  }
  for (const char* arg : {"--request-timeout=-1s", "--request-timeout=5", "--request-timeout=soon",
                          "--request-timeout="}) {
    Command cmd;
    auto out = cmd.parse({arg});
    EXPECT_EQ(out.action, Action::Fail) << arg;
    EXPECT_THAT(out.message, HasSubstr("--request-timeout")) << arg << ": " << out.message;
  }
}

TEST(Command, FlagForms) {
  Command ok;
  auto out = ok.parse({"--host=0.0.0.0", "--port", "9000", "--port=9001", "--otlp-insecure",
                       "--metrics-enabled=false", "--trace-sampling-rate", "0.25",
                       "--tls-cert=", "--log-level", "debug", "--metrics-port", "0x10",
                       "--max-connections-per-address", "0"});
  ASSERT_EQ(out.action, Action::Run) << out.message;
  const Flags& f = ok.flags();
  EXPECT_EQ(f.host, "0.0.0.0");
  EXPECT_EQ(f.port, 9001);  // the last one wins
  EXPECT_TRUE(f.otlpInsecure);
  EXPECT_FALSE(f.metricsEnabled);
  EXPECT_EQ(f.traceSamplingRate, 0.25);
  EXPECT_EQ(f.logLevel, "debug");
  EXPECT_EQ(f.metricsPort, 16);
  EXPECT_EQ(f.maxConnectionsPerAddress, 0);
  EXPECT_TRUE(ok.flagSet("tls-cert"));
  EXPECT_EQ(f.tlsCertFile, "");
  EXPECT_FALSE(ok.flagSet("tls-key"));
}

TEST(Command, ParseErrors) {
  const std::vector<std::vector<std::string>> cases = {
      {"--nope"},
      {"--port", "abc"},
      {"--port"},
      {"--trace-sampling-rate", "nan"},
      {"--trace-sampling-rate", "NaN"},
      {"--metrics-enabled="},
      {"--metrics-enabled", "false"},
      {"--otlp-insecure=maybe"},
      {"--max-connections-per-address", "-1"},
      {"--max-connections-per-address", "many"},
      {"-port", "1"},
      {"serve"},
      {"version", "--port", "1"},
      {"--", "x"},
  };
  for (const auto& args : cases) {
    Command cmd;
    auto out = cmd.parse(args);
    EXPECT_EQ(out.action, Action::Fail) << args[0];
    EXPECT_FALSE(out.message.empty()) << args[0];
  }
}

TEST(Command, HelpAndVersion) {
  for (const char* h : {"--help", "-h"}) {
    Command cmd;
    auto out = cmd.parse({h});
    EXPECT_EQ(out.action, Action::Help);
    EXPECT_EQ(out.message, cmd.usage());
  }
  Command cmd;
  EXPECT_EQ(cmd.parse({"version"}).action, Action::Version);
}

TEST(Command, UsageNamesEveryFlagWithItsDefaultInOrder) {
  Command cmd;
  const std::string usage = cmd.usage();
  EXPECT_THAT(usage, HasSubstr("Starts the Tessaline Morvex server"));
  EXPECT_THAT(usage, HasSubstr("version     Retrieves the version of the agent"));
  const char* flags[] = {"--host string",
                         "--port int",
                         "--otlp-host-port string",
                         "--otlp-insecure",
                         "--trace-sampling-rate float",
                         "--log-level string",
                         "--metrics-enabled",
                         "--metrics-host string",
                         "--metrics-port int",
                         "--pprof-host-port string",
                         "--tls-cert string",
                         "--tls-key string",
                         "--tls-ca string",
                         "--max-connections-per-address int",
                         "--request-timeout duration"};
  size_t at = 0;
  for (const char* f : flags) {
    const size_t next = usage.find(f, at);
    ASSERT_NE(next, std::string::npos) << f;
    at = next;
  }
  EXPECT_THAT(usage, HasSubstr("host address (default \"127.0.0.1\")"));
  EXPECT_THAT(usage, HasSubstr("Port to run server on (default 4568)"));
  EXPECT_THAT(usage, HasSubstr("log level (debug, info, warn, error) (default \"warn\")"));
  EXPECT_THAT(usage, HasSubstr("path to TLS CA certificate file for mutual TLS\n"));
  EXPECT_THAT(usage, HasSubstr("connections open at once from one client address (0: no cap) "
                               "(default 256)\n"));
  EXPECT_THAT(usage,
              HasSubstr("time the processing of one request may take (0 for no limit) (default "
                        "30s)\n"));
}

TEST(StringFlagOrEnv, AFlagOnTheCommandLineWinsEvenWhenEmpty) {
  setenv("KVJ_TEST_CERT", "from-env", 1);
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const Case cases[] = {
      {{}, "from-env"},
      {{"--tls-cert="}, ""},
      {{"--tls-cert", ""}, ""},
      {{"--tls-cert", "flag.crt"}, "flag.crt"},
  };
  for (const Case& c : cases) {
    Command cmd;
    ASSERT_EQ(cmd.parse(c.args).action, Action::Run);
    EXPECT_EQ(stringFlagOrEnv(cmd, "tls-cert", "KVJ_TEST_CERT"), c.want);
  }
  unsetenv("KVJ_TEST_CERT");
  Command cmd;
  ASSERT_EQ(cmd.parse({}).action, Action::Run);
  EXPECT_EQ(stringFlagOrEnv(cmd, "tls-cert", "KVJ_TEST_CERT"), "");
}

TEST(ParseLogLevel, OnlyTheExactLowerCaseNames) {
  namespace log = platform::log;
  const std::pair<const char*, log::Level> cases[] = {
      {"debug", log::Level::Debug},  {"info", log::Level::Info}, {"error", log::Level::Error},
      {"warn", log::Level::Warn},    {"WARN", log::Level::Warn}, {"warning", log::Level::Warn},
      {"verbose", log::Level::Warn}, {"Info", log::Level::Warn}, {"", log::Level::Warn},
  };
  for (const auto& [text, level] : cases) EXPECT_EQ(parseLogLevel(text), level) << text;
}

}  // namespace
}  // namespace morvex::cmd
