// The filter processor through the service's transform road: the published documentation's
// examples of the per-context blocks, the *_conditions lists and groups, the data point functions,
// the older match blocks, the removal of emptied scopes and resources, and the error modes.
#include "api/roadtest/cases.h"
#include "api/roadtest/ottl_cases.h"
#include "platform/processors/filter/factory.h"

namespace morvex::api::roadtest {
namespace {

const apitest::Road& road() {
  static const apitest::Road r({platform::processors::filter::NewFactory()});
  return r;
}

std::string filter(const std::string& params) { return chain("filter", params); }

std::string rec(std::string_view body, int severity, const std::string& attrs = "[]") {
  return "{\"body\":" + str(body) + ",\"severityNumber\":" + std::to_string(severity) +
         ",\"attributes\":" + attrs + "}";
}
const std::string kHost = list({kv("host.name", str("localhost"))});
// Two resources: localhost with two records, other with one.
std::string twoResources(const std::string& firstRecords, const std::string& secondRecords) {
  std::string out = "{\"resourceLogs\":[";
  bool any = false;
  if (!firstRecords.empty()) {
    out += "{\"resource\":{\"attributes\":" + kHost +
           "},\"scopeLogs\":[{\"scope\":{\"name\":\"s1\"},\"logRecords\":[" + firstRecords + "]}]}";
    any = true;
  }
  if (!secondRecords.empty()) {
    if (any) out += ",";
    out += "{\"resource\":{\"attributes\":" + list({kv("host.name", str("other"))}) +
           "},\"scopeLogs\":[{\"scope\":{\"name\":\"s2\"},\"logRecords\":[" + secondRecords +
           "]}]}";
  }
  return out + "]}";
}
const std::string kPassword = rec("my password is x", 13);
const std::string kDebugRec = rec("debug line", 5);
const std::string kWarn = rec("warn line", 13, list({kv("keep", str("me"))}));
const std::string kLogs = twoResources(kPassword + "," + kDebugRec, kWarn);

TEST(FilterRoad, Logs) {
  expectCases<logsAPI>(
      road(),
      {
          {"logs.log_record: any condition drops",
           filter(R"({"error_mode":"ignore","logs":{"log_record":)" +
                  texts({R"s(IsMatch(body, ".*password.*"))s",
                         "severity_number < SEVERITY_NUMBER_WARN"}) +
                  "}}"),
           kLogs, twoResources("", kWarn)},
          {"log_conditions: flat list, each condition in the context it names",
           filter(R"({"log_conditions":)" +
                  texts({R"s(resource.attributes["host.name"] == "other")s",
                         R"s(IsMatch(log.body, ".*password.*"))s"}) +
                  "}"),
           kLogs, twoResources(kDebugRec, "")},
          {"log_conditions: a group with its context",
           filter(R"({"log_conditions":[{"context":"log","conditions":)" +
                  texts({R"s(attributes["keep"] != "me")s"}) + "}]}"),
           kLogs, twoResources("", kWarn)},
          {"log_conditions: a resource group drops the whole resource",
           filter(R"({"log_conditions":[{"conditions":)" +
                  texts({R"s(resource.attributes["host.name"] == "localhost")s"}) + "}]}"),
           kLogs, twoResources("", kWarn)},
          {"logs.resource block",
           filter(R"({"logs":{"resource":)" + texts({R"s(attributes["host.name"] == "other")s"}) +
                  "}}"),
           kLogs, twoResources(kPassword + "," + kDebugRec, "")},
          {"nothing matches: the batch passes unchanged",
           filter(R"({"logs":{"log_record":)" + texts({R"s(body == "nothing")s"}) + "}}"), kLogs,
           kLogs},
          {"no conditions for the signal", filter("{}"), kLogs, kLogs},
          {"everything dropped: an empty answer",
           filter(R"({"log_conditions":)" + texts({"IsString(log.body)"}) + "}"), kLogs, "{}"},
          {"older include block: regexp on bodies",
           filter(R"({"logs":{"include":{"match_type":"regexp","bodies":["^warn"]}}})"), kLogs,
           twoResources("", kWarn)},
          {"older exclude block: minimum severity",
           filter(R"({"logs":{"exclude":{"severity_number":{"min":"WARN"}}}})"), kLogs,
           twoResources(kDebugRec, "")},
      });
}

std::string span(std::string_view name, const std::string& attrs, const std::string& events) {
  return "{\"traceId\":\"0102030405060708090a0b0c0d0e0f10\",\"spanId\":\"0102030405060708\","
         "\"name\":" +
         q(name) + ",\"attributes\":" + attrs + ",\"events\":" + events + "}";
}
const std::string kEvents = R"([{"name":"grpc.timeout"},{"name":"db.query"}])";
const std::string kSpan1 = span("app_3", "[]", kEvents);
const std::string kSpan2 = span("GET", list({kv("container.name", str("app_container_1"))}), "[]");
const std::string kSpan3 = span("POST", "[]", kEvents);
std::string traces(const std::string& items) {
  return spans(list({kv("host.name", str("h"))}), "s", "[" + items + "]");
}

TEST(FilterRoad, Traces) {
  const std::string input = traces(kSpan1 + "," + kSpan2 + "," + kSpan3);
  expectCases<traceAPI>(
      road(),
      {
          {"traces.span and traces.spanevent",
           filter(R"({"traces":{"span":)" +
                  texts({R"s(attributes["container.name"] == "app_container_1")s",
                         R"s(name == "app_3")s"}) +
                  R"(,"spanevent":)" + texts({R"s(IsMatch(name, ".*grpc.*"))s"}) + "}}"),
           input, traces(span("POST", "[]", R"([{"name":"db.query"}])"))},
          {"trace_conditions: span events dropped, their spans kept",
           filter(R"({"trace_conditions":)" + texts({R"s(spanevent.name == "grpc.timeout")s"}) +
                  "}"),
           input,
           traces(span("app_3", "[]", R"([{"name":"db.query"}])") + "," + kSpan2 + "," +
                  span("POST", "[]", R"([{"name":"db.query"}])"))},
          {"cross-context condition runs at the lowest context",
           filter(
               R"({"trace_conditions":)" +
               texts(
                   {R"s(resource.attributes["host.name"] == "h" and spanevent.name == "db.query")s"}) +
               "}"),
           input,
           traces(span("app_3", "[]", R"([{"name":"grpc.timeout"}])") + "," + kSpan2 + "," +
                  span("POST", "[]", R"([{"name":"grpc.timeout"}])"))},
          {"IsRootSpan in a span group",
           filter(
               R"({"trace_conditions":[{"context":"span","conditions":["IsRootSpan() and span.name == \"GET\""]}]})"),
           input, traces(kSpan1 + "," + kSpan3)},
          {"older spans block",
           filter(R"({"spans":{"exclude":{"match_type":"strict","span_names":["GET","POST"]}}})"),
           input, traces(kSpan1)},
      });
}

