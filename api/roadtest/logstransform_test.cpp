// The logstransform processor through the service's transform road: the published operator
// documentation's examples per operator family, on_error, and the refusals of the configuration.
#include "api/roadtest/budget_cases.h"
#include "api/roadtest/cases.h"
#include "api/roadtest/ottl_cases.h"
#include "platform/processors/logstransform/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::logstransform::NewFactory>;

// A chain of one logstransform processor with the operators (a JSON list).
std::string ops(const std::string& operators) {
  return chain("logstransform", "{\"operators\":" + operators + "}");
}
const std::string kRes = list({kv("host", str("h1"))});
constexpr const char* kPodLog =
    "/var/log/pods/some_kube-controller-kind-control-plane_49cc7c1fd3702c40b2686ea7486091d6/"
    "kube-controller/1.log";
std::string batch(const std::string& records) { return logs(kRes, "s", records); }
// A record with a text body and the given extra members (JSON, with a trailing comma).
std::string rec(std::string_view body, const std::string& more = "") {
  return "{" + more + "\"body\":" + str(body) + "}";
}
std::string attrs(std::initializer_list<std::string> items) {
  return "\"attributes\":" + list(items) + ",";
}
std::string mapBody(std::initializer_list<std::string> items) {
  return "{\"kvlistValue\":{\"values\":" + list(items) + "}}";
}

