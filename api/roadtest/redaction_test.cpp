// The redaction processor through the service's transform road.
#include "api/roadtest/cases.h"
#include "platform/processors/redaction/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::redaction::NewFactory>;

std::string chain(const std::string& params) {
  return R"([{"type":"redaction","params":)" + params + "}]";
}

std::string span(const std::string& attrs) {
  return R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"name":"s","attributes":)" + attrs +
         "}]}]}]}";
}

std::string str(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":{"stringValue":")" + v + R"("}})";
}
std::string num(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":{"intValue":")" + v + R"("}})";
}

TEST(RedactionRoad, KeysValuesAndSummary) {
  const std::string in = "[" + str("group", "temporary") + "," + num("id", "5") + "," +
                         str("name", "placeholder") + "," + str("credit_card", "4111111111111111") +
                         "," + str("safe_attribute", "4111111111111112") + "]";
  expectCases<traceAPI>(
      road(),
      {
          {"the default removes every attribute", chain("{}"), span(in), span("[]")},
          {"only allowed keys stay; ignored keys pass",
           chain(R"({"allowed_keys":["group","id","name"],"ignored_keys":["safe_attribute"]})"),
           span(in),
           span("[" + str("group", "temporary") + "," + num("id", "5") + "," +
                str("name", "placeholder") + "," + str("safe_attribute", "4111111111111112") +
                "]")},
          {"blocked values are masked where they match, with the info summary",
           chain(R"({"allow_all_keys":true,"ignored_key_patterns":["^safe_"],)"
                 R"("blocked_values":["4[0-9]{12}(?:[0-9]{3})?"],"summary":"info"})"),
           span("[" + str("credit_card", "card 4111111111111111 end") + "," +
                str("safe_attribute", "4111111111111112") + "]"),
           span("[" + str("credit_card", "card **** end") + "," +
                str("safe_attribute", "4111111111111112") + "," +
                num("redaction.masked.count", "1") + "," + num("redaction.ignored.count", "1") +
                "]")},
          {"debug summary lists the sorted keys",
           chain(
               R"({"allowed_keys":["name","credit_card"],"blocked_values":["4[0-9]{15}"],"summary":"debug"})"),
           span(in),
           span("[" + str("name", "placeholder") + "," + str("credit_card", "****") + "," +
                str("redaction.redacted.keys", "group,id,safe_attribute") + "," +
                num("redaction.redacted.count", "3") + "," +
                str("redaction.masked.keys", "credit_card") + "," +
                num("redaction.masked.count", "1") + "," + str("redaction.allowed.keys", "name") +
                "," + num("redaction.allowed.count", "1") + "]")},
          {"allowed values win over blocked values",
           chain(R"({"allow_all_keys":true,"blocked_values":["mycompany\\.com"],)"
                 R"("allowed_values":["^support@"]})"),
           span("[" + str("a", "support@mycompany.com") + "," + str("b", "bob@mycompany.com") +
                "]"),
           span("[" + str("a", "support@mycompany.com") + "," + str("b", "bob@****") + "]")},
          {"blocked key patterns mask the whole value",
           chain(R"({"allow_all_keys":true,"blocked_key_patterns":[".*token.*"]})"),
           span("[" + str("api_token", "abc") + "," + str("other", "abc") + "]"),
           span("[" + str("api_token", "****") + "," + str("other", "abc") + "]")},
          {"non-text values only with redact_all_types",
           chain(
               R"({"allow_all_keys":true,"blocked_values":["^4[0-9]{15}$"],"redact_all_types":true})"),
           span("[" + num("card", "4111111111111111") + "]"),
           span("[" + str("card", "****") + "]")},
          {"non-text values are left without redact_all_types",
           chain(R"({"allow_all_keys":true,"blocked_values":["^4[0-9]{15}$"]})"),
           span("[" + num("card", "4111111111111111") + "]"),
           span("[" + num("card", "4111111111111111") + "]")},
          {"md5 of the blocked match",
           chain(
               R"({"allow_all_keys":true,"blocked_values":["4[0-9]{15}"],"hash_function":"md5"})"),
           span("[" + str("c", "x4111111111111111") + "]"),
           span("[" + str("c", "x5910f4ea0062a0e29afd3dccc741e3ce") + "]")},
          {"sha3 of the blocked match",
           chain(
               R"({"allow_all_keys":true,"blocked_values":["4[0-9]{15}"],"hash_function":"sha3"})"),
           span("[" + str("c", "4111111111111111") + "]"),
           span("[" + str("c", "6099154214406cce6105a4688ab66533d3a55d1d7dd393cbccf22b487a22d922") +
                "]")},
          {"a masking string of one's own",
           chain(
               R"({"allow_all_keys":true,"blocked_values":["secret"],"masking_string":"[gone]"})"),
           span("[" + str("c", "a secret b secret") + "]"),
           span("[" + str("c", "a [gone] b [gone]") + "]")},
          {"an unknown hash function", chain(R"({"hash_function":"crc32"})"), span("[]"), 400,
           "unknown HashFunction crc32"},
          {"an hmac key too short", chain(R"({"hash_function":"hmac-sha256","hmac_key":"short"})"),
           span("[]"), 400, "hmac_key must be at least 32 bytes"},
          {"a pattern that does not compile", chain(R"({"blocked_values":["("]})"), span("[]"), 400,
           "blocked_values"},
      });
}

TEST(RedactionRoad, LogBodiesAndDataPoints) {
  expectCases<logsAPI>(
      road(),
      {
          {"a text body is masked, a map body allow-listed",
           chain(
               R"({"allowed_keys":["user"],"blocked_values":["\\d{4}-\\d{4}"],"summary":"info"})"),
           R"({"resourceLogs":[{"resource":{"attributes":[)" + str("host", "h") +
               R"(]},"scopeLogs":[{"logRecords":[{"body":{"stringValue":"card 1234-5678"}},)"
               R"({"body":{"kvlistValue":{"values":[)" +
               str("user", "1111-2222") + "," + str("pw", "x") + "]}}}]}]}]}",
           R"({"resourceLogs":[{"resource":{"attributes":[)" +
               num("redaction.redacted.count", "1") +
               R"(]},"scopeLogs":[{"logRecords":[{"body":{"stringValue":"card ****"},"attributes":[)" +
               num("redaction.body.masked.count", "1") +
               R"(]},{"body":{"kvlistValue":{"values":[)" + str("user", "****") + "," +
               num("redaction.body.redacted.count", "1") + "," +
               num("redaction.body.masked.count", "1") + "]}}}]}]}]}"},
      });
  expectCases<metricsAPI>(
      road(),
      {
          {"data point attributes", chain(R"({"allowed_keys":["k"]})"),
           R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","sum":{"dataPoints":[{"asInt":"1","attributes":[)" +
               str("k", "v") + "," + str("x", "y") + "]}]}}]}]}]}",
           R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","sum":{"dataPoints":[{"asInt":"1","attributes":[)" +
               str("k", "v") + "]}]}}]}]}]}"},
      });
}

}  // namespace
}  // namespace morvex::api::roadtest
