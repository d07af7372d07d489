// TLS and mutual TLS of the real binary with certificates made by openssl, checked with curl and
// openssl s_client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support.h"

namespace morvex::tests {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

class Tls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir();
    pkiMade = makePki(*dir);
  }
  static void TearDownTestSuite() { delete dir; }
  void SetUp() override { ASSERT_TRUE(pkiMade); }

  static std::string f(const std::string& name) { return dir->file(name); }

  // curl's exit status and the HTTP status it printed for GET /collector-version.
  static CommandResult curl(int port, const std::string& extra) {
    return run("curl -s -o /dev/null -w '%{http_code}' --max-time 10 --cacert " + f("ca.crt") +
               " " + extra + " https://localhost:" + std::to_string(port) + "/collector-version");
  }

  static TempDir* dir;
  static bool pkiMade;
};

TempDir* Tls::dir = nullptr;
bool Tls::pkiMade = false;

TEST_F(Tls, ServerCertificateAndTls13Only) {
  Ports ports;
  std::vector<std::string> args = serviceArgs(ports, false);
  args.insert(args.end(),
              {"--tls-cert", f("server.crt"), "--tls-key", f("server.key"), "--log-level", "info"});
  Service s(args);
  ASSERT_TRUE(s.started);
  EXPECT_TRUE(s.process->waitForLine("\"message\":\"Hosting server at \\\"https://127.0.0.1:" +
                                     std::to_string(ports.api) + "\\\"\""));
  CommandResult ok = curl(ports.api, "");
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.output, "200");
  // A client without a certificate is fine when no CA is configured.
  CommandResult old = curl(ports.api, "--tls-max 1.2");
  EXPECT_EQ(old.status, 35) << old.output;
  CommandResult s12 = run("openssl s_client -connect 127.0.0.1:" + std::to_string(ports.api) +
                          " -tls1_2 < /dev/null");
  EXPECT_NE(s12.status, 0);
  EXPECT_THAT(s12.output, HasSubstr("alert protocol version"));
  CommandResult s13 = run("openssl s_client -connect 127.0.0.1:" + std::to_string(ports.api) +
                          " -tls1_3 -CAfile " + f("ca.crt") + " < /dev/null");
  EXPECT_EQ(s13.status, 0) << s13.output;
  EXPECT_THAT(s13.output, HasSubstr("TLSv1.3"));
  // Plain HTTP to a TLS port is refused with 400.
  auto plain = get(ports.api, "/collector-version");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->status, 400);
  EXPECT_THAT(plain->body, HasSubstr("client sent an HTTP request to an HTTPS server"));
}

TEST_F(Tls, MutualTlsAcceptsOnlyClientsOfTheCa) {
  Ports ports;
  std::vector<std::string> args = serviceArgs(ports, false);
  args.insert(args.end(), {"--tls-cert", f("server.crt"), "--tls-key", f("server.key"), "--tls-ca",
                           f("ca.crt")});
  Service s(args);
  ASSERT_TRUE(s.started);
  struct Case {
    std::string client;
    bool accepted;
  };
  const Case cases[] = {
      {"", false},           {"client", true},          {"client-noeku", true},
      {"serveronly", false}, {"foreign-client", false},
  };
  for (const Case& c : cases) {
    const std::string extra =
        c.client.empty() ? "" : "--cert " + f(c.client + ".crt") + " --key " + f(c.client + ".key");
    CommandResult r = curl(ports.api, extra);
    if (c.accepted) {
      EXPECT_EQ(r.status, 0) << c.client << ": " << r.output;
      EXPECT_EQ(r.output, "200") << c.client;
    } else {
      EXPECT_NE(r.status, 0) << c.client;
      EXPECT_NE(r.output, "200") << c.client;
    }
  }
}

TEST_F(Tls, TheEnvironmentGivesTheFilesWhenNoFlagDoes) {
  Ports ports;
  Service s(serviceArgs(ports, false), {{"TESSALINE_MORVEX_TLS_CERT", f("server.crt")},
                                        {"TESSALINE_MORVEX_TLS_KEY", f("server.key")},
                                        {"TESSALINE_MORVEX_TLS_CA", f("ca.crt")}});
  ASSERT_TRUE(s.started);
  EXPECT_NE(curl(ports.api, "").output, "200");
  CommandResult r = curl(ports.api, "--cert " + f("client.crt") + " --key " + f("client.key"));
  EXPECT_EQ(r.output, "200");
}

TEST_F(Tls, UnusableFilesStopTheStart) {
  run("cp " + f("ca.key") + " " + f("only-key.pem"));
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--tls-cert", f("missing.crt"), "--tls-key", f("server.key")},
       "Error: create server: failed to load TLS certificate: "},
      {{"--tls-cert", f("server.crt"), "--tls-key", f("client.key")},
       "Error: create server: failed to load TLS certificate: "},
      {{"--tls-cert", f("server.crt"), "--tls-key", f("server.key"), "--tls-ca", f("only-key.pem")},
       "Error: create server: failed to parse TLS CA certificate\n"},
      {{"--tls-cert", f("server.crt"), "--tls-key", f("server.key"), "--tls-ca", f("absent.pem")},
       "Error: create server: failed to read TLS CA file: "},
  };
  for (const Case& c : cases) {
    const int port = freePort();
    std::vector<std::string> args = {kvjBinary(), "--port", std::to_string(port),
                                     "--metrics-enabled=false"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Process p(args);
    EXPECT_EQ(p.wait(), 1);
    EXPECT_THAT(p.stderrText(), StartsWith(c.error));
    EXPECT_THAT(p.stdoutText(), HasSubstr("\"message\":\"Error creating server\""));
    // The listener was closed again.
    EXPECT_FALSE(canConnect(port));
  }
}

}  // namespace
}  // namespace morvex::tests
