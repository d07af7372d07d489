// The exact text the encoder writes.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"

namespace platform::otlpjson {
namespace {

using testing::kInf;
using testing::kNaN;
using testing::kSpanId;
using testing::kTraceId;

std::string encodeBody(const std::function<void(pdata::AnyValue*)>& set) {
  pdata::LogsData b;
  set(b->add_resource_logs()->add_scope_logs()->add_log_records()->mutable_body());
  auto json = encodeLogs(b);
  EXPECT_TRUE(json.ok()) << json.error().text();
  return json.ok() ? *json : "";
}

TEST(OtlpJsonEncode, AnyValueForms) {
  struct Case {
    std::string name;
    std::function<void(pdata::AnyValue*)> set;
    std::string want;
  } cases[] = {
      {"empty", [](pdata::AnyValue*) {}, "{}"},
      {"empty string", [](pdata::AnyValue* v) { v->set_string_value(""); },
       R"({"stringValue":""})"},
      {"escapes", [](pdata::AnyValue* v) { v->set_string_value("a\"b\\c\n<&>\x01"); },
       R"({"stringValue":"a\"b\\c\n\u003c\u0026\u003e\u0001"})"},
      {"unicode", [](pdata::AnyValue* v) { v->set_string_value("\xc3\xa9\xf0\x9f\x98\x80"); },
       "{\"stringValue\":\"\xc3\xa9\xf0\x9f\x98\x80\"}"},
      {"false", [](pdata::AnyValue* v) { v->set_bool_value(false); }, R"({"boolValue":false})"},
      {"true", [](pdata::AnyValue* v) { v->set_bool_value(true); }, R"({"boolValue":true})"},
      {"int zero", [](pdata::AnyValue* v) { v->set_int_value(0); }, R"({"intValue":"0"})"},
      {"int min", [](pdata::AnyValue* v) { v->set_int_value(std::numeric_limits<int64_t>::min()); },
       R"({"intValue":"-9223372036854775808"})"},
      {"double zero", [](pdata::AnyValue* v) { v->set_double_value(0); }, R"({"doubleValue":0})"},
      {"double", [](pdata::AnyValue* v) { v->set_double_value(-1.25); },
       R"({"doubleValue":-1.25})"},
      {"double big", [](pdata::AnyValue* v) { v->set_double_value(1e21); },
       R"({"doubleValue":1e+21})"},
      {"NaN", [](pdata::AnyValue* v) { v->set_double_value(kNaN); }, R"({"doubleValue":"NaN"})"},
      {"Infinity", [](pdata::AnyValue* v) { v->set_double_value(kInf); },
       R"({"doubleValue":"Infinity"})"},
      {"-Infinity", [](pdata::AnyValue* v) { v->set_double_value(-kInf); },
       R"({"doubleValue":"-Infinity"})"},
      {"bytes empty", [](pdata::AnyValue* v) { v->set_bytes_value(""); }, R"({"bytesValue":""})"},
      {"bytes", [](pdata::AnyValue* v) { v->set_bytes_value(std::string("\x00\xff\xfe", 3)); },
       R"({"bytesValue":"AP/+"})"},
      {"bytes padded", [](pdata::AnyValue* v) { v->set_bytes_value("a"); },
       R"({"bytesValue":"YQ=="})"},
      {"array empty", [](pdata::AnyValue* v) { v->mutable_array_value(); }, R"({"arrayValue":{}})"},
      {"array",
       [](pdata::AnyValue* v) {
         auto* a = v->mutable_array_value();
         a->add_values()->set_int_value(1);
         a->add_values();
         a->add_values()->mutable_kvlist_value();
       },
       R"({"arrayValue":{"values":[{"intValue":"1"},{},{"kvlistValue":{}}]}})"},
      {"kvlist",
       [](pdata::AnyValue* v) {
         auto* l = v->mutable_kvlist_value();
         auto* a = l->add_values();
         a->set_key("a");
         a->mutable_value();
         l->add_values()->set_key("b");
         l->add_values()->mutable_value()->set_bool_value(true);
       },
       R"({"kvlistValue":{"values":[{"key":"a","value":{}},{"key":"b"},{"value":{"boolValue":true}}]}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeBody(c.set),
              R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":)" + c.want + "}]}]}]}")
        << c.name;
  }
}

TEST(OtlpJsonEncode, LogRecordInDeclarationOrder) {
  pdata::LogsData b;
  auto* rl = b->add_resource_logs();
  auto* kv = rl->mutable_resource()->add_attributes();
  kv->set_key("service.name");
  kv->mutable_value()->set_string_value("svc");
  rl->set_schema_url("u");
  auto* sl = rl->add_scope_logs();
  sl->mutable_scope()->set_name("s");
  auto* r = sl->add_log_records();
  r->set_event_name("ev");
  r->set_span_id(kSpanId);
  r->set_trace_id(kTraceId);
  r->set_flags(1);
  r->set_dropped_attributes_count(2);
  r->mutable_body()->set_string_value("hi");
  r->set_severity_text("INFO");
  r->set_severity_number(pdata::otlplogs::SEVERITY_NUMBER_INFO);
  r->set_observed_time_unix_nano(18446744073709551615ull);
  r->set_time_unix_nano(1);
  sl->add_log_records();
  auto json = encodeLogs(b);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(
      *json,
      R"({"resourceLogs":[{"resource":{"attributes":[{"key":"service.name","value":{"stringValue":"svc"}}]},)"
      R"("scopeLogs":[{"scope":{"name":"s"},"logRecords":[{"timeUnixNano":"1",)"
      R"("observedTimeUnixNano":"18446744073709551615","severityNumber":9,"severityText":"INFO",)"
      R"("body":{"stringValue":"hi"},"droppedAttributesCount":2,"flags":1,)"
      R"("traceId":"5b8efff798038103d269b633813fc60c","spanId":"eee19b7ec3c1b100",)"
      R"("eventName":"ev"},{}]}],"schemaUrl":"u"}]})");
}

TEST(OtlpJsonEncode, SpanInDeclarationOrder) {
  pdata::TracesData b;
  auto* ss = b->add_resource_spans()->add_scope_spans();
  auto* s = ss->add_spans();
  s->mutable_status()->set_code(pdata::otlptrace::Status_StatusCode_STATUS_CODE_OK);
  s->set_dropped_links_count(3);
  auto* l = s->add_links();
  l->set_flags(256);
  l->set_trace_state("a=b");
  l->set_span_id(kSpanId);
  l->set_trace_id(kTraceId);
  s->set_dropped_events_count(2);
  auto* e = s->add_events();
  e->set_name("e");
  e->set_time_unix_nano(5);
  s->set_dropped_attributes_count(1);
  s->set_end_time_unix_nano(20);
  s->set_start_time_unix_nano(10);
  s->set_kind(pdata::otlptrace::Span_SpanKind_SPAN_KIND_CLIENT);
  s->set_name("op");
  s->set_flags(1);
  s->set_parent_span_id(kSpanId);
  s->set_trace_state("x=y");
  s->set_span_id(kSpanId);
  s->set_trace_id(kTraceId);
  ss->add_spans()->mutable_status();
  auto json = encodeTraces(b);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(
      *json,
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"5b8efff798038103d269b633813fc60c",)"
      R"("spanId":"eee19b7ec3c1b100","traceState":"x=y","parentSpanId":"eee19b7ec3c1b100",)"
      R"("flags":1,"name":"op","kind":3,"startTimeUnixNano":"10","endTimeUnixNano":"20",)"
      R"("droppedAttributesCount":1,"events":[{"timeUnixNano":"5","name":"e"}],)"
      R"("droppedEventsCount":2,"links":[{"traceId":"5b8efff798038103d269b633813fc60c",)"
      R"("spanId":"eee19b7ec3c1b100","traceState":"a=b","flags":256}],"droppedLinksCount":3,)"
      R"("status":{"code":1}},{"status":{}}]}]}]})");
}