TEST(LogsTransformRoad, Parsers) {
  expectCases<logsAPI>(
      road(),
      {
          {"regex_parser with embedded timestamp and severity (the processor's own example)",
           ops(R"~([{"type":"regex_parser","regex":"^(?P<time>\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}) (?P<sev>[A-Z]*) (?P<msg>.*)$",)~"
               R"~("timestamp":{"parse_from":"attributes.time","layout":"%Y-%m-%d %H:%M:%S"},)~"
               R"~("severity":{"parse_from":"attributes.sev"}}])~"),
           batch("[" + rec("2024-01-02 03:04:05 ERROR it broke") + "]"),
           batch(
               R"~([{"timeUnixNano":"1704164645000000000","severityNumber":17,"severityText":"ERROR",)~" +
               attrs({kv("msg", str("it broke")), kv("sev", str("ERROR")),
                      kv("time", str("2024-01-02 03:04:05"))}) +
               R"~("body":)~" + str("2024-01-02 03:04:05 ERROR it broke") + "}]")},
          {"regex_parser parses only where `if` holds",
           ops(R"~([{"type":"regex_parser","regex":"^Host=(?P<host>.*)$","parse_from":"body.message","if":"body.type == \"hostname\""}])~"),
           batch("[{\"body\":" +
                 mapBody({kv("message", str("Host=testhost")), kv("type", str("hostname"))}) +
                 "},{\"body\":" +
                 mapBody({kv("message", str("Key=value")), kv("type", str("keypair"))}) + "}]"),
           batch("[{" + attrs({kv("host", str("testhost"))}) + "\"body\":" +
                 mapBody({kv("message", str("Host=testhost")), kv("type", str("hostname"))}) +
                 "},{\"body\":" +
                 mapBody({kv("message", str("Key=value")), kv("type", str("keypair"))}) + "}]")},
          {"json_parser from a body field, to attributes; numbers are doubles",
           ops(R"~([{"type":"json_parser","parse_from":"body.message"}])~"),
           batch("[{\"body\":" +
                 mapBody({kv("message", str(R"~({"key":"val","n":2,"list":[true,null]})~"))}) +
                 "}]"),
           batch("[{" +
                 attrs({kv("key", str("val")),
                        kv("list", R"~({"arrayValue":{"values":[{"boolValue":true},{}]}})~"),
                        kv("n", R"~({"doubleValue":2})~")}) +
                 "\"body\":" +
                 mapBody({kv("message", str(R"~({"key":"val","n":2,"list":[true,null]})~"))}) +
                 "}]")},
          {"json_parser to the body with an epoch timestamp",
           ops(R"~([{"type":"json_parser","parse_to":"body","timestamp":{"parse_from":"body.seconds_since_epoch","layout_type":"epoch","layout":"s"}}])~"),
           batch("[" + rec(R"~({"key":"val","seconds_since_epoch":1136214245})~") + "]"),
           batch(R"~([{"timeUnixNano":"1136214245000000000","body":)~" +
                 mapBody({kv("key", str("val")),
                          kv("seconds_since_epoch", R"~({"doubleValue":1136214245})~")}) +
                 "}]")},
          {"key_value_parser with a pair delimiter",
           ops(R"~([{"type":"key_value_parser","pair_delimiter":"!"}])~"),
           batch("[" + rec("name=stanza ! org=otel      ! group=dev") + "]"),
           batch("[" +
                 rec("name=stanza ! org=otel      ! group=dev",
                     attrs({kv("group", str("dev")), kv("name", str("stanza")),
                            kv("org", str("otel"))})) +
                 "]")},
          {"key_value_parser with a delimiter, quoted values",
           ops(R"~([{"type":"key_value_parser","delimiter":":","parse_to":"attributes.kv"}])~"),
           batch("[" + rec(R"~(name:stanza msg:"two words")~") + "]"),
           batch("[" +
                 rec(R"~(name:stanza msg:"two words")~",
                     attrs({kv("kv", mapBody({kv("msg", str("two words")),
                                              kv("name", str("stanza"))}))})) +
                 "]")},
          {"csv_parser with a tab delimiter and a header delimited by commas",
           ops(R"~([{"type":"csv_parser","header":"id,severity,message","header_delimiter":",","delimiter":"\t","parse_to":"body"}])~"),
           batch(std::string("[") +
                 "{\"body\":{\"stringValue\":\"1\\tdebug\\t\\\"Debug, Message\\\"\"}}" + "]"),
           batch("[{\"body\":" +
                 mapBody({kv("id", str("1")), kv("message", str("Debug, Message")),
                          kv("severity", str("debug"))}) +
                 "}]")},
          {"severity_parser: the default preset, a mapping, status code ranges",
           ops(R"~([{"type":"severity_parser","parse_from":"attributes.s","mapping":{"error":["nooo!",404],"warn":"5xx","info":{"min":300,"max":399}}}])~"),
           batch("[" + rec("a", attrs({kv("s", str("WARN2"))})) + "," +
                 rec("b", attrs({kv("s", str("NOOO!"))})) + "," +
                 rec("c", attrs({kv("s", num(503))})) + "," + rec("d", attrs({kv("s", num(404))})) +
                 "," + rec("e", attrs({kv("s", num(302))})) + "," +
                 rec("f", attrs({kv("s", str("unknown"))})) + "]"),
           batch(R"~([{"severityNumber":14,"severityText":"WARN2",)~" +
                 attrs({kv("s", str("WARN2"))}) + "\"body\":" + str("a") +
                 R"~(},{"severityNumber":17,"severityText":"NOOO!",)~" +
                 attrs({kv("s", str("NOOO!"))}) + "\"body\":" + str("b") +
                 R"~(},{"severityNumber":13,"severityText":"503",)~" + attrs({kv("s", num(503))}) +
                 "\"body\":" + str("c") + R"~(},{"severityNumber":17,"severityText":"404",)~" +
                 attrs({kv("s", num(404))}) + "\"body\":" + str("d") +
                 R"~(},{"severityNumber":9,"severityText":"302",)~" + attrs({kv("s", num(302))}) +
                 "\"body\":" + str("e") + R"~(},{"severityText":"unknown",)~" +
                 attrs({kv("s", str("unknown"))}) + "\"body\":" + str("f") + "}]")},
          {"severity_parser with overwrite_text and preset none",
           ops(R"~([{"type":"severity_parser","parse_from":"body","preset":"none","overwrite_text":true,"mapping":{"fatal2":"oops"}}])~"),
           batch("[" + rec("oops") + "," + rec("error") + "]"),
           batch(R"~([{"severityNumber":22,"severityText":"FATAL2","body":)~" + str("oops") +
                 R"~(},{"severityText":"DEFAULT","body":)~" + str("error") + "}]")},
          {"time_parser: strptime in a location, gotime with an offset, drop_field",
           ops(R"~([{"type":"time_parser","parse_from":"attributes.t","layout":"%d/%b/%Y:%H:%M:%S","location":"America/New_York"},)~"
               R"~({"type":"time_parser","if":"attributes.g != nil","parse_from":"attributes.g","layout_type":"gotime","layout":"2006-01-02T15:04:05Z07:00","drop_field":true}])~"),
           batch("[" + rec("a", attrs({kv("t", str("05/Jun/2020:13:50:27"))})) + "," +
                 rec("b", attrs({kv("g", str("2020-06-05T13:50:27+02:00")),
                                 kv("t", str("05/Jun/2020:13:50:27"))})) +
                 "]"),
           batch(R"~([{"timeUnixNano":"1591379427000000000",)~" +
                 attrs({kv("t", str("05/Jun/2020:13:50:27"))}) + "\"body\":" + str("a") +
                 R"~(},{"timeUnixNano":"1591357827000000000",)~" +
                 attrs({kv("t", str("05/Jun/2020:13:50:27"))}) + "\"body\":" + str("b") + "}]")},
          {"trace_parser and scope_name_parser",
           ops(R"~([{"type":"trace_parser"},{"type":"scope_name_parser","parse_from":"attributes.logger"}])~"),
           batch(
               "[" +
               rec("a", attrs({kv("logger", str("my.logger")),
                               kv("span_id", str("0102030405060708")), kv("trace_flags", str("01")),
                               kv("trace_id", str("0102030405060708090a0b0c0d0e0f10"))})) +
               "]"),
           "{\"resourceLogs\":[{\"resource\":{\"attributes\":" + kRes +
               R"~(},"scopeLogs":[{"scope":{"name":"my.logger"},"logRecords":[{"flags":1,"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060708",)~" +
               attrs({kv("logger", str("my.logger")), kv("span_id", str("0102030405060708")),
                      kv("trace_flags", str("01")),
                      kv("trace_id", str("0102030405060708090a0b0c0d0e0f10"))}) +
               "\"body\":" + str("a") + "}]}]}]}"},
          {"syslog_parser, RFC 5424: the message's time and severity become the record's",
           ops(R"~([{"type":"syslog_parser","protocol":"rfc5424"}])~"),
           batch("[" +
                 rec(R"~(<165>1 2003-10-11T22:14:15.003Z host1 app 77 ID47 [a@1 k="v"] hello)~") +
                 "]"),
           batch(
               R"~([{"timeUnixNano":"1065910455003000000","severityNumber":10,"severityText":"notice",)~" +
               attrs({kv("appname", str("app")), kv("facility", num(20)),
                      kv("facility_text", str("local4")), kv("hostname", str("host1")),
                      kv("message", str("hello")), kv("msg_id", str("ID47")),
                      kv("priority", num(165)), kv("proc_id", str("77")), kv("severity", num(5)),
                      kv("structured_data", mapBody({kv("a@1", mapBody({kv("k", str("v"))}))})),
                      kv("version", num(1))}) +
               "\"body\":" +
               str(R"~(<165>1 2003-10-11T22:14:15.003Z host1 app 77 ID47 [a@1 k="v"] hello)~") +
               "}]")},
          {"container (docker): the text becomes the body, the pod's metadata a resource of its "
           "own",
           ops(R"~([{"type":"container","format":"docker"}])~"),
           batch(
               "[" +
               rec(R"~({"log":"INFO: log line here","stream":"stdout","time":"2024-03-30T08:31:20.545192187Z"})~",
                   attrs({kv("log.file.path", str(kPodLog))})) +
               "]"),
           "{\"resourceLogs\":[{\"resource\":{\"attributes\":" +
               list({kv("host", str("h1")), kv("k8s.container.name", str("kube-controller")),
                     kv("k8s.container.restart_count", str("1")),
                     kv("k8s.namespace.name", str("some")),
                     kv("k8s.pod.name", str("kube-controller-kind-control-plane")),
                     kv("k8s.pod.uid", str("49cc7c1fd3702c40b2686ea7486091d6"))}) +
               R"~(},"scopeLogs":[{"scope":{"name":"s"},"logRecords":[{"timeUnixNano":"1711787480545192187",)~" +
               attrs({kv("log.file.path", str(kPodLog)), kv("log.iostream", str("stdout"))}) +
               "\"body\":" + str("INFO: log line here") + "}]}]}]}"},
          {"uri_parser", ops(R"~([{"type":"uri_parser","parse_to":"attributes.u"}])~"),
           batch("[" + rec("https://dev:pass@google.com:8443/app?user_id=2&token=001&token=x%20y") +
                 "]"),
           batch(
               "[" +
               rec("https://dev:pass@google.com:8443/app?user_id=2&token=001&token=x%20y",
                   attrs({kv(
                       "u",
                       mapBody(
                           {kv("host", str("google.com")), kv("path", str("/app")),
                            kv("port", str("8443")),
                            kv("query",
                               mapBody(
                                   {kv("token",
                                       R"~({"arrayValue":{"values":[{"stringValue":"001"},{"stringValue":"x y"}]}})~"),
                                    kv("user_id",
                                       R"~({"arrayValue":{"values":[{"stringValue":"2"}]}})~")})),
                            kv("scheme", str("https")), kv("user", str("dev"))}))})) +
               "]")},
      });
}

