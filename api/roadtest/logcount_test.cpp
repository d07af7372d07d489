// The log count processor through the service's transform road: the batch passes unchanged, and
// a flush during the request ends with the route table's refusal in the log.
#include <gtest/gtest.h>

#include "api/apitest/apitest.h"
#include "components/processor/logcountprocessor/factory.h"

namespace morvex::components::logcountprocessor {
namespace {

namespace log = platform::log;

const char* kLogs = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"x"},)"
                    R"("attributes":[{"key":"level","value":{"stringValue":"error"}}]}]}]}]})";

TEST(LogCountTransform, PassesTheBatchUnchanged) {
  const api::apitest::Road road({NewFactory()});
  for (const char* chain :
       {R"([{"type":"logcount"}])",
        R"([{"type":"logcount","params":{"match":"attributes.level == \"error\""}}])"}) {
    auto a = road.transform<api::logsAPI>(kLogs, chain);
    ASSERT_EQ(a.status, 200) << a.body;
    EXPECT_EQ(a.payload, kLogs) << chain;
  }
}

TEST(LogCountTransform, AFlushLogsTheRefusedHandOver) {
  // The second processor counts a large batch, so the first one's 1ms task ticks meanwhile.
  std::string logs = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)";
  for (int i = 0; i < 20000; ++i) {
    logs += std::string(i ? "," : "") + R"({"body":{"stringValue":"r"}})";
  }
  logs += "]}]}]}";
  auto sink = std::make_shared<log::MemorySink>();
  const api::apitest::Road road({NewFactory()}, log::Logger::create(log::Level::Info, sink));
  auto a = road.transform<api::logsAPI>(
      logs,
      R"([{"type":"logcount","params":{"interval":"1ms"}},)"
      R"j({"type":"logcount","params":{"ottl_attributes":{"b":"Concat([body, body, body], \"-\")"}}}])j");
  ASSERT_EQ(a.status, 200) << a.message;
  bool logged = false;
  for (const auto& line : sink->lines()) {
    logged |= line.find(R"("message":"Failed to send metrics","error":"route not defined")") !=
              std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST(LogCountTransform, RefusalsAtCreation) {
  const api::apitest::Road road({NewFactory()});
  auto bad = road.transform<api::logsAPI>(
      kLogs, R"([{"type":"logcount","params":{"match":"attributes.level =="}}])");
  EXPECT_EQ(bad.status, 400);
  EXPECT_NE(bad.message.find(
                "failed while creating log processor for logcount/0: invalid match expression: "),
            std::string::npos)
      << bad.message;
  auto traces =
      road.transform<api::traceAPI>(R"({"resourceSpans":[]})", R"([{"type":"logcount"}])");
  EXPECT_EQ(traces.status, 400);
  EXPECT_NE(traces.message.find("logcount/0: telemetry type is not supported"), std::string::npos)
      << traces.message;
}

}  // namespace
}  // namespace morvex::components::logcountprocessor
