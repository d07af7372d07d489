// Batches of the three signals that together set every field and every value kind; shared by the
// codec's tests. They are built as generated messages (genLogsFixture(), ...), which the tests that
// hold the model to the generated classes take as they are, and handed to every other test as a
// batch, converted (logsFixture(), ...).
#pragma once

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>
#include <google/protobuf/reflection.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <regex>
#include <string>

#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/generated.h"
#include "platform/pdata/model/convert_proto.h"

namespace platform::otlpjson::testing {

namespace otlpcommon = pdata::otlpcommon;
namespace gen = pdata::gen;

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// 16 and 8 bytes including a zero and high bytes.
inline const std::string kTraceId(
    "\x5b\x8e\xff\xf7\x98\x03\x81\x03\xd2\x69\xb6\x33\x81\x3f\xc6\x0c", 16);
inline const std::string kSpanId("\xee\xe1\x9b\x7e\xc3\xc1\xb1\x00", 8);
inline const std::string kOtherTraceId(
    "\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f", 16);
inline const std::string kOtherSpanId("\xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8", 8);

// Quotes, backslash, control characters, HTML characters, U+2028, accents, CJK and an emoji.
inline const std::string kTrickyText =
    "caf\xc3\xa9 \"quoted\" back\\slash\n\t\r\x01 <b>&amp;</b> \xe2\x80\xa8 "
    "\xe6\x97\xa5\xe6\x9c\xac "
    "\xf0\x9f\x98\x80 /";

inline void addValues(otlpcommon::KeyValueList* kvs);

// One attribute of every AnyValue kind, nested lists and maps included.
inline void addAttributes(google::protobuf::RepeatedPtrField<gen::KeyValue>* kvs) {
  auto put = [&](const std::string& key) {
    auto* kv = kvs->Add();
    kv->set_key(key);
    return kv->mutable_value();
  };
  put("str")->set_string_value(kTrickyText);
  put("empty.str")->set_string_value("");
  put("bool.true")->set_bool_value(true);
  put("bool.false")->set_bool_value(false);
  put("int.neg")->set_int_value(-42);
  put("int.zero")->set_int_value(0);
  put("int.min")->set_int_value(std::numeric_limits<int64_t>::min());
  put("int.max")->set_int_value(std::numeric_limits<int64_t>::max());
  put("double")->set_double_value(3.25);
  put("double.zero")->set_double_value(0);
  put("double.negzero")->set_double_value(-0.0);
  put("double.tiny")->set_double_value(1.5e-300);
  put("double.huge")->set_double_value(-2.5e300);
  put("double.nan")->set_double_value(kNaN);
  put("double.inf")->set_double_value(kInf);
  put("double.neginf")->set_double_value(-kInf);
  put("bytes")->set_bytes_value(std::string("\x00\xff\xfe\x10 bytes?>", 11));
  put("bytes.empty")->set_bytes_value("");
  put("empty.value");  // an AnyValue that holds nothing
  auto* arr = put("array")->mutable_array_value();
  arr->add_values()->set_string_value("a");
  arr->add_values()->set_int_value(7);
  arr->add_values();  // empty
  arr->add_values()->mutable_array_value()->add_values()->set_bool_value(true);
  put("array.empty")->mutable_array_value();
  addValues(put("map")->mutable_kvlist_value());
  put("map.empty")->mutable_kvlist_value();
  kvs->Add()->set_key("no.value");  // a KeyValue without a value message
  auto* unnamed = kvs->Add();       // an empty key
  unnamed->mutable_value()->set_string_value("unnamed");
}

inline void addValues(otlpcommon::KeyValueList* kvs) {
  auto* a = kvs->add_values();
  a->set_key("inner");
  a->mutable_value()->set_double_value(-1.5);
  auto* b = kvs->add_values();
  b->set_key("deeper");
  auto* deeper = b->mutable_value()->mutable_kvlist_value()->add_values();
  deeper->set_key("list");
  deeper->mutable_value()->mutable_array_value()->add_values()->set_bytes_value("xyz");
}

inline void fillResource(gen::Resource* r) {
  addAttributes(r->mutable_attributes());
  r->set_dropped_attributes_count(3);
  auto* ref = r->add_entity_refs();
  ref->set_schema_url("https://example.com/schemas/1.0");
  ref->set_type("service");
  ref->add_id_keys("service.name");
  ref->add_id_keys("service.namespace");
  ref->add_description_keys("service.version");
  r->add_entity_refs()->set_type("host");
}

inline void fillScope(gen::InstrumentationScope* s) {
  s->set_name("io.example.scope");
  s->set_version("1.2.3");
  auto* kv = s->add_attributes();
  kv->set_key("scope.attr");
  kv->mutable_value()->set_string_value("x");
  s->set_dropped_attributes_count(1);
}

inline std::unique_ptr<pdata::otlplogs::LogsData> genLogsFixture() {
  auto b = std::make_unique<pdata::otlplogs::LogsData>();
  auto* rl = b->add_resource_logs();
  fillResource(rl->mutable_resource());
  rl->set_schema_url("https://opentelemetry.io/schemas/1.4.0");
  auto* sl = rl->add_scope_logs();
  fillScope(sl->mutable_scope());
  sl->set_schema_url("https://opentelemetry.io/schemas/1.5.0");

  auto* full = sl->add_log_records();
  full->set_time_unix_nano(std::numeric_limits<uint64_t>::max());
  full->set_observed_time_unix_nano(1700000000123456789ull);
  full->set_severity_number(pdata::otlplogs::SEVERITY_NUMBER_INFO);
  full->set_severity_text("INFO");
  full->mutable_body()->set_string_value(kTrickyText);
  addAttributes(full->mutable_attributes());
  full->set_dropped_attributes_count(2);
  full->set_flags(0x101);
  full->set_trace_id(kTraceId);
  full->set_span_id(kSpanId);
  full->set_event_name("app.login");

  addValues(sl->add_log_records()->mutable_body()->mutable_kvlist_value());
  sl->add_log_records()->mutable_body();  // a body that holds nothing
  sl->add_log_records()->mutable_body()->set_bytes_value("\x01\x02\x03");
  auto* odd = sl->add_log_records();
  odd->set_severity_number(static_cast<gen::SeverityNumber>(99));  // not a declared value
  odd->mutable_body()->set_double_value(-kInf);
  sl->add_log_records();  // all zero

  rl->add_scope_logs();  // no scope, no records
  b->add_resource_logs()->add_scope_logs()->add_log_records()->set_severity_text("WARN");
  return b;
}

inline void addExemplars(google::protobuf::RepeatedPtrField<gen::Exemplar>* es) {
  auto* d = es->Add();
  auto* kv = d->add_filtered_attributes();
  kv->set_key("filtered");
  kv->mutable_value()->set_int_value(5);
  d->set_time_unix_nano(1700000000000000001ull);
  d->set_as_double(0.125);
  d->set_span_id(kSpanId);
  d->set_trace_id(kTraceId);
  auto* i = es->Add();
  i->set_as_int(-9);
  es->Add()->set_as_int(0);
  es->Add()->set_as_double(kNaN);
  es->Add();  // no value
}

inline std::unique_ptr<pdata::otlpmetrics::MetricsData> genMetricsFixture() {
  auto b = std::make_unique<pdata::otlpmetrics::MetricsData>();
  auto* rm = b->add_resource_metrics();
  fillResource(rm->mutable_resource());
  rm->set_schema_url("https://opentelemetry.io/schemas/1.4.0");
  auto* sm = rm->add_scope_metrics();
  fillScope(sm->mutable_scope());
  sm->set_schema_url("https://opentelemetry.io/schemas/1.5.0");

  auto* gauge = sm->add_metrics();
  gauge->set_name("g");
  gauge->set_description("a gauge \"with\" quotes");
  gauge->set_unit("ms");
  auto* gp = gauge->mutable_gauge()->add_data_points();
  addAttributes(gp->mutable_attributes());
  gp->set_start_time_unix_nano(1);
  gp->set_time_unix_nano(std::numeric_limits<uint64_t>::max() - 1);
  gp->set_as_double(2.5);
  addExemplars(gp->mutable_exemplars());
  gp->set_flags(1);
  gauge->mutable_gauge()->add_data_points()->set_as_int(std::numeric_limits<int64_t>::min());
  gauge->mutable_gauge()->add_data_points()->set_as_int(0);
  gauge->mutable_gauge()->add_data_points()->set_as_double(0);
  gauge->mutable_gauge()->add_data_points()->set_as_double(kInf);
  gauge->mutable_gauge()->add_data_points();  // no value
  auto* meta = gauge->add_metadata();
  meta->set_key("meta");
  meta->mutable_value()->set_bool_value(true);

  auto* sum = sm->add_metrics();
  sum->set_name("s");
  sum->mutable_sum()->set_aggregation_temporality(
      pdata::otlpmetrics::AGGREGATION_TEMPORALITY_CUMULATIVE);
  sum->mutable_sum()->set_is_monotonic(true);
  auto* sp = sum->mutable_sum()->add_data_points();
  sp->set_as_int(-17);
  sp->set_time_unix_nano(1700000000000000000ull);

  auto* hist = sm->add_metrics();
  hist->set_name("h");
  hist->mutable_histogram()->set_aggregation_temporality(
      pdata::otlpmetrics::AGGREGATION_TEMPORALITY_DELTA);
  auto* hp = hist->mutable_histogram()->add_data_points();
  addAttributes(hp->mutable_attributes());
  hp->set_start_time_unix_nano(10);
  hp->set_time_unix_nano(20);
  hp->set_count(std::numeric_limits<uint64_t>::max());
  hp->set_sum(0);  // present though zero
  for (uint64_t c : {0ull, 3ull, 18446744073709551615ull}) hp->add_bucket_counts(c);
  for (double d : {-kInf, -1.5, 0.0, 2.0, 1e21}) hp->add_explicit_bounds(d);
  addExemplars(hp->mutable_exemplars());
  hp->set_flags(1);
  hp->set_min(-3.5);
  hp->set_max(0);
  auto* hp2 = hist->mutable_histogram()->add_data_points();
  hp2->set_sum(kNaN);
  hp2->set_count(1);

  auto* exp = sm->add_metrics();
  exp->set_name("e");
  exp->mutable_exponential_histogram()->set_aggregation_temporality(
      pdata::otlpmetrics::AGGREGATION_TEMPORALITY_CUMULATIVE);
  auto* ep = exp->mutable_exponential_histogram()->add_data_points();
  addAttributes(ep->mutable_attributes());
  ep->set_start_time_unix_nano(5);
  ep->set_time_unix_nano(6);
  ep->set_count(12);
  ep->set_sum(-7.75);
  ep->set_scale(-3);
  ep->set_zero_count(4);
  ep->mutable_positive()->set_offset(-2);
  for (uint64_t c : {1ull, 0ull, 9007199254740993ull}) ep->mutable_positive()->add_bucket_counts(c);
  ep->mutable_negative();  // present, empty
  ep->set_flags(1);
  addExemplars(ep->mutable_exemplars());
  ep->set_min(-1e-7);
  ep->set_max(1e300);
  ep->set_zero_threshold(1e-9);
  exp->mutable_exponential_histogram()->add_data_points()->set_scale(20);

  auto* summary = sm->add_metrics();
  summary->set_name("q");
  auto* qp = summary->mutable_summary()->add_data_points();
  addAttributes(qp->mutable_attributes());
  qp->set_start_time_unix_nano(7);
  qp->set_time_unix_nano(8);
  qp->set_count(3);
  qp->set_sum(-0.5);
  auto* q0 = qp->add_quantile_values();  // all zero
  (void)q0;
  auto* q1 = qp->add_quantile_values();
  q1->set_quantile(0.99);
  q1->set_value(kNaN);
  qp->set_flags(1);

  sm->add_metrics()->set_name("no data");
  sm->add_metrics()->mutable_summary();  // data set, no points
  rm->add_scope_metrics();
  b->add_resource_metrics();
  return b;
}

inline std::unique_ptr<pdata::otlptrace::TracesData> genTracesFixture() {
  auto b = std::make_unique<pdata::otlptrace::TracesData>();
  auto* rs = b->add_resource_spans();
  fillResource(rs->mutable_resource());
  rs->set_schema_url("https://opentelemetry.io/schemas/1.4.0");
  auto* ss = rs->add_scope_spans();
  fillScope(ss->mutable_scope());
  ss->set_schema_url("https://opentelemetry.io/schemas/1.5.0");

  auto* span = ss->add_spans();
  span->set_trace_id(kTraceId);
  span->set_span_id(kSpanId);
  span->set_trace_state("rojo=00f067aa0ba902b7,congo=t61rcWkgMzE");
  span->set_parent_span_id(kOtherSpanId);
  span->set_flags(0x301);
  span->set_name(kTrickyText);
  span->set_kind(pdata::otlptrace::Span_SpanKind_SPAN_KIND_SERVER);
  span->set_start_time_unix_nano(1700000000000000000ull);
  span->set_end_time_unix_nano(std::numeric_limits<uint64_t>::max());
  addAttributes(span->mutable_attributes());
  span->set_dropped_attributes_count(4);
  auto* ev = span->add_events();
  ev->set_time_unix_nano(1700000000000000500ull);
  ev->set_name("exception");
  addAttributes(ev->mutable_attributes());
  ev->set_dropped_attributes_count(1);
  span->add_events();  // all zero
  span->set_dropped_events_count(5);
  auto* link = span->add_links();
  link->set_trace_id(kOtherTraceId);
  link->set_span_id(kOtherSpanId);
  link->set_trace_state("k=v");
  addAttributes(link->mutable_attributes());
  link->set_dropped_attributes_count(2);
  link->set_flags(0x100);
  span->add_links();
  span->set_dropped_links_count(6);
  span->mutable_status()->set_message("failed: <reason>");
  span->mutable_status()->set_code(pdata::otlptrace::Status_StatusCode_STATUS_CODE_ERROR);

  auto* child = ss->add_spans();
  child->set_trace_id(kOtherTraceId);
  child->set_span_id(kOtherSpanId);
  child->set_kind(pdata::otlptrace::Span_SpanKind_SPAN_KIND_CONSUMER);
  child->mutable_status();  // present, unset code
  ss->add_spans();          // all zero

  b->add_resource_spans()->mutable_resource();
  return b;
}

// A generated message as a batch, in `arena` (a new one when null). The model holds no id of
// another size than its own: such a message is refused with the place of the id, as the encoders
// refuse it.
template <class B, class P>
errors::Result<B> toBatch(const P& in, std::shared_ptr<pdata::Arena> arena = nullptr) {
  if (!arena) arena = pdata::newArena();
  return pdata::model::fromProto(in, std::move(arena));
}
template <class B, class P>
B asBatch(const P& in, std::shared_ptr<pdata::Arena> arena) {
  return std::move(toBatch<B>(in, std::move(arena))).value();
}

// A batch as a generated message.
template <class P, class B>
std::unique_ptr<P> toGenerated(const B& in) {
  auto out = std::make_unique<P>();
  pdata::model::toProto(*in, out.get());
  return out;
}

inline pdata::LogsData logsFixture(std::shared_ptr<pdata::Arena> arena = nullptr) {
  return asBatch<pdata::LogsData>(*genLogsFixture(), std::move(arena));
}
inline pdata::MetricsData metricsFixture(std::shared_ptr<pdata::Arena> arena = nullptr) {
  return asBatch<pdata::MetricsData>(*genMetricsFixture(), std::move(arena));
}
inline pdata::TracesData tracesFixture(std::shared_ptr<pdata::Arena> arena = nullptr) {
  return asBatch<pdata::TracesData>(*genTracesFixture(), std::move(arena));
}

// Clears every trace_id, span_id and parent_span_id field, recursively. Used where the OTLP hex
// form of ids and the generic base64 form of bytes would differ.
inline void clearIds(google::protobuf::Message* msg) {
  const auto* desc = msg->GetDescriptor();
  const auto* refl = msg->GetReflection();
  for (int i = 0; i < desc->field_count(); ++i) {
    const auto* f = desc->field(i);
    if (f->type() == google::protobuf::FieldDescriptor::TYPE_BYTES &&
        (f->name() == "trace_id" || f->name() == "span_id" || f->name() == "parent_span_id")) {
      refl->ClearField(msg, f);
      continue;
    }
    if (f->cpp_type() != google::protobuf::FieldDescriptor::CPPTYPE_MESSAGE) continue;
    if (f->is_repeated()) {
      for (int j = 0; j < refl->FieldSize(*msg, f); ++j) {
        clearIds(refl->MutableRepeatedMessage(msg, f, j));
      }
    } else if (refl->HasField(*msg, f)) {
      clearIds(refl->MutableMessage(msg, f));
    }
  }
}

// lowerCamelCase keys to snake_case, e.g. "timeUnixNano": -> "time_unix_nano":.
inline std::string snakeKeys(const std::string& json) {
  static const std::regex key("\"([a-z][A-Za-z]*)\":");
  std::string out;
  size_t last = 0;
  for (auto it = std::sregex_iterator(json.begin(), json.end(), key); it != std::sregex_iterator();
       ++it) {
    out.append(json, last, static_cast<size_t>(it->position()) - last);
    out.push_back('"');
    for (char c : (*it)[1].str()) {
      if (c >= 'A' && c <= 'Z') {
        out.push_back('_');
        out.push_back(static_cast<char>(c - 'A' + 'a'));
      } else {
        out.push_back(c);
      }
    }
    out.append("\":");
    last = static_cast<size_t>(it->position() + it->length());
  }
  out.append(json, last);
  return out;
}

}  // namespace platform::otlpjson::testing
