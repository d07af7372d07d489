#include "components/processor/lookupprocessor/puppetdb.h"

#include <absl/time/clock.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "components/processor/lookupprocessor/internal/lookuptest/lookuptest.h"
#include "components/processor/lookupprocessor/lookup_testing.h"

// Answers are written with designated initializers that name only what a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace morvex::components::lookupprocessor {
namespace {

using lookuptest::HTTPAnswer;
using lookuptest::HTTPRequest;
using lookuptest::HTTPServer;
using testing::fieldTexts;
using ::testing::HasSubstr;

const RequestContext bg = RequestContext::background();

// An inventory of `n` nodes node<i>.example (in certname order), served in pages.
HTTPAnswer inventory(const HTTPRequest& req, int n) {
  const int limit = std::stoi(req.params.find("limit")->second);
  const int offset = std::stoi(req.params.find("offset")->second);
  std::string body = "[";
  for (int i = offset; i < std::min(n, offset + limit); ++i) {
    if (body.size() > 1) body += ",";
    body +=
        R"({"certname":"node)" + std::to_string(i) +
        R"(.example","facts.os.family":"Debian","trusted.extensions.pp_role":{"b":[1.50,"<x>"],"a":null},"environment":null})";
  }
  return HTTPAnswer{.body = body + "]"};
}

PuppetDBConfig config(const std::string& endpoint) {
  PuppetDBConfig c;
  c.Endpoint = endpoint;
  c.Facts = {{"facts.os.family", "os_family"},
             {"trusted.extensions.pp_role", "role"},
             {"environment", "env"}};
  return c;
}

struct PDB {
  testing::Logs logs;
  std::shared_ptr<PuppetDBSource> src;
  explicit PDB(const PuppetDBConfig& cfg) {
    auto s = NewPuppetDBSource(cfg, logs.logger);
    EXPECT_TRUE(s.ok()) << s.error().text();
    if (s.ok()) src = *s;
  }
  std::string lookup(const std::string& key) { return testing::lookupText(*src, key); }
};

TEST(PuppetDBSource, QueryParametersAndURL) {
  PuppetDBConfig c = config("https://pdb.example:8081//");
  c.Facts.erase("environment");
  PDB p(c);
  EXPECT_EQ(p.src->inventoryURL(), "https://pdb.example:8081/pdb/query/v4/inventory");
  EXPECT_EQ(
      p.src->pageQuery(2, 0),
      "limit=2&offset=0&order_by=%5B%7B%22field%22%3A%22certname%22%7D%5D&query=%5B%22extract%"
      "22%2C%5B%22certname%22%2C%22facts.os.family%22%2C%22trusted.extensions.pp_role%22%5D%5D");
  EXPECT_EQ(
      puppetDBQuery({"facts.a"}, R"([ "=", "facts.b" , "<x>" , {"z":1, "a":1.50} ])").value(),
      R"(["extract",["certname","facts.a"],["=","facts.b","\u003cx\u003e",{"z":1,"a":1.50}]])");
  EXPECT_EQ(puppetDBQuery({}, "null").value(), R"(["extract",["certname"],null])");
  c.Query = "[1,";
  EXPECT_EQ(NewPuppetDBSource(c, {}).error().text(),
            "build puppetdb query: unexpected end of JSON input");
}

TEST(PuppetDBSource, PagesThroughTheInventory) {
  for (const auto& [nodes, offsets] :
       {std::pair<int, std::vector<std::string>>{5, {"0", "2", "4"}}, {4, {"0", "2", "4"}}}) {
    const int n = nodes;
    HTTPServer server([n](const HTTPRequest& r) { return inventory(r, n); });
    PuppetDBConfig c = config(server.url());
    c.PageSize = 2;
    PDB p(c);
    EXPECT_EQ(p.lookup("node1.example"), "puppetdb inventory not loaded");
    ASSERT_TRUE(p.src->Load().ok());
    std::vector<std::string> asked;
    for (const auto& r : server.requests()) {
      asked.push_back(r.params.find("offset")->second);
      EXPECT_EQ(r.path, "/pdb/query/v4/inventory");
      EXPECT_EQ(r.params.find("order_by")->second, R"([{"field":"certname"}])");
    }
    EXPECT_EQ(asked, offsets) << nodes;
    EXPECT_EQ(p.lookup("node3.example"),
              R"(os_family=Debian role={"a":null,"b":[1.50,"\u003cx\u003e"]})");
    EXPECT_EQ(p.lookup("node3"), "key not found");
    EXPECT_EQ(p.logs
                  .with(R"("message":"puppetdb inventory loaded","endpoint":")" + server.url() +
                        "\",\"nodes\":" + std::to_string(n))
                  .size(),
              1u);
  }
}