// A record's attributes come out as a map holds them: in key order, the first of a key that the
// record holds twice kept, a map value's keys in order too; values nobody touched come out as
// they went in.
TEST(LogsTransformRoad, RecordAttributesComeOutAsAMapHoldsThem) {
  const std::string in =
      attrs({kv("zone", str("z1")), kv("b", num(1)),
             kv("a", mapBody({kv("y", num(2)), kv("x", num(3)), kv("y", num(4))})), kv("b", num(5)),
             kv("bytes", "{\"bytesValue\":\"AQI=\"}"), kv("ok", "{\"boolValue\":true}"),
             kv("ratio", "{\"doubleValue\":0.5}"), kv("none", "{}"),
             kv("list", "{\"arrayValue\":{\"values\":[" + str("v") + "," +
                            mapBody({kv("q", num(1)), kv("p", num(2))}) + "]}}")});
  const std::string out =
      attrs({kv("a", mapBody({kv("x", num(3)), kv("y", num(2))})), kv("b", num(1)),
             kv("bytes", "{\"bytesValue\":\"AQI=\"}"),
             kv("list", "{\"arrayValue\":{\"values\":[" + str("v") + "," +
                            mapBody({kv("p", num(2)), kv("q", num(1))}) + "]}}"),
             kv("none", "{}"), kv("ok", "{\"boolValue\":true}"),
             kv("ratio", "{\"doubleValue\":0.5}"), kv("tag", str("t")), kv("zone", str("z1"))});
  expectCases<logsAPI>(
      road(),
      {
          {"an attribute added among the record's own",
           ops(R"~([{"type":"add","field":"attributes.tag","value":"t"}])~"),
           batch("[" + rec("line", in) + "]"), batch("[" + rec("line", out) + "]")},
          {"the record's own taken out and put back under another key",
           ops(R"~([{"type":"move","from":"attributes.zone","to":"attributes.tag"},{"type":"add","field":"attributes.zone","value":"z1"},{"type":"copy","from":"attributes.tag","to":"attributes.t2"},{"type":"remove","field":"attributes.t2"},{"type":"add","field":"attributes.tag","value":"t"}])~"),
           batch("[" + rec("line", in) + "]"), batch("[" + rec("line", out) + "]")},
          {"the record's own moved under a new key, onto another of its keys and onto itself; "
           "removed ones; a missing one moves nothing",
           ops(R"~([{"type":"move","from":"attributes.a","to":"attributes.zz"},{"type":"move","from":"attributes.list","to":"attributes.b"},{"type":"move","from":"attributes.ok","to":"attributes.ok"},{"type":"remove","field":"attributes.none"},{"type":"remove","field":"attributes.ratio"},{"type":"move","from":"attributes.nothing","to":"attributes.bytes"}])~"),
           batch("[" + rec("line", in) + "]"),
           batch("[" +
                 rec("line",
                     attrs({kv("b", "{\"arrayValue\":{\"values\":[" + str("v") + "," +
                                        mapBody({kv("p", num(2)), kv("q", num(1))}) + "]}}"),
                            kv("bytes", "{\"bytesValue\":\"AQI=\"}"),
                            kv("ok", "{\"boolValue\":true}"), kv("zone", str("z1")),
                            kv("zz", mapBody({kv("x", num(3)), kv("y", num(2))}))})) +
                 "]")},
          {"records of one batch with their keys in other orders and of other counts",
           ops(R"~([{"type":"add","field":"attributes.m","value":"v"}])~"),
           batch("[" + rec("1", attrs({kv("b", num(1)), kv("a", num(2))})) + "," +
                 rec("2", attrs({kv("a", num(2)), kv("b", num(1))})) + "," +
                 rec("3", attrs({kv("z", num(1)), kv("a", num(2)), kv("b", num(3))})) + "," +
                 rec("4", attrs({kv("b", num(1)), kv("a", num(2))})) + "]"),
           batch("[" + rec("1", attrs({kv("a", num(2)), kv("b", num(1)), kv("m", str("v"))})) +
                 "," + rec("2", attrs({kv("a", num(2)), kv("b", num(1)), kv("m", str("v"))})) +
                 "," +
                 rec("3", attrs({kv("a", num(2)), kv("b", num(3)), kv("m", str("v")),
                                 kv("z", num(1))})) +
                 "," + rec("4", attrs({kv("a", num(2)), kv("b", num(1)), kv("m", str("v"))})) +
                 "]")},
          {"captures over the record's own keys, beside its untouched ones; a group that took "
           "part in no match is an empty text; a record the pattern misses keeps its own",
           ops(R"~([{"type":"regex_parser","regex":"^(?P<zone>l)(?P<opt>x)?(?P<b>ine)$"}])~"),
           batch("[" + rec("line", in) + "," + rec("other", in) + "]"),
           batch("[" +
                 rec("line",
                     attrs({kv("a", mapBody({kv("x", num(3)), kv("y", num(2))})),
                            kv("b", str("ine")), kv("bytes", "{\"bytesValue\":\"AQI=\"}"),
                            kv("list", "{\"arrayValue\":{\"values\":[" + str("v") + "," +
                                           mapBody({kv("p", num(2)), kv("q", num(1))}) + "]}}"),
                            kv("none", "{}"), kv("ok", "{\"boolValue\":true}"),
                            kv("opt", str("")), kv("ratio", "{\"doubleValue\":0.5}"),
                            kv("zone", str("l"))})) +
                 "," +
                 rec("other",
                     attrs({kv("a", mapBody({kv("x", num(3)), kv("y", num(2))})), kv("b", num(1)),
                            kv("bytes", "{\"bytesValue\":\"AQI=\"}"),
                            kv("list", "{\"arrayValue\":{\"values\":[" + str("v") + "," +
                                           mapBody({kv("p", num(2)), kv("q", num(1))}) + "]}}"),
                            kv("none", "{}"), kv("ok", "{\"boolValue\":true}"),
                            kv("ratio", "{\"doubleValue\":0.5}"), kv("zone", str("z1"))})) +
                 "]")},
      });
}

