// Every processor and function that compiles a caller's pattern reads it in Go's syntax, through
// the service's transform road: a named group written "(?<name>re)" compiles and captures, and the
// escape "\C" (one byte, which could cut a UTF-8 character in two) is refused with Go's reason,
// inside the message each caller words around it (mask, span and the attribute actions name no
// reason).
#include <string>
#include <vector>

#include "api/roadtest/cases.h"
#include "api/roadtest/ottl_cases.h"
#include "internal/factories/factories.h"

namespace morvex::api::roadtest {
namespace {

const apitest::Road& road() {
  static const apitest::Road r(internal::factories::defaultProcessors());
  return r;
}

enum class Signal { Logs, Metrics, Traces };

struct Row {
  std::string name;
  Signal signal;
  std::string processors;  // the chain, with @P@ where the pattern goes
  std::string named;       // a pattern holding "(?<n>...)", spelled for its place in the chain
  std::string anyByte;     // a pattern holding "\C", spelled likewise
  std::string input;
  std::string expected;  // the answer's batch with `named`
  std::string refusal;   // a part of the refusal's message with `anyByte`
};

std::string with(std::string text, const std::string& pattern) {
  for (size_t at = text.find("@P@"); at != std::string::npos; at = text.find("@P@", at)) {
    text.replace(at, 3, pattern);
    at += pattern.size();
  }
  return text;
}

template <class API>
void expectRow(const Row& r) {
  SCOPED_TRACE(r.name);
  apitest::Answer named = road().transform<API>(r.input, with(r.processors, r.named));
  ASSERT_EQ(named.status, 200) << named.message;
  EXPECT_EQ(named.payload, canonical<API>(r.expected));
  apitest::Answer refused = road().transform<API>(r.input, with(r.processors, r.anyByte));
  ASSERT_EQ(refused.status, 400) << refused.body;
  EXPECT_NE(refused.message.find(r.refusal), std::string::npos) << refused.message;
}

// The reason every caller that tells one gives for "\C".
const std::string kAnyByte = "invalid escape sequence: `\\C`";

const std::string kBab = list({kv("k", str("bab"))});
// One log record per body, each with the attribute k = "bab".
std::string logBodies(std::initializer_list<std::string_view> bodies) {
  std::string records = "[";
  for (auto b : bodies) {
    if (records.size() > 1) records += ",";
    records += "{\"body\":" + str(b) + ",\"attributes\":" + kBab + "}";
  }
  return logs("[]", "s", records + "]");
}
// One log record whose body is "x", with the attributes.
std::string logAttrs(const std::string& attrs) {
  return logs("[]", "s", "[{\"body\":" + str("x") + ",\"attributes\":" + attrs + "}]");
}
// A span whose k is "bab", which the tail_sampling row samples.
const std::string kSampledSpan = spans(
    "[]", "s",
    R"([{"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060708","name":"s",)"
    R"("attributes":)" +
        kBab + "}]");

TEST(PatternsRoad, NamedGroupsCompileAndTheAnyByteEscapeIsRefused) {
  const std::vector<Row> rows = {
      {"redaction blocked_values", Signal::Logs,
       chain("redaction", R"({"allow_all_keys":true,"blocked_values":["@P@"]})"), "(?<n>a)",
       R"(a\\C)", logAttrs(kBab), logAttrs(list({kv("k", str("b****b"))})), kAnyByte},
      {"transform replace_pattern", Signal::Logs,
       chain("transform",
             "{\"log_statements\":" +
                 texts({R"s(replace_pattern(log.attributes["k"], "@P@", "<${n}>"))s"}) + "}"),
       "(?<n>a)", R"(a\\\\C)", logAttrs(kBab), logAttrs(list({kv("k", str("b<a>b"))})), kAnyByte},
      {"transform ExtractPatterns", Signal::Logs,
       chain(
           "transform",
           "{\"log_statements\":" +
               texts({R"s(merge_maps(log.attributes, ExtractPatterns(log.attributes["k"], "@P@"),)s"
                      R"s( "insert"))s"}) +
               "}"),
       "b(?<n>a)", R"((?<n>a)\\\\C)", logAttrs(kBab),
       logAttrs(list({kv("k", str("bab")), kv("n", str("a"))})), kAnyByte},
      {"filter IsMatch", Signal::Logs,
       chain("filter",
             "{\"logs\":{\"log_record\":" + texts({R"s(IsMatch(log.body, "^(?:@P@)$"))s"}) + "}}"),
       "(?<n>a)b", R"(a\\\\C)", logBodies({"ab", "abc"}), logBodies({"abc"}), kAnyByte},
      {"filter record_attributes", Signal::Logs,
       chain("filter", R"({"logs":{"exclude":{"match_type":"regexp",)"
                       R"("record_attributes":[{"key":"k","value":"@P@"}]}}})"),
       "^b(?<n>a)", R"(a\\C)", logBodies({"x"}), "{}", kAnyByte},
      {"attributes extract", Signal::Logs,
       chain("attributes", R"({"actions":[{"key":"k","pattern":"@P@","action":"extract"}]})"),
       "^b(?<n>a)", R"(a\\C)", logAttrs(kBab),
       logAttrs(list({kv("k", str("bab")), kv("n", str("a"))})),
       R"(Field "pattern" has invalid pattern: "a\C")"},
      {"attributes include", Signal::Logs,
       chain("attributes",
             R"({"include":{"match_type":"regexp","attributes":[{"key":"k","value":"@P@"}]},)"
             R"("actions":[{"key":"seen","value":"y","action":"insert"}]})"),
       "^b(?<n>a)", R"(a\\C)", logAttrs(kBab),
       logAttrs(list({kv("k", str("bab")), kv("seen", str("y"))})), kAnyByte},
      {"resource extract", Signal::Logs,
       chain("resource", R"({"attributes":[{"key":"k","pattern":"@P@","action":"extract"}]})"),
       "^b(?<n>a)", R"(a\\C)", logs(kBab, "s", "[{\"body\":" + str("x") + "}]"),
       logs(list({kv("k", str("bab")), kv("n", str("a"))}), "s", "[{\"body\":" + str("x") + "}]"),
       "has invalid pattern"},
      {"mask rules", Signal::Logs, chain("mask", R"({"rules":{"r":"@P@"}})"), "(?<n>a)", R"(a\\C)",
       logAttrs(kBab), logAttrs(list({kv("k", str("b[masked_r]b"))})),
       "rule 'r' does not compile as valid regex"},
      {"logstransform regex_parser", Signal::Logs,
       chain("logstransform", R"({"operators":[{"type":"regex_parser","regex":"@P@"}]})"),
       "^b(?<n>a)", R"(a\\C)", logs("[]", "s", "[{\"body\":" + str("bab") + "}]"),
       R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"scope":{"name":"s"},"logRecords":[)"
       R"({"body":{"stringValue":"bab"},)"
       R"("attributes":[{"key":"n","value":{"stringValue":"a"}}]}]}]}]})",
       kAnyByte},
      {"the expression language's matches (logstransform filter)", Signal::Logs,
       chain("logstransform", R"({"operators":[{"type":"filter","expr":"body matches '@P@'"}]})"),
       "^(?<n>a)b$", R"(a\\\\C)",
       logs("[]", "s", "[{\"body\":" + str("ab") + "},{\"body\":" + str("abc") + "}]"),
       R"({"resourceLogs":[{"resource":{},"scopeLogs":[{"scope":{"name":"s"},"logRecords":[)"
       R"({"body":{"stringValue":"abc"}}]}]}]})",
       kAnyByte},
      {"log_type_detection regex matcher", Signal::Logs,
       chain(
           "log_type_detection",
           R"({"fingerprint_field":"","matchers":[{"name":"t","method":"regex","value":"@P@"}]})"),
       "^<(?<pri>\\\\d+)>", R"(a\\C)",
       logs("[]", "s", "[{\"body\":" + str("<34>Oct 11 host su: failed") + "}]"),
       logs("[]", "s",
            "[{\"body\":" + str("<34>Oct 11 host su: failed") +
                ",\"attributes\":" + list({kv("log_type", str("t"))}) + "}]"),
       kAnyByte},
      {"span to_attributes", Signal::Traces,
       chain("span", R"({"name":{"to_attributes":{"rules":["@P@"]}}})"), "^/doc/(?<id>[0-9]+)$",
       R"(a\\C)", spans("[]", "s", R"([{"name":"/doc/42"}])"),
       spans("[]", "s",
             R"([{"name":"/doc/{id}","attributes":[{"key":"id","value":{"stringValue":"42"}}]}])"),
       R"(invalid regexp pattern a\C)"},
      {"tail_sampling string_attribute", Signal::Traces,
       chain("tail_sampling",
             R"({"decision_wait":"10ms","policies":[{"name":"p","type":"string_attribute",)"
             R"("string_attribute":{"key":"k","values":["@P@"],"enabled_regex_matching":true}}]})"),
       "^b(?<n>a)", R"(a\\C)", kSampledSpan, kSampledSpan, kAnyByte},
      {"metrics_transform", Signal::Metrics,
       chain("metrics_transform",
             R"({"transforms":[{"include":"@P@","match_type":"regexp","action":"update",)"
             R"("new_name":"${n}.renamed"}]})"),
       "^(?<n>m)$", R"(a\\C)", apitest::kOneMetric,
       R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[)"
       R"({"name":"m.renamed","gauge":{"dataPoints":[{"asInt":"1"}]}}]}]}]})",
       kAnyByte},
      {"metricstats include", Signal::Metrics, chain("metricstats", R"({"include":"@P@"})"),
       "^(?<n>x)$", R"(a\\C)", apitest::kOneMetric, apitest::kOneMetric, kAnyByte},
      {"metric_start_time start_time_metric_regex", Signal::Metrics,
       chain("metric_start_time",
             R"({"strategy":"start_time_metric","start_time_metric_regex":"@P@"})"),
       "^(?<n>process_start)", R"(a\\C)", apitest::kOneMetric, apitest::kOneMetric, kAnyByte},
      {"cumulative_to_delta metric names", Signal::Metrics,
       chain("cumulative_to_delta", R"({"include":{"metrics":["@P@"],"match_type":"regexp"}})"),
       "^(?<n>m)$", R"(a\\C)", apitest::kOneMetric, apitest::kOneMetric, kAnyByte},
      {"k8s_attributes key_regex (passthrough, no cluster needed)", Signal::Logs,
       chain("k8s_attributes",
             R"({"passthrough":true,"extract":{"labels":[{"key_regex":"@P@"}]}})"),
       "(?<n>app)", R"(a\\C)", logAttrs(kBab), logAttrs(kBab), kAnyByte},
      {"k8s_attributes excluded pods (passthrough)", Signal::Logs,
       chain("k8s_attributes", R"({"passthrough":true,"exclude":{"pods":[{"name":"@P@"}]}})"),
       "^(?<n>jaeger)", R"(a\\C)", logAttrs(kBab), logAttrs(kBab), kAnyByte},
  };
  for (const Row& r : rows) {
    switch (r.signal) {
      case Signal::Logs:
        expectRow<logsAPI>(r);
        break;
      case Signal::Metrics:
        expectRow<metricsAPI>(r);
        break;
      case Signal::Traces:
        expectRow<traceAPI>(r);
        break;
    }
  }
}

}  // namespace
}  // namespace morvex::api::roadtest
