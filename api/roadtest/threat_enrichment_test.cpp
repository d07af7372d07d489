// The processor through the service's transform road: request body in, status and body out.
#include <gtest/gtest.h>
#include <simdjson.h>
#include <unistd.h>

#include <fstream>

#include "api/apitest/apitest.h"
#include "components/processor/threatenrichmentprocessor/factory.h"
#include "components/processor/threatenrichmentprocessor/text.h"
#include "platform/json/writer.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"

namespace morvex::components::threatenrichmentprocessor {
namespace {

namespace pdata = platform::pdata;

using api::apitest::Answer;

// The transform road with this processor type registered.
constexpr auto road = api::apitest::roadOf<NewFactory>;

class ThreatTransform : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "/threatroadXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = cleanPath(tmpl);
    indicators = dir + "/ioc.txt";
    std::ofstream(indicators) << "10.0.0.1\nbad.example\n";
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }

  std::string chain(const std::string& file, const std::string& extra = "") {
    return R"([{"type":"threat_enrichment","params":{"filter":{"kind":"bloom",)"
           R"("max_estimated_count":100,"false_positive_rate":0.001},"rules":[{"name":"ioc",)"
           R"("indicator_file":")" +
           file + R"(","lookup_fields":["src.ip","body"])" + extra + "}]}}]";
  }

  std::string dir;
  std::string indicators;
};

constexpr const char* kLogs =
    R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"logRecords":[)"
    R"({"attributes":[{"key":"src.ip","value":{"stringValue":"10.0.0.1"}}]},)"
    R"({"body":{"stringValue":" bad.example "}},)"
    R"({"attributes":[{"key":"src.ip","value":{"stringValue":"10.0.0.9"}}],)"
    R"("body":{"stringValue":"fine"}}]}]}]})";

TEST_F(ThreatTransform, MarksMatchingLogRecords) {
  Answer a = road().transform<api::logsAPI>(kLogs, chain(indicators));
  ASSERT_EQ(a.status, 200) << a.message;
  auto batch = platform::otlpjson::decodeLogs(a.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(batch.ok()) << batch.error().text();
  const auto& records = (*batch)->resource_logs(0).scope_logs(0).log_records();
  ASSERT_EQ(records.size(), 3);
  for (int i : {0, 1}) {
    const pdata::AnyValue* rule = pdata::getAttribute(records[i].attributes(), "threat.rule");
    ASSERT_NE(rule, nullptr) << i;
    EXPECT_EQ(rule->string_value(), "ioc");
    EXPECT_TRUE(pdata::getAttribute(records[i].attributes(), "threat.matched")->bool_value());
  }
  EXPECT_EQ(pdata::getAttribute(records[2].attributes(), "threat.matched"), nullptr);
  EXPECT_EQ(records[1].body().string_value(), " bad.example ");  // the body itself is unchanged
}

TEST_F(ThreatTransform, ErrorsAreAnsweredWithTheirLayers) {
  const std::string construct = "failed to construct pipeline from processor configuration: ";
  Answer missing = road().transform<api::logsAPI>(kLogs, chain(dir + "/nope.txt"));
  EXPECT_EQ(missing.status, 400);
  EXPECT_EQ(missing.message, construct +
                                 "failed starting pipeline: rule \"ioc\" indicator_file: "
                                 "open " +
                                 dir + "/nope.txt: no such file or directory");

  Answer device = road().transform<api::logsAPI>(kLogs, chain("/dev/zero"));
  EXPECT_EQ(device.status, 400);
  EXPECT_EQ(device.message, construct +
                                "failed starting pipeline: rule \"ioc\" indicator_file: "
                                "open /dev/zero: not a regular file");

  Answer badKey = road().transform<api::logsAPI>(kLogs, chain(indicators, R"(,"bogus":1)"));
  EXPECT_EQ(badKey.status, 400);
  EXPECT_NE(badKey.message.find("has invalid keys: bogus"), std::string::npos) << badKey.message;

  // A Bloom block that sizes no filter would mark every record; it is refused at start.
  for (const char* filter :
       {R"({"kind":"bloom"})",
        R"({"kind":"bloom","max_estimated_count":10,"false_positive_rate":1})"}) {
    const std::string body = R"([{"type":"threat_enrichment","params":{"filter":)" +
                             std::string(filter) + R"(,"rules":[{"name":"ioc","indicator_file":")" +
                             indicators + R"(","lookup_fields":["src.ip"]}]}}])";
    Answer degenerate = road().transform<api::logsAPI>(kLogs, body);
    EXPECT_EQ(degenerate.status, 400) << filter;
    const std::string refused =
        construct + "failed starting pipeline: rule \"ioc\" filter config: ";
    EXPECT_EQ(degenerate.message.substr(0, refused.size()), refused) << degenerate.message;
    EXPECT_NE(degenerate.message.find("for bloom filter"), std::string::npos) << degenerate.message;
  }

  Answer traces = road().transform<api::traceAPI>("{}", chain(indicators));
  EXPECT_EQ(traces.status, 400);
  EXPECT_EQ(traces.message, construct +
                                "failed to build pipeline: failed while creating trace processor "
                                "for threat_enrichment/0: telemetry type is not supported");
  Answer metrics = road().transform<api::metricsAPI>("{}", chain(indicators));
  EXPECT_EQ(metrics.status, 400);
  EXPECT_NE(metrics.message.find("telemetry type is not supported"), std::string::npos);
}

}  // namespace
}  // namespace morvex::components::threatenrichmentprocessor
