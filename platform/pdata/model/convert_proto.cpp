#include "platform/pdata/model/convert_proto.h"

#include <string>

namespace platform::pdata::model {

namespace {

// ---- generated classes to the model

class FromProto {
 public:
  Error error() const { return errors::make(where_ + ": " + what_); }

  bool logsData(const otlplogs::LogsData& in, LogsData* out) {
    out->mutable_resource_logs()->Reserve(in.resource_logs_size());
    for (int i = 0; i < in.resource_logs_size(); ++i) {
      if (!resourceLogs(in.resource_logs(i), out->add_resource_logs())) {
        return in_(i, "resourceLogs");
      }
    }
    return true;
  }

  bool tracesData(const otlptrace::TracesData& in, TracesData* out) {
    out->mutable_resource_spans()->Reserve(in.resource_spans_size());
    for (int i = 0; i < in.resource_spans_size(); ++i) {
      if (!resourceSpans(in.resource_spans(i), out->add_resource_spans())) {
        return in_(i, "resourceSpans");
      }
    }
    return true;
  }

 private:
  // Adds "key[i]" in front of the failure's path.
  bool in_(int i, std::string_view key) {
    where_ = std::string(key) + "[" + std::to_string(i) + "]" + (where_.empty() ? "" : ".") + where_;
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

  bool resourceLogs(const otlplogs::ResourceLogs& in, ResourceLogs* out) {
    if (in.has_resource()) resource(in.resource(), out->mutable_resource());
    out->mutable_scope_logs()->Reserve(in.scope_logs_size());
    for (int i = 0; i < in.scope_logs_size(); ++i) {
      const otlplogs::ScopeLogs& s = in.scope_logs(i);
      ScopeLogs* o = out->add_scope_logs();
      if (s.has_scope()) scope(s.scope(), o->mutable_scope());
      o->mutable_log_records()->Reserve(s.log_records_size());
      for (int j = 0; j < s.log_records_size(); ++j) {
        if (!logRecord(s.log_records(j), o->add_log_records())) {
          in_(j, "logRecords");
          return in_(i, "scopeLogs");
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

  bool resourceSpans(const otlptrace::ResourceSpans& in, ResourceSpans* out) {
    if (in.has_resource()) resource(in.resource(), out->mutable_resource());
    out->mutable_scope_spans()->Reserve(in.scope_spans_size());
    for (int i = 0; i < in.scope_spans_size(); ++i) {
      const otlptrace::ScopeSpans& s = in.scope_spans(i);
      ScopeSpans* o = out->add_scope_spans();
      if (s.has_scope()) scope(s.scope(), o->mutable_scope());
      o->mutable_spans()->Reserve(s.spans_size());
      for (int j = 0; j < s.spans_size(); ++j) {
        if (!span(s.spans(j), o->add_spans())) {
          in_(j, "spans");
          return in_(i, "scopeSpans");
        }
      }
      o->set_schema_url(s.schema_url());
    }
    out->set_schema_url(in.schema_url());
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

}  // namespace

Result<LogsBatch> fromProto(const otlplogs::LogsData& in, std::shared_ptr<Arena> arena) {
  LogsBatch out(std::move(arena));
  FromProto convert;
  if (!convert.logsData(in, out.get())) return convert.error();
  return out;
}

void toProto(const LogsData& in, otlplogs::LogsData* out) {
  out->Clear();
  out->mutable_resource_logs()->Reserve(in.resource_logs_size());
  for (const ResourceLogs& r : in.resource_logs()) {
    auto* ro = out->add_resource_logs();
    if (r.has_resource()) resourceToProto(r.resource(), ro->mutable_resource());
    for (const ScopeLogs& s : r.scope_logs()) {
      auto* so = ro->add_scope_logs();
      if (s.has_scope()) scopeToProto(s.scope(), so->mutable_scope());
      so->mutable_log_records()->Reserve(s.log_records_size());
      for (const LogRecord& rec : s.log_records()) logRecordToProto(rec, so->add_log_records());
      so->set_schema_url(std::string(s.schema_url()));
    }
    ro->set_schema_url(std::string(r.schema_url()));
  }
}

Result<TracesBatch> fromProto(const otlptrace::TracesData& in, std::shared_ptr<Arena> arena) {
  TracesBatch out(std::move(arena));
  FromProto convert;
  if (!convert.tracesData(in, out.get())) return convert.error();
  return out;
}

void toProto(const TracesData& in, otlptrace::TracesData* out) {
  out->Clear();
  out->mutable_resource_spans()->Reserve(in.resource_spans_size());
  for (const ResourceSpans& r : in.resource_spans()) {
    auto* ro = out->add_resource_spans();
    if (r.has_resource()) resourceToProto(r.resource(), ro->mutable_resource());
    for (const ScopeSpans& s : r.scope_spans()) {
      auto* so = ro->add_scope_spans();
      if (s.has_scope()) scopeToProto(s.scope(), so->mutable_scope());
      so->mutable_spans()->Reserve(s.spans_size());
      for (const Span& span : s.spans()) spanToProto(span, so->add_spans());
      so->set_schema_url(std::string(s.schema_url()));
    }
    ro->set_schema_url(std::string(r.schema_url()));
  }
}

}  // namespace platform::pdata::model
