// OTLP/JSON encoder: writes the messages straight into one string, either as the JSON document or
// as that document carried inside a JSON string (quoted and escaped as it is written).
//
// Keys follow the declaration order of the messages. Failures (ids of the wrong size, values
// nested too deeply) record a message and return false; the enclosing fields and list elements add
// their path segments on the way out.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "platform/json/writer.h"
#include "platform/otlpjson/binary_text.h"
#include "platform/otlpjson/error_trail.h"
#include "platform/otlpjson/otlpjson.h"

namespace platform::otlpjson {

namespace {

using KeyValues = google::protobuf::RepeatedPtrField<pdata::KeyValue>;

// Constant text (keys and punctuation) as a template argument.
template <size_t N>
struct Literal {
  char text[N]{};
  constexpr Literal(const char (&s)[N]) { std::copy_n(s, N, text); }
  constexpr std::string_view view() const { return {text, N - 1}; }
};

// Constant text as it goes out, made when the program is compiled: as written, or for a document
// carried inside a string with its quotes escaped. It holds no byte that needs any other escape.
struct Fragment {
  char text[48]{};
  size_t size = 0;
  bool fits = true;
};

template <bool kInString>
constexpr Fragment fragment(std::initializer_list<std::string_view> pieces, char last = '\0') {
  Fragment f;
  const auto add = [&](char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u >= 0x80 || c == '<' || c == '>' || c == '&' || c == '\\' ||
        f.size + 2 > sizeof f.text) {
      f.fits = false;
      return;
    }
    if (kInString && c == '"') f.text[f.size++] = '\\';
    f.text[f.size++] = c;
  };
  for (const std::string_view piece : pieces) {
    for (const char c : piece) add(c);
  }
  if (last != '\0') add(last);
  return f;
}

template <bool kInString, Literal S>
inline constexpr Fragment kText = fragment<kInString>({S.view()});
// An object member's key with what precedes and follows it: ,"key": and the first byte of its
// value when given (e.g. [ or the quote of a quoted integer).
template <bool kInString, Literal K, char kOpen>
inline constexpr Fragment kKey = fragment<kInString>({",\"", K.view(), "\":"}, kOpen);

// The output text, appended to a string. Bytes go straight into the string's storage, which grows
// geometrically ahead of what is written and is cut to the written length by finish(); small
// writes thus cost a copy of known size and no bounds bookkeeping of the string's own. With
// kInString, everything written is the text as it reads inside a JSON string.
template <bool kInString>
class Sink {
 public:
  // Writes after what `s` holds, with room for `initial` bytes to begin with.
  Sink(std::string& s, size_t initial) : s_(s), start_(s.size()) {
    s_.resize(start_ + initial);
    at(start_);
  }

  // At least `n` writable bytes at the end of the text; the caller moves the end past those it
  // writes with setEnd().
  [[gnu::always_inline]] char* room(size_t n) {
    if (static_cast<size_t>(limit_ - end_) < n) [[unlikely]]
      grow(n);
    return end_;
  }
  void setEnd(char* end) { end_ = end; }

  [[gnu::always_inline]] void append(const char* p, size_t n) {
    std::memcpy(room(n), p, n);
    end_ += n;
  }
  [[gnu::always_inline]] void push_back(char c) {
    *room(1) = c;
    ++end_;
  }
  // Constant text.
  template <Literal S>
  [[gnu::always_inline]] void put() {
    write<kText<kInString, S>>();
  }
  template <const Fragment& kFragment>
  [[gnu::always_inline]] void write() {
    static_assert(kFragment.fits, "constant text must need no escape other than of quotes");
    constexpr size_t n = kFragment.size;
    std::memcpy(room(n), kFragment.text, n);
    end_ += n;
  }

  // Where the text ends, and a byte already written rewritten.
  size_t offset() const { return static_cast<size_t>(end_ - s_.data()); }
  void rewrite(size_t offset, char c) { s_[offset] = c; }

