// OTLP/JSON encoder: writes the messages straight into one string.
//
// Keys follow the declaration order of the messages. Failures (ids of the wrong size, values
// nested too deeply) record a message and return false; the enclosing fields and list elements add
// their path segments on the way out.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/json/writer.h"
#include "platform/otlpjson/binary_text.h"
#include "platform/otlpjson/error_trail.h"
#include "platform/otlpjson/otlpjson.h"

namespace platform::otlpjson {

namespace {

using KeyValues = google::protobuf::RepeatedPtrField<pdata::KeyValue>;

// The output text. Bytes go straight into the string's storage, which grows geometrically ahead
// of what is written and is cut to the written length by finish(); small writes thus cost a
// copy of known size and no bounds bookkeeping of the string's own.
class Sink {
 public:
  Sink(std::string& s, size_t initial) : s_(s) { s_.resize(initial); }

  // At least `n` writable bytes at the end of the text; advance() counts those written.
  [[gnu::always_inline]] char* room(size_t n) {
    if (s_.size() - len_ < n) [[unlikely]]
      grow(n);
    return s_.data() + len_;
  }
  void advance(size_t n) { len_ += n; }
  void setEnd(const char* end) { len_ = static_cast<size_t>(end - s_.data()); }

  [[gnu::always_inline]] void append(const char* p, size_t n) {
    std::memcpy(room(n), p, n);
    len_ += n;
  }
  template <size_t N>
  void append(const char (&literal)[N]) {
    append(literal, N - 1);
  }
  void append(std::string_view v) { append(v.data(), v.size()); }
  [[gnu::always_inline]] void push_back(char c) {
    *room(1) = c;
    ++len_;
  }

  void string(std::string_view v) { len_ += json::writeQuoted(room(json::quotedRoom(v)), v); }
  void number(double v) { setEnd(json::writeDouble(room(json::kDoubleRoom), v)); }
  template <class T>
  void integer(T v) {
    char* p = room(24);
    setEnd(std::to_chars(p, p + 24, v).ptr);
  }
  template <class T>
  void quotedInteger(T v) {
    char* p = room(24);
    p[0] = '"';
    char* end = std::to_chars(p + 1, p + 23, v).ptr;
    *end++ = '"';
    setEnd(end);
  }
  void hex(std::string_view bytes) { setEnd(writeHex(room(bytes.size() * 2), bytes)); }

  void finish() { s_.resize(len_); }

 private:
  [[gnu::noinline]] void grow(size_t n) { s_.resize(std::max(s_.size() * 2, len_ + n)); }

  std::string& s_;
  size_t len_ = 0;
};

// Writes the members of one JSON object; the caller has checked that each value is to be written.
// The opening brace goes out with the first key, so that every member costs one append.
class Object {
 public:
  static constexpr size_t kMaxKey = 40;

  explicit Object(Sink& out) : out_(out) {}
  // Writes {"k": or ,"k": followed by `open` (e.g. '[') when given; keys are short literals.
  void key(std::string_view k, char open = '\0') {
    char buf[kMaxKey + 5];
    size_t n = 0;
    buf[n++] = first_ ? '{' : ',';
    first_ = false;
    buf[n++] = '"';
    if (k.size() > kMaxKey) {
      out_.append(buf, n);
      out_.append(k);
      n = 0;
    } else {
      std::memcpy(buf + n, k.data(), k.size());
      n += k.size();
    }
    buf[n++] = '"';
    buf[n++] = ':';
    if (open != '\0') buf[n++] = open;
    out_.append(buf, n);
  }
  void end() {
    if (first_) {
      out_.append("{}", 2);
    } else {
      out_.push_back('}');
    }
  }

 private:
  Sink& out_;
  bool first_ = true;
};

// A bytes value as quoted base64.
std::string base64Text(std::string_view bytes) {
  std::string out = "\"";
  appendBase64(out, bytes);
  out.push_back('"');
  return out;
}

bool isZero(double v) {
  // Only +0.0 is the zero value: -0.0 is a set value, as in the binary encoding.
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0;
}

class Encoder {
 public:
  explicit Encoder(Sink& out) : out_(out) {}

  Error error() const { return trail_.error(); }