// A record's body comes out as it went in until an operator writes it (a map's keys in order,
// the first of a key kept); a text or bytes body parsed where it is, or after an operator set it.
TEST(LogsTransformRoad, BodiesReadWhereTheyAreOrAsSet) {
  const std::string firstChar =
      R"~({"type":"regex_parser","regex":"^(?P<first>.)","on_error":"send_quiet"})~";
  expectCases<logsAPI>(
      road(),
      {
          {"text, bytes, number, map and no body",
           ops("[" + firstChar + "]"),
           batch(R"~([{"body":{"stringValue":"été"}},{"body":{"bytesValue":"aGk="}},)~"
                 R"~({"body":{"intValue":"7"}},{"body":)~" +
                 mapBody({kv("y", num(2)), kv("x", num(3)), kv("y", num(4))}) +
                 R"~(},{"attributes":[{"key":"k","value":{"stringValue":"v"}}]}])~"),
           batch("[{" + attrs({kv("first", str("\u00e9"))}) +
                 R"~("body":{"stringValue":"été"}},{)~" +
                 attrs({kv("first", str("h"))}) +
                 R"~("body":{"bytesValue":"aGk="}},{"body":{"intValue":"7"}},{"body":)~" +
                 mapBody({kv("x", num(3)), kv("y", num(2))}) + "},{" +
                 R"~("attributes":[{"key":"k","value":{"stringValue":"v"}}]}])~")},
          {"the body set by one operator, parsed by the next",
           ops(R"~([{"type":"add","field":"body","value":"set later"},)~" + firstChar +
               R"~(,{"type":"copy","from":"attributes.k","to":"body"},)~" +
               R"~({"type":"regex_parser","regex":"^(?P<second>.)"}])~"),
           batch(R"~([{"attributes":[{"key":"k","value":{"stringValue":"v"}}],"body":{"stringValue":"old"}}])~"),
           batch("[{" + attrs({kv("first", str("s")), kv("k", str("v")), kv("second", str("v"))}) +
                 R"~("body":{"stringValue":"v"}}])~")},
      });
}