  void string(std::string_view v) {
    if constexpr (kInString) {
      end_ += json::writeQuotedInString(room(json::quotedRoomInString(v)), v);
    } else {
      end_ += json::writeQuoted(room(json::quotedRoom(v)), v);
    }
  }
  void number(double v) { end_ = json::writeDouble(room(json::kDoubleRoom), v); }
  void integer(int64_t v) { end_ = json::writeInt(room(json::kIntegerRoom), v); }
  // An integer and the quote that closes it (the key wrote the opening one).
  template <class T>
  void integerThenQuote(T v) {
    constexpr const Fragment& kQuote = kText<kInString, "\"">;
    char* p = room(json::kIntegerRoom + kQuote.size);
    if constexpr (std::is_signed_v<T>) {
      p = json::writeInt(p, v);
    } else {
      p = json::writeUint(p, v);
    }
    std::memcpy(p, kQuote.text, kQuote.size);
    end_ = p + kQuote.size;
  }
  void hex(std::string_view bytes) { end_ = writeHex(room(bytes.size() * 2), bytes); }

  // Cuts the string to the written text, or back to what it held before.
  void finish() { s_.resize(offset()); }
  void abandon() { s_.resize(start_); }

 private:
  void at(size_t offset) {
    end_ = s_.data() + offset;
    limit_ = s_.data() + s_.size();
  }
  [[gnu::noinline]] void grow(size_t n) {
    const size_t used = offset();
    s_.resize(std::max(s_.size() * 2, used + n));
    at(used);
  }

  std::string& s_;
  const size_t start_;
  char* end_ = nullptr;
  char* limit_ = nullptr;
};

bool isZero(double v) {
  // Only +0.0 is the zero value: -0.0 is a set value, as in the binary encoding.
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0;
}

// Writes the messages; with kInString, as the text of a JSON string.
template <bool kInString>
class Encoder {
 public:
  Encoder(std::string& out, size_t initial) : out_(out, initial) {}

  Error error() const { return trail_.error(); }
  Sink<kInString>& sink() { return out_; }

  bool logsData(const pdata::otlplogs::LogsData& d) {
    const size_t o = open();
    if (!list<"resourceLogs">(d.resource_logs(),
                              [&](const pdata::ResourceLogs& r) { return resourceLogs(r); })) {
      return false;
    }
    close(o);
    return true;
  }

  bool metricsData(const pdata::otlpmetrics::MetricsData& d) {
    const size_t o = open();
    if (!list<"resourceMetrics">(d.resource_metrics(), [&](const pdata::ResourceMetrics& r) {
          return resourceMetrics(r);
        })) {
      return false;
    }
    close(o);
    return true;
  }

  bool tracesData(const pdata::otlptrace::TracesData& d) {
    const size_t o = open();
    if (!list<"resourceSpans">(d.resource_spans(),
                               [&](const pdata::ResourceSpans& r) { return resourceSpans(r); })) {
      return false;
    }
    close(o);
    return true;
  }

 private:
  // ---- failure and path bookkeeping

  bool fail(std::string msg) { return trail_.fail(std::move(msg)); }
  bool failIn(std::string_view key) { return trail_.inField(key); }

  // ---- objects: every member is written with a comma before its key; when the object ends, the
  // first member's comma becomes the opening brace (an object without members is {}). Members are
  // thus written without asking whether they come first.

  size_t open() const { return out_.offset(); }
  void close(size_t o) {
    if (out_.offset() == o) {
      out_.template put<"{}">();
    } else {
      out_.rewrite(o, '{');
      out_.push_back('}');
    }
  }
  template <Literal K, char kOpen = '\0'>
  void key() {
    out_.template write<kKey<kInString, K, kOpen>>();
  }

  // ---- values

  void writeDouble(double v) {
    if (std::isnan(v)) {
      out_.template put<"\"NaN\"">();
    } else if (std::isinf(v)) {
      if (v > 0) {
        out_.template put<"\"Infinity\"">();
      } else {
        out_.template put<"\"-Infinity\"">();
      }
    } else if (v == 0 && std::signbit(v)) {
      // "-0" would read back as the integer 0; the fraction keeps it a negative zero double.
      out_.template put<"-0.0">();
    } else {
      out_.number(v);
    }
  }
  // 64-bit integers are quoted.
  template <class T>
  void quotedInteger(T v) {
    out_.template put<"\"">();
    out_.integerThenQuote(v);
  }

