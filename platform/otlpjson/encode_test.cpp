// The exact text the encoder writes.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "platform/json/writer.h"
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

// ---- the quoted forms: the document as a JSON string, written without the document in between

// The three signals behind one interface: a batch as a plain message, and both forms of encoding.
struct QuotedSignal {
  std::string name;
  std::function<std::unique_ptr<google::protobuf::Message>()> fixture;
  std::function<Result<std::string>(const google::protobuf::Message&)> encode;
  std::function<Error(const google::protobuf::Message&, std::string&, size_t)> encodeQuoted;
};

template <class B>
QuotedSignal quotedSignal(std::string name, B (*fixture)(std::shared_ptr<pdata::Arena>),
                          Result<std::string> (*encode)(const B&, size_t),
                          Error (*encodeQuoted)(const B&, std::string&, size_t)) {
  using Proto = std::remove_reference_t<decltype(*std::declval<B&>())>;
  const auto toBatch = [](const google::protobuf::Message& m) {
    B b;
    b->CopyFrom(m);
    return b;
  };
  return {std::move(name),
          [fixture] {
            auto copy = std::make_unique<Proto>();
            copy->CopyFrom(*fixture(nullptr));
            return std::unique_ptr<google::protobuf::Message>(std::move(copy));
          },
          [=](const google::protobuf::Message& m) { return encode(toBatch(m), 0); },
          [=](const google::protobuf::Message& m, std::string& out, size_t expected) {
            return encodeQuoted(toBatch(m), out, expected);
          }};
}

std::vector<QuotedSignal> quotedSignals() {
  return {
      quotedSignal<pdata::LogsData>("logs", &testing::logsFixture, &encodeLogs, &encodeLogsQuoted),
      quotedSignal<pdata::MetricsData>("metrics", &testing::metricsFixture, &encodeMetrics,
                                       &encodeMetricsQuoted),
      quotedSignal<pdata::TracesData>("traces", &testing::tracesFixture, &encodeTraces,
                                      &encodeTracesQuoted)};
}

// Checks that the quoted form appends what appendString appends for the document, after what the
// string held, whatever size it is told to expect (none, the exact size, too little).
void expectQuotedFormAgrees(const QuotedSignal& s, const google::protobuf::Message& m) {
  auto plain = s.encode(m);
  ASSERT_TRUE(plain.ok()) << plain.error().text();
  std::string want = "{\"otlp_json_payload\":";
  json::appendString(want, *plain);
  for (const size_t expected : {size_t{0}, want.size(), want.size() / 3}) {
    std::string got = "{\"otlp_json_payload\":";
    const Error err = s.encodeQuoted(m, got, expected);
    ASSERT_TRUE(err.ok()) << err.text();
    ASSERT_EQ(got, want) << s.name << ", expecting " << expected;
  }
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
  pdata::LogsData b;
  auto* records = b->add_resource_logs()->add_scope_logs();
  for (int i = 0; i < 3; ++i) {
    testing::addAttributes(records->add_log_records()->mutable_attributes());
  }
  testing::addValues(records->add_log_records()->mutable_body()->mutable_kvlist_value());
  records->add_log_records()->mutable_body()->set_bytes_value(std::string("\x00\xff\xfe", 3));
  expectQuotedFormAgrees(signals[0], *b);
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

TEST(OtlpJsonEncodeQuoted, RefusesWhatTheDocumentRefusesAndLeavesTheStringAsItWas) {
  const auto signals = quotedSignals();
  pdata::LogsData badLog;
  badLog->add_resource_logs()->add_scope_logs()->add_log_records()->set_span_id("x");
  pdata::LogsData deep;
  nest(deep->add_resource_logs()->add_scope_logs()->add_log_records()->mutable_body(),
       kMaxValueDepth + 1);
  pdata::MetricsData badExemplar;
  badExemplar->add_resource_metrics()
      ->add_scope_metrics()
      ->add_metrics()
      ->mutable_histogram()
      ->add_data_points()
      ->add_exemplars()
      ->set_trace_id(kSpanId);
  pdata::TracesData badLink;
  auto* span = badLink->add_resource_spans()->add_scope_spans()->add_spans();
  span->set_name(testing::kTrickyText);
  span->add_links()->set_span_id(kTraceId);
  struct Case {
    const QuotedSignal& signal;
    const google::protobuf::Message& batch;
  } cases[] = {
      {signals[0], *badLog},
      {signals[0], *deep},
      {signals[1], *badExemplar},
      {signals[2], *badLink},
  };
  for (const auto& c : cases) {
    auto plain = c.signal.encode(c.batch);
    ASSERT_FALSE(plain.ok()) << c.signal.name;
    for (const size_t expected : {size_t{0}, size_t{1} << 20}) {
      std::string out = "{\"otlp_json_payload\":";
      const Error err = c.signal.encodeQuoted(c.batch, out, expected);
      ASSERT_FALSE(err.ok()) << c.signal.name;
      EXPECT_EQ(err.text(), plain.error().text());
      EXPECT_EQ(out, "{\"otlp_json_payload\":");
    }
  }
}

}  // namespace
}  // namespace platform::otlpjson