  bool logsData(const pdata::otlplogs::LogsData& d) {
    Object o(out_);
    if (!list(o, "resourceLogs", d.resource_logs(),
              [&](const pdata::ResourceLogs& r) { return resourceLogs(r); })) {
      return false;
    }
    o.end();
    return true;
  }

  bool metricsData(const pdata::otlpmetrics::MetricsData& d) {
    Object o(out_);
    if (!list(o, "resourceMetrics", d.resource_metrics(),
              [&](const pdata::ResourceMetrics& r) { return resourceMetrics(r); })) {
      return false;
    }
    o.end();
    return true;
  }

  bool tracesData(const pdata::otlptrace::TracesData& d) {
    Object o(out_);
    if (!list(o, "resourceSpans", d.resource_spans(),
              [&](const pdata::ResourceSpans& r) { return resourceSpans(r); })) {
      return false;
    }
    o.end();
    return true;
  }

 private:
  // ---- failure and path bookkeeping

  bool fail(std::string msg) { return trail_.fail(std::move(msg)); }
  bool failIn(std::string_view key) { return trail_.inField(key); }

  // ---- values

  void writeDouble(double v) {
    if (std::isnan(v)) {
      out_.append("\"NaN\"");
    } else if (std::isinf(v)) {
      out_.append(v > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    } else if (v == 0 && std::signbit(v)) {
      // "-0" would read back as the integer 0; the fraction keeps it a negative zero double.
      out_.append("-0.0");
    } else {
      out_.number(v);
    }
  }
  template <class T>
  void writeQuoted(T v) {
    out_.quotedInteger(v);
  }
  void writeQuotedUint(uint64_t v) { writeQuoted(v); }
  void writeQuotedInt(int64_t v) { writeQuoted(v); }

  // ---- fields that are left out when they hold the zero value

  void string(Object& o, std::string_view key, const std::string& v) {
    if (v.empty()) return;
    o.key(key);
    out_.string(v);
  }
  void uint64(Object& o, std::string_view key, uint64_t v) {
    if (v == 0) return;
    o.key(key);
    writeQuotedUint(v);
  }
  void uint32(Object& o, std::string_view key, uint32_t v) {
    if (v == 0) return;
    o.key(key);
    out_.integer(v);
  }
  void int32(Object& o, std::string_view key, int32_t v) {
    if (v == 0) return;
    o.key(key);
    out_.integer(v);
  }
  void boolean(Object& o, std::string_view key, bool v) {
    if (!v) return;
    o.key(key);
    out_.append("true");
  }
  void number(Object& o, std::string_view key, double v) {
    if (isZero(v)) return;
    o.key(key);
    writeDouble(v);
  }
  // `optional` fields: written whenever present.
  void optionalNumber(Object& o, std::string_view key, bool present, double v) {
    if (!present) return;
    o.key(key);
    writeDouble(v);
  }
  bool id(Object& o, std::string_view key, const std::string& v, size_t size,
          std::string_view what) {
    if (v.empty()) return true;
    if (v.size() != size) {
      fail(concat(what, " must be ", size, " bytes, got ", v.size()));
      return failIn(key);
    }
    o.key(key);
    out_.push_back('"');
    out_.hex(v);
    out_.push_back('"');
    return true;
  }
  bool traceId(Object& o, std::string_view key, const std::string& v) {
    return id(o, key, v, kTraceIdSize, "trace id");
  }
  bool spanId(Object& o, std::string_view key, const std::string& v) {
    return id(o, key, v, kSpanIdSize, "span id");
  }

  // A list of messages, each written by each(const M&) -> bool.
  template <class M, class F>
  bool list(Object& o, std::string_view key, const google::protobuf::RepeatedPtrField<M>& items,
            F&& each) {
    if (items.empty()) return true;
    o.key(key, '[');
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back(',');
      if (!each(items.Get(i))) {
        trail_.inElement(i);
        return failIn(key);
      }
    }
    out_.push_back(']');
    return true;
  }

  template <class T, class F>
  void scalars(Object& o, std::string_view key, const google::protobuf::RepeatedField<T>& items,
               F&& each) {
    if (items.empty()) return;
    o.key(key, '[');
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back(',');
      each(items.Get(i));
    }
    out_.push_back(']');
  }

