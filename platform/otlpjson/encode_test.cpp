// The exact text the encoder writes.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "platform/json/writer.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"

namespace platform::otlpjson {
namespace {

using testing::kInf;
using testing::kNaN;
using testing::kOtherSpanId;
using testing::kOtherTraceId;
using testing::kSpanId;
using testing::kTraceId;

std::string encodeBody(const std::function<void(pdata::AnyValue*)>& set) {
  pdata::LogsData b;
  set(b->add_resource_logs()->add_scope_logs()->add_log_records()->mutable_body());
  auto json = encodeLogs(b);
  EXPECT_TRUE(json.ok()) << json.error().text();
  return json.ok() ? *json : "";
}

// A log record's one attribute, of key `key` and the value `set` sets.
std::string encodeAttribute(std::string_view key,
                            const std::function<void(pdata::AnyValue*)>& set) {
  pdata::LogsData b;
  auto* kv = b->add_resource_logs()->add_scope_logs()->add_log_records()->add_attributes();
  kv->set_key(std::string(key));
  set(kv->mutable_value());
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
      {"double beyond 2^53", [](pdata::AnyValue* v) { v->set_double_value(1.2345678901234568e20); },
       R"({"doubleValue":123456789012345680000})"},
      {"double 2^60", [](pdata::AnyValue* v) { v->set_double_value(1152921504606846976.0); },
       R"({"doubleValue":1152921504606847000})"},
      {"double small", [](pdata::AnyValue* v) { v->set_double_value(1e-7); },
       R"({"doubleValue":1e-7})"},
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
    // The same as an attribute's value, after a key or without one.
    const std::string records = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"attributes":[)";
    EXPECT_EQ(encodeAttribute("k", c.set),
              records + R"({"key":"k","value":)" + c.want + "}]}]}]}]}")
        << c.name;
    EXPECT_EQ(encodeAttribute("a<\"", c.set),
              records + R"({"key":"a\u003c\"","value":)" + c.want + "}]}]}]}]}")
        << c.name;
    EXPECT_EQ(encodeAttribute("", c.set), records + R"({"value":)" + c.want + "}]}]}]}]}")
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
  r->set_severity_number(pdata::SEVERITY_NUMBER_INFO);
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
  s->mutable_status()->set_code(pdata::Status::STATUS_CODE_OK);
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
  s->set_kind(pdata::Span::SPAN_KIND_CLIENT);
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
  s->mutable_sum()->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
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

// 64-bit integers, written quoted, of every length and sign (those below 100 take a path of their
// own), in each kind of field that holds them; and so in the document carried as a string.
// `b` encodes as `want`, and its quoted form as `want` written as a string.
void expectMetricsText(const pdata::MetricsData& b, const std::string& want) {
  auto json = encodeMetrics(b);
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(*json, want);
  std::string quoted;
  ASSERT_TRUE(encodeMetricsQuoted(b, quoted, 0).ok());
  std::string wantQuoted;
  json::appendString(wantQuoted, want);
  EXPECT_EQ(quoted, wantQuoted);
}

TEST(OtlpJsonEncode, QuotedIntegersOfEveryLength) {
  std::vector<uint64_t> values = {0, 1, 9, 10, 11, 99, 100, 101, 999, 1000};
  for (uint64_t p = 10000; p <= 1000000000000000000ull; p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1});
  }
  values.insert(values.end(), {std::numeric_limits<int64_t>::max() + uint64_t{1},
                               std::numeric_limits<uint64_t>::max()});
  pdata::MetricsData b;
  auto* metrics = b->add_resource_metrics()->add_scope_metrics();
  auto* gauge = metrics->add_metrics()->mutable_gauge();
  auto* h = metrics->add_metrics()->mutable_histogram()->add_data_points();
  std::string gaugeWant, countsWant;
  for (const uint64_t u : values) {
    for (const int64_t v : {static_cast<int64_t>(u), static_cast<int64_t>(0 - u)}) {
      auto* p = gauge->add_data_points();
      p->set_as_int(v);
      auto* kv = p->add_attributes();
      kv->set_key("k");
      kv->mutable_value()->set_int_value(v);
      p->set_time_unix_nano(u);
      const std::string text = std::to_string(v);
      gaugeWant += gaugeWant.empty() ? "" : ",";
      gaugeWant += R"({"attributes":[{"key":"k","value":{"intValue":")" + text + R"("}}],)";
      if (u != 0) gaugeWant += R"("timeUnixNano":")" + std::to_string(u) + R"(",)";
      gaugeWant += R"("asInt":")" + text + R"("})";
    }
    h->add_bucket_counts(u);
    countsWant += countsWant.empty() ? "" : ",";
    countsWant += "\"" + std::to_string(u) + "\"";
  }
  h->set_count(values.back());
  const std::string want =
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[)" + gaugeWant +
      R"(]}},{"histogram":{"dataPoints":[{"count":"18446744073709551615","bucketCounts":[)" +
      countsWant + "]}]}}]}]}]}";
  expectMetricsText(b, want);
}

