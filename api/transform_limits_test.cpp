// Requests at the edges of what the service reads and builds: numbers beyond 2^53 and 2^64,
// values at the nesting limit, and filter memory, each through the transform road.
#include <gtest/gtest.h>

#include <string>

#include "api/apitest/apitest.h"

namespace morvex::api {
namespace {

using apitest::Answer;
using apitest::transform;

TEST(TransformLimits, ALongWholeNumberRoundTripsThroughTheServiceTwice) {
  // The encoder writes a double of 1e20 as 100000000000000000000; the service reads it back.
  const std::string batch =
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"doubleValue":1e20},)"
      R"("attributes":[{"key":"n","value":{"doubleValue":-123456789012345678901234567890}}]}]}]}],)"
      R"("unknown":99999999999999999999999})";
  Answer first = transform<logsAPI>(batch, "[]");
  ASSERT_EQ(first.status, 200) << first.message;
  EXPECT_NE(first.payload.find(R"({"doubleValue":100000000000000000000})"), std::string::npos)
      << first.payload;
  Answer second = transform<logsAPI>(first.payload, "[]");
  ASSERT_EQ(second.status, 200) << second.message;
  EXPECT_EQ(second.payload, first.payload);
  Answer third = transform<logsAPI>(second.payload, "[]");
  ASSERT_EQ(third.status, 200) << third.message;
  EXPECT_EQ(third.body, second.body);
}

}  // namespace
}  // namespace morvex::api
