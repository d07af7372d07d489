// The tail_sampling processor through the service's transform road: which traces of a batch come
// back for every policy, from the decision timer, with a decision_wait of at most the second a step
// waits for a timer.
#include <map>
#include <set>

#include "api/roadtest/cases.h"
#include "api/roadtest/http_road.h"
#include "api/transform.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/processors/tail_sampling/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::tail_sampling::NewFactory>;

std::string kv(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":)" + v + "}";
}
std::string str(const std::string& s) { return R"({"stringValue":")" + s + R"("})"; }
std::string num(int n) { return R"({"intValue":")" + std::to_string(n) + R"("})"; }
std::string boolean(bool b) {
  return std::string(R"({"boolValue":)") + (b ? "true" : "false") + "}";
}

std::string list(const std::vector<std::string>& items) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out;
}

// Four traces over two resources and two scopes:
//   T1: 2 spans (root "1...1", status OK, 100 ms; a child with app.force_sample), key2 "value1"
//   T2: 1 root span, status ERROR, 6 s, key1 70, trace state key3=value2
//   T3: 2 spans (root with url.path "/health" and an "exception" event, 200 ms; key1 10)
//   T4: 1 span whose parent is elsewhere, key2 "other", 1 ms
const std::string T1 = "01010101010101010101010101010101", T2 = "02020202020202020202020202020202",
                  T3 = "03030303030303030303030303030303", T4 = "04040404040404040404040404040404";

const std::map<std::string, std::string> kSpans = {
    {"1a", R"({"traceId":")" + T1 +
               R"(","spanId":"1000000000000001","name":"root1","startTimeUnixNano":"1000000000",)"
               R"("endTimeUnixNano":"1100000000","status":{"code":1},"attributes":[)" +
               list({kv("http.code", num(200)), kv("key2", str("value1"))}) + "]}"},
    {"1b", R"({"traceId":")" + T1 +
               R"(","spanId":"1000000000000002","parentSpanId":"1000000000000001","name":"child1",)"
               R"("startTimeUnixNano":"1010000000","endTimeUnixNano":"1050000000","attributes":[)" +
               kv("app.force_sample", boolean(true)) + "]}"},
    {"2a", R"({"traceId":")" + T2 +
               R"(","spanId":"2000000000000001","traceState":"key3=value2,other=x","name":"root2",)"
               R"("startTimeUnixNano":"1000000000","endTimeUnixNano":"7000000000",)"
               R"("status":{"code":2},"attributes":[)" +
               kv("key1", num(70)) + "]}"},
    {"3a", R"({"traceId":")" + T3 +
               R"(","spanId":"3000000000000001","name":"root3","startTimeUnixNano":"1000000000",)"
               R"("endTimeUnixNano":"1200000000","attributes":[)" +
               kv("url.path", str("/health")) +
               R"(],"events":[{"name":"exception","attributes":[)" +
               kv("exception.type", str("Timeout")) + "]}]}"},
    {"3b", R"({"traceId":")" + T3 +
               R"(","spanId":"3000000000000002","parentSpanId":"3000000000000001","name":"child3",)"
               R"("startTimeUnixNano":"1050000000","endTimeUnixNano":"1100000000","attributes":[)" +
               kv("key1", num(10)) + "]}"},
    {"4a", R"({"traceId":")" + T4 +
               R"(","spanId":"4000000000000001","parentSpanId":"ffffffffffffffff","name":"orphan",)"
               R"("startTimeUnixNano":"1000000000","endTimeUnixNano":"1001000000","attributes":[)" +
               kv("key2", str("other")) + "]}"},
};