  // ---- fields that are left out when they hold the zero value

  template <Literal K>
  void string(const std::string& v) {
    if (v.empty()) return;
    key<K>();
    out_.string(v);
  }
  template <Literal K>
  void uint64(uint64_t v) {
    if (v == 0) return;
    key<K, '"'>();
    out_.integerThenQuote(v);
  }
  template <Literal K>
  void uint32(uint32_t v) {
    if (v == 0) return;
    key<K>();
    out_.integer(v);
  }
  template <Literal K>
  void int32(int32_t v) {
    if (v == 0) return;
    key<K>();
    out_.integer(v);
  }
  template <Literal K>
  void boolean(bool v) {
    if (!v) return;
    key<K>();
    out_.template put<"true">();
  }
  template <Literal K>
  void number(double v) {
    if (isZero(v)) return;
    key<K>();
    writeDouble(v);
  }
  // `optional` fields: written whenever present.
  template <Literal K>
  void optionalNumber(bool present, double v) {
    if (!present) return;
    key<K>();
    writeDouble(v);
  }
  template <Literal K>
  bool id(const std::string& v, size_t size, std::string_view what) {
    if (v.empty()) return true;
    if (v.size() != size) {
      fail(concat(what, " must be ", size, " bytes, got ", v.size()));
      return failIn(K.view());
    }
    key<K, '"'>();
    out_.hex(v);
    out_.template put<"\"">();
    return true;
  }
  template <Literal K>
  bool traceId(const std::string& v) {
    return id<K>(v, kTraceIdSize, "trace id");
  }
  template <Literal K>
  bool spanId(const std::string& v) {
    return id<K>(v, kSpanIdSize, "span id");
  }

  // A list of messages, each written by each(const M&) -> bool.
  template <Literal K, class M, class F>
  bool list(const google::protobuf::RepeatedPtrField<M>& items, F&& each) {
    if (items.empty()) return true;
    key<K, '['>();
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back(',');
      if (!each(items.Get(i))) {
        trail_.inElement(i);
        return failIn(K.view());
      }
    }
    out_.push_back(']');
    return true;
  }

