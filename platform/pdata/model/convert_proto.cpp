#include "platform/pdata/model/convert_proto.h"

#include <string>

namespace platform::pdata::model {

namespace {

// ---- generated classes to the model

// Where a signal's generated classes keep the lists of their envelopes, and those lists' keys.
#define MORVEX_PROTO_LISTS(Name, ns, Data, ResourceX, ScopeX, resources_, scopes_, items_, kR, kS, \
                           kI)                                                                     \
  struct Name {                                                                                    \
    static constexpr const char* kResources = kR;                                                  \
    static constexpr const char* kScopes = kS;                                                     \
    static constexpr const char* kItems = kI;                                                      \
    static const auto& resources(const ns::Data& d) { return d.resources_(); }                     \
    static const auto& scopes(const ns::ResourceX& r) { return r.scopes_(); }                      \
    static const auto& items(const ns::ScopeX& s) { return s.items_(); }                           \
    static auto* resources(ns::Data* d) { return d->mutable_##resources_(); }                      \
    static auto* scopes(ns::ResourceX* r) { return r->mutable_##scopes_(); }                       \
    static auto* items(ns::ScopeX* s) { return s->mutable_##items_(); }                            \
  }
MORVEX_PROTO_LISTS(LogsLists, otlplogs, LogsData, ResourceLogs, ScopeLogs, resource_logs,
                   scope_logs, log_records, "resourceLogs", "scopeLogs", "logRecords");
MORVEX_PROTO_LISTS(MetricsLists, otlpmetrics, MetricsData, ResourceMetrics, ScopeMetrics,
                   resource_metrics, scope_metrics, metrics, "resourceMetrics", "scopeMetrics",
                   "metrics");
MORVEX_PROTO_LISTS(TracesLists, otlptrace, TracesData, ResourceSpans, ScopeSpans, resource_spans,
                   scope_spans, spans, "resourceSpans", "scopeSpans", "spans");
#undef MORVEX_PROTO_LISTS

class FromProto {
 public:
  Error error() const { return errors::make(where_ + ": " + what_); }

  // A batch's envelopes; L names the generated classes' lists (LogsLists, ...), item() converts
  // one record.
  template <class L, class In, class Out, class Item>
  bool document(const In& in, Out* out, Item item) {
    const auto& resources = L::resources(in);
    out->mutableItems()->Reserve(resources.size());
    for (int i = 0; i < resources.size(); ++i) {
      if (!envelopes<L>(resources.Get(i), out->mutableItems()->Add(), item)) {
        return in_(i, L::kResources);
      }
    }
    return true;
  }
  bool logsData(const otlplogs::LogsData& in, LogsData* out) {
    return document<LogsLists>(in, out, [&](const auto& r, auto* o) { return logRecord(r, o); });
  }
  bool metricsData(const otlpmetrics::MetricsData& in, MetricsData* out) {
    return document<MetricsLists>(in, out, [&](const auto& m, auto* o) { return metric(m, o); });
  }
  bool tracesData(const otlptrace::TracesData& in, TracesData* out) {
    return document<TracesLists>(in, out, [&](const auto& sp, auto* o) { return span(sp, o); });
  }

 private:
  // Adds "key[i]" in front of the failure's path.
  bool in_(int i, std::string_view key) {
    where_ =
        std::string(key) + "[" + std::to_string(i) + "]" + (where_.empty() ? "" : ".") + where_;
    return false;
  }

  void anyValue(const otlpcommon::AnyValue& in, AnyValue* out) {
    switch (in.value_case()) {
      case otlpcommon::AnyValue::kStringValue:
        out->set_string_value(in.string_value());
        break;
      case otlpcommon::AnyValue::kBoolValue:
        out->set_bool_value(in.bool_value());
        break;
      case otlpcommon::AnyValue::kIntValue:
        out->set_int_value(in.int_value());
        break;
      case otlpcommon::AnyValue::kDoubleValue:
        out->set_double_value(in.double_value());
        break;
      case otlpcommon::AnyValue::kArrayValue: {
        ArrayValue* arr = out->mutable_array_value();
        arr->mutable_values()->Reserve(in.array_value().values_size());
        for (const auto& v : in.array_value().values()) anyValue(v, arr->add_values());
        break;
      }
      case otlpcommon::AnyValue::kKvlistValue: {
        KeyValueList* list = out->mutable_kvlist_value();
        keyValues(in.kvlist_value().values(), list->mutable_values());
        break;
      }
      case otlpcommon::AnyValue::kBytesValue:
        out->set_bytes_value(in.bytes_value());
        break;
      case otlpcommon::AnyValue::VALUE_NOT_SET:
        break;
    }
  }

  void keyValues(const google::protobuf::RepeatedPtrField<otlpcommon::KeyValue>& in,
                 KeyValues* out) {
    out->Reserve(out->size() + in.size());
    for (const auto& kv : in) {
      KeyValue* o = out->Add();
      o->set_key(kv.key());
      if (kv.has_value()) anyValue(kv.value(), o->mutable_value());
    }
  }

  void resource(const otlpresource::Resource& in, Resource* out) {
    keyValues(in.attributes(), out->mutable_attributes());
    out->set_dropped_attributes_count(in.dropped_attributes_count());
    for (const auto& ref : in.entity_refs()) {
      EntityRef* o = out->add_entity_refs();
      o->set_schema_url(ref.schema_url());
      o->set_type(ref.type());
      for (const auto& k : ref.id_keys()) o->add_id_keys(k);
      for (const auto& k : ref.description_keys()) o->add_description_keys(k);
    }
  }

  void scope(const otlpcommon::InstrumentationScope& in, InstrumentationScope* out) {
    out->set_name(in.name());
    out->set_version(in.version());
    keyValues(in.attributes(), out->mutable_attributes());
    out->set_dropped_attributes_count(in.dropped_attributes_count());
  }

  // A resource envelope and its scope envelopes.
  template <class L, class In, class Out, class Item>
  bool envelopes(const In& in, Out* out, Item item) {
    if (in.has_resource()) resource(in.resource(), out->mutable_resource());
    const auto& scopes = L::scopes(in);
    out->mutableItems()->Reserve(scopes.size());
    for (int i = 0; i < scopes.size(); ++i) {
      const auto& s = scopes.Get(i);
      auto* o = out->mutableItems()->Add();
      if (s.has_scope()) scope(s.scope(), o->mutable_scope());
      const auto& items = L::items(s);
      o->mutableItems()->Reserve(items.size());
      for (int j = 0; j < items.size(); ++j) {
        if (!item(items.Get(j), o->mutableItems()->Add())) {
          in_(j, L::kItems);
          return in_(i, L::kScopes);
        }
      }
      o->set_schema_url(s.schema_url());
    }
    out->set_schema_url(in.schema_url());
    return true;
  }

  bool logRecord(const otlplogs::LogRecord& in, LogRecord* out) {
    out->set_time_unix_nano(in.time_unix_nano());
    out->set_observed_time_unix_nano(in.observed_time_unix_nano());
    out->set_severity_number(static_cast<SeverityNumber>(in.severity_number()));
    out->set_severity_text(in.severity_text());
    if (in.has_body()) anyValue(in.body(), out->mutable_body());
    keyValues(in.attributes(), out->mutable_attributes());
    out->set_dropped_attributes_count(in.dropped_attributes_count());
    out->set_flags(in.flags());
    if (!out->set_trace_id(in.trace_id())) return wrongId("traceId", "trace id", 16, in.trace_id());
    if (!out->set_span_id(in.span_id())) return wrongId("spanId", "span id", 8, in.span_id());
    out->set_event_name(in.event_name());
    return true;
  }

  bool span(const otlptrace::Span& in, Span* out) {
    if (!out->set_trace_id(in.trace_id())) return wrongId("traceId", "trace id", 16, in.trace_id());
    if (!out->set_span_id(in.span_id())) return wrongId("spanId", "span id", 8, in.span_id());
    out->set_trace_state(in.trace_state());
    if (!out->set_parent_span_id(in.parent_span_id())) {
      return wrongId("parentSpanId", "span id", 8, in.parent_span_id());
    }
    out->set_flags(in.flags());
    out->set_name(in.name());
    out->set_kind(static_cast<Span::SpanKind>(in.kind()));
    out->set_start_time_unix_nano(in.start_time_unix_nano());
    out->set_end_time_unix_nano(in.end_time_unix_nano());
    keyValues(in.attributes(), out->mutable_attributes());
    out->set_dropped_attributes_count(in.dropped_attributes_count());
    out->mutable_events()->Reserve(in.events_size());
    for (const auto& e : in.events()) {
      SpanEvent* o = out->add_events();
      o->set_time_unix_nano(e.time_unix_nano());
      o->set_name(e.name());
      keyValues(e.attributes(), o->mutable_attributes());
      o->set_dropped_attributes_count(e.dropped_attributes_count());
    }
    out->set_dropped_events_count(in.dropped_events_count());
    out->mutable_links()->Reserve(in.links_size());
    for (int i = 0; i < in.links_size(); ++i) {
      const otlptrace::Span_Link& l = in.links(i);
      SpanLink* o = out->add_links();
      if (!o->set_trace_id(l.trace_id())) {
        wrongId("traceId", "trace id", 16, l.trace_id());
        return in_(i, "links");
      }
      if (!o->set_span_id(l.span_id())) {
        wrongId("spanId", "span id", 8, l.span_id());
        return in_(i, "links");
      }
      o->set_trace_state(l.trace_state());
      keyValues(l.attributes(), o->mutable_attributes());
      o->set_dropped_attributes_count(l.dropped_attributes_count());
      o->set_flags(l.flags());
    }
    out->set_dropped_links_count(in.dropped_links_count());
    if (in.has_status()) {
      Status* st = out->mutable_status();
      st->set_message(in.status().message());
      st->set_code(static_cast<Status::StatusCode>(in.status().code()));
    }
    return true;
  }

  bool metric(const otlpmetrics::Metric& in, Metric* out) {
    out->set_name(in.name());
    out->set_description(in.description());
    out->set_unit(in.unit());
    bool ok = true;
    switch (in.data_case()) {
      case otlpmetrics::Metric::kGauge:
        ok = points(in.gauge().data_points(), out->mutable_gauge(), &FromProto::numberPoint) ||
             inKey("gauge");
        break;
      case otlpmetrics::Metric::kSum: {
        Sum* s = out->mutable_sum();
        s->set_aggregation_temporality(
            static_cast<AggregationTemporality>(in.sum().aggregation_temporality()));
        s->set_is_monotonic(in.sum().is_monotonic());
        ok = points(in.sum().data_points(), s, &FromProto::numberPoint) || inKey("sum");
        break;
      }
      case otlpmetrics::Metric::kHistogram: {
        Histogram* h = out->mutable_histogram();
        h->set_aggregation_temporality(
            static_cast<AggregationTemporality>(in.histogram().aggregation_temporality()));
        ok = points(in.histogram().data_points(), h, &FromProto::histogramPoint) ||
             inKey("histogram");
        break;
      }
      case otlpmetrics::Metric::kExponentialHistogram: {
        ExponentialHistogram* h = out->mutable_exponential_histogram();
        h->set_aggregation_temporality(static_cast<AggregationTemporality>(
            in.exponential_histogram().aggregation_temporality()));
        ok = points(in.exponential_histogram().data_points(), h, &FromProto::exponentialPoint) ||
             inKey("exponentialHistogram");
        break;
      }
      case otlpmetrics::Metric::kSummary: {
        Summary* s = out->mutable_summary();
        for (const auto& p : in.summary().data_points()) {
          SummaryDataPoint* o = s->add_data_points();
          pointBase(p, o);
          o->set_count(p.count());
          o->set_sum(p.sum());
          for (const auto& q : p.quantile_values()) {
            auto* qo = o->add_quantile_values();
            qo->set_quantile(q.quantile());
            qo->set_value(q.value());
          }
        }
        break;
      }
      case otlpmetrics::Metric::DATA_NOT_SET:
        break;
    }
    keyValues(in.metadata(), out->mutable_metadata());
    return ok;
  }

  // Adds ".key" in front of the failure's path; false.
  bool inKey(std::string_view key) {
    where_ = std::string(key) + (where_.empty() ? "" : ".") + where_;
    return false;
  }

  template <class PP, class D, class P>
  bool points(const google::protobuf::RepeatedPtrField<PP>& in, D* out,
              bool (FromProto::*each)(const PP&, P*)) {
    out->mutable_data_points()->Reserve(in.size());
    for (int i = 0; i < in.size(); ++i) {
      if (!(this->*each)(in.Get(i), out->add_data_points())) {
        in_(i, "dataPoints");
        return false;
      }
    }
    return true;
  }

  template <class PP, class P>
  void pointBase(const PP& in, P* out) {
    keyValues(in.attributes(), out->mutable_attributes());
    out->set_start_time_unix_nano(in.start_time_unix_nano());
    out->set_time_unix_nano(in.time_unix_nano());
    out->set_flags(in.flags());
  }

  template <class PP, class P>
  static void numberValue(const PP& in, P* out) {
    if (in.value_case() == PP::kAsDouble) out->set_as_double(in.as_double());
    if (in.value_case() == PP::kAsInt) out->set_as_int(in.as_int());
  }

  template <class PP, class P>
  bool exemplars(const PP& in, P* out) {
    out->mutable_exemplars()->Reserve(in.exemplars_size());
    for (int i = 0; i < in.exemplars_size(); ++i) {
      const otlpmetrics::Exemplar& e = in.exemplars(i);
      Exemplar* o = out->add_exemplars();
      keyValues(e.filtered_attributes(), o->mutable_filtered_attributes());
      o->set_time_unix_nano(e.time_unix_nano());
      numberValue(e, o);
      if (!o->set_span_id(e.span_id())) {
        wrongId("spanId", "span id", 8, e.span_id());
        return in_(i, "exemplars");
      }
      if (!o->set_trace_id(e.trace_id())) {
        wrongId("traceId", "trace id", 16, e.trace_id());
        return in_(i, "exemplars");
      }
    }
    return true;
  }

  bool numberPoint(const otlpmetrics::NumberDataPoint& in, NumberDataPoint* out) {
    pointBase(in, out);
    numberValue(in, out);
    return exemplars(in, out);
  }

  template <class PP, class P>
  static void countSumMinMax(const PP& in, P* out) {
    out->set_count(in.count());
    if (in.has_sum()) out->set_sum(in.sum());
    if (in.has_min()) out->set_min(in.min());
    if (in.has_max()) out->set_max(in.max());
  }

  bool histogramPoint(const otlpmetrics::HistogramDataPoint& in, HistogramDataPoint* out) {
    pointBase(in, out);
    countSumMinMax(in, out);
    out->mutable_bucket_counts()->Reserve(in.bucket_counts_size());
    for (uint64_t v : in.bucket_counts()) out->add_bucket_counts(v);
    out->mutable_explicit_bounds()->Reserve(in.explicit_bounds_size());
    for (double v : in.explicit_bounds()) out->add_explicit_bounds(v);
    return exemplars(in, out);
  }

  static void buckets(const otlpmetrics::ExponentialHistogramDataPoint::Buckets& in,
                      ExponentialHistogramDataPoint::Buckets* out) {
    out->set_offset(in.offset());
    out->mutable_bucket_counts()->Reserve(in.bucket_counts_size());
    for (uint64_t v : in.bucket_counts()) out->add_bucket_counts(v);
  }

  bool exponentialPoint(const otlpmetrics::ExponentialHistogramDataPoint& in,
                        ExponentialHistogramDataPoint* out) {
    pointBase(in, out);
    countSumMinMax(in, out);
    out->set_scale(in.scale());
    out->set_zero_count(in.zero_count());
    out->set_zero_threshold(in.zero_threshold());
    if (in.has_positive()) buckets(in.positive(), out->mutable_positive());
    if (in.has_negative()) buckets(in.negative(), out->mutable_negative());
    return exemplars(in, out);
  }

  bool wrongId(std::string_view key, std::string_view what, size_t want, const std::string& got) {
    where_ = std::string(key);
    what_ = std::string(what) + " must be " + std::to_string(want) + " bytes, got " +
            std::to_string(got.size());
    return false;
  }

  std::string where_;
  std::string what_;
};

// ---- the model to generated classes

void anyValueToProto(const AnyValue& in, otlpcommon::AnyValue* out);

void keyValuesToProto(const KeyValues& in,
                      google::protobuf::RepeatedPtrField<otlpcommon::KeyValue>* out) {
  out->Reserve(out->size() + in.size());
  for (const KeyValue& kv : in) {
    otlpcommon::KeyValue* o = out->Add();
    o->set_key(std::string(kv.key()));
    if (kv.has_value()) anyValueToProto(kv.value(), o->mutable_value());
  }
}

void anyValueToProto(const AnyValue& in, otlpcommon::AnyValue* out) {
  switch (in.value_case()) {
    case AnyValue::kStringValue:
      out->set_string_value(std::string(in.string_value()));
      break;
    case AnyValue::kBoolValue:
      out->set_bool_value(in.bool_value());
      break;
    case AnyValue::kIntValue:
      out->set_int_value(in.int_value());
      break;
    case AnyValue::kDoubleValue:
      out->set_double_value(in.double_value());
      break;
    case AnyValue::kArrayValue: {
      auto* arr = out->mutable_array_value();
      arr->mutable_values()->Reserve(in.array_value().values_size());
      for (const AnyValue& v : in.array_value().values()) anyValueToProto(v, arr->add_values());
      break;
    }
    case AnyValue::kKvlistValue:
      keyValuesToProto(in.kvlist_value().values(), out->mutable_kvlist_value()->mutable_values());
      break;
    case AnyValue::kBytesValue:
      out->set_bytes_value(std::string(in.bytes_value()));
      break;
    case AnyValue::VALUE_NOT_SET:
      break;
  }
}

void resourceToProto(const Resource& in, otlpresource::Resource* out) {
  keyValuesToProto(in.attributes(), out->mutable_attributes());
  out->set_dropped_attributes_count(in.dropped_attributes_count());
  for (const EntityRef& ref : in.entity_refs()) {
    auto* o = out->add_entity_refs();
    o->set_schema_url(std::string(ref.schema_url()));
    o->set_type(std::string(ref.type()));
    for (std::string_view k : ref.id_keys()) o->add_id_keys(std::string(k));
    for (std::string_view k : ref.description_keys()) o->add_description_keys(std::string(k));
  }
}

void scopeToProto(const InstrumentationScope& in, otlpcommon::InstrumentationScope* out) {
  out->set_name(std::string(in.name()));
  out->set_version(std::string(in.version()));
  keyValuesToProto(in.attributes(), out->mutable_attributes());
  out->set_dropped_attributes_count(in.dropped_attributes_count());
}

void logRecordToProto(const LogRecord& in, otlplogs::LogRecord* out) {
  out->set_time_unix_nano(in.time_unix_nano());
  out->set_observed_time_unix_nano(in.observed_time_unix_nano());
  out->set_severity_number(static_cast<otlplogs::SeverityNumber>(in.severity_number()));
  out->set_severity_text(std::string(in.severity_text()));
  if (in.has_body()) anyValueToProto(in.body(), out->mutable_body());
  keyValuesToProto(in.attributes(), out->mutable_attributes());
  out->set_dropped_attributes_count(in.dropped_attributes_count());
  out->set_flags(in.flags());
  out->set_trace_id(std::string(in.trace_id()));
  out->set_span_id(std::string(in.span_id()));
  out->set_event_name(std::string(in.event_name()));
}

template <class P, class PP>
void pointToProto(const P& in, PP* out) {
  keyValuesToProto(in.attributes(), out->mutable_attributes());
  out->set_start_time_unix_nano(in.start_time_unix_nano());
  out->set_time_unix_nano(in.time_unix_nano());
  out->set_flags(in.flags());
}

template <class P, class PP>
void numberValueToProto(const P& in, PP* out) {
  if (in.value_case() == P::kAsDouble) out->set_as_double(in.as_double());
  if (in.value_case() == P::kAsInt) out->set_as_int(in.as_int());
}

template <class P, class PP>
void exemplarsToProto(const P& in, PP* out) {
  for (const Exemplar& e : in.exemplars()) {
    auto* o = out->add_exemplars();
    keyValuesToProto(e.filtered_attributes(), o->mutable_filtered_attributes());
    o->set_time_unix_nano(e.time_unix_nano());
    numberValueToProto(e, o);
    o->set_span_id(std::string(e.span_id()));
    o->set_trace_id(std::string(e.trace_id()));
  }
}

template <class P, class PP>
void countSumMinMaxToProto(const P& in, PP* out) {
  out->set_count(in.count());
  if (in.has_sum()) out->set_sum(in.sum());
  if (in.has_min()) out->set_min(in.min());
  if (in.has_max()) out->set_max(in.max());
}

void numberPointsToProto(const List<NumberDataPoint>& in,
                         google::protobuf::RepeatedPtrField<otlpmetrics::NumberDataPoint>* out) {
  out->Reserve(in.size());
  for (const NumberDataPoint& p : in) {
    auto* o = out->Add();
    pointToProto(p, o);
    numberValueToProto(p, o);
    exemplarsToProto(p, o);
  }
}

void bucketsToProto(const ExponentialHistogramDataPoint::Buckets& in,
                    otlpmetrics::ExponentialHistogramDataPoint::Buckets* out) {
  out->set_offset(in.offset());
  for (uint64_t v : in.bucket_counts()) out->add_bucket_counts(v);
}

void metricToProto(const Metric& in, otlpmetrics::Metric* out) {
  out->set_name(std::string(in.name()));
  out->set_description(std::string(in.description()));
  out->set_unit(std::string(in.unit()));
  switch (in.data_case()) {
    case Metric::kGauge:
      numberPointsToProto(in.gauge().data_points(), out->mutable_gauge()->mutable_data_points());
      break;
    case Metric::kSum: {
      auto* s = out->mutable_sum();
      numberPointsToProto(in.sum().data_points(), s->mutable_data_points());
      s->set_aggregation_temporality(
          static_cast<otlpmetrics::AggregationTemporality>(in.sum().aggregation_temporality()));
      s->set_is_monotonic(in.sum().is_monotonic());
      break;
    }
    case Metric::kHistogram: {
      auto* h = out->mutable_histogram();
      for (const HistogramDataPoint& p : in.histogram().data_points()) {
        auto* o = h->add_data_points();
        pointToProto(p, o);
        countSumMinMaxToProto(p, o);
        for (uint64_t v : p.bucket_counts()) o->add_bucket_counts(v);
        for (double v : p.explicit_bounds()) o->add_explicit_bounds(v);
        exemplarsToProto(p, o);
      }
      h->set_aggregation_temporality(static_cast<otlpmetrics::AggregationTemporality>(
          in.histogram().aggregation_temporality()));
      break;
    }
    case Metric::kExponentialHistogram: {
      auto* h = out->mutable_exponential_histogram();
      for (const ExponentialHistogramDataPoint& p : in.exponential_histogram().data_points()) {
        auto* o = h->add_data_points();
        pointToProto(p, o);
        countSumMinMaxToProto(p, o);
        o->set_scale(p.scale());
        o->set_zero_count(p.zero_count());
        o->set_zero_threshold(p.zero_threshold());
        if (p.has_positive()) bucketsToProto(p.positive(), o->mutable_positive());
        if (p.has_negative()) bucketsToProto(p.negative(), o->mutable_negative());
        exemplarsToProto(p, o);
      }
      h->set_aggregation_temporality(static_cast<otlpmetrics::AggregationTemporality>(
          in.exponential_histogram().aggregation_temporality()));
      break;
    }
    case Metric::kSummary: {
      auto* s = out->mutable_summary();
      for (const SummaryDataPoint& p : in.summary().data_points()) {
        auto* o = s->add_data_points();
        pointToProto(p, o);
        o->set_count(p.count());
        o->set_sum(p.sum());
        for (const auto& q : p.quantile_values()) {
          auto* qo = o->add_quantile_values();
          qo->set_quantile(q.quantile());
          qo->set_value(q.value());
        }
      }
      break;
    }
    case Metric::DATA_NOT_SET:
      break;
  }
  keyValuesToProto(in.metadata(), out->mutable_metadata());
}

void spanToProto(const Span& in, otlptrace::Span* out) {
  out->set_trace_id(std::string(in.trace_id()));
  out->set_span_id(std::string(in.span_id()));
  out->set_trace_state(std::string(in.trace_state()));
  out->set_parent_span_id(std::string(in.parent_span_id()));
  out->set_flags(in.flags());
  out->set_name(std::string(in.name()));
  out->set_kind(static_cast<otlptrace::Span_SpanKind>(in.kind()));
  out->set_start_time_unix_nano(in.start_time_unix_nano());
  out->set_end_time_unix_nano(in.end_time_unix_nano());
  keyValuesToProto(in.attributes(), out->mutable_attributes());
  out->set_dropped_attributes_count(in.dropped_attributes_count());
  for (const SpanEvent& e : in.events()) {
    auto* o = out->add_events();
    o->set_time_unix_nano(e.time_unix_nano());
    o->set_name(std::string(e.name()));
    keyValuesToProto(e.attributes(), o->mutable_attributes());
    o->set_dropped_attributes_count(e.dropped_attributes_count());
  }
  out->set_dropped_events_count(in.dropped_events_count());
  for (const SpanLink& l : in.links()) {
    auto* o = out->add_links();
    o->set_trace_id(std::string(l.trace_id()));
    o->set_span_id(std::string(l.span_id()));
    o->set_trace_state(std::string(l.trace_state()));
    keyValuesToProto(l.attributes(), o->mutable_attributes());
    o->set_dropped_attributes_count(l.dropped_attributes_count());
    o->set_flags(l.flags());
  }
  out->set_dropped_links_count(in.dropped_links_count());
  if (in.has_status()) {
    auto* st = out->mutable_status();
    st->set_message(std::string(in.status().message()));
    st->set_code(static_cast<otlptrace::Status_StatusCode>(in.status().code()));
  }
}

// A batch in the generated classes; L names their lists, item() converts one record.
template <class L, class In, class Out, class Item>
void toProtoWith(const In& in, Out* out, Item item) {
  out->Clear();
  auto* resources = L::resources(out);
  resources->Reserve(in.items().size());
  for (const auto& r : in.items()) {
    auto* ro = resources->Add();
    if (r.hasHead()) resourceToProto(r.headMessage(), ro->mutable_resource());
    for (const auto& s : r.items()) {
      auto* so = L::scopes(ro)->Add();
      if (s.hasHead()) scopeToProto(s.headMessage(), so->mutable_scope());
      auto* items = L::items(so);
      items->Reserve(s.items().size());
      for (const auto& rec : s.items()) item(rec, items->Add());
      so->set_schema_url(std::string(s.schema_url()));
    }
    ro->set_schema_url(std::string(r.schema_url()));
  }
}

}  // namespace

Result<LogsBatch> fromProto(const otlplogs::LogsData& in, std::shared_ptr<Arena> arena) {
  LogsBatch out(std::move(arena));
  FromProto convert;
  if (!convert.logsData(in, out.get())) return convert.error();
  return out;
}

void toProto(const LogsData& in, otlplogs::LogsData* out) {
  toProtoWith<LogsLists>(in, out, logRecordToProto);
}

Result<MetricsBatch> fromProto(const otlpmetrics::MetricsData& in, std::shared_ptr<Arena> arena) {
  MetricsBatch out(std::move(arena));
  FromProto convert;
  if (!convert.metricsData(in, out.get())) return convert.error();
  return out;
}

void toProto(const MetricsData& in, otlpmetrics::MetricsData* out) {
  toProtoWith<MetricsLists>(in, out, metricToProto);
}

Result<TracesBatch> fromProto(const otlptrace::TracesData& in, std::shared_ptr<Arena> arena) {
  TracesBatch out(std::move(arena));
  FromProto convert;
  if (!convert.tracesData(in, out.get())) return convert.error();
  return out;
}

void toProto(const TracesData& in, otlptrace::TracesData* out) {
  toProtoWith<TracesLists>(in, out, spanToProto);
}

}  // namespace platform::pdata::model