TEST(LogsTransformRoad, Transformers) {
  const std::string body = mapBody(
      {kv("key1", str("val1")), kv("key2", mapBody({kv("n1", str("v1")), kv("n2", str("v2"))}))});
  expectCases<logsAPI>(
      road(),
      {
          {"add a literal, a map and an EXPR value; copy; remove",
           ops(R"~([{"type":"add","field":"body.key3","value":"val3"},{"type":"add","field":"attributes.m","value":{"a":1}},)~"
               R"~({"type":"add","field":"attributes.e","value":"EXPR(body.key1 + \"-x\")"},)~"
               R"~({"type":"copy","from":"body.key1","to":"attributes.c"},{"type":"remove","field":"body.key2.n1"}])~"),
           batch("[{\"body\":" + body + "}]"),
           batch("[{" +
                 attrs({kv("c", str("val1")), kv("e", str("val1-x")),
                        kv("m", mapBody({kv("a", num(1))}))}) +
                 "\"body\":" +
                 mapBody({kv("key1", str("val1")), kv("key2", mapBody({kv("n2", str("v2"))})),
                          kv("key3", str("val3"))}) +
                 "}]")},
          {"move to the resource gives the record a resource of its own",
           ops(R"~([{"type":"move","from":"body.key1","to":"resource.uuid"}])~"),
           batch("[{\"body\":" + body + "}," + rec("plain") + "]"),
           "{\"resourceLogs\":[{\"resource\":{\"attributes\":" +
               list({kv("host", str("h1")), kv("uuid", str("val1"))}) +
               R"~(},"scopeLogs":[{"scope":{"name":"s"},"logRecords":[{"body":)~" +
               mapBody({kv("key2", mapBody({kv("n1", str("v1")), kv("n2", str("v2"))}))}) +
               "}]}]},{\"resource\":{\"attributes\":" + kRes +
               R"~(},"scopeLogs":[{"scope":{"name":"s"},"logRecords":[)~" + rec("plain") +
               "]}]}]}"},
          {"move a map onto a map body merges it; flatten",
           ops(R"~([{"type":"move","from":"body.key2","to":"body"},{"type":"add","field":"body.w","value":{"a":"b","c":"d"}},{"type":"flatten","field":"body.w"}])~"),
           batch("[{\"body\":" + body + "}]"),
           batch("[{\"body\":" +
                 mapBody({kv("a", str("b")), kv("c", str("d")), kv("key1", str("val1")),
                          kv("n1", str("v1")), kv("n2", str("v2"))}) +
                 "}]")},
          {"retain keeps the named fields of each named group",
           ops(R"~([{"type":"retain","fields":["body.key1","attributes.a"]}])~"),
           batch("[{" + attrs({kv("a", str("1")), kv("b", str("2"))}) + "\"body\":" + body + "}]"),
           batch("[{" + attrs({kv("a", str("1"))}) +
                 "\"body\":" + mapBody({kv("key1", str("val1"))}) + "}]")},
          {"assign_keys, regex_replace, unquote, strip_ansi_escape_codes",
           ops(R"~([{"type":"assign_keys","field":"attributes.l","keys":["foo","bar"]},)~"
               R"~({"type":"regex_replace","field":"attributes.r","regex":"{(.*?)}","replace_with":"${1}"},)~"
               R"~({"type":"unquote","field":"attributes.q"},{"type":"strip_ansi_escape_codes","field":"body"}])~"),
           batch(
               "[{" +
               attrs(
                   {kv("l",
                       R"~({"arrayValue":{"values":[{"intValue":"1"},{"stringValue":"debug"}]}})~"),
                    kv("q", "{\"stringValue\":\"\\\"hello\\\\tworld\\\"\"}"),
                    kv("r", str("{a}{bb}{ccc}"))}) +
               "\"body\":{\"stringValue\":\"\\u001b[31mred\\u001b[0m\"}}]"),
           batch("[{" +
                 attrs({kv("l", mapBody({kv("bar", str("debug")), kv("foo", num(1))})),
                        kv("q", "{\"stringValue\":\"hello\\tworld\"}"), kv("r", str("abbccc"))}) +
                 "\"body\":" + str("red") + "}]")},
      });
}

