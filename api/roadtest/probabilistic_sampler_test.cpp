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
           spans(span(a, R"(,"traceState":"ot=rv:e0ac19cb7347d4;th:8")"))},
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
               R"(,"attributes":[{"key":"sampling.priority","value":{"intValue":"1"}}],"traceState":"ot=rv:452ef3a9c56eb4;th:0")"))},
          {"a span without randomness is refused when fail_closed",
           chain(R"({"sampling_percentage":100})"),
           spans(span("00000000000000000000000000000000") + "," + span(high)),
           spans(span(high, R"(,"traceState":"ot=th:0")"))},
          {"and kept when not", chain(R"({"sampling_percentage":100,"fail_closed":false})"),
           spans(span("00000000000000000000000000000000")),
           spans(span("00000000000000000000000000000000"))},
          {"an unknown mode", chain(R"({"mode":"fair"})"), spans(span(a)), 400,
           "unsupported sampler mode \"fair\""},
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
  const std::string keptMarked =
      rec(R"([{"key":"id","value":{"stringValue":"k"}},{"key":"p","value":{"intValue":"100"}},)"
          R"({"key":"sampling.randomness","value":{"stringValue":"2a95ec3e11755a"}},)"
          R"({"key":"sampling.threshold","value":{"stringValue":"0"}}])");
  expectCases<logsAPI>(
      road(),
      {{"the priority attribute gives each record its own percentage",
        chain(
            R"({"sampling_percentage":50,"attribute_source":"record","from_attribute":"id","sampling_priority":"p"})"),
        logs(kept + "," + dropped + "," + missing), logs(keptMarked)}});
}

TEST(ProbabilisticSamplerRoad, LogRecordsCarryTheirSamplingInformation) {
  auto logs = [](const std::string& records) {
    return R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)" + records + "]}]}]}";
  };
  // A record with the given trace id (empty: none) and attributes.
  auto rec = [](const std::string& traceId, const std::string& attrs) {
    std::string r = R"({"body":{"stringValue":"x"})";
    if (!traceId.empty()) r += R"(,"traceId":")" + traceId + "\"";
    return r + R"(,"attributes":[)" + attrs + "]}";
  };
  auto str = [](const std::string& key, const std::string& value) {
    return R"({"key":")" + key + R"(","value":{"stringValue":")" + value + "\"}}";
  };
  const std::string high = "000000000000000000ffffffffffffff";  // randomness ffffffffffffff
  const std::string low = "00000000000000000000000000000001";   // randomness 1
  const std::string th = "sampling.threshold", rv = "sampling.randomness";
  expectCases<logsAPI>(
      road(),
      {
          {"hash_seed over an attribute records the randomness and the threshold",
           chain(R"({"sampling_percentage":90,"attribute_source":"record","from_attribute":"id"})"),
           logs(rec("", str("id", "k"))),
           logs(rec("", str("id", "k") + "," + str(rv, "2a95ec3e11755a") + "," + str(th, "199c")))},
          {"an empty attribute source hashes the attribute as record does",
           chain(R"({"sampling_percentage":90,"attribute_source":"","from_attribute":"id"})"),
           logs(rec(high, str("id", "k"))),
           logs(rec(high, str("id", "k") + "," + str(rv, "2a95ec3e11755a") + "," + str(th, "199c")))},
          {"and never the trace id: without from_attribute a record has no randomness",
           chain(R"({"sampling_percentage":100,"attribute_source":""})"), logs(rec(high, "")),
           "{}"},
          {"which fail_closed false keeps with the threshold it was kept with",
           chain(R"({"sampling_percentage":100,"attribute_source":"","fail_closed":false})"),
           logs(rec(high, "")), logs(rec(high, str(th, "0")))},
          {"proportional decides by the trace id and records the threshold",
           chain(R"({"sampling_percentage":50})"), logs(rec(high, "") + "," + rec(low, "")),
           logs(rec(high, str(th, "8")))},
          {"proportional multiplies the probability a record arrived with",
           chain(R"({"sampling_percentage":50})"), logs(rec(high, str(th, "8"))),
           logs(rec(high, str(th, "c")))},
          {"a recorded randomness is used before the trace id",
           chain(R"({"sampling_percentage":50})"),
           logs(rec(low, str(rv, "ffffffffffffff")) + "," + rec(high, str(rv, "00000000000001"))),
           logs(rec(low, str(rv, "ffffffffffffff") + "," + str(th, "8")))},
          {"a threshold the randomness contradicts is removed (fail open)",
           chain(R"({"sampling_percentage":100,"fail_closed":false})"),
           logs(rec(low, str(th, "8"))), logs(rec(low, str(th, "0")))},
          {"and the record dropped when fail_closed", chain(R"({"sampling_percentage":100})"),
           logs(rec(low, str(th, "8"))), "{}"},
          {"hash_seed leaves another sampler's information alone",
           chain(R"({"sampling_percentage":100,"hash_seed":7,"fail_closed":false})"),
           logs(rec(high, str(rv, "00000000000001"))),
           logs(rec(high, str(rv, "00000000000001") + "," + str(th, "0")))},
          {"information that does not read is left as it is (fail open)",
           chain(R"({"sampling_percentage":100,"fail_closed":false})"),
           logs(rec(high, str(th, "xyz"))), logs(rec(high, str(th, "xyz")))},
          {"and the record dropped when fail_closed", chain(R"({"sampling_percentage":100})"),
           logs(rec(high, str(rv, "12"))), "{}"},
      });
}

}  // namespace
}  // namespace morvex::api::roadtest
