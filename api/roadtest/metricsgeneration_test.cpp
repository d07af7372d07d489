// The metricsgeneration processor through the service's transform road: calculate and scale
// rules from its published examples, the metric kinds it reads and those it leaves alone.
#include "api/roadtest/cases.h"
#include "api/roadtest/metric_json.h"
#include "platform/processors/metricsgeneration/factory.h"

namespace morvex::api::roadtest {
namespace {

using namespace metricjson;

constexpr auto road = apitest::roadOf<platform::processors::metricsgeneration::NewFactory>;

std::string chain(const std::string& rules) {
  return R"([{"type":"metricsgeneration","params":{"rules":)" + rules + "}}]";
}

// A rule "calculate" of metric1 and metric2 with the operation.
std::string calculate(const std::string& op) {
  return chain(R"([{"name":"pod.memory.utilization","type":"calculate","unit":"1",)"
               R"("metric1":"pod.memory.usage","metric2":"node.memory.limit","operation":")" +
               op + R"("}])");
}

// A new metric "pod.memory.utilization" (unit "1") of the kind given, with these points.
std::string made(const std::string& kind, const std::vector<std::string>& points) {
  return R"({"name":"pod.memory.utilization","unit":"1",")" + kind + R"(":{"dataPoints":[)" +
         joined(points) + "]}}";
}

const std::string kPod = attrs({{"pod", "p1"}});
const std::string kPod2 = attrs({{"pod", "p2"}});

TEST(MetricsGenerationRoad, Rules) {
  const std::string usage =
      sum("pod.memory.usage", 2, false, {intPoint(kPod, 50), intPoint(kPod2, 20, 3)});
  const std::string limit = gauge("node.memory.limit", {intPoint("[]", 200), intPoint("[]", 400)});
  const std::string zero = gauge("node.memory.limit", {doublePoint("[]", "0")});
  expectCases<metricsAPI>(
      road(),
      {
          {"divide: the first point of metric2 divides every point of metric1", calculate("divide"),
           batchOf({usage, limit}),
           batchOf({usage, limit,
                    made("sum", {doublePoint(kPod, "0.25"), doublePoint(kPod2, "0.1", 3)})})},
          {"percent", calculate("percent"), batchOf({usage, limit}),
           batchOf({usage, limit,
                    made("sum", {doublePoint(kPod, "25"), doublePoint(kPod2, "10", 3)})})},
          {"add", calculate("add"), batchOf({limit, usage}),
           batchOf({limit, usage,
                    made("sum", {doublePoint(kPod, "250"), doublePoint(kPod2, "220", 3)})})},
          {"subtract", calculate("subtract"), batchOf({usage, limit}),
           batchOf({usage, limit,
                    made("sum", {doublePoint(kPod, "-150"), doublePoint(kPod2, "-180", 3)})})},
          {"multiply, with a gauge as metric1", calculate("multiply"),
           batchOf({gauge("pod.memory.usage", {doublePoint(kPod, "0.5")}), limit}),
           batchOf({gauge("pod.memory.usage", {doublePoint(kPod, "0.5")}), limit,
                    made("gauge", {doublePoint(kPod, "100")})})},
          {"a division by zero makes no metric", calculate("divide"), batchOf({usage, zero}),
           batchOf({usage, zero})},
          {"an unknown operation is refused", calculate("modulo"), batchOf({usage, limit}), 400,
           R"("operation" must be in ["add" "divide" "multiply" "percent" "subtract"])"},
          {"without metric2 nothing is made", calculate("add"), batchOf({usage}), batchOf({usage})},
          {"scale megabytes to bytes",
           chain(
               R"([{"name":"pod.memory.usage.bytes","unit":"Bytes","type":"scale",)"
               R"("metric1":"pod.memory.usage.megabytes","operation":"multiply","scale_by":1048576}])"),
           batchOf({gauge("pod.memory.usage.megabytes", {intPoint(kPod, 2)})}),
           batchOf({gauge("pod.memory.usage.megabytes", {intPoint(kPod, 2)}),
                    R"({"name":"pod.memory.usage.bytes","unit":"Bytes","gauge":{"dataPoints":[)" +
                        doublePoint(kPod, "2097152") + "]}}"})},
          {"scale divides as well",
           chain(
               R"([{"name":"s","type":"scale","metric1":"ms","operation":"divide","scale_by":1000}])"),
           batchOf({sum("ms", 1, true, {intPoint("[]", 1500)})}),
           batchOf({sum("ms", 1, true, {intPoint("[]", 1500)}),
                    R"({"name":"s","sum":{"dataPoints":[)" + doublePoint("[]", "1.5") + "]}}"})},
          {"a later rule reads a metric an earlier one made",
           chain(
               R"([{"name":"a2","type":"scale","metric1":"a","operation":"multiply","scale_by":2},)"
               R"({"name":"a3","type":"calculate","metric1":"a2","metric2":"a","operation":"add"}])"),
           batchOf({gauge("a", {intPoint("[]", 5)})}),
           batchOf({gauge("a", {intPoint("[]", 5)}),
                    R"({"name":"a2","gauge":{"dataPoints":[)" + doublePoint("[]", "10") + "]}}",
                    R"({"name":"a3","gauge":{"dataPoints":[)" + doublePoint("[]", "15") + "]}}"})},
          {"a rule without a type is refused at creation",
           chain(R"([{"name":"x","metric1":"a","operation":"add"}])"),
           batchOf({gauge("a", {intPoint("[]", 5)})}), 400, R"(missing required field "type")"},
          {"an undeclared key", chain(R"([{"name":"x","generation_type":"scale"}])"), "{}", 400,
           "has invalid keys: generation_type"},
      });
}

TEST(MetricsGenerationRoad, HistogramsAndSummariesAreNoOperands) {
  const std::string others = batchOf({
      R"({"name":"h","histogram":{"aggregationTemporality":2,"dataPoints":[{"timeUnixNano":"2","count":"1","sum":4,"explicitBounds":[1],"bucketCounts":["0","1"]}]}})",
      R"({"name":"e","exponentialHistogram":{"aggregationTemporality":1,"dataPoints":[{"timeUnixNano":"2","count":"1","scale":0,"zeroCount":"1"}]}})",
      R"({"name":"s","summary":{"dataPoints":[{"timeUnixNano":"2","count":"1","sum":3}]}})",
      sum("c", 1, false, {intPoint("[]", 4)}),
      sum("t", 2, true, {intPoint("[]", 8)}),
  });
  expectCases<metricsAPI>(
      road(),
      {
          {"histograms, exponential histograms and summaries make nothing",
           chain(
               R"([{"name":"n1","type":"scale","metric1":"h","operation":"multiply","scale_by":2},)"
               R"({"name":"n2","type":"scale","metric1":"e","operation":"multiply","scale_by":2},)"
               R"({"name":"n4","type":"calculate","metric1":"h","metric2":"t","operation":"add"},)"
               R"({"name":"n3","type":"calculate","metric1":"c","metric2":"s","operation":"add"}])"),
           others, others},
      });
}

TEST(MetricsGenerationRoad, LogsAreRefused) {
  auto a = road().transform<logsAPI>(R"({"resourceLogs":[]})", R"([{"type":"metricsgeneration"}])");
  EXPECT_EQ(a.status, 400);
  EXPECT_NE(a.message.find("metricsgeneration/0: telemetry type is not supported"),
            std::string::npos)
      << a.message;
}

}  // namespace
}  // namespace morvex::api::roadtest