std::string resource(const std::string& env, const std::vector<std::string>& scopes) {
  return R"({"resource":{"attributes":[)" + kv("env", str(env)) + R"(]},"scopeSpans":[)" +
         list(scopes) + "]}";
}
std::string scope(const std::string& name, const std::vector<std::string>& spans) {
  std::vector<std::string> s;
  for (const auto& k : spans) s.push_back(kSpans.at(k));
  return R"({"scope":{"name":")" + name + R"("},"spans":[)" + list(s) + "]}";
}
std::string traces(const std::vector<std::string>& resources) {
  return R"({"resourceSpans":[)" + list(resources) + "]}";
}

// prod: scope s1 [1a, 3a], scope s2 [1b]; dev: scope s1 [2a, 3b, 4a].
const std::string kInput =
    traces({resource("prod", {scope("s1", {"1a", "3a"}), scope("s2", {"1b"})}),
            resource("dev", {scope("s1", {"2a", "3b", "4a"})})});

// The kept traces as they come back: in the order of their first span, each with the resources
// and scopes its spans came with.
std::string kept(const std::set<std::string>& ids) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> pieces = {
      {T1, {resource("prod", {scope("s1", {"1a"}), scope("s2", {"1b"})})}},
      {T3, {resource("prod", {scope("s1", {"3a"})}), resource("dev", {scope("s1", {"3b"})})}},
      {T2, {resource("dev", {scope("s1", {"2a"})})}},
      {T4, {resource("dev", {scope("s1", {"4a"})})}},
  };
  std::vector<std::string> out;
  for (const auto& [id, rs] : pieces) {
    if (ids.contains(id)) out.insert(out.end(), rs.begin(), rs.end());
  }
  return traces(out);
}

// A chain of one tail_sampling processor deciding after 100 ms with these policies.
std::string chain(const std::string& policies, const std::string& more = "") {
  const std::string wait =
      more.find("\"decision_wait\"") == std::string::npos ? R"("decision_wait":"100ms",)" : "";
  return R"([{"type":"tail_sampling","params":{)" + wait + more + R"("policies":[)" + policies +
         "]}}]";
}
std::string policy(const std::string& name, const std::string& type,
                   const std::string& block = "") {
  std::string p = R"({"name":")" + name + R"(","type":")" + type + "\"";
  if (!block.empty()) p += ",\"" + type + "\":" + block;
  return p + "}";
}

