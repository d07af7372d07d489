// The converters and the binary encoding against the generated classes.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/otlpjson/test_fixtures.h"
#include "platform/pdata/model/convert_proto.h"
#include "platform/pdata/model/wire.h"

namespace platform::pdata::model {
namespace {

using otlpjson::testing::genLogsFixture;
using otlpjson::testing::genMetricsFixture;
using otlpjson::testing::genTracesFixture;

// The model's encoding, size and round trip of `in`, held to the generated classes'.
template <class P>
void expectSameOnBothSides(const P& in) {
  auto model = fromProto(in, newArena());
  ASSERT_TRUE(model.ok()) << model.error().text();
  const std::string want = in.SerializeAsString();
  EXPECT_EQ(serialize(**model), want);
  EXPECT_EQ(byteSize(**model), in.ByteSizeLong());
  EXPECT_EQ(OTLPSize(*model), want.size());
  P back;
  toProto(**model, &back);
  EXPECT_EQ(back.SerializeAsString(), want);
}

TEST(ModelConvert, FixturesSurviveBothWaysAndEncodeAlike) {
  expectSameOnBothSides(*genLogsFixture());
  expectSameOnBothSides(*genTracesFixture());
  expectSameOnBothSides(otlptrace::TracesData());
  expectSameOnBothSides(*genMetricsFixture());
  expectSameOnBothSides(otlpmetrics::MetricsData());
}

TEST(ModelConvert, MetricEdgesOfTheEncoding) {
  // Negative zeros, an unset optional beside a set zero, negative scales and offsets, packed
  // lists long enough for two-byte lengths, a kind replaced by another.
  auto batch = genMetricsFixture();
  auto* sm = batch->mutable_resource_metrics(0)->mutable_scope_metrics(0);
  auto* h = sm->add_metrics()->mutable_histogram();
  auto* hp = h->add_data_points();
  hp->set_sum(0);
  hp->set_max(-0.0);
  for (int i = 0; i < 40; ++i) {
    hp->add_bucket_counts(static_cast<uint64_t>(i) << 40);
    hp->add_explicit_bounds(i * -0.5);
  }
  auto* e = sm->add_metrics()->mutable_exponential_histogram()->add_data_points();
  e->set_scale(-7);
  e->mutable_negative()->set_offset(-100000);
  for (int i = 0; i < 200; ++i)
    e->mutable_negative()->add_bucket_counts(static_cast<uint64_t>(i) * 1000);
  e->set_zero_threshold(-0.0);
  auto* q = sm->add_metrics()->mutable_summary()->add_data_points()->add_quantile_values();
  q->set_quantile(-0.0);
  auto* replaced = sm->add_metrics();
  replaced->mutable_gauge()->add_data_points()->set_as_int(-1);
  replaced->mutable_sum()->add_data_points()->set_as_double(-0.0);
  replaced->mutable_sum()->set_aggregation_temporality(
      static_cast<otlpmetrics::AggregationTemporality>(-9));
  expectSameOnBothSides(*batch);
}

TEST(ModelConvert, SpanEdgesOfTheEncoding) {
  auto batch = genTracesFixture();
  auto* span = batch->mutable_resource_spans(0)->mutable_scope_spans(0)->add_spans();
  span->set_kind(static_cast<otlptrace::Span_SpanKind>(-1));
  span->set_flags(std::numeric_limits<uint32_t>::max());
  span->mutable_status()->set_code(static_cast<otlptrace::Status_StatusCode>(-2));
  span->add_links()->set_flags(7);
  span->add_events()->set_name(std::string(200, 'e'));
  expectSameOnBothSides(*batch);
}

TEST(ModelConvert, EdgesOfTheEncoding) {
  // Negative and undeclared enums, extreme integers, -0.0 and zero values of oneof members,
  // empty strings in repeated string fields, long strings (two-byte lengths), deep values.
  auto batch = genLogsFixture();
  auto* sl = batch->mutable_resource_logs(0)->mutable_scope_logs(0);
  auto* r = sl->add_log_records();
  r->set_severity_number(static_cast<otlplogs::SeverityNumber>(-3));
  r->set_flags(std::numeric_limits<uint32_t>::max());
  r->set_dropped_attributes_count(std::numeric_limits<uint32_t>::max());
  r->set_severity_text(std::string(300, 's'));
  auto* v = r->mutable_body();
  for (int depth = 0; depth < 40; ++depth) v = v->mutable_array_value()->add_values();
  v->set_double_value(-0.0);
  auto add = [&](const char* key) {
    auto* kv = r->add_attributes();
    kv->set_key(key);
    return kv->mutable_value();
  };
  add("zero.int")->set_int_value(0);
  add("zero.double")->set_double_value(0);
  add("false")->set_bool_value(false);
  add("empty.bytes")->set_bytes_value("");
  add("long")->set_string_value(std::string(70000, 'l'));
  r->add_attributes()->set_key("no value");
  auto* ref = batch->mutable_resource_logs(0)->mutable_resource()->add_entity_refs();
  ref->add_id_keys(std::string());
  ref->add_description_keys(std::string("d"));
  expectSameOnBothSides(*batch);
  expectSameOnBothSides(otlplogs::LogsData());
}

TEST(ModelConvert, IdsOfAnotherSizeAreRefusedWithTheirPlace) {
  struct Case {
    const char* trace;
    const char* span;
    std::string want;
  };
  for (const Case& c : {
           Case{"12345", "",
                "resourceLogs[1].scopeLogs[0].logRecords[1].traceId: "
                "trace id must be 16 bytes, got 5"},
           Case{"", "123456789",
                "resourceLogs[1].scopeLogs[0].logRecords[1].spanId: "
                "span id must be 8 bytes, got 9"},
       }) {
    auto batch = genLogsFixture();
    auto* r = batch->mutable_resource_logs(1)->mutable_scope_logs(0)->add_log_records();
    r->set_trace_id(c.trace);
    r->set_span_id(c.span);
    auto got = fromProto(*batch, newArena());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), c.want);
  }
}