TEST(OtlpJsonEncode, MetricForms) {
  pdata::MetricsData b;
  auto* sm = b->add_resource_metrics()->add_scope_metrics();
  auto* g = sm->add_metrics();
  g->set_name("g");
  g->set_unit("1");
  g->mutable_gauge()->add_data_points()->set_as_double(0);
  auto* p = g->mutable_gauge()->add_data_points();
  p->set_as_int(0);
  p->add_exemplars()->set_as_double(-0.0);
  g->mutable_gauge()->add_data_points();
  auto* s = sm->add_metrics();
  s->mutable_sum()->set_is_monotonic(true);
  s->mutable_sum()->set_aggregation_temporality(
      pdata::otlpmetrics::AGGREGATION_TEMPORALITY_CUMULATIVE);
  auto* h = sm->add_metrics()->mutable_histogram();
  auto* hp = h->add_data_points();
  hp->set_count(2);
  hp->set_sum(0);
  hp->add_bucket_counts(0);
  hp->add_bucket_counts(2);
  hp->add_explicit_bounds(0.5);
  hp->add_explicit_bounds(kInf);
  hp->set_min(0);
  hp->set_max(kNaN);
  h->add_data_points();
  auto* e = sm->add_metrics()->mutable_exponential_histogram();
  auto* ep = e->add_data_points();
  ep->set_scale(-2);
  ep->set_zero_count(1);
  ep->mutable_positive()->set_offset(-1);
  ep->mutable_positive()->add_bucket_counts(3);
  ep->mutable_negative();
  ep->set_zero_threshold(0.001);
  auto* q = sm->add_metrics()->mutable_summary()->add_data_points();
  q->set_sum(1.5);
  q->add_quantile_values();
  auto* qv = q->add_quantile_values();
  qv->set_quantile(1);
  qv->set_value(-2);
  sm->add_metrics()->mutable_gauge();
  sm->add_metrics();
  auto json = encodeMetrics(b);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(
      *json,
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[)"
      R"({"name":"g","unit":"1","gauge":{"dataPoints":[{"asDouble":0},)"
      R"({"asInt":"0","exemplars":[{"asDouble":-0.0}]},{}]}},)"
      R"({"sum":{"aggregationTemporality":2,"isMonotonic":true}},)"
      R"({"histogram":{"dataPoints":[{"count":"2","sum":0,"bucketCounts":["0","2"],)"
      R"("explicitBounds":[0.5,"Infinity"],"min":0,"max":"NaN"},{}]}},)"
      R"({"exponentialHistogram":{"dataPoints":[{"scale":-2,"zeroCount":"1",)"
      R"("positive":{"offset":-1,"bucketCounts":["3"]},"negative":{},"zeroThreshold":0.001}]}},)"
      R"({"summary":{"dataPoints":[{"sum":1.5,"quantileValues":[{},{"quantile":1,"value":-2}]}]}},)"
      R"({"gauge":{}},{}]}]}]})");
}

