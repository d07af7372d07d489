#include "internal/settingsref/examples.h"

#include <absl/time/time.h>
#include <gtest/gtest.h>

#include <string>

namespace morvex::internal::settingsref {
namespace {

namespace component = platform::component;

TEST(ExampleBody, HoldsTheBatchAsOneStringAndTheChainAsWritten) {
  const component::ProcessorExample example{
      .signal = component::Signal::Traces,
      .payload = "\n{\"resourceSpans\": [\n  {\"name\": \"a b\\\"c\",\t\"n\": 1}]}\n",
      .chain = "\n[{\"type\": \"span\",\n  \"params\": {}}]\n"};
  // White space between tokens goes, the strings' own stays (escapes included).
  EXPECT_EQ(exampleBody(example),
            "{\"otlp_json_payload\": \"{\\\"resourceSpans\\\":[{\\\"name\\\":\\\"a "
            "b\\\\\\\"c\\\",\\\"n\\\":1}]}\",\n \"processors\":\n [{\"type\": \"span\",\n   "
            "\"params\": {}}]}");
  EXPECT_EQ(endpointOf(component::Signal::Traces), "/traces");
  EXPECT_EQ(endpointOf(component::Signal::Logs), "/logs");
  EXPECT_EQ(endpointOf(component::Signal::Metrics), "/metrics");
}

TEST(MaskVarying, MasksOnlyTimesNearTheAnswer) {
  const absl::Time now = absl::FromUnixSeconds(1798400000);  // 2026-12-27T19:33:20Z
  struct Case {
    std::string answer;
    std::string want;
  };
  const Case cases[] = {
      // Nanoseconds within a day of the answer, quoted, escaped inside the payload, or bare.
      {R"({"t":"1798400000000000000"})", R"({"t":"<time>"})"},
      {R"(\"timeUnixNano\":\"1798399999123456789\")", R"(\"timeUnixNano\":\"<time>\")"},
      {"[1798480000000000000]", "[<time>]"},
      // An example's own time, other lengths and a number past the range are kept.
      {R"({"t":"1767225600000000000"})", R"({"t":"1767225600000000000"})"},
      {"17984000000000000000", "17984000000000000000"},
      {"179840000000000000", "179840000000000000"},
      {"9999999999999999999", "9999999999999999999"},
      {"x1798400000000000000", "x<time>"},
      // Dates and times within a day, with a fraction or an offset; older ones are kept.
      {R"(\"2026-12-27T19:43:07Z\")", R"(\"<date>\")"},
      {"at 2026-12-28T00:00:00.125Z.", "at <date>."},
      {"2026-12-28T02:00:00+01:00", "<date>"},
      {R"(\"2026-01-01T00:00:01Z\")", R"(\"2026-01-01T00:00:01Z\")"},
      {"2026-12-28T00:00:00", "2026-12-28T00:00:00"},
      {"2026-12-28 00:00:00Z", "2026-12-28 00:00:00Z"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(maskVarying(c.answer, now), c.want) << c.answer;
  }
}

}  // namespace
}  // namespace morvex::internal::settingsref