// A histogram point's bounds are copied from the point before it when they are the same values
// (bit for bit: 0 and -0 differ): every point reads as if written alone, in points after the
// text grew past its first storage too, and in the document carried as a string.
TEST(OtlpJsonEncode, HistogramBoundsAsEachPointHoldsThem) {
  struct Case {
    std::vector<double> bounds;
    const char* want;  // the point's text
  } cases[] = {
      {{1, 2.5, 5}, R"({"explicitBounds":[1,2.5,5]})"},
      {{1, 2.5, 5}, R"({"explicitBounds":[1,2.5,5]})"},
      {{}, "{}"},
      {{1, 2.5, 5}, R"({"explicitBounds":[1,2.5,5]})"},
      {{1, 2.5}, R"({"explicitBounds":[1,2.5]})"},
      {{1, 2.5, 5, 10}, R"({"explicitBounds":[1,2.5,5,10]})"},
      {{1, 2.5, 6}, R"({"explicitBounds":[1,2.5,6]})"},
      {{0}, R"({"explicitBounds":[0]})"},
      {{-0.0}, R"({"explicitBounds":[-0.0]})"},
      {{-0.0}, R"({"explicitBounds":[-0.0]})"},
      {{kNaN, kInf, -kInf}, R"({"explicitBounds":["NaN","Infinity","-Infinity"]})"},
      {{kNaN, kInf, -kInf}, R"({"explicitBounds":["NaN","Infinity","-Infinity"]})"},
  };
  pdata::MetricsData b;
  auto* sm = b->add_resource_metrics()->add_scope_metrics();
  std::string want = R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[)";
  for (int metric = 0; metric < 400; ++metric) {
    auto* h = sm->add_metrics()->mutable_histogram();
    want += metric > 0 ? "," : "";
    want += R"({"histogram":{"dataPoints":[)";
    for (const auto& c : cases) {
      auto* p = h->add_data_points();
      for (const double v : c.bounds) p->add_explicit_bounds(v);
      want += h->data_points_size() > 1 ? "," : "";
      want += c.want;
    }
    want += "]}}";
  }
  want += "]}]}]}";
  ASSERT_GT(want.size(), size_t{1} << 17);  // past the storage the text starts with
  expectMetricsText(b, want);
}

TEST(OtlpJsonEncode, PointValuesTakeTheShortestDigits) {
  pdata::MetricsData b;
  auto* g = b->add_resource_metrics()->add_scope_metrics()->add_metrics()->mutable_gauge();
  for (double v : {1.2345678901234568e20, 1152921504606846976.0, 1.5e-7, 1e21}) {
    g->add_data_points()->set_as_double(v);
  }
  expectMetricsText(b,
                    R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[)"
                    R"({"asDouble":123456789012345680000},{"asDouble":1152921504606847000},)"
                    R"({"asDouble":1.5e-7},{"asDouble":1e+21}]}}]}]}]})");
}

// Ids of another size than theirs exist only in generated messages: encoded as a batch, they are
// refused on the way in (the model cannot hold them), naming the id's place.
template <class B, class P>
Result<std::string> encodeGenerated(const P& in, Result<std::string> (*encode)(const B&, size_t)) {
  auto b = testing::toBatch<B>(in);
  if (!b.ok()) return b.error();
  return encode(*b, 0);
}

// Whole numbers, which the encoder writes as integers, about the edges of that path, and
// fractions beside them: each as the JSON writer writes the double.
TEST(OtlpJsonEncode, PointValuesAsTheWriterWritesThem) {
  std::vector<double> values = {1,      -1,     9,          10,          99,     100,
                                -99,    -100,   0.5,        -0.5,        99.5,   100.25,
                                1e15,   -1e15,  0x1p50 - 1, -0x1p50 + 1, 0x1p50, -0x1p50,
                                0x1p53, 0x1p63, 1e300,      -1e300,      1e-300, 5e-324};
  std::mt19937_64 rng(3);
  for (int i = 0; i < 200; ++i) {
    const double whole = static_cast<double>(static_cast<int64_t>(rng() >> (rng() % 64)));
    values.insert(values.end(), {whole, -whole, whole / 8, whole * 1024});
  }
  pdata::MetricsData b;
  auto* g = b->add_resource_metrics()->add_scope_metrics()->add_metrics()->mutable_gauge();
  std::string want = R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[)";
  for (const double v : values) {
    if (v == 0) continue;  // zeros have cases of their own
    g->add_data_points()->set_as_double(v);
    if (g->data_points_size() > 1) want += ",";
    want += R"({"asDouble":)";
    json::appendDouble(want, v);
    want += "}";
  }
  want += "]}}]}]}]}";
  expectMetricsText(b, want);
}

