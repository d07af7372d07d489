// The span count processor through the service's transform road.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/spancountprocessor/factory.h"

namespace morvex::components::spancountprocessor {
namespace {

const char* kTraces =
    R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"0102030405060708090a0b0c0d0e0f10",)"
    R"("spanId":"0102030405060708","name":"s","kind":2}]}]}]})";

TEST(SpanCountTransform, PassesTheBatchAndRefusesBadSettings) {
  const api::apitest::Road road({NewFactory()});
  auto a = road.transform<api::traceAPI>(
      kTraces, R"([{"type":"spancount","params":{"ottl_match":"kind == SPAN_KIND_SERVER"}}])");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.payload, kTraces);

  auto bad = road.transform<api::traceAPI>(
      kTraces, R"([{"type":"spancount","params":{"ottl_attributes":{"k":"attributes["}}}])");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.message.find("failed while creating trace processor for spancount/0: invalid "
                             "attribute expression: failed to create expr for attribute \"k\": "),
            std::string::npos)
      << bad.message;
  auto logs = road.transform<api::logsAPI>(R"({"resourceLogs":[]})", R"([{"type":"spancount"}])");
  EXPECT_EQ(logs.status, 400);
  EXPECT_NE(logs.message.find("spancount/0: telemetry type is not supported"), std::string::npos)
      << logs.message;
}

}  // namespace
}  // namespace morvex::components::spancountprocessor