TEST(FilterRoad, FlatConditionsGroupedByContext) {
  // The published example of a flat list: each condition runs in the context its paths name,
  // resources before spans before span events, so a dropped resource or span takes all below it.
  const std::string grpcTrue = R"({"key":"grpc","value":{"boolValue":true}})";
  const std::string events = "[{\"name\":\"a\",\"attributes\":[" + grpcTrue +
                             "]},{\"name\":\"x.grpc.y\"},{\"name\":\"db.query\"}]";
  auto resource = [](std::string_view host, const std::string& items) {
    return "{\"resource\":{\"attributes\":" + list({kv("host.name", str(host))}) +
           "},\"scopeSpans\":[{\"scope\":{\"name\":\"s\"},\"spans\":[" + items + "]}]}";
  };
  const std::string input =
      "{\"resourceSpans\":[" + resource("localhost", span("r1", "[]", events)) + "," +
      resource("h", span("s1", list({kv("container.name", str("app_container_1"))}), events) + "," +
                        span("app_3", "[]", events) + "," + span("kept", "[]", events)) +
      "]}";
  const std::string conditions = texts(
      {R"s(resource.attributes["host.name"] == "localhost")s",
       R"s(span.attributes["container.name"] == "app_container_1")s", R"s(span.name == "app_3")s",
       R"s(spanevent.attributes["grpc"] == true)s", R"s(IsMatch(spanevent.name, ".*grpc.*"))s"});
  expectCases<traceAPI>(
      road(), {
                  {"trace_conditions: resource, span and span event conditions",
                   filter(R"({"trace_conditions":)" + conditions + "}"), input,
                   "{\"resourceSpans\":[" +
                       resource("h", span("kept", "[]", R"([{"name":"db.query"}])")) + "]}"},
              });
}

std::string gauge(std::string_view name, const std::string& points) {
  return "{\"name\":" + q(name) + ",\"gauge\":{\"dataPoints\":" + points + "}}";
}
std::string point(int v, const std::string& attrs = "[]") {
  return "{\"asInt\":\"" + std::to_string(v) + "\",\"attributes\":" + attrs + "}";
}
std::string mbatch(const std::string& items) {
  return metrics(list({kv("service.name", str("svc"))}), "s", "[" + items + "]");
}