TEST(OtlpJsonEncode, RefusesIdsOfTheWrongSize) {
  struct Case {
    std::string name;
    std::function<Result<std::string>()> encode;
    std::string want;
  } cases[] = {
      {"span trace id",
       [] {
         pdata::otlptrace::TracesData b;
         auto* ss = b.add_resource_spans()->add_scope_spans();
         ss->add_spans();
         ss->add_spans()->set_trace_id("short");
         return encodeGenerated<pdata::TracesData>(b, &encodeTraces);
       },
       "resourceSpans[0].scopeSpans[0].spans[1].traceId: trace id must be 16 bytes, got 5"},
      {"link span id",
       [] {
         pdata::otlptrace::TracesData b;
         auto* s = b.add_resource_spans()->add_scope_spans()->add_spans();
         s->add_links()->set_span_id(kTraceId);
         return encodeGenerated<pdata::TracesData>(b, &encodeTraces);
       },
       "resourceSpans[0].scopeSpans[0].spans[0].links[0].spanId: span id must be 8 bytes, got 16"},
      {"log span id",
       [] {
         pdata::otlplogs::LogsData b;
         b.add_resource_logs()->add_scope_logs()->add_log_records()->set_span_id("x");
         return encodeGenerated<pdata::LogsData>(b, &encodeLogs);
       },
       "resourceLogs[0].scopeLogs[0].logRecords[0].spanId: span id must be 8 bytes, got 1"},
      {"exemplar trace id",
       [] {
         pdata::otlpmetrics::MetricsData b;
         auto* m = b.add_resource_metrics()->add_scope_metrics()->add_metrics();
         m->mutable_histogram()->add_data_points()->add_exemplars()->set_trace_id(kSpanId);
         return encodeGenerated<pdata::MetricsData>(b, &encodeMetrics);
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

// The same, in a generated message.
void nestGenerated(pdata::gen::AnyValue* v, int levels) {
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

// ---- the quoted forms: the document as a JSON string, written without the document in between

// The three signals behind one interface: a batch as a plain message, and both forms of encoding.
struct QuotedSignal {
  std::string name;
  std::function<std::unique_ptr<google::protobuf::Message>()> fixture;
  std::function<Result<std::string>(const google::protobuf::Message&)> encode;
  // Gives the batch's binary size.
  std::function<Result<size_t>(const google::protobuf::Message&, std::string&, size_t)>
      encodeQuoted;
};

// The batches are built and changed as generated messages (through reflection) and encoded as
// batches.
template <class B, class P>
QuotedSignal quotedSignal(std::string name, std::unique_ptr<P> (*fixture)(),
                          Result<std::string> (*encode)(const B&, size_t),
                          Result<size_t> (*encodeQuoted)(const B&, std::string&, size_t)) {
  const auto toBatch = [](const google::protobuf::Message& m) {
    return testing::toBatch<B>(static_cast<const P&>(m));
  };
  return {
      std::move(name), [fixture] { return std::unique_ptr<google::protobuf::Message>(fixture()); },
      [=](const google::protobuf::Message& m) -> Result<std::string> {
        auto b = toBatch(m);
        if (!b.ok()) return b.error();
        return encode(*b, 0);
      },
      [=](const google::protobuf::Message& m, std::string& out, size_t expected) -> Result<size_t> {
        auto b = toBatch(m);
        if (!b.ok()) return b.error();
        return encodeQuoted(*b, out, expected);
      }};
}

std::vector<QuotedSignal> quotedSignals() {
  return {quotedSignal<pdata::LogsData>("logs", &testing::genLogsFixture, &encodeLogs,
                                        &encodeLogsQuoted),
          quotedSignal<pdata::MetricsData>("metrics", &testing::genMetricsFixture, &encodeMetrics,
                                           &encodeMetricsQuoted),
          quotedSignal<pdata::TracesData>("traces", &testing::genTracesFixture, &encodeTraces,
                                          &encodeTracesQuoted)};
}

// Checks that the quoted form appends what appendString appends for the document, after what the
// string held, whatever size it is told to expect (none, the exact size, too little), and that
// the size it gives is the batch's binary size.
void expectQuotedFormAgrees(const QuotedSignal& s, const google::protobuf::Message& m) {
  auto plain = s.encode(m);
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  std::string want = "{\"otlp_json_payload\":";
  json::appendString(want, *plain);
  for (const size_t expected : {size_t{0}, want.size(), want.size() / 3}) {
    std::string got = "{\"otlp_json_payload\":";
    const auto size = s.encodeQuoted(m, got, expected);
    ASSERT_TRUE(size.ok()) << size.error().text();
    ASSERT_EQ(got, want) << s.name << ", expecting " << expected;
    ASSERT_EQ(*size, m.ByteSizeLong()) << s.name << ", expecting " << expected;
  }
  // Room the string has already for the expected size (and the widest room a list of values asks
  // for) is written, not taken anew.
  std::string roomy = "{\"otlp_json_payload\":";
  roomy.reserve(want.size() + (size_t{1} << 20));
  const char* buffer = roomy.data();
  ASSERT_TRUE(s.encodeQuoted(m, roomy, want.size()).ok());
  ASSERT_EQ(roomy, want) << s.name;
  ASSERT_EQ(roomy.data(), buffer) << s.name;
}

// Texts of every escaping class: quotes, backslashes, every control byte, <, > and &, U+2028 and
// U+2029, other non-ASCII, invalid UTF-8 (a stray byte, a cut sequence, an encoded surrogate), and
// long texts of all of them together, which the escaper scans a block at a time.
std::vector<std::string> trickyTexts() {
  std::string controls;
  for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
  controls += '\x7f';
  std::vector<std::string> texts = {
      "\"",
      "\\",
      "a\"b\\c\\\"",
      controls,
      "<a href=\"x\">&amp;</a>",
      "\xe2\x80\xa8\xe2\x80\xa9",
      "caf\xc3\xa9 \xe2\x82\xac \xe6\x97\xa5 \xf0\x9f\x98\x80",
      "\xff",
      "bad \xe2\x80 cut",
      "\xed\xa0\x80 surrogate",
      testing::kTrickyText,
  };
  std::string all;
  for (const auto& t : texts) all += t + " plain text between them ";
  texts.push_back(all);
  texts.push_back(all + all + all);
  return texts;
}

// Gives every text field of `m` (keys, values, names, bodies, ...), recursively, the next of
// `texts`; a text in a oneof only where that member is the one set.
void replaceTexts(google::protobuf::Message* m, const std::vector<std::string>& texts,
                  size_t& next) {
  using google::protobuf::FieldDescriptor;
  const auto* desc = m->GetDescriptor();
  const auto* refl = m->GetReflection();
  for (int i = 0; i < desc->field_count(); ++i) {
    const auto* f = desc->field(i);
    if (f->type() == FieldDescriptor::TYPE_STRING) {
      if (f->is_repeated()) {
        for (int j = 0; j < refl->FieldSize(*m, f); ++j) {
          refl->SetRepeatedString(m, f, j, texts[next++ % texts.size()]);
        }
      } else if (f->containing_oneof() == nullptr || refl->HasField(*m, f)) {
        refl->SetString(m, f, texts[next++ % texts.size()]);
      }
    } else if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (f->is_repeated()) {
        for (int j = 0; j < refl->FieldSize(*m, f); ++j) {
          replaceTexts(refl->MutableRepeatedMessage(m, f, j), texts, next);
        }
      } else if (refl->HasField(*m, f)) {
        replaceTexts(refl->MutableMessage(m, f), texts, next);
      }
    }
  }
}

TEST(OtlpJsonEncodeQuoted, IsTheDocumentAsAStringForEveryFixture) {
  for (const auto& s : quotedSignals()) {
    SCOPED_TRACE(s.name);
    auto fixture = s.fixture();
    expectQuotedFormAgrees(s, *fixture);
    fixture->Clear();
    expectQuotedFormAgrees(s, *fixture);  // {}
  }
  // The batches of the tests above.
  const auto signals = quotedSignals();
  pdata::otlplogs::LogsData b;
  auto* records = b.add_resource_logs()->add_scope_logs();
  for (int i = 0; i < 3; ++i) {
    testing::addAttributes(records->add_log_records()->mutable_attributes());
  }
  testing::addValues(records->add_log_records()->mutable_body()->mutable_kvlist_value());
  records->add_log_records()->mutable_body()->set_bytes_value(std::string("\x00\xff\xfe", 3));
  expectQuotedFormAgrees(signals[0], b);
}

TEST(OtlpJsonEncodeQuoted, EscapesTextsOfEveryKindInEveryField) {
  const auto texts = trickyTexts();
  for (const auto& s : quotedSignals()) {
    SCOPED_TRACE(s.name);
    // Each text lands in fields of every kind across the rounds.
    for (size_t round = 0; round < texts.size(); ++round) {
      auto m = s.fixture();
      size_t next = round;
      replaceTexts(m.get(), texts, next);
      ASSERT_GT(next, round + texts.size());
      expectQuotedFormAgrees(s, *m);
    }
  }
}

TEST(OtlpJsonEncodeQuoted, GrowsPastTheRoomItStartedWith) {
  const auto texts = trickyTexts();
  for (const auto& s : quotedSignals()) {
    SCOPED_TRACE(s.name);
    // Far beyond the first block of room when nothing is expected.
    auto one = s.fixture();
    size_t next = 0;
    replaceTexts(one.get(), texts, next);
    auto big = s.fixture();
    big->Clear();
    while (big->ByteSizeLong() < (1u << 20)) big->MergeFrom(*one);
    expectQuotedFormAgrees(s, *big);
  }
}

TEST(OtlpJsonEncodeQuoted, GrowsToTheSizeItsRecordsProject) {
  // A batch whose text outgrows the room it is given (expected at less than half its size) ends in
  // storage of about its size, taken once from the records written first, rather than doubled up
  // to nearly twice it. Records that grow towards the end keep falling short of the projection:
  // the text is still whole.
  const auto signals = quotedSignals();
  struct Case {
    std::string name;
    bool growing;
    double capacityAtMost;  // of the text's length; 0: not checked
  };
  for (const Case& c : std::vector<Case>{{"uniform", false, 1.2}, {"growing", true, 0}}) {
    SCOPED_TRACE(c.name);
    pdata::otlplogs::LogsData b;
    auto* records = b.add_resource_logs()->add_scope_logs();
    for (int i = 0; i < 4096; ++i) {
      auto* r = records->add_log_records();
      const size_t length = c.growing ? static_cast<size_t>(i / 8) : 40;
      r->mutable_body()->set_string_value(std::string(length, 'a' + i % 26) + "\"" +
                                          std::to_string(i));
      r->set_time_unix_nano(1704164645678000000 + static_cast<uint64_t>(i));
    }
    auto plain = signals[0].encode(b);
    ASSERT_TRUE(plain.ok());
    std::string want;
    json::appendString(want, *plain);
    std::string got;
    ASSERT_TRUE(signals[0].encodeQuoted(b, got, want.size() * 42 / 100).ok());
    ASSERT_EQ(got, want);
    if (c.capacityAtMost > 0) {
      EXPECT_LE(static_cast<double>(got.capacity()),
                c.capacityAtMost * static_cast<double>(got.size()));
    }
  }
}

TEST(OtlpJsonEncodeQuoted, RefusesWhatTheDocumentRefusesAndLeavesTheStringAsItWas) {
  const auto signals = quotedSignals();
  pdata::otlplogs::LogsData badLog;
  badLog.add_resource_logs()->add_scope_logs()->add_log_records()->set_span_id("x");
  pdata::otlplogs::LogsData deep;
  nestGenerated(deep.add_resource_logs()->add_scope_logs()->add_log_records()->mutable_body(),
                kMaxValueDepth + 1);
  pdata::otlpmetrics::MetricsData badExemplar;
  badExemplar.add_resource_metrics()
      ->add_scope_metrics()
      ->add_metrics()
      ->mutable_histogram()
      ->add_data_points()
      ->add_exemplars()
      ->set_trace_id(kSpanId);
  pdata::otlptrace::TracesData badLink;
  auto* span = badLink.add_resource_spans()->add_scope_spans()->add_spans();
  span->set_name(testing::kTrickyText);
  span->add_links()->set_span_id(kTraceId);
  struct Case {
    const QuotedSignal& signal;
    const google::protobuf::Message& batch;
  } cases[] = {
      {signals[0], badLog},
      {signals[0], deep},
      {signals[1], badExemplar},
      {signals[2], badLink},
  };
  for (const auto& c : cases) {
    auto plain = c.signal.encode(c.batch);
    ASSERT_FALSE(plain.ok()) << c.signal.name;
    for (const size_t expected : {size_t{0}, size_t{1} << 20}) {
      std::string out = "{\"otlp_json_payload\":";
      const Error err = c.signal.encodeQuoted(c.batch, out, expected).error();
      ASSERT_FALSE(err.ok()) << c.signal.name;
      EXPECT_EQ(err.text(), plain.error().text());
      EXPECT_EQ(out, "{\"otlp_json_payload\":");
    }
  }
}

// ---- the binary size the quoted forms give, against protobuf's own

// A batch of one signal holding one log record, span or metric set by `set`.
std::unique_ptr<google::protobuf::Message> logWith(
    const std::function<void(pdata::gen::LogRecord*)>& set) {
  auto m = std::make_unique<pdata::otlplogs::LogsData>();
  set(m->add_resource_logs()->add_scope_logs()->add_log_records());
  return m;
}
std::unique_ptr<google::protobuf::Message> valueWith(
    const std::function<void(pdata::gen::AnyValue*)>& set) {
  return logWith([&](pdata::gen::LogRecord* r) { set(r->mutable_body()); });
}
std::unique_ptr<google::protobuf::Message> spanWith(
    const std::function<void(pdata::gen::Span*)>& set) {
  auto m = std::make_unique<pdata::otlptrace::TracesData>();
  set(m->add_resource_spans()->add_scope_spans()->add_spans());
  return m;
}
std::unique_ptr<google::protobuf::Message> metricWith(
    const std::function<void(pdata::gen::Metric*)>& set) {
  auto m = std::make_unique<pdata::otlpmetrics::MetricsData>();
  set(m->add_resource_metrics()->add_scope_metrics()->add_metrics());
  return m;
}

// The signal a batch message belongs to.
const QuotedSignal& signalOf(const google::protobuf::Message& m) {
  static const auto signals = quotedSignals();
  if (m.GetDescriptor() == pdata::otlplogs::LogsData::descriptor()) return signals[0];
  if (m.GetDescriptor() == pdata::otlpmetrics::MetricsData::descriptor()) return signals[1];
  return signals[2];
}

TEST(OtlpJsonEncodeQuoted, GivesTheBinarySizeOfEdgeCases) {
  constexpr int32_t kMinInt32 = std::numeric_limits<int32_t>::min();
  const std::string text128(128, 'x');      // a 2-byte length
  const std::string text16384(16384, '"');  // a 3-byte length
  const std::string invalid = "\xff\xc3 cut \xed\xa0\x80 \xe2\x80";
  struct Case {
    std::string name;
    std::unique_ptr<google::protobuf::Message> batch;
  };
  std::vector<Case> cases;
  const auto add = [&](std::string name, std::unique_ptr<google::protobuf::Message> batch) {
    cases.push_back({std::move(name), std::move(batch)});
  };
  // Values of every kind, zero values of a oneof included, which are written.
  add("int 0", valueWith([](pdata::gen::AnyValue* v) { v->set_int_value(0); }));
  add("int -1", valueWith([](pdata::gen::AnyValue* v) { v->set_int_value(-1); }));
  add("int min", valueWith([](pdata::gen::AnyValue* v) {
        v->set_int_value(std::numeric_limits<int64_t>::min());
      }));
  add("bool false", valueWith([](pdata::gen::AnyValue* v) { v->set_bool_value(false); }));
  add("empty string", valueWith([](pdata::gen::AnyValue* v) { v->set_string_value(""); }));
  add("empty bytes", valueWith([](pdata::gen::AnyValue* v) { v->set_bytes_value(""); }));
  add("double 0", valueWith([](pdata::gen::AnyValue* v) { v->set_double_value(0); }));
  add("double -0", valueWith([](pdata::gen::AnyValue* v) { v->set_double_value(-0.0); }));
  add("double NaN", valueWith([](pdata::gen::AnyValue* v) { v->set_double_value(kNaN); }));
  add("empty array", valueWith([](pdata::gen::AnyValue* v) { v->mutable_array_value(); }));
  add("empty kvlist", valueWith([](pdata::gen::AnyValue* v) { v->mutable_kvlist_value(); }));
  add("empty body", valueWith([](pdata::gen::AnyValue*) {}));
  add("empty values in lists", valueWith([](pdata::gen::AnyValue* v) {
        v->mutable_array_value()->add_values();
        v->mutable_array_value()->add_values()->mutable_kvlist_value()->add_values();
      }));
  add("string 128", valueWith([&](pdata::gen::AnyValue* v) { v->set_string_value(text128); }));
  add("string 16384", valueWith([&](pdata::gen::AnyValue* v) { v->set_string_value(text16384); }));
  add("bytes 16384", valueWith([&](pdata::gen::AnyValue* v) { v->set_bytes_value(text16384); }));
  add("invalid UTF-8", valueWith([&](pdata::gen::AnyValue* v) { v->set_string_value(invalid); }));
  add("nested past 16383 bytes", valueWith([&](pdata::gen::AnyValue* v) {
        auto* kv = v->mutable_kvlist_value()->add_values();
        kv->set_key(invalid);
        kv->mutable_value()->mutable_array_value()->add_values()->set_string_value(text16384);
      }));
  // Log records: negative enums are ten-byte varints; flags are fixed32.
  add("log negative severity", logWith([](pdata::gen::LogRecord* r) {
        r->set_severity_number(static_cast<pdata::gen::SeverityNumber>(-1));
      }));
  add("log flags and counts", logWith([&](pdata::gen::LogRecord* r) {
        r->set_flags(0xffffffff);
        r->set_dropped_attributes_count(128);
        r->set_time_unix_nano(1);
        r->set_event_name(text128);
        r->set_severity_text(invalid);
      }));
  add("log ids", logWith([](pdata::gen::LogRecord* r) {
        r->set_trace_id(kTraceId);
        r->set_span_id(kSpanId);
      }));
  add("empty resource and scope", [] {
    auto m = std::make_unique<pdata::otlplogs::LogsData>();
    auto* rl = m->add_resource_logs();
    rl->mutable_resource();
    rl->add_scope_logs()->mutable_scope();
    m->add_resource_logs();
    return m;
  }());
  add("resource counts and entity refs", [&] {
    auto m = std::make_unique<pdata::otlplogs::LogsData>();
    auto* r = m->add_resource_logs()->mutable_resource();
    r->set_dropped_attributes_count(std::numeric_limits<uint32_t>::max());
    auto* ref = r->add_entity_refs();
    ref->add_id_keys("");
    ref->add_id_keys(text128);
    ref->add_description_keys(invalid);
    r->add_entity_refs();
    return m;
  }());
  // Spans: flags are field 16, a two-byte tag.
  add("span flags", spanWith([](pdata::gen::Span* s) { s->set_flags(1); }));
  add("span negative kind and counts", spanWith([](pdata::gen::Span* s) {
        s->set_kind(static_cast<pdata::gen::SpanKind>(-5));
        s->set_dropped_attributes_count(16384);
        s->set_dropped_events_count(127);
        s->set_dropped_links_count(std::numeric_limits<uint32_t>::max());
      }));
  add("span empty status", spanWith([](pdata::gen::Span* s) { s->mutable_status(); }));
  add("span negative status code", spanWith([&](pdata::gen::Span* s) {
        s->mutable_status()->set_code(static_cast<pdata::gen::StatusCode>(-2));
        s->mutable_status()->set_message(text16384);
      }));
  add("span events and links", spanWith([&](pdata::gen::Span* s) {
        s->set_trace_id(kTraceId);
        s->set_span_id(kSpanId);
        s->set_parent_span_id(kSpanId);
        s->add_events();
        auto* e = s->add_events();
        e->set_time_unix_nano(5);
        e->set_name(text128);
        e->set_dropped_attributes_count(1);
        testing::addAttributes(e->mutable_attributes());
        s->add_links();
        auto* l = s->add_links();
        l->set_trace_id(kOtherTraceId);
        l->set_span_id(kOtherSpanId);
        l->set_flags(0x80000000);
        l->set_dropped_attributes_count(300);
        l->set_trace_state(text16384);
      }));
  // Metrics: every kind of data, empty and full.
  add("empty gauge", metricWith([](pdata::gen::Metric* m) { m->mutable_gauge(); }));
  add("empty sum", metricWith([](pdata::gen::Metric* m) { m->mutable_sum(); }));
  add("empty histogram", metricWith([](pdata::gen::Metric* m) { m->mutable_histogram(); }));
  add("empty exponential histogram",
      metricWith([](pdata::gen::Metric* m) { m->mutable_exponential_histogram(); }));
  add("empty summary", metricWith([](pdata::gen::Metric* m) { m->mutable_summary(); }));
  add("number values", metricWith([](pdata::gen::Metric* m) {
        auto* g = m->mutable_gauge();
        g->add_data_points()->set_as_int(0);
        g->add_data_points()->set_as_double(0);
        g->add_data_points()->set_as_double(-0.0);
        g->add_data_points()->set_as_int(-1);
        g->add_data_points()->set_flags(0xffffffff);
        g->add_data_points();
      }));
  add("sum negative temporality", metricWith([](pdata::gen::Metric* m) {
        m->mutable_sum()->set_aggregation_temporality(
            static_cast<pdata::gen::AggregationTemporality>(-1));
        m->mutable_sum()->set_is_monotonic(true);
        m->mutable_sum()->add_data_points();
      }));
  add("histogram optional zeros", metricWith([](pdata::gen::Metric* m) {
        auto* p = m->mutable_histogram()->add_data_points();
        p->set_sum(0);
        p->set_min(0);
        p->set_max(-0.0);
        m->mutable_histogram()->set_aggregation_temporality(
            pdata::otlpmetrics::AGGREGATION_TEMPORALITY_DELTA);
      }));
  add("histogram packed lists", metricWith([](pdata::gen::Metric* m) {
        auto* p = m->mutable_histogram()->add_data_points();
        // 16 and 2100 values: packed lengths of one and two bytes.
        for (int i = 0; i < 16; ++i) p->add_bucket_counts(static_cast<uint64_t>(i));
        for (int i = 0; i < 2100; ++i) p->add_explicit_bounds(i % 3 == 0 ? -0.0 : i);
        p->set_count(1);
        p->set_flags(300);
      }));
  add("exponential histogram", metricWith([](pdata::gen::Metric* m) {
        auto* p = m->mutable_exponential_histogram()->add_data_points();
        p->set_scale(kMinInt32);
        p->set_sum(0);
        p->set_min(0);
        p->set_max(0);
        p->set_zero_threshold(-0.0);
        p->set_zero_count(1);
        p->mutable_positive()->set_offset(-1);
        for (uint64_t c : {0ull, 127ull, 128ull, 16383ull, 16384ull, ~0ull}) {
          p->mutable_positive()->add_bucket_counts(c);
        }
        p->mutable_negative();  // present, empty
        auto* q = m->mutable_exponential_histogram()->add_data_points();
        q->set_scale(-1);
        q->mutable_negative()->set_offset(kMinInt32);
        for (int i = 0; i < 200; ++i) q->mutable_negative()->add_bucket_counts(1ull << (i % 64));
      }));
  add("summary", metricWith([](pdata::gen::Metric* m) {
        auto* p = m->mutable_summary()->add_data_points();
        p->set_sum(-0.0);
        p->set_count(3);
        p->add_quantile_values();
        p->add_quantile_values()->set_value(kNaN);
        p->add_quantile_values()->set_quantile(-0.0);
        p->set_flags(1);
      }));
  add("exemplars", metricWith([](pdata::gen::Metric* m) {
        testing::addExemplars(m->mutable_gauge()->add_data_points()->mutable_exemplars());
        testing::addExemplars(m->mutable_histogram()->add_data_points()->mutable_exemplars());
      }));
  add("exponential histogram exemplars", metricWith([](pdata::gen::Metric* m) {
        testing::addExemplars(
            m->mutable_exponential_histogram()->add_data_points()->mutable_exemplars());
      }));
  add("metric texts and metadata", metricWith([&](pdata::gen::Metric* m) {
        m->set_name(text128);
        m->set_description(invalid);
        m->set_unit("");
        m->add_metadata();
        testing::addAttributes(m->mutable_metadata());
      }));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GT(c.batch->ByteSizeLong(), 0u);
    expectQuotedFormAgrees(signalOf(*c.batch), *c.batch);
  }
}

// Sets every scalar, string and list of scalars in `m`, recursively, to values drawn from `rng`
// among those whose binary sizes differ: zero, both sides of the varint length steps, extremes,
// negatives, -0.0 and NaN, texts of 0 to 300 bytes of any bytes. Ids keep their size or are
// cleared; oneof members are changed only where set.
void randomizeScalars(google::protobuf::Message* m, std::mt19937_64& rng) {
  using google::protobuf::FieldDescriptor;
  static const uint64_t kU64[] = {0,     1,          127,   128,       16383,
                                  16384, 1ull << 35, ~0ull, ~0ull - 1, 1ull << 63};
  static const int64_t kI64[] = {
      0, 1, -1, 127, 128, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  static const uint32_t kU32[] = {0, 1, 127, 128, 16383, 16384, 1u << 28, ~0u};
  static const int32_t kI32[] = {0,
                                 1,
                                 -1,
                                 63,
                                 64,
                                 -64,
                                 -65,
                                 16384,
                                 std::numeric_limits<int32_t>::min(),
                                 std::numeric_limits<int32_t>::max()};
  static const double kDoubles[] = {0.0, -0.0, kNaN, 1.5, -kInf, 1e300};
  const auto pick = [&](const auto& values) {
    return values[rng() % (sizeof values / sizeof values[0])];
  };
  const auto text = [&] {
    static const size_t kLengths[] = {0, 1, 127, 128, 300};
    std::string s(pick(kLengths), '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
  };
  const auto* desc = m->GetDescriptor();
  const auto* refl = m->GetReflection();
  for (int i = 0; i < desc->field_count(); ++i) {
    const auto* f = desc->field(i);
    if (f->containing_oneof() != nullptr && !refl->HasField(*m, f)) continue;
    if (f->cpp_type() == FieldDescriptor::CPPTYPE_MESSAGE) {
      if (f->is_repeated()) {
        for (int j = 0; j < refl->FieldSize(*m, f); ++j) {
          randomizeScalars(refl->MutableRepeatedMessage(m, f, j), rng);
        }
      } else if (refl->HasField(*m, f)) {
        randomizeScalars(refl->MutableMessage(m, f), rng);
      }
      continue;
    }
    if (f->is_repeated()) {
      refl->ClearField(m, f);
      const int n = static_cast<int>(rng() % 4 == 0 ? 0 : rng() % 40);
      for (int j = 0; j < n; ++j) {
        switch (f->cpp_type()) {
          case FieldDescriptor::CPPTYPE_UINT64:
            refl->AddUInt64(m, f, pick(kU64));
            break;
          case FieldDescriptor::CPPTYPE_DOUBLE:
            refl->AddDouble(m, f, pick(kDoubles));
            break;
          case FieldDescriptor::CPPTYPE_STRING:
            refl->AddString(m, f, text());
            break;
          default:
            ADD_FAILURE() << "no values for the list " << f->full_name();
            return;
        }
      }
      continue;
    }
    switch (f->cpp_type()) {
      case FieldDescriptor::CPPTYPE_UINT64:
        refl->SetUInt64(m, f, pick(kU64));
        break;
      case FieldDescriptor::CPPTYPE_INT64:
        refl->SetInt64(m, f, pick(kI64));
        break;
      case FieldDescriptor::CPPTYPE_UINT32:
        refl->SetUInt32(m, f, pick(kU32));
        break;
      case FieldDescriptor::CPPTYPE_INT32:
        refl->SetInt32(m, f, pick(kI32));
        break;
      case FieldDescriptor::CPPTYPE_ENUM:
        refl->SetEnumValue(m, f, pick(kI32));
        break;
      case FieldDescriptor::CPPTYPE_DOUBLE:
        if (f->has_presence() && rng() % 3 == 0) {
          refl->ClearField(m, f);
        } else {
          refl->SetDouble(m, f, pick(kDoubles));
        }
        break;
      case FieldDescriptor::CPPTYPE_BOOL:
        refl->SetBool(m, f, rng() % 2 == 0);
        break;
      case FieldDescriptor::CPPTYPE_STRING:
        if (f->type() == FieldDescriptor::TYPE_BYTES && f->containing_oneof() == nullptr) {
          // An id: cleared, or kept at its size.
          if (rng() % 3 == 0) refl->ClearField(m, f);
        } else {
          refl->SetString(m, f, text());
        }
        break;
      default:
        ADD_FAILURE() << "no values for " << f->full_name();
        return;
    }
  }
}

TEST(OtlpJsonEncodeQuoted, GivesTheBinarySizeOfRandomBatches) {
  std::mt19937_64 rng(20261218);
  for (const auto& s : quotedSignals()) {
    SCOPED_TRACE(s.name);
    for (int round = 0; round < 60; ++round) {
      auto m = s.fixture();
      randomizeScalars(m.get(), rng);
      expectQuotedFormAgrees(s, *m);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace platform::otlpjson