  void strings(Object& o, std::string_view key,
               const google::protobuf::RepeatedPtrField<std::string>& items) {
    if (items.empty()) return;
    o.key(key, '[');
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back(',');
      out_.string(items.Get(i));
    }
    out_.push_back(']');
  }

  // ---- common messages

  bool anyValue(const pdata::AnyValue& v, int depth) {
    if (depth > kMaxValueDepth) {
      return fail(concat("values nested more than ", kMaxValueDepth, " levels deep"));
    }
    switch (v.value_case()) {
      case pdata::AnyValue::kStringValue:
        out_.append("{\"stringValue\":");
        out_.string(v.string_value());
        break;
      case pdata::AnyValue::kBoolValue:
        out_.append(v.bool_value() ? "{\"boolValue\":true" : "{\"boolValue\":false");
        break;
      case pdata::AnyValue::kIntValue:
        out_.append("{\"intValue\":");
        writeQuotedInt(v.int_value());
        break;
      case pdata::AnyValue::kDoubleValue:
        out_.append("{\"doubleValue\":");
        writeDouble(v.double_value());
        break;
      case pdata::AnyValue::kArrayValue: {
        out_.append("{\"arrayValue\":");
        Object arr(out_);
        if (!list(arr, "values", v.array_value().values(),
                  [&](const pdata::AnyValue& item) { return anyValue(item, depth + 1); })) {
          return failIn("arrayValue");
        }
        arr.end();
        break;
      }
      case pdata::AnyValue::kKvlistValue: {
        out_.append("{\"kvlistValue\":");
        Object kvs(out_);
        if (!list(kvs, "values", v.kvlist_value().values(),
                  [&](const pdata::KeyValue& kv) { return keyValue(kv, depth + 1); })) {
          return failIn("kvlistValue");
        }
        kvs.end();
        break;
      }
      case pdata::AnyValue::kBytesValue:
        out_.append("{\"bytesValue\":");
        out_.append(base64Text(v.bytes_value()));
        break;
      case pdata::AnyValue::VALUE_NOT_SET:
        out_.push_back('{');
        break;
    }
    out_.push_back('}');
    return true;
  }

  bool keyValue(const pdata::KeyValue& kv, int depth) {
    Object o(out_);
    string(o, "key", kv.key());
    if (kv.has_value()) {
      o.key("value");
      if (!anyValue(kv.value(), depth)) return failIn("value");
    }
    o.end();
    return true;
  }

  bool attributes(Object& o, std::string_view key, const KeyValues& kvs) {
    return list(o, key, kvs, [&](const pdata::KeyValue& kv) { return keyValue(kv, 1); });
  }

  bool resource(const pdata::Resource& r) {
    Object o(out_);
    if (!attributes(o, "attributes", r.attributes())) return false;
    uint32(o, "droppedAttributesCount", r.dropped_attributes_count());
    list(o, "entityRefs", r.entity_refs(), [&](const pdata::otlpcommon::EntityRef& e) {
      Object ref(out_);
      string(ref, "schemaUrl", e.schema_url());
      string(ref, "type", e.type());
      strings(ref, "idKeys", e.id_keys());
      strings(ref, "descriptionKeys", e.description_keys());
      ref.end();
      return true;
    });
    o.end();
    return true;
  }

  bool scope(const pdata::InstrumentationScope& s) {
    Object o(out_);
    string(o, "name", s.name());
    string(o, "version", s.version());
    if (!attributes(o, "attributes", s.attributes())) return false;
    uint32(o, "droppedAttributesCount", s.dropped_attributes_count());
    o.end();
    return true;
  }

  // The resource and scope envelopes shared by the three signals.
  template <class R, class F>
  bool resourceEnvelope(const R& r, F&& scopes) {
    Object o(out_);
    if (r.has_resource()) {
      o.key("resource");
      if (!resource(r.resource())) return failIn("resource");
    }
    if (!scopes(o)) return false;
    string(o, "schemaUrl", r.schema_url());
    o.end();
    return true;
  }
  template <class S, class F>
  bool scopeEnvelope(const S& s, F&& items) {
    Object o(out_);
    if (s.has_scope()) {
      o.key("scope");
      if (!scope(s.scope())) return failIn("scope");
    }
    if (!items(o)) return false;
    string(o, "schemaUrl", s.schema_url());
    o.end();
    return true;
  }

  // ---- logs