TEST(LogsTransformRoad, RoutingFilteringRecombine) {
  expectCases<logsAPI>(
      road(),
      {
          {"router: first matching route, default, unmatched dropped; noop ends the sequence",
           ops(R"~([{"type":"router","routes":[{"expr":"body matches \"^{.*}$\"","output":"my_json"},)~"
               R"~({"expr":"body startsWith \"ERROR\"","output":"err","attributes":{"routed":"error"}}],"default":"noop"},)~"
               R"~({"type":"json_parser","id":"my_json","output":"noop"},)~"
               R"~({"type":"add","id":"err","field":"attributes.level","value":"EXPR(attributes.routed + \"!\")"},)~"
               R"~({"type":"noop"}])~"),
           batch("[" + rec(R"~({"k":"v"})~") + "," + rec("ERROR bad") + "," + rec("other") + "]"),
           batch("[" + rec(R"~({"k":"v"})~", attrs({kv("k", str("v"))})) + "," +
                 rec("ERROR bad", attrs({kv("level", str("error!")), kv("routed", str("error"))})) +
                 "," + rec("other") + "]")},
          {"router without default drops what no route takes",
           ops(R"~([{"type":"router","routes":[{"expr":"attributes.keep == true","output":"noop"}]},{"type":"noop"}])~"),
           batch("[" + rec("a", attrs({kv("keep", "{\"boolValue\":true}")})) + "," + rec("b") +
                 "]"),
           batch("[" + rec("a", attrs({kv("keep", "{\"boolValue\":true}")})) + "]")},
          {"filter drops the entries its expression matches",
           ops(R"~([{"type":"filter","expr":"attributes.env == \"production\""}])~"),
           batch("[" + rec("a", attrs({kv("env", str("production"))})) + "," +
                 rec("b", attrs({kv("env", str("dev"))})) + "]"),
           batch("[" + rec("b", attrs({kv("env", str("dev"))})) + "]")},
          {"filter with drop_ratio 0 keeps everything",
           ops(R"~([{"type":"filter","expr":"true","drop_ratio":0}])~"),
           batch("[" + rec("a") + "]"), batch("[" + rec("a") + "]")},
          {"recombine stack traces (is_first_entry), pending lines flushed at the end of the batch",
           ops(R"~([{"type":"recombine","combine_field":"body","is_first_entry":"body matches \"^[^\\\\s]\""}])~"),
           batch("[" + rec("Log message 1") + "," + rec("Error: boom") + "," + rec("    at a()") +
                 "," + rec("    at b()") + "," + rec("Another log message") + "," + rec("  tail") +
                 "]"),
           batch("[" + rec("Log message 1") + "," + rec("Error: boom\n    at a()\n    at b()") +
                 "," + rec("Another log message\n  tail") + "]")},
          {"recombine CRI parts (is_last_entry, newest, no separator)",
           ops(R"~([{"type":"regex_parser","regex":"^(?P<stream>\\w+) (?P<logtag>\\w) (?P<message>.*)","parse_to":"body"},)~"
               R"~({"type":"recombine","combine_field":"body.message","combine_with":"","is_last_entry":"body.logtag == 'F'","overwrite_with":"newest"}])~"),
           batch("[" + rec("stdout F Single entry") + "," + rec("stdout P part one ") + "," +
                 rec("stdout F and two") + "]"),
           batch("[{\"body\":" +
                 mapBody({kv("logtag", str("F")), kv("message", str("Single entry")),
                          kv("stream", str("stdout"))}) +
                 "},{\"body\":" +
                 mapBody({kv("logtag", str("F")), kv("message", str("part one and two")),
                          kv("stream", str("stdout"))}) +
                 "}]")},
      });
}

