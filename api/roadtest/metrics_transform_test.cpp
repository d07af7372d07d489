// The metrics_transform processor through the service's transform road: its published examples
// (renames with submatches, inserted copies, label operations, scaling, aggregation, combining and
// grouping), every metric kind, its older name and its creation checks.
#include <absl/strings/str_cat.h>

#include "api/roadtest/budget_cases.h"
#include "api/roadtest/cases.h"
#include "api/roadtest/metric_json.h"
#include "platform/processors/metrics_transform/factory.h"

namespace morvex::api::roadtest {
namespace {

using namespace metricjson;

constexpr auto road = apitest::roadOf<platform::processors::metrics_transform::NewFactory>;

std::string chain(const std::string& transforms) {
  return R"([{"type":"metrics_transform","params":{"transforms":)" + transforms + "}}]";
}

const std::string kHistogram =
    R"({"name":"latency","unit":"s","histogram":{"aggregationTemporality":2,"dataPoints":[)"
    R"({"attributes":[{"key":"host","value":{"stringValue":"a"}}],"timeUnixNano":"2","count":"3","sum":6,"min":1,"max":3,"explicitBounds":[1,2],"bucketCounts":["1","1","1"]},)"
    R"({"attributes":[{"key":"host","value":{"stringValue":"b"}}],"timeUnixNano":"3","count":"1","sum":2,"min":2,"max":2,"explicitBounds":[1,2],"bucketCounts":["0","1","0"]}]}})";
const std::string kExponential =
    R"({"name":"sizes","exponentialHistogram":{"aggregationTemporality":1,"dataPoints":[)"
    R"({"attributes":[{"key":"state","value":{"stringValue":"idle"}}],"timeUnixNano":"2","count":"2","scale":1,"positive":{"offset":1,"bucketCounts":["1","1"]}},)"
    R"({"attributes":[{"key":"state","value":{"stringValue":"busy"}}],"timeUnixNano":"2","count":"1","scale":1,"positive":{"offset":0,"bucketCounts":["1"]}}]}})";
const std::string kSummary =
    R"({"name":"Duration Get","summary":{"dataPoints":[{"timeUnixNano":"2","count":"2","sum":5,"quantileValues":[{"quantile":0.5,"value":2}]}]}})";

TEST(MetricsTransformRoad, PublishedExamples) {
  const std::string idle = attrs({{"state", "idle"}, {"cpu", "0"}});
  const std::string user = attrs({{"state", "user"}, {"cpu", "0"}});
  const std::string system = attrs({{"state", "system"}, {"cpu", "1"}});
  expectCases<metricsAPI>(
      road(),
      {
          {"rename one metric", chain(R"([{"include":"system.cpu.usage","action":"update",
                                           "new_name":"system.cpu.usage_time"}])"),
           batchOf({gauge("system.cpu.usage", {intPoint(idle, 3)}), gauge("other", {})}),
           batchOf({gauge("system.cpu.usage_time", {intPoint(idle, 3)}), gauge("other", {})})},
          {"rename with the pattern's submatches",
           chain(R"([{"include":"^system\\.cpu\\.(.*)$","match_type":"regexp","action":"update",
                     "new_name":"system.processor.${1}.stat"}])"),
           batchOf({sum("system.cpu.usage", 2, true, {intPoint(idle, 3)}),
                    sum("system.memory.usage", 2, true, {intPoint(idle, 4)})}),
           batchOf({sum("system.processor.usage.stat", 2, true, {intPoint(idle, 3)}),
                    sum("system.memory.usage", 2, true, {intPoint(idle, 4)})})},
          {"submatch references: by name, by number in braces, $$, unknown names, a lone $",
           chain(R"([{"include":"^(?P<first>a)(b)$","match_type":"regexp","action":"update",)"
                 R"("new_name":"$first-${2}-$$-$1x-${"}])"),
           batchOf({gauge("ab", {})}), batchOf({gauge("a-b-$--${", {})})},
          {"insert a copy with a label carrying the version",
           chain(
               R"([{"include":"host.cpu.usage","action":"insert","new_name":"host.cpu.utilization",
                     "operations":[{"action":"add_label","new_label":"version",
                                    "new_value":"opentelemetry collector {{version}}"}]}])"),
           batchOf({sum("host.cpu.usage", 1, false, {intPoint(idle, 3)})}),
           batchOf({sum("host.cpu.usage", 1, false, {intPoint(idle, 3)}),
                    sum("host.cpu.utilization", 1, false,
                        {intPoint(R"([{"key":"state","value":{"stringValue":"idle"}},)"
                                  R"({"key":"cpu","value":{"stringValue":"0"}},)"
                                  R"({"key":"version","value":{"stringValue":)"
                                  R"("opentelemetry collector latest"}}])",
                                  3)})})},
          {"rename a label and its values",
           chain(R"([{"include":"latency","action":"update","operations":[
                     {"action":"update_label","label":"host","new_label":"node",
                      "value_actions":[{"value":"a","new_value":"node-a"}]}]}])"),
           batchOf({kHistogram}),
           batchOf(
               {R"({"name":"latency","unit":"s","histogram":{"aggregationTemporality":2,"dataPoints":[)"
                R"({"attributes":[{"key":"node","value":{"stringValue":"node-a"}}],"timeUnixNano":"2","count":"3","sum":6,"min":1,"max":3,"explicitBounds":[1,2],"bucketCounts":["1","1","1"]},)"
                R"({"attributes":[{"key":"node","value":{"stringValue":"b"}}],"timeUnixNano":"3","count":"1","sum":2,"min":2,"max":2,"explicitBounds":[1,2],"bucketCounts":["0","1","0"]}]}})"})},
          {"delete the points of one label value",
           chain(R"([{"include":"sizes","action":"update","operations":[
                     {"action":"delete_label_value","label":"state","label_value":"idle"}]}])"),
           batchOf({kExponential}),
           batchOf(
               {R"({"name":"sizes","exponentialHistogram":{"aggregationTemporality":1,"dataPoints":[)"
                R"({"attributes":[{"key":"state","value":{"stringValue":"busy"}}],"timeUnixNano":"2","count":"1","scale":1,"positive":{"offset":0,"bucketCounts":["1"]}}]}})"})},
          {"toggle the data type from int to double",
           chain(R"([{"include":"system.cpu.usage","action":"update",
                     "operations":[{"action":"toggle_scalar_data_type"}]}])"),
           batchOf({gauge("system.cpu.usage", {intPoint(idle, 3)})}),
           batchOf({gauge("system.cpu.usage", {doublePoint(idle, "3")})})},
          {"scale seconds to milliseconds",
           chain(R"([{"include":"latency","action":"update","operations":[
                     {"action":"experimental_scale_value","experimental_scale":1000}]},
                    {"include":"count","action":"update","operations":[
                     {"action":"experimental_scale_value","experimental_scale":0.5}]}])"),
           batchOf({kHistogram, sum("count", 2, true, {intPoint("[]", 5)})}),
           batchOf(
               {R"({"name":"latency","unit":"s","histogram":{"aggregationTemporality":2,"dataPoints":[)"
                R"({"attributes":[{"key":"host","value":{"stringValue":"a"}}],"timeUnixNano":"2","count":"3","sum":6000,"min":1000,"max":3000,"explicitBounds":[1000,2000],"bucketCounts":["1","1","1"]},)"
                R"({"attributes":[{"key":"host","value":{"stringValue":"b"}}],"timeUnixNano":"3","count":"1","sum":2000,"min":2000,"max":2000,"explicitBounds":[1000,2000],"bucketCounts":["0","1","0"]}]}})",
                sum("count", 2, true, {intPoint("[]", 2)})})},
          {"aggregate away every label but state (mean)",
           chain(R"([{"include":"system.cpu.usage","action":"update","operations":[
                     {"action":"aggregate_labels","label_set":["state"],"aggregation_type":"mean"}]}])"),
           batchOf({gauge("system.cpu.usage",
                          {doublePoint(idle, "1"),
                           doublePoint(attrs({{"state", "idle"}, {"cpu", "1"}}), "3", 4),
                           doublePoint(user, "5")})}),
           batchOf({gauge("system.cpu.usage", {doublePoint(attrs({{"state", "idle"}}), "2", 4),
                                               doublePoint(attrs({{"state", "user"}}), "5")})})},
          {"aggregate label values into one (sum)",
           chain(R"([{"include":"system.cpu.usage","action":"update","operations":[
                     {"action":"aggregate_label_values","label":"state",
                      "aggregated_values":["user","system"],"new_value":"used",
                      "aggregation_type":"sum"}]}])"),
           batchOf({sum("system.cpu.usage", 2, true,
                        {intPoint(idle, 1), intPoint(user, 2),
                         intPoint(attrs({{"state", "system"}, {"cpu", "0"}}), 4)})}),
           batchOf(
               {sum("system.cpu.usage", 2, true,
                    {intPoint(idle, 1), intPoint(attrs({{"state", "used"}, {"cpu", "0"}}), 6)})})},
          {"max and min of label sets", chain(R"([{"include":"a","action":"update","operations":[
                     {"action":"aggregate_labels","label_set":[],"aggregation_type":"max"}]},
                    {"include":"b","action":"update","operations":[
                     {"action":"aggregate_labels","label_set":[],"aggregation_type":"min"}]}])"),
           batchOf({gauge("a", {intPoint(idle, 1), intPoint(system, 7)}),
                    gauge("b", {intPoint(idle, 1), intPoint(system, 7)})}),
           batchOf({gauge("a", {intPoint("[]", 7)}), gauge("b", {intPoint("[]", 1)})})},
          {"combine metrics into one with a label from the name",
           chain(R"([{"include":"^Duration (?P<http_method>.*)$","match_type":"regexp",
                     "action":"combine","new_name":"duration","submatch_case":"lower"}])"),
           batchOf(
               {kSummary,
                R"({"name":"Duration Post","summary":{"dataPoints":[{"timeUnixNano":"2","count":"1","sum":1}]}})",
                gauge("other", {})}),
           batchOf(
               {gauge("other", {}),
                R"({"name":"duration","summary":{"dataPoints":[)"
                R"({"attributes":[{"key":"http_method","value":{"stringValue":"get"}}],"timeUnixNano":"2","count":"2","sum":5,"quantileValues":[{"quantile":0.5,"value":2}]},)"
                R"({"attributes":[{"key":"http_method","value":{"stringValue":"post"}}],"timeUnixNano":"2","count":"1","sum":1}]}})"})},
          {"metrics of different kinds are not combined",
           chain(R"([{"include":"^m[12]$","match_type":"regexp","action":"combine",
                     "new_name":"m","aggregation_type":"sum"}])"),
           batchOf({gauge("m1", {intPoint("[]", 1)}), sum("m2", 2, true, {intPoint("[]", 2)})}),
           batchOf({gauge("m1", {intPoint("[]", 1)}), sum("m2", 2, true, {intPoint("[]", 2)})})},
          {"group metrics under a resource of their own",
           chain(R"([{"include":"^k8s\\.pod\\.","match_type":"regexp","action":"group",
                     "group_resource_labels":{"resource.type":"k8s.pod"}}])"),
           batchOf(
               {gauge("k8s.pod.cpu", {intPoint("[]", 1)}), gauge("node.cpu", {intPoint("[]", 2)})},
               attrs({{"source", "kubelet"}})),
           R"({"resourceMetrics":[)"
           R"({"resource":{"attributes":[{"key":"source","value":{"stringValue":"kubelet"}}]},"scopeMetrics":[{"scope":{"name":"lib"},"metrics":[)" +
               gauge("node.cpu", {intPoint("[]", 2)}) +
               R"(]}]},{"resource":{"attributes":[{"key":"source","value":{"stringValue":"kubelet"}},{"key":"resource.type","value":{"stringValue":"k8s.pod"}}]},"scopeMetrics":[{"scope":{"name":"lib"},"metrics":[)" +
               gauge("k8s.pod.cpu", {intPoint("[]", 1)}) + "]}]}]}"},
          {"with matching labels only the matching points change",
           chain(R"([{"include":"system.cpu.usage","action":"update",
                     "experimental_match_labels":{"state":"idle"},
                     "operations":[{"action":"experimental_scale_value","experimental_scale":10},
                                   {"action":"aggregate_labels","label_set":[],"aggregation_type":"sum"}]}])"),
           batchOf({gauge("system.cpu.usage", {intPoint(idle, 3), intPoint(user, 4)})}),
           batchOf({gauge("system.cpu.usage", {intPoint(idle, 30), intPoint(user, 4)})})},
          {"an insert with matching labels copies only the matching points",
           chain(R"([{"include":"system.cpu.usage","action":"insert","new_name":"idle.cpu",
                     "match_type":"regexp","experimental_match_labels":{"state":"^id"}}])"),
           batchOf({gauge("system.cpu.usage", {intPoint(idle, 3), intPoint(user, 4)})}),
           batchOf({gauge("system.cpu.usage", {intPoint(idle, 3), intPoint(user, 4)}),
                    gauge("idle.cpu", {intPoint(idle, 3)})})},
          {"the older type name answers",
           R"([{"type":"metricstransform","params":{"transforms":[{"include":"a","action":"update","new_name":"b"}]}}])",
           batchOf({gauge("a", {intPoint("[]", 1)})}), batchOf({gauge("b", {intPoint("[]", 1)})})},
      });
}