TEST(FilterRoad, Metrics) {
  const std::string get = list({kv("http.method", str("GET"))});
  const std::string m1 = gauge("my.metric", list({point(1, get), point(2)}));
  const std::string m2 = gauge("other", list({point(3), point(4)}));
  const std::string input = mbatch(m1 + "," + m2);
  expectCases<metricsAPI>(
      road(),
      {
          {"metrics.metric by name",
           filter(R"({"metrics":{"metric":)" + texts({R"s(name == "my.metric")s"}) + "}}"), input,
           mbatch(m2)},
          {"HasAttrOnDatapoint",
           filter(R"({"metrics":{"metric":)" +
                  texts({R"s(HasAttrOnDatapoint("http.method", "GET"))s"}) + "}}"),
           input, mbatch(m2)},
          {"HasAttrKeyOnDatapoint in metric_conditions",
           filter(R"({"metric_conditions":[{"context":"metric","conditions":)" +
                  texts({R"s(HasAttrKeyOnDatapoint("http.method"))s"}) + "}]}"),
           input, mbatch(m2)},
          {"datapoints dropped; a metric without points goes too",
           filter(R"({"metric_conditions":)" +
                  texts({R"s(datapoint.value_int > 1 and metric.name == "my.metric")s",
                         R"s(metric.name == "other" and datapoint.value_int >= 3)s"}) +
                  "}"),
           input, mbatch(gauge("my.metric", list({point(1, get)})))},
          {"metrics.datapoint with a metric type enum",
           filter(R"({"metrics":{"datapoint":)" +
                  texts({"metric.type == METRIC_DATA_TYPE_GAUGE and value_int == 4"}) + "}}"),
           input, mbatch(m1 + "," + gauge("other", list({point(3)})))},
          {"older exclude block by metric name",
           filter(R"({"metrics":{"exclude":{"match_type":"regexp","metric_names":["^my\\."]}}})"),
           input, mbatch(m2)},
      });
}

TEST(FilterRoad, MetricsByExpressions) {
  // The older match type "expr": each expression runs per data point with MetricName,
  // MetricType, HasLabel and Label; a metric matches when any holds for any of its points.
  const std::string get = list({kv("http.method", str("GET"))});
  const std::string m1 = gauge("my.metric", list({point(1, get), point(2)}));
  const std::string m2 = gauge("other", list({point(3), point(4)}));
  const std::string input = mbatch(m1 + "," + m2);
  auto block = [](const char* side, const std::string& expressions) {
    return filter(std::string(R"({"metrics":{")") + side +
                  R"(":{"match_type":"expr","expressions":)" + expressions + "}}}");
  };
  expectCases<metricsAPI>(
      road(),
      {
          {"exclude by name", block("exclude", texts({R"s(MetricName == "my.metric")s"})), input,
           mbatch(m2)},
          {"include by a label's value",
           block("include", texts({R"s(Label("http.method") == "GET")s"})), input, mbatch(m1)},
          {"exclude by a label's presence, any of the expressions",
           block("exclude", texts({R"s(HasLabel("nope"))s", R"s(HasLabel("http.method"))s"})),
           input, mbatch(m2)},
          {"the metric type", block("exclude", texts({R"s(MetricType == "Gauge")s"})), input, "{}"},
          {"a missing label reads as empty text",
           block("include", texts({R"s(Label("http.method") == "" && MetricName == "other")s"})),
           input, mbatch(m2)},
          {"an expression that does not compile", block("exclude", texts({"MetricName =="})), "{}",
           400, "unexpected end of expression"},
          {"a result that is not a boolean fails the batch",
           block("exclude", texts({"MetricName"})), input, 500,
           "filter returned non-boolean value"},
      });
}

TEST(FilterRoad, ErrorModesAndRefusals) {
  const std::string failing = texts({R"s(Substring(log.body, 100, 1) == "x")s"});
  auto withMode = [&](const std::string& mode) {
    return filter(R"({"error_mode":")" + mode + R"(","log_conditions":)" + failing + "}");
  };
  expectCases<logsAPI>(
      road(),
      {
          {"ignore: a failing condition counts as false", withMode("ignore"), kLogs, kLogs},
          {"silent: the same, quietly", withMode("silent"), kLogs, kLogs},
          {"propagate: the request fails", withMode("propagate"), kLogs, 500,
           "failed to eval condition"},
          {"a group's mode overrides",
           filter(R"({"log_conditions":[{"error_mode":"propagate","conditions":)" + failing +
                  "}]}"),
           kLogs, 500, "failed to eval condition"},
          {"a condition that does not parse", filter(R"({"logs":{"log_record":["body =="]}})"),
           "{}", 400, "unable to parse OTTL condition"},
          {"an undeclared key", filter(R"({"logs":{"record":[]}})"), "{}", 400,
           "has invalid keys: record"},
          {"a context of another signal",
           filter(R"({"log_conditions":[{"context":"span","conditions":["true"]}]})"), "{}", 400,
           "unknown context span"},
      });
}

}  // namespace
}  // namespace morvex::api::roadtest