  template <Literal K, class T, class F>
  void scalars(const google::protobuf::RepeatedField<T>& items, F&& each) {
    if (items.empty()) return;
    key<K, '['>();
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back(',');
      each(items.Get(i));
    }
    out_.push_back(']');
  }

  template <Literal K>
  void strings(const google::protobuf::RepeatedPtrField<std::string>& items) {
    if (items.empty()) return;
    key<K, '['>();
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
        out_.template put<"{\"stringValue\":">();
        out_.string(v.string_value());
        break;
      case pdata::AnyValue::kBoolValue:
        if (v.bool_value()) {
          out_.template put<"{\"boolValue\":true">();
        } else {
          out_.template put<"{\"boolValue\":false">();
        }
        break;
      case pdata::AnyValue::kIntValue:
        out_.template put<"{\"intValue\":\"">();
        out_.integerThenQuote(v.int_value());
        break;
      case pdata::AnyValue::kDoubleValue:
        out_.template put<"{\"doubleValue\":">();
        writeDouble(v.double_value());
        break;
      case pdata::AnyValue::kArrayValue: {
        out_.template put<"{\"arrayValue\":">();
        const size_t arr = open();
        if (!list<"values">(v.array_value().values(), [&](const pdata::AnyValue& item) {
              return anyValue(item, depth + 1);
            })) {
          return failIn("arrayValue");
        }
        close(arr);
        break;
      }
      case pdata::AnyValue::kKvlistValue: {
        out_.template put<"{\"kvlistValue\":">();
        const size_t kvs = open();
        if (!list<"values">(v.kvlist_value().values(),
                            [&](const pdata::KeyValue& kv) { return keyValue(kv, depth + 1); })) {
          return failIn("kvlistValue");
        }
        close(kvs);
        break;
      }
      case pdata::AnyValue::kBytesValue: {
        out_.template put<"{\"bytesValue\":\"">();
        // Base64 digits need no escape.
        std::string text;
        appendBase64(text, v.bytes_value());
        out_.append(text.data(), text.size());
        out_.template put<"\"">();
        break;
      }
      case pdata::AnyValue::VALUE_NOT_SET:
        out_.push_back('{');
        break;
    }
    out_.push_back('}');
    return true;
  }

  bool keyValue(const pdata::KeyValue& kv, int depth) {
    const size_t o = open();
    string<"key">(kv.key());
    if (kv.has_value()) {
      key<"value">();
      if (!anyValue(kv.value(), depth)) return failIn("value");
    }
    close(o);
    return true;
  }

  template <Literal K>
  bool attributes(const KeyValues& kvs) {
    return list<K>(kvs, [&](const pdata::KeyValue& kv) { return keyValue(kv, 1); });
  }

  bool resource(const pdata::Resource& r) {
    const size_t o = open();
    if (!attributes<"attributes">(r.attributes())) return false;
    uint32<"droppedAttributesCount">(r.dropped_attributes_count());
    list<"entityRefs">(r.entity_refs(), [&](const pdata::otlpcommon::EntityRef& e) {
      const size_t ref = open();
      string<"schemaUrl">(e.schema_url());
      string<"type">(e.type());
      strings<"idKeys">(e.id_keys());
      strings<"descriptionKeys">(e.description_keys());
      close(ref);
      return true;
    });
    close(o);
    return true;
  }

  bool scope(const pdata::InstrumentationScope& s) {
    const size_t o = open();
    string<"name">(s.name());
    string<"version">(s.version());
    if (!attributes<"attributes">(s.attributes())) return false;
    uint32<"droppedAttributesCount">(s.dropped_attributes_count());
    close(o);
    return true;
  }

  // The resource and scope envelopes shared by the three signals.
  template <class R, class F>
  bool resourceEnvelope(const R& r, F&& scopes) {
    const size_t o = open();
    if (r.has_resource()) {
      key<"resource">();
      if (!resource(r.resource())) return failIn("resource");
    }
    if (!scopes()) return false;
    string<"schemaUrl">(r.schema_url());
    close(o);
    return true;
  }
  template <class S, class F>
  bool scopeEnvelope(const S& s, F&& items) {
    const size_t o = open();
    if (s.has_scope()) {
      key<"scope">();
      if (!scope(s.scope())) return failIn("scope");
    }
    if (!items()) return false;
    string<"schemaUrl">(s.schema_url());
    close(o);
    return true;
  }

  // ---- logs

  bool resourceLogs(const pdata::ResourceLogs& r) {
    return resourceEnvelope(r, [&] {
      return list<"scopeLogs">(r.scope_logs(), [&](const pdata::ScopeLogs& s) {
        return scopeEnvelope(s, [&] {
          return list<"logRecords">(s.log_records(),
                                    [&](const pdata::LogRecord& rec) { return logRecord(rec); });
        });
      });
    });
  }

  bool logRecord(const pdata::LogRecord& r) {
    const size_t o = open();
    uint64<"timeUnixNano">(r.time_unix_nano());
    uint64<"observedTimeUnixNano">(r.observed_time_unix_nano());
    int32<"severityNumber">(r.severity_number());
    string<"severityText">(r.severity_text());
    if (r.has_body()) {
      key<"body">();
      if (!anyValue(r.body(), 1)) return failIn("body");
    }
    if (!attributes<"attributes">(r.attributes())) return false;
    uint32<"droppedAttributesCount">(r.dropped_attributes_count());
    uint32<"flags">(r.flags());
    if (!traceId<"traceId">(r.trace_id())) return false;
    if (!spanId<"spanId">(r.span_id())) return false;
    string<"eventName">(r.event_name());
    close(o);
    return true;
  }

  // ---- traces

  bool resourceSpans(const pdata::ResourceSpans& r) {
    return resourceEnvelope(r, [&] {
      return list<"scopeSpans">(r.scope_spans(), [&](const pdata::ScopeSpans& s) {
        return scopeEnvelope(s, [&] {
          return list<"spans">(s.spans(), [&](const pdata::Span& sp) { return span(sp); });
        });
      });
    });
  }

  bool span(const pdata::Span& s) {
    const size_t o = open();
    if (!traceId<"traceId">(s.trace_id())) return false;
    if (!spanId<"spanId">(s.span_id())) return false;
    string<"traceState">(s.trace_state());
    if (!spanId<"parentSpanId">(s.parent_span_id())) return false;
    uint32<"flags">(s.flags());
    string<"name">(s.name());
    int32<"kind">(s.kind());
    uint64<"startTimeUnixNano">(s.start_time_unix_nano());
    uint64<"endTimeUnixNano">(s.end_time_unix_nano());
    if (!attributes<"attributes">(s.attributes())) return false;
    uint32<"droppedAttributesCount">(s.dropped_attributes_count());
    if (!list<"events">(s.events(), [&](const pdata::SpanEvent& e) { return event(e); })) {
      return false;
    }
    uint32<"droppedEventsCount">(s.dropped_events_count());
    if (!list<"links">(s.links(), [&](const pdata::SpanLink& l) { return link(l); })) {
      return false;
    }
    uint32<"droppedLinksCount">(s.dropped_links_count());
    if (s.has_status()) {
      key<"status">();
      const size_t st = open();
      string<"message">(s.status().message());
      int32<"code">(s.status().code());
      close(st);
    }
    close(o);
    return true;
  }

  bool event(const pdata::SpanEvent& e) {
    const size_t o = open();
    uint64<"timeUnixNano">(e.time_unix_nano());
    string<"name">(e.name());
    if (!attributes<"attributes">(e.attributes())) return false;
    uint32<"droppedAttributesCount">(e.dropped_attributes_count());
    close(o);
    return true;
  }

  bool link(const pdata::SpanLink& l) {
    const size_t o = open();
    if (!traceId<"traceId">(l.trace_id())) return false;
    if (!spanId<"spanId">(l.span_id())) return false;
    string<"traceState">(l.trace_state());
    if (!attributes<"attributes">(l.attributes())) return false;
    uint32<"droppedAttributesCount">(l.dropped_attributes_count());
    uint32<"flags">(l.flags());
    close(o);
    return true;
  }

  // ---- metrics

  bool resourceMetrics(const pdata::ResourceMetrics& r) {
    return resourceEnvelope(r, [&] {
      return list<"scopeMetrics">(r.scope_metrics(), [&](const pdata::ScopeMetrics& s) {
        return scopeEnvelope(s, [&] {
          return list<"metrics">(s.metrics(), [&](const pdata::Metric& m) { return metric(m); });
        });
      });
    });
  }

  bool metric(const pdata::Metric& m) {
    const size_t o = open();
    string<"name">(m.name());
    string<"description">(m.description());
    string<"unit">(m.unit());
    switch (m.data_case()) {
      case pdata::Metric::kGauge: {
        key<"gauge">();
        const size_t g = open();
        if (!numberPoints(m.gauge().data_points())) return failIn("gauge");
        close(g);
        break;
      }
      case pdata::Metric::kSum: {
        key<"sum">();
        const size_t s = open();
        if (!numberPoints(m.sum().data_points())) return failIn("sum");
        int32<"aggregationTemporality">(m.sum().aggregation_temporality());
        boolean<"isMonotonic">(m.sum().is_monotonic());
        close(s);
        break;
      }
      case pdata::Metric::kHistogram: {
        key<"histogram">();
        const size_t h = open();
        if (!list<"dataPoints">(
                m.histogram().data_points(),
                [&](const pdata::HistogramDataPoint& p) { return histogramPoint(p); })) {
          return failIn("histogram");
        }
        int32<"aggregationTemporality">(m.histogram().aggregation_temporality());
        close(h);
        break;
      }
      case pdata::Metric::kExponentialHistogram: {
        key<"exponentialHistogram">();
        const size_t h = open();
        if (!list<"dataPoints">(m.exponential_histogram().data_points(),
                                [&](const pdata::ExponentialHistogramDataPoint& p) {
                                  return exponentialPoint(p);
                                })) {
          return failIn("exponentialHistogram");
        }
        int32<"aggregationTemporality">(m.exponential_histogram().aggregation_temporality());
        close(h);
        break;
      }
      case pdata::Metric::kSummary: {
        key<"summary">();
        const size_t s = open();
        if (!list<"dataPoints">(m.summary().data_points(), [&](const pdata::SummaryDataPoint& p) {
              return summaryPoint(p);
            })) {
          return failIn("summary");
        }
        close(s);
        break;
      }
      case pdata::Metric::DATA_NOT_SET:
        break;
    }
    if (!attributes<"metadata">(m.metadata())) return false;
    close(o);
    return true;
  }

  bool numberPoints(const google::protobuf::RepeatedPtrField<pdata::NumberDataPoint>& ps) {
    return list<"dataPoints">(ps, [&](const pdata::NumberDataPoint& p) { return numberPoint(p); });
  }

  bool numberPoint(const pdata::NumberDataPoint& p) {
    const size_t o = open();
    if (!attributes<"attributes">(p.attributes())) return false;
    uint64<"startTimeUnixNano">(p.start_time_unix_nano());
    uint64<"timeUnixNano">(p.time_unix_nano());
    if (p.value_case() == pdata::NumberDataPoint::kAsDouble) {
      key<"asDouble">();
      writeDouble(p.as_double());
    } else if (p.value_case() == pdata::NumberDataPoint::kAsInt) {
      key<"asInt", '"'>();
      out_.integerThenQuote(p.as_int());
    }
    if (!exemplars(p.exemplars())) return false;
    uint32<"flags">(p.flags());
    close(o);
    return true;
  }

  bool histogramPoint(const pdata::HistogramDataPoint& p) {
    const size_t o = open();
    if (!attributes<"attributes">(p.attributes())) return false;
    uint64<"startTimeUnixNano">(p.start_time_unix_nano());
    uint64<"timeUnixNano">(p.time_unix_nano());
    uint64<"count">(p.count());
    optionalNumber<"sum">(p.has_sum(), p.sum());
    scalars<"bucketCounts">(p.bucket_counts(), [&](uint64_t n) { quotedInteger(n); });
    scalars<"explicitBounds">(p.explicit_bounds(), [&](double d) { writeDouble(d); });
    if (!exemplars(p.exemplars())) return false;
    uint32<"flags">(p.flags());
    optionalNumber<"min">(p.has_min(), p.min());
    optionalNumber<"max">(p.has_max(), p.max());
    close(o);
    return true;
  }

  template <Literal K>
  void buckets(const pdata::ExponentialHistogramDataPoint::Buckets& b) {
    key<K>();
    const size_t o = open();
    int32<"offset">(b.offset());
    scalars<"bucketCounts">(b.bucket_counts(), [&](uint64_t n) { quotedInteger(n); });
    close(o);
  }

  bool exponentialPoint(const pdata::ExponentialHistogramDataPoint& p) {
    const size_t o = open();
    if (!attributes<"attributes">(p.attributes())) return false;
    uint64<"startTimeUnixNano">(p.start_time_unix_nano());
    uint64<"timeUnixNano">(p.time_unix_nano());
    uint64<"count">(p.count());
    optionalNumber<"sum">(p.has_sum(), p.sum());
    int32<"scale">(p.scale());
    uint64<"zeroCount">(p.zero_count());
    if (p.has_positive()) buckets<"positive">(p.positive());
    if (p.has_negative()) buckets<"negative">(p.negative());
    uint32<"flags">(p.flags());
    if (!exemplars(p.exemplars())) return false;
    optionalNumber<"min">(p.has_min(), p.min());
    optionalNumber<"max">(p.has_max(), p.max());
    number<"zeroThreshold">(p.zero_threshold());
    close(o);
    return true;
  }

  bool summaryPoint(const pdata::SummaryDataPoint& p) {
    const size_t o = open();
    if (!attributes<"attributes">(p.attributes())) return false;
    uint64<"startTimeUnixNano">(p.start_time_unix_nano());
    uint64<"timeUnixNano">(p.time_unix_nano());
    uint64<"count">(p.count());
    number<"sum">(p.sum());
    list<"quantileValues">(p.quantile_values(),
                           [&](const pdata::SummaryDataPoint::ValueAtQuantile& q) {
                             const size_t qo = open();
                             number<"quantile">(q.quantile());
                             number<"value">(q.value());
                             close(qo);
                             return true;
                           });
    uint32<"flags">(p.flags());
    close(o);
    return true;
  }

  bool exemplars(const google::protobuf::RepeatedPtrField<pdata::Exemplar>& es) {
    return list<"exemplars">(es, [&](const pdata::Exemplar& e) { return exemplar(e); });
  }

  bool exemplar(const pdata::Exemplar& e) {
    const size_t o = open();
    if (!attributes<"filteredAttributes">(e.filtered_attributes())) return false;
    uint64<"timeUnixNano">(e.time_unix_nano());
    if (e.value_case() == pdata::Exemplar::kAsDouble) {
      key<"asDouble">();
      writeDouble(e.as_double());
    } else if (e.value_case() == pdata::Exemplar::kAsInt) {
      key<"asInt", '"'>();
      out_.integerThenQuote(e.as_int());
    }
    if (!spanId<"spanId">(e.span_id())) return false;
    if (!traceId<"traceId">(e.trace_id())) return false;
    close(o);
    return true;
  }

  Sink<kInString> out_;
  ErrorTrail trail_;
};