TEST(MetricsTransformRoad, EveryKindKeptWhenNotSelected) {
  const std::string all = batchOf(
      {gauge("g", {intPoint("[]", 1)}), sum("cm", 2, true, {intPoint("[]", 2)}),
       sum("cn", 2, false, {doublePoint("[]", "2.5")}), sum("dm", 1, true, {intPoint("[]", 3)}),
       sum("dn", 1, false, {intPoint("[]", -3)}), kHistogram, kExponential, kSummary});
  expectCases<metricsAPI>(
      road(), {{"nothing selected",
                chain(R"([{"include":"absent","action":"update","new_name":"x"}])"), all, all}});
}

// Values beyond the 64-bit range: a conversion gives the smallest integer, a sum wraps around.
TEST(MetricsTransformRoad, IntegersAtTheirLimits) {
  const std::string max = "9223372036854775807";
  const std::string min = "-9223372036854775808";
  expectCases<metricsAPI>(
      road(),
      {
          {"scaled beyond the range",
           chain(R"([{"include":"a","action":"update","operations":[)"
                 R"({"action":"experimental_scale_value","experimental_scale":10}]}])"),
           batchOf({gauge("a", {point("[]", R"("asInt":")" + max + R"(")")})}),
           batchOf({gauge("a", {point("[]", R"("asInt":")" + min + R"(")")})})},
          {"a double too large for an integer",
           chain(R"([{"include":"a","action":"update","operations":[)"
                 R"({"action":"toggle_scalar_data_type"}]}])"),
           batchOf({gauge("a", {doublePoint("[]", "1e30")})}),
           batchOf({gauge("a", {point("[]", R"("asInt":")" + min + R"(")")})})},
          {"a sum past the largest integer",
           chain(R"([{"include":"a","action":"update","operations":[)"
                 R"({"action":"aggregate_labels","label_set":[],"aggregation_type":"sum"}]}])"),
           batchOf({gauge("a", {point("[]", R"("asInt":")" + max + R"(")"), intPoint("[]", 1)})}),
           batchOf({gauge("a", {point("[]", R"("asInt":")" + min + R"(")")})})},
      });
}