  bool resourceLogs(const pdata::ResourceLogs& r) {
    return resourceEnvelope(r, [&](Object& o) {
      return list(o, "scopeLogs", r.scope_logs(), [&](const pdata::ScopeLogs& s) {
        return scopeEnvelope(s, [&](Object& so) {
          return list(so, "logRecords", s.log_records(),
                      [&](const pdata::LogRecord& rec) { return logRecord(rec); });
        });
      });
    });
  }

  bool logRecord(const pdata::LogRecord& r) {
    Object o(out_);
    uint64(o, "timeUnixNano", r.time_unix_nano());
    uint64(o, "observedTimeUnixNano", r.observed_time_unix_nano());
    int32(o, "severityNumber", r.severity_number());
    string(o, "severityText", r.severity_text());
    if (r.has_body()) {
      o.key("body");
      if (!anyValue(r.body(), 1)) return failIn("body");
    }
    if (!attributes(o, "attributes", r.attributes())) return false;
    uint32(o, "droppedAttributesCount", r.dropped_attributes_count());
    uint32(o, "flags", r.flags());
    if (!traceId(o, "traceId", r.trace_id())) return false;
    if (!spanId(o, "spanId", r.span_id())) return false;
    string(o, "eventName", r.event_name());
    o.end();
    return true;
  }

  // ---- traces

  bool resourceSpans(const pdata::ResourceSpans& r) {
    return resourceEnvelope(r, [&](Object& o) {
      return list(o, "scopeSpans", r.scope_spans(), [&](const pdata::ScopeSpans& s) {
        return scopeEnvelope(s, [&](Object& so) {
          return list(so, "spans", s.spans(), [&](const pdata::Span& sp) { return span(sp); });
        });
      });
    });
  }

  bool span(const pdata::Span& s) {
    Object o(out_);
    if (!traceId(o, "traceId", s.trace_id())) return false;
    if (!spanId(o, "spanId", s.span_id())) return false;
    string(o, "traceState", s.trace_state());
    if (!spanId(o, "parentSpanId", s.parent_span_id())) return false;
    uint32(o, "flags", s.flags());
    string(o, "name", s.name());
    int32(o, "kind", s.kind());
    uint64(o, "startTimeUnixNano", s.start_time_unix_nano());
    uint64(o, "endTimeUnixNano", s.end_time_unix_nano());
    if (!attributes(o, "attributes", s.attributes())) return false;
    uint32(o, "droppedAttributesCount", s.dropped_attributes_count());
    if (!list(o, "events", s.events(), [&](const pdata::SpanEvent& e) { return event(e); })) {
      return false;
    }
    uint32(o, "droppedEventsCount", s.dropped_events_count());
    if (!list(o, "links", s.links(), [&](const pdata::SpanLink& l) { return link(l); })) {
      return false;
    }
    uint32(o, "droppedLinksCount", s.dropped_links_count());
    if (s.has_status()) {
      o.key("status");
      Object st(out_);
      string(st, "message", s.status().message());
      int32(st, "code", s.status().code());
      st.end();
    }
    o.end();
    return true;
  }

  bool event(const pdata::SpanEvent& e) {
    Object o(out_);
    uint64(o, "timeUnixNano", e.time_unix_nano());
    string(o, "name", e.name());
    if (!attributes(o, "attributes", e.attributes())) return false;
    uint32(o, "droppedAttributesCount", e.dropped_attributes_count());
    o.end();
    return true;
  }

  bool link(const pdata::SpanLink& l) {
    Object o(out_);
    if (!traceId(o, "traceId", l.trace_id())) return false;
    if (!spanId(o, "spanId", l.span_id())) return false;
    string(o, "traceState", l.trace_state());
    if (!attributes(o, "attributes", l.attributes())) return false;
    uint32(o, "droppedAttributesCount", l.dropped_attributes_count());
    uint32(o, "flags", l.flags());
    o.end();
    return true;
  }

  // ---- metrics

  bool resourceMetrics(const pdata::ResourceMetrics& r) {
    return resourceEnvelope(r, [&](Object& o) {
      return list(o, "scopeMetrics", r.scope_metrics(), [&](const pdata::ScopeMetrics& s) {
        return scopeEnvelope(s, [&](Object& so) {
          return list(so, "metrics", s.metrics(),
                      [&](const pdata::Metric& m) { return metric(m); });
        });
      });
    });
  }