TEST(TailSamplingRoad, EveryPolicyKeepsItsTraces) {
  const std::set<std::string> all = {T1, T2, T3, T4}, none = {};
  struct Row {
    std::string name, policies;
    std::set<std::string> keep;
    std::string more = "";
  };
  const std::vector<Row> rows = {
      {"always_sample", policy("a", "always_sample"), all},
      {"latency: at least 5 s", policy("l", "latency", R"({"threshold_ms":5000})"), {T2}},
      {"latency: between 50 and 150 ms",
       policy("l", "latency", R"({"threshold_ms":50,"upper_threshold_ms":150})"),
       {T1}},
      {"numeric_attribute in range (resource or span)",
       policy("n", "numeric_attribute", R"({"key":"key1","min_value":50,"max_value":100})"),
       {T2}},
      {"numeric_attribute with only a lower bound",
       policy("n", "numeric_attribute", R"({"key":"key1","min_value":50})"),
       {T2}},
      {"numeric_attribute inverted: traces without a value in range",
       policy("n", "numeric_attribute",
              R"({"key":"key1","min_value":50,"max_value":100,"invert_match":true})"),
       {T1, T3, T4}},
      {"probabilistic 100%", policy("p", "probabilistic", R"({"sampling_percentage":100})"), all},
      {"probabilistic 30% by the hash of the trace id",
       policy("p", "probabilistic", R"({"sampling_percentage":30})"),
       {T1, T4}},
      {"probabilistic 0%", policy("p", "probabilistic", R"({"sampling_percentage":0})"), none},
      {"status_code ERROR", policy("s", "status_code", R"({"status_codes":["ERROR"]})"), {T2}},
      {"status_code OK or ERROR",
       policy("s", "status_code", R"({"status_codes":["OK","ERROR"]})"),
       {T1, T2}},
      {"string_attribute exact",
       policy("s", "string_attribute", R"({"key":"key2","values":["value1"]})"),
       {T1}},
      {"string_attribute by pattern",
       policy(
           "s", "string_attribute",
           R"({"key":"url.path","values":["^/heal","/metrics"],"enabled_regex_matching":true,"cache_max_size":2})"),
       {T3}},
      {"string_attribute inverted",
       policy("s", "string_attribute", R"({"key":"key2","values":["value1"],"invert_match":true})"),
       {T2, T3, T4}},
      {"string_attribute on a resource attribute",
       policy("s", "string_attribute", R"({"key":"env","values":["dev"]})"),
       {T2, T3, T4}},
      {"rate_limiting: fewer than 3 spans in the second",
       policy("r", "rate_limiting", R"({"spans_per_second":3})"),
       {T1}},
      {"bytes_limiting with room for all",
       policy("b", "bytes_limiting", R"({"bytes_per_second":100000})"), all},
      {"bytes_limiting with room for none",
       policy("b", "bytes_limiting", R"({"bytes_per_second":10,"burst_capacity":10})"), none},
      {"span_count at least 2", policy("c", "span_count", R"({"min_spans":2})"), {T1, T3}},
      {"span_count exactly 1",
       policy("c", "span_count", R"({"min_spans":1,"max_spans":1})"),
       {T2, T4}},
      {"trace_state",
       policy("t", "trace_state", R"({"key":"key3","values":["value1","value2"]})"),
       {T2}},
      {"boolean_attribute",
       policy("b", "boolean_attribute", R"({"key":"app.force_sample","value":true})"),
       {T1}},
      {"boolean_attribute inverted",
       policy("b", "boolean_attribute",
              R"({"key":"app.force_sample","value":true,"invert_match":true})"),
       {T2, T3, T4}},
      {"ottl_condition on spans and span events",
       policy("o", "ottl_condition",
              R"({"span":["attributes[\"key1\"] > 50"],"spanevent":["name == \"exception\""]})"),
       {T2, T3}},
      {"ottl_condition on the resource through a span",
       policy("o", "ottl_condition",
              R"({"error_mode":"propagate","span":["resource.attributes[\"env\"] == \"dev\""]})"),
       {T2, T3, T4}},
      {"and: every sub-policy over the whole trace",
       policy(
           "and", "and",
           R"({"and_sub_policy":[{"name":"n","type":"numeric_attribute","numeric_attribute":{"key":"key1","min_value":0,"max_value":100}},)"
           R"({"name":"s","type":"string_attribute","string_attribute":{"key":"url.path","values":["/health"]}}]})"),
       {T3}},
      {"drop rules out what another policy keeps",
       policy("a", "always_sample") + "," +
           policy(
               "d", "drop",
               R"({"drop_sub_policy":[{"name":"e","type":"status_code","status_code":{"status_codes":["ERROR"]}}]})"),
       {T1, T3, T4}},
      {"not",
       policy(
           "not", "not",
           R"({"not_sub_policy":{"name":"e","type":"status_code","status_code":{"status_codes":["ERROR"]}}})"),
       {T1, T3, T4}},
      {"not of a numeric lower bound",
       policy(
           "not", "not",
           R"({"not_sub_policy":{"name":"n","type":"numeric_attribute","numeric_attribute":{"key":"key1","min_value":0}}})"),
       {T1, T4}},
      {"an inverted match that samples loses to a policy that does not",
       policy("n", "numeric_attribute",
              R"({"key":"key1","min_value":50,"max_value":100,"invert_match":true})") +
           "," + policy("s", "status_code", R"({"status_codes":["OK"]})"),
       {T1}},
      {"composite: shares of the total per second, in policy order",
       policy("c", "composite",
              R"({"max_total_spans_per_second":3,"policy_order":["err","all"],)"
              R"("composite_sub_policy":[{"name":"all","type":"always_sample"},)"
              R"({"name":"err","type":"status_code","status_code":{"status_codes":["ERROR"]}}],)"
              R"("rate_allocation":[{"policy":"err","percent":50}]})"),
       {T1, T2}},
      {"composite with an and sub-policy",
       policy(
           "c", "composite",
           R"({"max_total_spans_per_second":100,"policy_order":["and"],)"
           R"("composite_sub_policy":[{"name":"and","type":"and","and":{"and_sub_policy":[)"
           R"({"name":"x","type":"span_count","span_count":{"min_spans":2}},)"
           R"({"name":"y","type":"boolean_attribute","boolean_attribute":{"key":"app.force_sample","value":true}}]}}]})"),
       {T1}},
      {"sample_on_first_match stops before a drop",
       policy("a", "always_sample") + "," +
           policy(
               "d", "drop",
               R"({"drop_sub_policy":[{"name":"e","type":"status_code","status_code":{"status_codes":["ERROR"]}}]})"),
       all, R"("sample_on_first_match":true,)"},
      {"decision_wait_after_root_received decides traces with a root sooner",
       policy("a", "always_sample"),
       {T1, T2, T3},
       R"("decision_wait":"900ms","decision_wait_after_root_received":"50ms","num_traces":10,)"
       R"("expected_new_traces_per_sec":5,)"},
      {"maximum_trace_size_bytes drops the larger traces at once",
       policy("a", "always_sample"),
       {T2, T4},
       R"("maximum_trace_size_bytes":130,)"},
      {"num_traces: a new trace pushes out the oldest undecided one",
       policy("a", "always_sample"),
       {T2, T4},
       R"("num_traces":2,"decision_cache":{"sampled_cache_size":10,"non_sampled_cache_size":10},)"},
  };
  std::vector<Case> cases;
  for (const auto& r : rows) {
    cases.emplace_back(r.name, chain(r.policies, r.more), kInput, kept(r.keep));
  }
  expectCases<traceAPI>(road(), cases);
}

