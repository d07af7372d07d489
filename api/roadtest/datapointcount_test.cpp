// The data point count processor through the service's transform road.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/datapointcountprocessor/factory.h"

namespace morvex::components::datapointcountprocessor {
namespace {

const char* kMetrics =
    R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"cpu","gauge":{"dataPoints":[{"asInt":"4"}]}}]}]}]})";

TEST(DatapointCountTransform, PassesTheBatchAndRefusesBadSettings) {
  const api::apitest::Road road({NewFactory()});
  auto a = road.transform<api::metricsAPI>(
      kMetrics, R"([{"type":"datapointcount","params":{"ottl_match":"metric.name == \"cpu\""}}])");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.payload, kMetrics);

  auto bad = road.transform<api::metricsAPI>(
      kMetrics, R"([{"type":"datapointcount","params":{"attributes":{"k":"(("}}}])");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.message.find("failed while creating metric processor for datapointcount/0: "
                             "invalid attribute expression: failed to create expression for k: "),
            std::string::npos)
      << bad.message;
  auto logs =
      road.transform<api::logsAPI>(R"({"resourceLogs":[]})", R"([{"type":"datapointcount"}])");
  EXPECT_EQ(logs.status, 400);
  EXPECT_NE(logs.message.find("datapointcount/0: telemetry type is not supported"),
            std::string::npos)
      << logs.message;
}

}  // namespace
}  // namespace morvex::components::datapointcountprocessor