TEST(PuppetDBSource, ShortHostnames) {
  HTTPServer server([](const HTTPRequest&) {
    return HTTPAnswer{
        .body = R"([{"certname":"web1.east"},{"certname":"web1.west"},)"
                R"({"certname":"db1.east","facts.os.family":"RedHat"},{"certname":"solo"}])"};
  });
  PuppetDBConfig c = config(server.url());
  c.MatchShortHostname = true;
  PDB p(c);
  ASSERT_TRUE(p.src->Load().ok());
  EXPECT_EQ(p.lookup("db1"), "os_family=RedHat");
  EXPECT_EQ(p.lookup("solo"), "");
  EXPECT_EQ(p.lookup("web1"), "key not found");
  EXPECT_EQ(p.lookup("web1.west"), "");
  auto warned = p.logs.with("short hostnames shared by more than one certname are not matched");
  ASSERT_EQ(warned.size(), 1u);
  EXPECT_THAT(warned[0], HasSubstr(R"("ambiguous":1)"));
}

TEST(PuppetDBSource, FailedLoadsKeepThePreviousIndex) {
  std::atomic<int> mode{0};
  HTTPServer server([&](const HTTPRequest& r) {
    switch (mode.load()) {
      case 0:
        return inventory(r, 3);
      case 1:
        return HTTPAnswer{.status = 403, .body = "not allowed"};
      case 2:
        return HTTPAnswer{.status = 500, .body = std::string(300, 'e')};
      case 3:
        return HTTPAnswer{.body = "{}"};
      case 4:
        return HTTPAnswer{.body = R"([{"certname":""}])"};
      case 5:
        return HTTPAnswer{.status = 500, .body = std::string(2000, 'x')};
      default:
        return inventory(r, 11);
    }
  });
  PuppetDBConfig c = config(server.url());
  c.MaxNodes = 10;
  c.PageSize = 4;
  PDB p(c);
  p.src->setMaxPageBytes(1000);
  ASSERT_TRUE(p.src->Load().ok());
  const std::pair<int, std::string> cases[] = {
      {1,
       "puppetdb returned 403; the collector's client certificate name must be listed in the "
       "server's certificate-allowlist: not allowed"},
      {2, "puppetdb returned status 500: " + std::string(256, 'e') + "...(truncated)"},
      {3, "decode puppetdb response: json: cannot unmarshal a non-array into the page"},
      {4, "puppetdb inventory row has no certname"},
      {5, "puppetdb response page exceeds the size limit (1000 bytes)"},  // before the status
      {6, "puppetdb inventory exceeds max_nodes (10)"},
  };
  for (const auto& [m, want] : cases) {
    mode = m;
    EXPECT_EQ(p.src->Load().text(), want);
    EXPECT_EQ(p.lookup("node2.example"),
              "os_family=Debian role={\"a\":null,\"b\":[1.50,\"\\u003cx\\u003e\"]}");
  }
}

TEST(PuppetDBSource, ALoadEndsWhenItsContextIsDone) {
  HTTPServer server(
      [](const HTTPRequest&) { return HTTPAnswer{.body = "[]", .delay = absl::Seconds(10)}; });
  PDB p(config(server.url()));
  auto ctx = bg.withCancel();
  std::thread canceller([ctx] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctx.cancel();
  });
  const absl::Time t0 = absl::Now();
  EXPECT_EQ(p.src->LoadContext(ctx).text(), "query puppetdb inventory: context canceled");
  EXPECT_LT(absl::Now() - t0, absl::Seconds(1));
  canceller.join();
  PuppetDBConfig c = config(server.url());
  c.Timeout = absl::Milliseconds(100);
  EXPECT_THAT(PDB(c).src->Load().text(),
              HasSubstr("query puppetdb inventory: GET \"" + server.url() +
                        "/pdb/query/v4/inventory\": Client.Timeout exceeded"));
}