TEST(TailSamplingRoad, RefusedPoliciesAndTheDefaultWait) {
  expectCases<traceAPI>(
      road(),
      {
          {"an unknown policy type", chain(policy("x", "nope")), kInput, 400,
           "failed while creating trace processor for tail_sampling/0: "
           "unknown sampling policy type nope"},
          {"and inside and is unknown",
           chain(policy("and", "and", R"({"and_sub_policy":[{"name":"a","type":"and"}]})")), kInput,
           400, "unknown sampling policy type and"},
          {"composite inside composite is unknown",
           chain(policy(
               "c", "composite",
               R"({"policy_order":["c2"],"composite_sub_policy":[{"name":"c2","type":"composite"}]})")),
           kInput, 400, "unknown sampling policy type composite"},
          {"two policies of one name",
           chain(policy("a", "always_sample") + "," + policy("a", "always_sample")), kInput, 400,
           "duplicate policy name \"a\""},
          {"an unknown status code",
           chain(policy("s", "status_code", R"({"status_codes":["FINE"]})")), kInput, 400,
           "unknown status code \"FINE\", supported: OK, ERROR, UNSET"},
          {"no status code", chain(policy("s", "status_code", R"({"status_codes":[]})")), kInput,
           400, "expected at least one status code to filter on"},
          {"a condition that does not parse",
           chain(policy("o", "ottl_condition", R"({"span":["attributes[\"a\" == 1"]})")), kInput,
           400, "failed while creating trace processor for tail_sampling/0: "},
          {"an undeclared key of a policy",
           chain(policy("s", "status_code", R"({"status_codes":["OK"],"codes":[]})")), kInput, 400,
           "codes"},
          {"with the default 30 s the decision comes after the step's wait: an empty batch",
           R"([{"type":"tail_sampling","params":{"policies":[{"name":"a","type":"always_sample"}]}}])",
           kInput, "{}"},
      });
}

