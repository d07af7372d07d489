// The unroll processor through the service's transform road.
#include "api/roadtest/cases.h"
#include "platform/processors/unroll/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::unroll::NewFactory>;

std::string logs(const std::string& records) {
  return R"({"resourceLogs":[{"resource":{"attributes":[{"key":"r","value":{"stringValue":"x"}}]},)"
         R"("scopeLogs":[{"logRecords":)" +
         records + "}]}]}";
}

TEST(UnrollRoad, ListBodiesBecomeRecords) {
  const std::string nested =
      R"([{"timeUnixNano":"5","severityNumber":9,"attributes":[{"key":"n","value":{"stringValue":"a"}}],)"
      R"("body":{"arrayValue":{"values":[{"arrayValue":{"values":[{"stringValue":"one"},{"intValue":"2"}]}},{}]}}}])";
  const std::string one =
      R"("timeUnixNano":"5","severityNumber":9,"attributes":[{"key":"n","value":{"stringValue":"a"}}])";
  expectCases<logsAPI>(
      road(),
      {
          {"each element is a record; other records stay in front", R"([{"type":"unroll"}])",
           logs(R"([{"body":{"arrayValue":{"values":[{"stringValue":"v1"},{"boolValue":true}]}}},)"
                R"({"body":{"stringValue":"plain"}}])"),
           logs(
               R"([{"body":{"stringValue":"plain"}},{"body":{"stringValue":"v1"}},{"body":{"boolValue":true}}])")},
          {"lists in lists stay without recursive; an empty element becomes an empty text",
           R"([{"type":"unroll","params":{"recursive":false}}])", logs(nested),
           logs("[{" + one +
                R"(,"body":{"arrayValue":{"values":[{"stringValue":"one"},{"intValue":"2"}]}}},)" +
                "{" + one + R"(,"body":{"stringValue":""}}])")},
          {"recursive unrolls them", R"([{"type":"unroll","params":{"recursive":true}}])",
           logs(nested),
           logs("[{" + one + R"(,"body":{"stringValue":"one"}},{)" + one +
                R"(,"body":{"intValue":"2"}},{)" + one + R"(,"body":{"stringValue":""}}])")},
      });
  EXPECT_EQ(road().transform<traceAPI>("{}", R"([{"type":"unroll"}])").status, 400);
}

}  // namespace
}  // namespace morvex::api::roadtest