TEST(LogsTransformRoad, OnError) {
  const std::string in = batch("[" + rec("not json") + "," + rec(R"~({"a":"b"})~") + "]");
  expectCases<logsAPI>(
      road(),
      {
          {"send: the failed record goes on unchanged",
           ops(R"~([{"type":"json_parser"},{"type":"add","field":"attributes.x","value":"y"}])~"),
           in,
           batch("[" + rec("not json", attrs({kv("x", str("y"))})) + "," +
                 rec(R"~({"a":"b"})~", attrs({kv("a", str("b")), kv("x", str("y"))})) + "]")},
          {"send_quiet: the same", ops(R"~([{"type":"json_parser","on_error":"send_quiet"}])~"), in,
           batch("[" + rec("not json") + "," + rec(R"~({"a":"b"})~", attrs({kv("a", str("b"))})) +
                 "]")},
          {"drop: the failed record is dropped",
           ops(R"~([{"type":"json_parser","on_error":"drop"}])~"), in,
           batch("[" + rec(R"~({"a":"b"})~", attrs({kv("a", str("b"))})) + "]")},
          {"drop_quiet: the same", ops(R"~([{"type":"json_parser","on_error":"drop_quiet"}])~"), in,
           batch("[" + rec(R"~({"a":"b"})~", attrs({kv("a", str("b"))})) + "]")},
          {"a failing embedded block keeps the parse and follows on_error",
           ops(R"~([{"type":"regex_parser","regex":"^(?P<t>\\S+) (?P<m>.*)$","on_error":"drop","timestamp":{"parse_from":"attributes.t","layout":"%Y"}}])~"),
           batch("[" + rec("2020 ok") + "," + rec("later bad") + "]"),
           batch(R"~([{"timeUnixNano":"1577836800000000000",)~" +
                 attrs({kv("m", str("ok")), kv("t", str("2020"))}) + "\"body\":" + str("2020 ok") +
                 "}]")},
          {"a missing parse_from field is an error of the record",
           ops(R"~([{"type":"regex_parser","regex":"(?P<a>.)","parse_from":"attributes.none","on_error":"drop"}])~"),
           batch("[" + rec("x") + "]"), "{}"},
          {"remove of an absent field with send leaves the record",
           ops(R"~([{"type":"remove","field":"body.nothing"}])~"), batch("[" + rec("x") + "]"),
           batch("[" + rec("x") + "]")},
      });
}

