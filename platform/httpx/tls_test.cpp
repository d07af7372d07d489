#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/httpx/httpxtest/test_support.h"
#include "platform/httpx/server.h"

namespace platform::httpx {
namespace {

using testing::KeyAndCert;
using testing::makeCert;
using testing::RunningServer;
using testing::TlsClientOptions;
using testing::tlsGet;

// A CA with a server certificate and client certificates of every kind the tests need.
class Pki : public ::testing::Test {
 protected:
  void SetUp() override {
    ca_ = makeCert("test CA", true, "", nullptr);
    otherCa_ = makeCert("other CA", true, "", nullptr);
    KeyAndCert server = makeCert("localhost", false, "serverAuth", &ca_);
    KeyAndCert client = makeCert("client", false, "clientAuth", &ca_);
    KeyAndCert noEku = makeCert("client without usage", false, "", &ca_);
    KeyAndCert serverOnly = makeCert("client for servers", false, "serverAuth", &ca_);
    KeyAndCert foreign = makeCert("foreign client", false, "clientAuth", &otherCa_);
    testing::writeCert(dir_.file("ca.crt"), ca_);
    testing::writeKey(dir_.file("ca.key"), ca_);
    testing::writeCert(dir_.file("server.crt"), server);
    testing::writeKey(dir_.file("server.key"), server);
    for (auto& [name, kc] :
         std::vector<std::pair<std::string, KeyAndCert*>>{{"client", &client},
                                                          {"noeku", &noEku},
                                                          {"serveronly", &serverOnly},
                                                          {"foreign", &foreign}}) {
      testing::writeCert(dir_.file(name + ".crt"), *kc);
      testing::writeKey(dir_.file(name + ".key"), *kc);
    }
  }

  ServerOptions tlsOptions(bool mutual) {
    ServerOptions o;
    o.tls = TLSFiles{dir_.file("server.crt"), dir_.file("server.key"),
                     mutual ? dir_.file("ca.crt") : ""};
    o.errorLog = [this](std::string_view line) {
      std::lock_guard l(mu_);
      log_.append(line).append("\n");
    };
    return o;
  }

  TlsClientOptions client(const std::string& name = "") {
    TlsClientOptions o;
    o.caFile = dir_.file("ca.crt");
    if (!name.empty()) {
      o.certFile = dir_.file(name + ".crt");
      o.keyFile = dir_.file(name + ".key");
    }
    return o;
  }

  std::string log() {
    std::lock_guard l(mu_);
    return log_;
  }