// A step waits for tail_sampling's output until its last decision due within a second of its
// trace's arrival, kept or not, and not at all when no decision is: the processor says when its
// next decision is due, and the wait is never given up.
TEST(TailSamplingRoad, TheStepWaitsOnlyForDecisionsWithinIt) {
  const std::string none = policy("p", "probabilistic", R"({"sampling_percentage":0})");
  struct Row {
    std::string name, chain;
    uint64_t waits;  // the step waited after the consume call
    bool output;
  };
  const Row rows[] = {
      {"every trace kept", chain(policy("a", "always_sample")), 1, true},
      {"every trace dropped", chain(none), 1, false},
      {"every trace dropped at once for its size",
       chain(policy("a", "always_sample"), R"("maximum_trace_size_bytes":1,)"), 1, false},
      {"the traces with a root dropped soon, the other decided after the step",
       chain(none, R"("decision_wait":"30s","decision_wait_after_root_received":"50ms",)"), 1,
       false},
      {"no decision within the step",
       R"([{"type":"tail_sampling","params":{"policies":[{"name":"a","type":"always_sample"}]}}])",
       0, false},
  };
  const auto ctx = platform::RequestContext::background();
  for (const Row& r : rows) {
    auto req = payloads::decodeTransformRequest(R"({"otlp_json_payload":"{}","processors":)" +
                                                r.chain + "}");
    ASSERT_TRUE(req.ok()) << r.name;
    auto p = constructPipeline(ctx, *road().factory(), req->Processors, "traces");
    ASSERT_TRUE(p.ok()) << r.name << ": " << p.error().text();
    auto in = platform::otlpjson::decodeTraces(kInput, platform::pdata::newArena(0));
    ASSERT_TRUE(in.ok()) << r.name;
    auto out = (*p)->ProcessTraces(ctx, std::move(*in));
    ASSERT_TRUE(out.ok()) << r.name << ": " << out.error().text();
    EXPECT_EQ((*p)->stepWaits(), r.waits) << r.name;
    EXPECT_EQ((*p)->stepTimeouts(), 0u) << r.name;
    EXPECT_EQ((*out)->resource_spans_size() > 0, r.output) << r.name;
    EXPECT_TRUE((*p)->Shutdown(ctx).ok()) << r.name;
  }
}

TEST(TailSamplingRoad, ConcurrentRequestsGetTheSameAnswer) {
  HttpRoad http({platform::processors::tail_sampling::NewFactory()});
  // A composite with shares and a drop beside it: every request has processors of its own.
  const std::string body = requestBody(
      kInput,
      chain(
          policy("c", "composite",
                 R"({"max_total_spans_per_second":3,"policy_order":["err","all"],)"
                 R"("composite_sub_policy":[{"name":"all","type":"always_sample"},)"
                 R"({"name":"err","type":"status_code","status_code":{"status_codes":["ERROR"]}}],)"
                 R"("rate_allocation":[{"policy":"err","percent":50}]})") +
          "," +
          policy(
              "d", "drop",
              R"({"drop_sub_policy":[{"name":"b","type":"boolean_attribute","boolean_attribute":{"key":"app.force_sample","value":true}}]})")));
  const std::vector<std::string> answers = http.hammer("/traces", body, 16, 50);
  ASSERT_EQ(answers.size(), 800u);
  ASSERT_TRUE(answers[0].starts_with("200 ")) << answers[0];
  // T1 is dropped; T2 takes the ERROR share.
  EXPECT_NE(answers[0].find("root2"), std::string::npos) << answers[0];
  EXPECT_EQ(answers[0].find("root1"), std::string::npos) << answers[0];
  for (const auto& a : answers) ASSERT_EQ(a, answers[0]);
}

}  // namespace
}  // namespace morvex::api::roadtest