TEST(LogsTransformRoad, Refusals) {
  const std::string in = batch("[" + rec("x") + "]");
  expectCases<logsAPI>(
      road(),
      {
          {"operators is not a list", ops(R"~({"type":"noop"})~"), in, 400,
           "'operators' expected a list"},
          {"an operator is not a map", ops(R"~(["noop"])~"), in, 400,
           "'operators[0]' expected a map"},
          {"an operator without type", ops(R"~([{"id":"x"}])~"), in, 400,
           "missing required field 'type'"},
          {"a type that is not a text", ops(R"~([{"type":3}])~"), in, 400,
           "non-string type int for field 'type'"},
          {"an unknown operator type", ops(R"~([{"type":"no_such_operator"}])~"), in, 400,
           "unsupported type 'no_such_operator'"},
          {"an input operator", ops(R"~([{"type":"file_input","include":["/etc/passwd"]}])~"), in,
           400,
           "unsupported operator type 'file_input' in the logstransform processor: it reads files"},
          {"an undeclared key", ops(R"~([{"type":"noop","colour":"red"}])~"), in, 400,
           "has invalid keys: colour"},
          {"a bad if expression",
           ops(R"~([{"type":"add","field":"body.a","value":"b","if":"body ==="}])~"), in, 400,
           "failed while creating log processor for logstransform/0: build operator 0: "},
          {"a bad EXPR value", ops(R"~([{"type":"add","field":"body.a","value":"EXPR(1 +)"}])~"),
           in, 400, "failed while creating log processor for logstransform/0"},
          {"a bad router expression",
           ops(R"~([{"type":"router","routes":[{"expr":"(","output":"noop"}]},{"type":"noop"}])~"),
           in, 400, "routes[0]: "},
          {"a bad regex", ops(R"~([{"type":"regex_parser","regex":"(?P<a>"}])~"), in, 400,
           "compiling regex: "},
          {"a regex without named groups", ops(R"~([{"type":"regex_parser","regex":"a(b)"}])~"), in,
           400, "no named capture groups in regex pattern"},
          {"a parser without regex", ops(R"~([{"type":"regex_parser"}])~"), in, 400,
           "missing required field 'regex'"},
          {"a bad on_error", ops(R"~([{"type":"json_parser","on_error":"explode"}])~"), in, 400,
           "operator config has an invalid `on_error` field."},
          {"no operators", ops("[]"), in, 400,
           "no operators were configured for this logs transform processor"},
          {"no params", R"~([{"type":"logstransform"}])~", in, 400,
           "no operators were configured for this logs transform processor"},
          {"an output that names nothing", ops(R"~([{"type":"noop","output":"nowhere"}])~"), in,
           400, "operator 'noop' has output 'nowhere', which is not the id of an operator"},
          {"an id used twice",
           ops(R"~([{"type":"noop","id":"x"},{"type":"add","id":"x","field":"body","value":1}])~"),
           in, 400, "operator with id 'x' already exists"},
          {"a cycle",
           ops(R"~([{"type":"noop","id":"a","output":"b"},{"type":"noop","id":"b","output":"a"}])~"),
           in, 400, "circular dependency detected in the operator pipeline"},
          {"a time block without layout", ops(R"~([{"type":"time_parser","parse_from":"body"}])~"),
           in, 400, "missing required configuration parameter `layout`"},
          {"csv without a header", ops(R"~([{"type":"csv_parser"}])~"), in, 400,
           "missing required field 'header' or 'header_attribute'"},
      });
  EXPECT_EQ(road().transform<traceAPI>("{}", ops(R"~([{"type":"noop"}])~")).status, 400);
}

TEST(LogsTransformRoad, CopiesOfTheAttributesIntoThemselvesStopAtTheBudget) {
  // Each copy puts the whole map, with the copies before, under a new key: 2^20 times the record.
  std::string operators = "[";
  for (int i = 0; i < 20; ++i) {
    if (i) operators += ",";
    operators += R"({"type":"copy","from":"attributes","to":"attributes.c)" + std::to_string(i) +
                 R"("})";
  }
  operators += "]";
  expectBudgetRefusal<logsAPI>(
      road(), batch("[" + rec("x", attrs({kv("a", str(std::string(100, 'x')))})) + "]"),
      ops(operators));
}

}  // namespace
}  // namespace morvex::api::roadtest