TEST(MetricsTransformRoad, CreationChecks) {
  const std::string in = batchOf({gauge("a", {})});
  expectCases<metricsAPI>(
      road(),
      {
          {"missing include", chain(R"([{"action":"update"}])"), in, 400,
           "metrics_transform/0: missing required field \"include\""},
          {"unknown match type",
           chain(R"([{"include":"a","match_type":"glob","action":"update"}])"), in, 400,
           "\"match_type\" must be in [\"strict\" \"regexp\"]"},
          {"unknown action", chain(R"([{"include":"a","action":"rename"}])"), in, 400,
           "\"action\" must be in [\"insert\" \"update\" \"combine\" \"group\"]"},
          {"insert without a new name", chain(R"([{"include":"a","action":"insert"}])"), in, 400,
           "missing required field \"new_name\" while \"action\" is insert"},
          {"group without labels", chain(R"([{"include":"a","action":"group"}])"), in, 400,
           "missing required field \"group_resource_labels\" while \"action\" is group"},
          {"unknown aggregation type",
           chain(R"([{"include":"a","action":"combine","new_name":"b","aggregation_type":"avg"}])"),
           in, 400, "\"aggregation_type\" must be in [\"sum\" \"mean\" \"min\" \"max\"]"},
          {"unknown submatch case",
           chain(R"([{"include":"a","action":"combine","new_name":"b","submatch_case":"title"}])"),
           in, 400, "\"submatch_case\" must be in [\"lower\" \"upper\"]"},
          {"unknown operation",
           chain(
               R"([{"include":"a","action":"update","operations":[{"action":"add_label","new_label":"x","new_value":"y"},{"action":"drop"}]}])"),
           in, 400,
           "operation 2: \"action\" must be in [\"add_label\" \"update_label\" "
           "\"delete_label_value\" "
           "\"toggle_scalar_data_type\" \"experimental_scale_value\" \"aggregate_labels\" "
           "\"aggregate_label_values\"]"},
          {"update_label without a label",
           chain(R"([{"include":"a","action":"update","operations":[{"action":"update_label"}]}])"),
           in, 400,
           "operation 1: missing required field \"label\" while \"action\" is update_label"},
          {"add_label without a value",
           chain(
               R"([{"include":"a","action":"update","operations":[{"action":"add_label","new_label":"x"}]}])"),
           in, 400,
           "operation 1: missing required field \"new_value\" while \"action\" is add_label"},
          {"scale without a factor",
           chain(
               R"([{"include":"a","action":"update","operations":[{"action":"experimental_scale_value"}]}])"),
           in, 400,
           "operation 1: missing required field \"experimental_scale\" while \"action\" is "
           "experimental_scale_value"},
          {"an operation's unknown aggregation type",
           chain(
               R"([{"include":"a","action":"update","operations":[{"action":"aggregate_labels","label_set":[],"aggregation_type":"median"}]}])"),
           in, 400, "operation 1: \"aggregation_type\" must be in"},
          {"a pattern that does not compile",
           chain(R"([{"include":"[\\da","match_type":"regexp","action":"update"}])"), in, 400,
           "\"include\", error parsing regexp: "},
          {"an undeclared key", chain(R"([{"include":"a","action":"update","rename":"b"}])"), in,
           400, "has invalid keys: rename"},
      });
}

TEST(MetricsTransformRoad, LogsAreRefused) {
  auto a = road().transform<logsAPI>(R"({"resourceLogs":[]})", R"([{"type":"metrics_transform"}])");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.message.find("metrics_transform/0: telemetry type is not supported"),
            std::string::npos)
      << a.message;
}

TEST(MetricsTransformRoad, InsertsThatDoubleEveryMetricStopAtTheBudget) {
  // Each insert on ".*" copies every metric the ones before made: 2^n metrics from one.
  for (int n : {21, 24}) {
    SCOPED_TRACE(n);
    std::string transforms = "[";
    for (int i = 0; i < n; ++i) {
      absl::StrAppend(&transforms, i ? "," : "",
                      R"({"include":".*","match_type":"regexp","action":"insert","new_name":"n)",
                      i, R"("})");
    }
    transforms += "]";
    expectBudgetRefusal<metricsAPI>(
        road(), batchOf({gauge("m", {intPoint(attrs({{"a", "x"}}), 1)})}), chain(transforms));
  }
}

}  // namespace
}  // namespace morvex::api::roadtest