TEST(ModelConvert, SpanIdsOfAnotherSizeAreRefusedWithTheirPlace) {
  const std::string prefix = "resourceSpans[0].scopeSpans[0].spans[3].";
  struct Case {
    void (*set)(otlptrace::Span*);
    std::string want;
  };
  for (const Case& c : {
           Case{[](otlptrace::Span* s) { s->set_trace_id(std::string(17, 't')); },
                "traceId: trace id must be 16 bytes, got 17"},
           Case{[](otlptrace::Span* s) { s->set_parent_span_id("p"); },
                "parentSpanId: span id must be 8 bytes, got 1"},
           Case{[](otlptrace::Span* s) {
                  s->add_links();
                  s->add_links()->set_span_id("123");
                },
                "links[1].spanId: span id must be 8 bytes, got 3"},
       }) {
    auto batch = genTracesFixture();
    c.set(batch->mutable_resource_spans(0)->mutable_scope_spans(0)->add_spans());
    auto got = fromProto(*batch, newArena());
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().text(), prefix + c.want);
  }
}

TEST(ModelConvert, ExemplarIdsOfAnotherSizeAreRefusedWithTheirPlace) {
  auto batch = genMetricsFixture();
  auto* point = batch->mutable_resource_metrics(0)
                    ->mutable_scope_metrics(0)
                    ->add_metrics()
                    ->mutable_sum()
                    ->add_data_points();
  point->add_exemplars();
  point->add_exemplars()->set_trace_id("abc");
  auto got = fromProto(*batch, newArena());
  ASSERT_FALSE(got.ok());
  const int last = batch->resource_metrics(0).scope_metrics(0).metrics_size() - 1;
  EXPECT_EQ(got.error().text(), "resourceMetrics[0].scopeMetrics[0].metrics[" +
                                    std::to_string(last) +
                                    "].sum.dataPoints[0].exemplars[1].traceId: trace id must be "
                                    "16 bytes, got 3");
}

}  // namespace
}  // namespace platform::pdata::model