TEST(PuppetDBSource, MutualTLSAndARedactedEndpoint) {
  lookuptest::Certs certs;
  ASSERT_TRUE(certs.ok);
  HTTPServer server([](const HTTPRequest& r) { return inventory(r, 1); }, &certs, true);
  PuppetDBConfig c = config("https://admin:hunter2@127.0.0.1:" + std::to_string(server.port()));
  c.TLS.CAFile = certs.caCert;
  {
    PDB noIdentity(c);
    EXPECT_THAT(noIdentity.src->Load().text(), HasSubstr("query puppetdb inventory: "));
  }
  c.TLS.CertFile = certs.clientCert;
  c.TLS.KeyFile = certs.clientKey;
  PDB p(c);
  ASSERT_TRUE(p.src->Load().ok());
  EXPECT_EQ(p.lookup("node0.example"),
            R"(os_family=Debian role={"a":null,"b":[1.50,"\u003cx\u003e"]})");
  EXPECT_THAT(p.logs.all(), HasSubstr(R"("endpoint":"https://admin:xxxxx@127.0.0.1:)"));
  EXPECT_EQ(p.logs.all().find("hunter2"), std::string::npos);
}

TEST(PuppetDBSource, TLSVersionsAndNames) {
  lookuptest::Certs certs;
  ASSERT_TRUE(certs.ok);
  auto [otherCert, otherKey] = certs.serverFor("puppetdb.test");
  HTTPServer tls12([](const HTTPRequest& r) { return inventory(r, 1); }, &certs);
  tls12.capAtTLS12();
  HTTPServer named([](const HTTPRequest& r) { return inventory(r, 1); }, &certs, false, otherCert,
                   otherKey);
  struct Case {
    std::string url;
    std::function<void(TLSClientSetting&)> edit;
    bool loads;
  };
  const Case cases[] = {
      {tls12.url(), [](TLSClientSetting&) {}, true},
      {tls12.url(), [](TLSClientSetting& t) { t.MinVersion = "1.3"; }, false},
      {tls12.url(),
       [](TLSClientSetting& t) { t.CipherSuites = {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256"}; },
       true},
      {named.url(), [](TLSClientSetting&) {}, false},
      {named.url(), [](TLSClientSetting& t) { t.ServerName = "puppetdb.test"; }, true},
      {named.url(),
       [](TLSClientSetting& t) {
         t.CAFile.clear();
         t.InsecureSkipVerify = true;
       },
       true},
  };
  for (const auto& c : cases) {
    PuppetDBConfig cfg = config(c.url);
    cfg.TLS.CAFile = certs.caCert;
    c.edit(cfg.TLS);
    PDB p(cfg);
    Error e = p.src->Load();
    EXPECT_EQ(e.ok(), c.loads) << c.url << ": " << e.text();
  }
}

TEST(PuppetDBSource, TLSSettingErrors) {
  lookuptest::Certs certs;
  const std::string missing = certs.dir + "/missing.pem";
  struct Case {
    std::function<void(TLSClientSetting&)> edit;
    std::string want;
  };
  const Case cases[] = {
      {[&](TLSClientSetting& t) { t.CAFile = missing; },
       "load puppetdb tls config: failed to load CA CertPool: failed to load CA " + missing +
           ": open " + missing + ": No such file or directory"},
      {[&](TLSClientSetting& t) {
         t.CAFile = certs.caCert;
         t.CAPem = "x";
       },
       "load puppetdb tls config: failed to load CA CertPool: provide either a CA file or the "
       "PEM-encoded string, but not both"},
      {[&](TLSClientSetting& t) { t.CAPem = "not pem"; },
       "load puppetdb tls config: failed to load CA CertPool: no certificate in the CA PEM"},
      {[&](TLSClientSetting& t) { t.CertFile = certs.clientCert; },
       "load puppetdb tls config: failed to load TLS cert and key: for auth via TLS, provide both "
       "certificate and key, or neither"},
      {[&](TLSClientSetting& t) {
         t.CertPem = "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n";
         t.KeyPem = "secret key material";
       },
       "load puppetdb tls config: failed to load TLS cert and key: the certificate or the key is "
       "not valid PEM"},
      {[](TLSClientSetting& t) { t.MinVersion = "1.4"; },
       "load puppetdb tls config: invalid TLS min_version: unsupported TLS version: \"1.4\""},
      {[](TLSClientSetting& t) {
         t.MinVersion = "1.3";
         t.MaxVersion = "1.2";
       },
       "load puppetdb tls config: invalid TLS configuration: min_version 1.3 is above max_version "
       "1.2"},
      {[](TLSClientSetting& t) { t.CipherSuites = {"TLS_RSA_WITH_RC4_128_SHA"}; },
       "load puppetdb tls config: invalid TLS cipher suite: \"TLS_RSA_WITH_RC4_128_SHA\""},
      {[](TLSClientSetting& t) { t.CurvePreferences = {"P224"}; },
       "load puppetdb tls config: invalid curve type: \"P224\""},
      {[](TLSClientSetting& t) { t.TPM.Enabled = true; },
       "load puppetdb tls config: TPM is not supported"},
      {[](TLSClientSetting& t) {
         t.CipherSuites = {"TLS_AES_128_GCM_SHA256", "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"};
         t.CurvePreferences = {"X25519", "P256"};
         t.MinVersion = "1.2";
         t.MaxVersion = "1.3";
       },
       ""},
  };
  for (const auto& c : cases) {
    PuppetDBConfig cfg = config("https://pdb");
    c.edit(cfg.TLS);
    auto src = NewPuppetDBSource(cfg, {});
    EXPECT_EQ(src.ok() ? "" : src.error().text(), c.want);
  }
}

}  // namespace
}  // namespace morvex::components::lookupprocessor
