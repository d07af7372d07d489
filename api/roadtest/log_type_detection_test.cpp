// The log type detection processor through the service over real HTTP: a batch of mixed log kinds
// comes back labelled, and the extensions the service cannot offer are refused with 400.
#include <gtest/gtest.h>
#include <simdjson.h>

#include <thread>

#include "api/server.h"
#include "components/processor/logtypedetectionprocessor/factory.h"
#include "platform/httpx/httpxtest/test_support.h"
#include "platform/json/writer.h"
#include "platform/otelcol/factories.h"
#include "platform/otelcol/nop.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace morvex::components::logtypedetectionprocessor {
namespace {

namespace pdata = platform::pdata;

std::string logsWith(const std::vector<std::string>& bodies) {
  std::string out = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)";
  for (size_t i = 0; i < bodies.size(); ++i) {
    if (i > 0) out += ",";
    out += R"({"body":{"stringValue":)";
    platform::json::appendString(out, bodies[i]);
    out += "}}";
  }
  return out + "]}]}]}";
}

std::string requestBody(const std::string& otlp, const std::string& chain) {
  std::string b = "{\"otlp_json_payload\":";
  platform::json::appendString(b, otlp);
  return b + ",\"processors\":" + chain + "}";
}

// The service's API listener in process on a free loopback port, with log_type_detection
// registered.
class LogTypeRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    auto f = otelcomponent::Factory::NewFactory(platform::log::Logger(), [] {
      return platform::otelcol::makeFactories({platform::otelcol::NewNopReceiverFactory()},
                                              {NewFactory()},
                                              {platform::otelcol::NewNopExporterFactory()});
    });
    ASSERT_TRUE(f.ok()) << f.error().text();
    auto s = api::NewServer("127.0.0.1", 0, *f, platform::log::Logger(), {});
    ASSERT_TRUE(s.ok()) << s.error().text();
    server = std::move(*s);
    serving = std::thread([this] { platform::errors::discard(server->Serve()); });
    const std::string& address = server->address();
    client.emplace("127.0.0.1", std::stoi(address.substr(address.rfind(':') + 1)));
  }

  void TearDown() override {
    if (!serving.joinable()) return;
    const platform::Error e =
        server->Shutdown(platform::RequestContext::background().withTimeout(absl::Seconds(10)));
    serving.join();
    EXPECT_TRUE(e.ok()) << e.text();
  }

  struct Reply {
    int status = 0;
    std::string body;
  };
  Reply post(const std::string& path, const std::string& body) {
    auto r = client->post(path, body, "application/json");
    if (!r) return {0, "no answer"};
    return {r->status, r->body};
  }

  std::unique_ptr<api::Server> server;
  std::thread serving;
  std::optional<platform::httpx::testing::Client> client;
};

constexpr char kChain[] =
    R"([{"type":"log_type_detection","params":{"matchers":[)"
    R"({"name":"syslog","method":"starts_with","value":"<"},)"
    R"({"name":"app_json","priority":1,"method":"regex","value":"\"level\""},)"
    R"({"name":"access","method":"regex","value":"\" [1-5][0-9]{2} "},)"
    R"({"name":"kv","priority":9,"method":"regex","value":"^\\w+="}]}}])";

TEST_F(LogTypeRoad, LabelsABatchOfMixedLogKinds) {
  const std::vector<std::string> bodies = {
      R"({"level":"info","msg":"started","pid":42})",
      "<13>Feb  5 17:32:18 host app[123]: started worker 7",
      R"(10.0.0.1 - frank [18/Dec/2026:10:00:00 +0000] "GET /index.html HTTP/1.1" 200 512)",
      "user=alice action=login status=ok",
      R"({"level":"error","msg":"failed","pid":7})",
      "a line that nothing recognises",
      "short",
  };
  const std::vector<std::string> want = {"app_json", "syslog",  "access", "kv",
                                         "app_json", "unknown", "unknown"};
  Reply r = post("/logs", requestBody(logsWith(bodies), kChain));
  ASSERT_EQ(r.status, 200) << r.body;

  simdjson::dom::parser parser;
  simdjson::dom::element doc = parser.parse(r.body);
  std::string_view payload = doc["otlp_json_payload"].get_string().value();
  auto batch =
      platform::otlpjson::decodeLogs(std::string(payload), std::make_shared<pdata::Arena>());
  ASSERT_TRUE(batch.ok()) << batch.error().text();
  const auto& recs = (*batch)->resource_logs(0).scope_logs(0).log_records();
  ASSERT_EQ(recs.size(), static_cast<int>(bodies.size()));
  std::vector<std::string> fingerprints;
  for (int i = 0; i < recs.size(); ++i) {
    const pdata::AnyValue* type = pdata::getAttribute(recs[i].attributes(), "log_type");
    ASSERT_NE(type, nullptr) << bodies[i];
    EXPECT_EQ(type->string_value(), want[i]) << bodies[i];
    const pdata::AnyValue* fp = pdata::getAttribute(recs[i].attributes(), "fingerprint");
    if (bodies[i] == "short") {
      EXPECT_EQ(fp, nullptr);
      continue;
    }
    ASSERT_NE(fp, nullptr) << bodies[i];
    EXPECT_EQ(fp->string_value().find_first_not_of("0123456789abcdef"), std::string::npos);
    fingerprints.emplace_back(fp->string_value());
    EXPECT_EQ(recs[i].body().string_value(), bodies[i]);  // the body itself is unchanged
  }
  EXPECT_EQ(fingerprints[0], fingerprints[4]);  // one structure, one fingerprint
  EXPECT_NE(fingerprints[0], fingerprints[1]);
}

TEST_F(LogTypeRoad, RefusesExtensionsTheServiceDoesNotOffer) {
  const std::string construct =
      "failed to construct pipeline from processor configuration: failed starting pipeline: ";
  struct Case {
    std::string params;
    std::string message;
  };
  const Case cases[] = {
      {R"({"storage":"file_storage"})",
       construct + "create storage client: storage extension 'file_storage' not found"},
      {R"({"storage":"file_storage/cache","opamp":{"extension":"opamp"}})",
       construct + "create storage client: storage extension 'file_storage/cache' not found"},
      {R"({"opamp":{"extension":"opamp"}})",
       construct + "opamp extension \\\"opamp\\\" does not exist"},
  };
  for (const auto& c : cases) {
    Reply r =
        post("/logs", requestBody(logsWith({"some log line here"}),
                                  R"([{"type":"log_type_detection","params":)" + c.params + "}]"));
    EXPECT_EQ(r.status, 400) << c.params;
    EXPECT_EQ(r.body, R"({"status":"Bad Request","message":")" + c.message + "\"}\n") << c.params;
  }
}

}  // namespace
}  // namespace morvex::components::logtypedetectionprocessor