  testing::TempDir dir_;
  KeyAndCert ca_, otherCa_;
  std::mutex mu_;
  std::string log_;
};

Handler okHandler() {
  return [](Request&, Response& res) { res.body = "ok"; };
}

TEST_F(Pki, ServesOverTLS13AndRefusesOlderVersions) {
  RunningServer srv(okHandler(), tlsOptions(false));
  EXPECT_TRUE(srv.server().tlsEnabled());
  EXPECT_FALSE(srv.server().mutualTLSEnabled());
  EXPECT_EQ(tlsGet(srv.port(), "/", client()), 200);
  // A client without a certificate is fine when no CA is configured.
  EXPECT_EQ(tlsGet(srv.port(), "/", client("client")), 200);

  TlsClientOptions old = client();
  old.maxVersion = TLS1_2_VERSION;
  EXPECT_EQ(tlsGet(srv.port(), "/", old), -1);
  // The server's connection thread reports the failed handshake on its own time.
  for (int i = 0; i < 500 && log().empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_THAT(log(), ::testing::HasSubstr("http: TLS handshake error from 127.0.0.1:"));
}

// Bodies of megabytes over TLS, one after another on a kept-alive connection, reach the handler
// whole and in order.
TEST_F(Pki, LargeBodiesOverTLSArriveWhole) {
  RunningServer srv([](Request& req, Response& res) { res.body = testing::digest(req.body); },
                    tlsOptions(false));
  std::string request;
  std::vector<std::string> expected;
  const size_t sizes[] = {3 << 20, 100, (1 << 20) + 7};
  for (size_t i = 0; i < std::size(sizes); ++i) {
    std::string body(sizes[i], '\0');
    for (size_t j = 0; j < body.size(); ++j) body[j] = static_cast<char>('a' + (j * 7919 + i) % 26);
    const bool last = i + 1 == std::size(sizes);
    request +=
        "POST /b HTTP/1.1\r\nHost: localhost\r\nContent-Length: " + std::to_string(body.size()) +
        (last ? "\r\nConnection: close" : "") + "\r\n\r\n" + body;
    expected.push_back(testing::digest(body));
  }
  const auto answer = testing::tlsExchange(srv.port(), request, client());
  ASSERT_TRUE(answer);
  std::vector<std::string> bodies;
  for (size_t at = answer->find("\r\n\r\n"); at != std::string::npos;
       at = answer->find("\r\n\r\n", at + 4)) {
    const size_t end = answer->find(';', at);
    if (end == std::string::npos) break;
    bodies.push_back(answer->substr(at + 4, end + 1 - (at + 4)));
  }
  EXPECT_EQ(bodies, expected) << *answer;
}

TEST_F(Pki, PlainHttpOnTheTlsPortIsAnswered400) {
  std::atomic<int> refusals{0};
  RunningServer srv(
      [&](Request& req, Response& res) {
        if (req.refusedStatus != 0) ++refusals;
        res.body = "ok";
      },
      tlsOptions(false));
  const std::string answer = testing::rawExchange(
      srv.port(), "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
  EXPECT_THAT(answer, ::testing::StartsWith("HTTP/1.1 400 Bad Request\r\n"));
  EXPECT_THAT(answer, ::testing::EndsWith(
                          "400 Bad Request: client sent an HTTP request to an HTTPS server"));
  EXPECT_EQ(refusals.load(), 1);
  // TLS clients are served as before.
  EXPECT_EQ(tlsGet(srv.port(), "/", client()), 200);
}

TEST_F(Pki, MutualTLSAcceptsOnlyClientsTheCAVouchesFor) {
  RunningServer srv(okHandler(), tlsOptions(true));
  EXPECT_TRUE(srv.server().mutualTLSEnabled());
  struct Case {
    std::string client;
    int status;
  };
  const Case cases[] = {
      {"client", 200},     // clientAuth usage
      {"noeku", 200},      // no extended usage at all
      {"", -1},            // no certificate
      {"foreign", -1},     // another CA
      {"serveronly", -1},  // a certificate meant for servers only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.client.empty() ? "no certificate" : c.client);
    EXPECT_EQ(tlsGet(srv.port(), "/", client(c.client)), c.status);
  }
}

TEST_F(Pki, LoadingFailuresCloseTheListener) {
  std::ofstream(dir_.file("keyonly.pem")) << std::ifstream(dir_.file("ca.key")).rdbuf();
  std::ofstream(dir_.file("garbage.pem")) << "not pem at all\n";
  struct Case {
    std::string cert, key, ca, err;
  };
  const std::string missing = dir_.file("missing.pem");
  const Case cases[] = {
      {missing, "server.key", "",
       "failed to load TLS certificate: open " + missing + ": no such file or directory"},
      {"server.crt", missing, "",
       "failed to load TLS certificate: open " + missing + ": no such file or directory"},
      {"garbage.pem", "server.key", "",
       "failed to load TLS certificate: tls: failed to find any PEM data in certificate input"},
      {"server.crt", "garbage.pem", "",
       "failed to load TLS certificate: tls: failed to find any PEM data in key input"},
      {"server.crt", "client.key", "",
       "failed to load TLS certificate: tls: private key does not match public key"},
      {"server.crt", "server.key", missing,
       "failed to read TLS CA file: open " + missing + ": no such file or directory"},
      {"server.crt", "server.key", "keyonly.pem", "failed to parse TLS CA certificate"},
      {"server.crt", "server.key", "garbage.pem", "failed to parse TLS CA certificate"},
  };
  const auto path = [this](const std::string& p) {
    return p.rfind('/', 0) == 0 ? p : dir_.file(p);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.err);
    auto listener = Listener::listen("127.0.0.1:0");
    ASSERT_TRUE(listener.ok());
    const std::string address = (*listener)->address();
    ServerOptions o;
    o.tls = TLSFiles{path(c.cert), path(c.key), c.ca.empty() ? "" : path(c.ca)};
    auto server = Server::create(std::move(*listener), okHandler(), o);
    ASSERT_FALSE(server.ok());
    EXPECT_EQ(server.error().text(), c.err);
    EXPECT_TRUE(Listener::listen(address).ok()) << "the listener should be closed";
  }
}

}  // namespace
}  // namespace platform::httpx