  bool metric(const pdata::Metric& m) {
    Object o(out_);
    string(o, "name", m.name());
    string(o, "description", m.description());
    string(o, "unit", m.unit());
    switch (m.data_case()) {
      case pdata::Metric::kGauge: {
        o.key("gauge");
        Object g(out_);
        if (!numberPoints(g, m.gauge().data_points())) return failIn("gauge");
        g.end();
        break;
      }
      case pdata::Metric::kSum: {
        o.key("sum");
        Object s(out_);
        if (!numberPoints(s, m.sum().data_points())) return failIn("sum");
        int32(s, "aggregationTemporality", m.sum().aggregation_temporality());
        boolean(s, "isMonotonic", m.sum().is_monotonic());
        s.end();
        break;
      }
      case pdata::Metric::kHistogram: {
        o.key("histogram");
        Object h(out_);
        if (!list(h, "dataPoints", m.histogram().data_points(),
                  [&](const pdata::HistogramDataPoint& p) { return histogramPoint(p); })) {
          return failIn("histogram");
        }
        int32(h, "aggregationTemporality", m.histogram().aggregation_temporality());
        h.end();
        break;
      }
      case pdata::Metric::kExponentialHistogram: {
        o.key("exponentialHistogram");
        Object h(out_);
        if (!list(h, "dataPoints", m.exponential_histogram().data_points(),
                  [&](const pdata::ExponentialHistogramDataPoint& p) {
                    return exponentialPoint(p);
                  })) {
          return failIn("exponentialHistogram");
        }
        int32(h, "aggregationTemporality", m.exponential_histogram().aggregation_temporality());
        h.end();
        break;
      }
      case pdata::Metric::kSummary: {
        o.key("summary");
        Object s(out_);
        if (!list(s, "dataPoints", m.summary().data_points(),
                  [&](const pdata::SummaryDataPoint& p) { return summaryPoint(p); })) {
          return failIn("summary");
        }
        s.end();
        break;
      }
      case pdata::Metric::DATA_NOT_SET:
        break;
    }
    if (!attributes(o, "metadata", m.metadata())) return false;
    o.end();
    return true;
  }

  bool numberPoints(Object& o,
                    const google::protobuf::RepeatedPtrField<pdata::NumberDataPoint>& ps) {
    return list(o, "dataPoints", ps,
                [&](const pdata::NumberDataPoint& p) { return numberPoint(p); });
  }

  bool numberPoint(const pdata::NumberDataPoint& p) {
    Object o(out_);
    if (!attributes(o, "attributes", p.attributes())) return false;
    uint64(o, "startTimeUnixNano", p.start_time_unix_nano());
    uint64(o, "timeUnixNano", p.time_unix_nano());
    if (p.value_case() == pdata::NumberDataPoint::kAsDouble) {
      o.key("asDouble");
      writeDouble(p.as_double());
    } else if (p.value_case() == pdata::NumberDataPoint::kAsInt) {
      o.key("asInt");
      writeQuotedInt(p.as_int());
    }
    if (!exemplars(o, p.exemplars())) return false;
    uint32(o, "flags", p.flags());
    o.end();
    return true;
  }

  bool histogramPoint(const pdata::HistogramDataPoint& p) {
    Object o(out_);
    if (!attributes(o, "attributes", p.attributes())) return false;
    uint64(o, "startTimeUnixNano", p.start_time_unix_nano());
    uint64(o, "timeUnixNano", p.time_unix_nano());
    uint64(o, "count", p.count());
    optionalNumber(o, "sum", p.has_sum(), p.sum());
    scalars(o, "bucketCounts", p.bucket_counts(), [&](uint64_t n) { writeQuotedUint(n); });
    scalars(o, "explicitBounds", p.explicit_bounds(), [&](double d) { writeDouble(d); });
    if (!exemplars(o, p.exemplars())) return false;
    uint32(o, "flags", p.flags());
    optionalNumber(o, "min", p.has_min(), p.min());
    optionalNumber(o, "max", p.has_max(), p.max());
    o.end();
    return true;
  }

