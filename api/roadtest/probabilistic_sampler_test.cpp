// The probabilistic_sampler processor through the service's transform road.
#include "api/roadtest/cases.h"
#include "platform/processors/probabilistic_sampler/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::probabilistic_sampler::NewFactory>;

std::string chain(const std::string& params) {
  return R"([{"type":"probabilistic_sampler","params":)" + params + "}]";
}

// Spans given as JSON objects, all in one scope.
std::string spans(const std::string& list) {
  return R"({"resourceSpans":[{"scopeSpans":[{"spans":[)" + list + "]}]}]}";
}
std::string span(const std::string& traceId, const std::string& extra = "") {
  return R"({"traceId":")" + traceId + R"(","name":"s")" + extra + "}";
}

TEST(ProbabilisticSamplerRoad, Spans) {
  const std::string a = "0102030405060708090a0b0c0d0e0f10";  // hash bucket 2004 with seed 1
  const std::string b = "1112131415161718191a1b1c1d1e1f20";  // hash bucket 11956 with seed 1
  const std::string high = "000000000000000000ffffffffffffff";
  const std::string low = "00000000000000000000000000000001";
  expectCases<traceAPI>(
      road(),
      {
          {"hash_seed keeps the low buckets and records rv and th",
           chain(R"({"sampling_percentage":50,"hash_seed":1})"), spans(span(a) + "," + span(b)),
           spans(span(a, R"(,"traceState":"ot=rv:e0ac0000000000;th:8")"))},
          {"proportional keeps randomness at or over the threshold",
           chain(R"({"sampling_percentage":50})"), spans(span(high) + "," + span(low)),
           spans(span(high, R"(,"traceState":"ot=th:8")"))},
          {"proportional multiplies the probability already recorded",
           chain(R"({"sampling_percentage":50,"mode":"proportional"})"),
           spans(span(high, R"(,"traceState":"ot=th:8,vendor=x")")),
           spans(span(high, R"(,"traceState":"ot=th:c,vendor=x")"))},
          {"equalizing keeps a stricter recorded threshold",
           chain(R"({"sampling_percentage":50,"mode":"equalizing"})"),
           spans(span(high, R"(,"traceState":"ot=th:c")")),
           spans(span(high, R"(,"traceState":"ot=th:c")"))},
          {"sampling.priority overrides the percentage both ways",
           chain(R"({"sampling_percentage":0,"hash_seed":1})"),
           spans(
               span(b, R"(,"attributes":[{"key":"sampling.priority","value":{"intValue":"1"}}])") +
               "," + span(a)),
           spans(span(
               b,
               R"(,"attributes":[{"key":"sampling.priority","value":{"intValue":"1"}}],"traceState":"ot=rv:452c0000000000;th:0")"))},
          {"a span without randomness is refused when fail_closed",
           chain(R"({"sampling_percentage":100})"),
           spans(span("00000000000000000000000000000000") + "," + span(high)),
           spans(span(high, R"(,"traceState":"ot=th:0")"))},
          {"and kept when not", chain(R"({"sampling_percentage":100,"fail_closed":false})"),
           spans(span("00000000000000000000000000000000")),
           spans(span("00000000000000000000000000000000"))},
          {"an unknown mode", chain(R"({"mode":"fair"})"), spans(span(a)), 400,
           "unknown sampler mode"},
      });
}

TEST(ProbabilisticSamplerRoad, LogsByAttributeAndPriority) {
  auto logs = [](const std::string& records) {
    return R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)" + records + "]}]}]}";
  };
  auto rec = [](const std::string& attrs) {
    return R"({"body":{"stringValue":"x"},"attributes":)" + attrs + "}";
  };
  const std::string kept =
      rec(R"([{"key":"id","value":{"stringValue":"k"}},{"key":"p","value":{"intValue":"100"}}])");
  const std::string dropped =
      rec(R"([{"key":"id","value":{"stringValue":"d"}},{"key":"p","value":{"intValue":"0"}}])");
  const std::string missing = rec("[]");
  expectCases<logsAPI>(
      road(),
      {{"the priority attribute gives each record its own percentage",
        chain(
            R"({"sampling_percentage":50,"attribute_source":"record","from_attribute":"id","sampling_priority":"p"})"),
        logs(kept + "," + dropped + "," + missing), logs(kept)}});
}

}  // namespace
}  // namespace morvex::api::roadtest