TEST(OtlpJsonEncode, RefusesIdsOfTheWrongSize) {
  struct Case {
    std::string name;
    std::function<Result<std::string>()> encode;
    std::string want;
  } cases[] = {
      {"span trace id",
       [] {
         pdata::TracesData b;
         auto* ss = b->add_resource_spans()->add_scope_spans();
         ss->add_spans();
         ss->add_spans()->set_trace_id("short");
         return encodeTraces(b);
       },
       "resourceSpans[0].scopeSpans[0].spans[1].traceId: trace id must be 16 bytes, got 5"},
      {"link span id",
       [] {
         pdata::TracesData b;
         auto* s = b->add_resource_spans()->add_scope_spans()->add_spans();
         s->add_links()->set_span_id(kTraceId);
         return encodeTraces(b);
       },
       "resourceSpans[0].scopeSpans[0].spans[0].links[0].spanId: span id must be 8 bytes, got 16"},
      {"log span id",
       [] {
         pdata::LogsData b;
         b->add_resource_logs()->add_scope_logs()->add_log_records()->set_span_id("x");
         return encodeLogs(b);
       },
       "resourceLogs[0].scopeLogs[0].logRecords[0].spanId: span id must be 8 bytes, got 1"},
      {"exemplar trace id",
       [] {
         pdata::MetricsData b;
         auto* m = b->add_resource_metrics()->add_scope_metrics()->add_metrics();
         m->mutable_histogram()->add_data_points()->add_exemplars()->set_trace_id(kSpanId);
         return encodeMetrics(b);
       },
       "resourceMetrics[0].scopeMetrics[0].metrics[0].histogram.dataPoints[0].exemplars[0]."
       "traceId: trace id must be 16 bytes, got 8"},
  };
  for (const auto& c : cases) {
    auto r = c.encode();
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().text(), c.want) << c.name;
  }
}

// Builds a body nested `levels` AnyValues deep (the body itself is level 1).
void nest(pdata::AnyValue* v, int levels) {
  for (int i = 1; i < levels; ++i) {
    auto* kv = v->mutable_kvlist_value()->add_values();
    kv->set_key("a");
    v = kv->mutable_value();
  }
  v->set_string_value("leaf");
}

TEST(OtlpJsonEncode, NestingLimit) {
  pdata::LogsData ok;
  nest(ok->add_resource_logs()->add_scope_logs()->add_log_records()->mutable_body(),
       kMaxValueDepth);
  auto json = encodeLogs(ok);
  ASSERT_TRUE(json.ok()) << json.error().text();
  auto back = decodeLogs(*json, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(back.ok()) << back.error().text();

  pdata::LogsData deep;
  nest(deep->add_resource_logs()->add_scope_logs()->add_log_records()->mutable_body(),
       kMaxValueDepth + 1);
  auto refused = encodeLogs(deep);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().text().find("resourceLogs[0].scopeLogs[0].logRecords[0].body."
                                        "kvlistValue.values[0].value"),
            std::string::npos)
      << refused.error().text();
  EXPECT_NE(refused.error().text().find("nested more than 128 levels"), std::string::npos);
}

}  // namespace
}  // namespace platform::otlpjson
