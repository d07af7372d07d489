// The metric extraction processor through the service's transform road: the logs pass unchanged
// and the metrics, refused by the empty route table, are logged and dropped.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/metricextractprocessor/factory.h"

namespace morvex::components::metricextractprocessor {
namespace {

namespace log = platform::log;

const char* kLogs = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"x"},)"
                    R"("attributes":[{"key":"n","value":{"intValue":"5"}}]}]}]}]})";

TEST(MetricExtractTransform, LogsPassUnchangedAndTheHandOverIsLogged) {
  for (const char* params : {R"({"extract":"attributes.n"})",
                             R"({"ottl_extract":"attributes[\"n\"]","metric_type":"gauge_int"})"}) {
    auto sink = std::make_shared<log::MemorySink>();
    const api::apitest::Road road({NewFactory()}, log::Logger::create(log::Level::Info, sink));
    auto a = road.transform<api::logsAPI>(
        kLogs, std::string(R"([{"type":"metricextract","params":)") + params + "}]");
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.payload, kLogs);
    bool logged = false;
    for (const auto& line : sink->lines()) {
      logged |= line.find(R"("message":"Failed to send metrics","error":"route not defined")") !=
                std::string::npos;
    }
    EXPECT_TRUE(logged) << params;
  }
}

TEST(MetricExtractTransform, CreationErrorsAndUnsupportedSignals) {
  const api::apitest::Road road({NewFactory()});
  auto none = road.transform<api::logsAPI>(kLogs, R"([{"type":"metricextract"}])");
  EXPECT_EQ(none.status, 400);
  EXPECT_NE(none.message.find("failed while creating log processor for metricextract/0: "
                              "invalid ottl_extract: "),
            std::string::npos)
      << none.message;
  auto bad = road.transform<api::logsAPI>(
      kLogs, R"([{"type":"metricextract","params":{"extract":"1","match":"attributes.n =="}}])");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.message.find("metricextract/0: invalid match expression: "), std::string::npos)
      << bad.message;
  auto metrics =
      road.transform<api::metricsAPI>(R"({"resourceMetrics":[]})", R"([{"type":"metricextract"}])");
  EXPECT_EQ(metrics.status, 400);
  EXPECT_NE(metrics.message.find("metricextract/0: telemetry type is not supported"),
            std::string::npos)
      << metrics.message;
}

}  // namespace
}  // namespace morvex::components::metricextractprocessor