  void buckets(Object& o, std::string_view key,
               const pdata::ExponentialHistogramDataPoint::Buckets& b) {
    o.key(key);
    Object bo(out_);
    int32(bo, "offset", b.offset());
    scalars(bo, "bucketCounts", b.bucket_counts(), [&](uint64_t n) { writeQuotedUint(n); });
    bo.end();
  }

  bool exponentialPoint(const pdata::ExponentialHistogramDataPoint& p) {
    Object o(out_);
    if (!attributes(o, "attributes", p.attributes())) return false;
    uint64(o, "startTimeUnixNano", p.start_time_unix_nano());
    uint64(o, "timeUnixNano", p.time_unix_nano());
    uint64(o, "count", p.count());
    optionalNumber(o, "sum", p.has_sum(), p.sum());
    int32(o, "scale", p.scale());
    uint64(o, "zeroCount", p.zero_count());
    if (p.has_positive()) buckets(o, "positive", p.positive());
    if (p.has_negative()) buckets(o, "negative", p.negative());
    uint32(o, "flags", p.flags());
    if (!exemplars(o, p.exemplars())) return false;
    optionalNumber(o, "min", p.has_min(), p.min());
    optionalNumber(o, "max", p.has_max(), p.max());
    number(o, "zeroThreshold", p.zero_threshold());
    o.end();
    return true;
  }

  bool summaryPoint(const pdata::SummaryDataPoint& p) {
    Object o(out_);
    if (!attributes(o, "attributes", p.attributes())) return false;
    uint64(o, "startTimeUnixNano", p.start_time_unix_nano());
    uint64(o, "timeUnixNano", p.time_unix_nano());
    uint64(o, "count", p.count());
    number(o, "sum", p.sum());
    list(o, "quantileValues", p.quantile_values(),
         [&](const pdata::SummaryDataPoint::ValueAtQuantile& q) {
           Object qo(out_);
           number(qo, "quantile", q.quantile());
           number(qo, "value", q.value());
           qo.end();
           return true;
         });
    uint32(o, "flags", p.flags());
    o.end();
    return true;
  }

  bool exemplars(Object& o, const google::protobuf::RepeatedPtrField<pdata::Exemplar>& es) {
    return list(o, "exemplars", es, [&](const pdata::Exemplar& e) { return exemplar(e); });
  }

  bool exemplar(const pdata::Exemplar& e) {
    Object o(out_);
    if (!attributes(o, "filteredAttributes", e.filtered_attributes())) return false;
    uint64(o, "timeUnixNano", e.time_unix_nano());
    if (e.value_case() == pdata::Exemplar::kAsDouble) {
      o.key("asDouble");
      writeDouble(e.as_double());
    } else if (e.value_case() == pdata::Exemplar::kAsInt) {
      o.key("asInt");
      writeQuotedInt(e.as_int());
    }
    if (!spanId(o, "spanId", e.span_id())) return false;
    if (!traceId(o, "traceId", e.trace_id())) return false;
    o.end();
    return true;
  }

  Sink& out_;
  ErrorTrail trail_;
};

constexpr size_t kInitialCapacity = 64 << 10;

template <class Proto, class Write>
Result<std::string> encodeDocument(const Proto& msg, size_t expectedSize, Write write) {
  std::string out;
  // The expected size with some room, or a first block for small batches; beyond that the text
  // grows geometrically, which costs less than measuring the batch up front.
  Sink sink(out, std::max(kInitialCapacity, expectedSize + expectedSize / 8));
  Encoder encoder(sink);
  if (!write(encoder, msg)) return encoder.error();
  sink.finish();
  return out;
}

}  // namespace

Result<std::string> encodeLogs(const pdata::LogsData& batch, size_t expectedSize) {
  return encodeDocument(*batch, expectedSize, [](Encoder& e, const pdata::otlplogs::LogsData& d) {
    return e.logsData(d);
  });
}

Result<std::string> encodeMetrics(const pdata::MetricsData& batch, size_t expectedSize) {
  return encodeDocument(
      *batch, expectedSize,
      [](Encoder& e, const pdata::otlpmetrics::MetricsData& d) { return e.metricsData(d); });
}

Result<std::string> encodeTraces(const pdata::TracesData& batch, size_t expectedSize) {
  return encodeDocument(
      *batch, expectedSize,
      [](Encoder& e, const pdata::otlptrace::TracesData& d) { return e.tracesData(d); });
}

}  // namespace platform::otlpjson