constexpr size_t kInitialCapacity = 64 << 10;

// The expected size with some room, or a first block for small batches; beyond that the text
// grows geometrically, which costs less than measuring the batch up front.
size_t initialRoom(size_t expectedSize) {
  return std::max(kInitialCapacity, expectedSize + expectedSize / 8);
}

template <class Proto, class Write>
Result<std::string> encodeDocument(const Proto& msg, size_t expectedSize, Write write) {
  std::string out;
  Encoder<false> encoder(out, initialRoom(expectedSize));
  if (!write(encoder, msg)) return encoder.error();
  encoder.sink().finish();
  return out;
}

// The document as a JSON string: the string's own quotes around the document's text written as
// it reads inside them.
template <class Proto, class Write>
Error encodeQuotedDocument(const Proto& msg, std::string& out, size_t expectedSize, Write write) {
  Encoder<true> encoder(out, initialRoom(expectedSize));
  auto& sink = encoder.sink();
  sink.push_back('"');
  if (!write(encoder, msg)) {
    sink.abandon();
    return encoder.error();
  }
  sink.push_back('"');
  sink.finish();
  return {};
}

// One function per signal for both forms.
constexpr auto kLogs = [](auto& e, const pdata::otlplogs::LogsData& d) { return e.logsData(d); };
constexpr auto kMetrics = [](auto& e, const pdata::otlpmetrics::MetricsData& d) {
  return e.metricsData(d);
};
constexpr auto kTraces = [](auto& e, const pdata::otlptrace::TracesData& d) {
  return e.tracesData(d);
};

}  // namespace

Result<std::string> encodeLogs(const pdata::LogsData& batch, size_t expectedSize) {
  return encodeDocument(*batch, expectedSize, kLogs);
}
Result<std::string> encodeMetrics(const pdata::MetricsData& batch, size_t expectedSize) {
  return encodeDocument(*batch, expectedSize, kMetrics);
}
Result<std::string> encodeTraces(const pdata::TracesData& batch, size_t expectedSize) {
  return encodeDocument(*batch, expectedSize, kTraces);
}

Error encodeLogsQuoted(const pdata::LogsData& batch, std::string& out, size_t expectedSize) {
  return encodeQuotedDocument(*batch, out, expectedSize, kLogs);
}
Error encodeMetricsQuoted(const pdata::MetricsData& batch, std::string& out, size_t expectedSize) {
  return encodeQuotedDocument(*batch, out, expectedSize, kMetrics);
}
Error encodeTracesQuoted(const pdata::TracesData& batch, std::string& out, size_t expectedSize) {
  return encodeQuotedDocument(*batch, out, expectedSize, kTraces);
}

}  // namespace platform::otlpjson
