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
// ahead of what is written and is cut to the written length by finish(); small writes thus cost a
// copy of known size and no bounds bookkeeping of the string's own. With kInString, everything
// written is the text as it reads inside a JSON string.
//
// The storage is reserved whole up front but opened (and so zero-filled by the string) a step at a
// time: the zeroed bytes are still in the cache when the text overwrites them, where zero-filling
// megabytes at once would send them to memory and back.
template <bool kInString>
class Sink {
 public:
  // Writes after what `s` holds, with room for `initial` bytes to begin with.
  Sink(std::string& s, size_t initial) : s_(s), start_(s.size()) {
    s_.reserve(start_ + initial);
    s_.resize(std::min(s_.capacity(), start_ + kStep));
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

  // Cuts the string to the written text, or back to what it held before.
  void finish() { s_.resize(offset()); }
  void abandon() { s_.resize(start_); }

 private:
  void at(size_t offset) {
    end_ = s_.data() + offset;
    limit_ = s_.data() + s_.size();
  }
  static constexpr size_t kStep = 32 * 1024;

  [[gnu::noinline]] void grow(size_t n) {
    const size_t used = offset();
    const size_t want = used + n;
    if (want > s_.capacity()) s_.reserve(std::max(s_.capacity() * 2, want));
    s_.resize(std::min(s_.capacity(), used + std::max(n, kStep)));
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

  // ---- members of bounded size (numbers, ids, booleans) are written through a cursor into room
  // taken once for a run of them, so that the write position stays in a register instead of going
  // through memory after every byte written.

  struct Cursor {
    char* p;
  };
  // Room for the longest value of such a member, and for any one of them with its key.
  static constexpr size_t kValueRoom = json::kDoubleRoom;
  static constexpr size_t kFieldRoom = sizeof(Fragment::text) + kValueRoom;
  static_assert(kValueRoom >= json::kIntegerRoom + 4 && kValueRoom >= 2 * kTraceIdSize + 4);

  // Writes up to n such members with write(Cursor&), and returns what it returns.
  template <class F>
  [[gnu::always_inline]] auto fields(size_t n, F&& write) {
    Cursor c{out_.room(n * kFieldRoom)};
    if constexpr (std::is_void_v<decltype(write(c))>) {
      write(c);
      out_.setEnd(c.p);
    } else {
      const auto result = write(c);
      out_.setEnd(c.p);
      return result;
    }
  }

  template <const Fragment& kFragment>
  [[gnu::always_inline]] static void copy(Cursor& c) {
    static_assert(kFragment.fits, "constant text must need no escape other than of quotes");
    std::memcpy(c.p, kFragment.text, kFragment.size);
    c.p += kFragment.size;
  }
  template <Literal S>
  [[gnu::always_inline]] static void put(Cursor& c) {
    copy<kText<kInString, S>>(c);
  }
  template <Literal K, char kOpen = '\0'>
  [[gnu::always_inline]] static void key(Cursor& c) {
    copy<kKey<kInString, K, kOpen>>(c);
  }

  static void writeDouble(Cursor& c, double v) {
    if (std::isnan(v)) {
      put<"\"NaN\"">(c);
    } else if (std::isinf(v)) {
      if (v > 0) {
        put<"\"Infinity\"">(c);
      } else {
        put<"\"-Infinity\"">(c);
      }
    } else if (v == 0 && std::signbit(v)) {
      // "-0" would read back as the integer 0; the fraction keeps it a negative zero double.
      put<"-0.0">(c);
    } else {
      c.p = json::writeDouble(c.p, v);
    }
  }
  // 64-bit integers are quoted: an integer and the quote that closes it, after an opening quote.
  template <class T>
  static void integerThenQuote(Cursor& c, T v) {
    if constexpr (std::is_signed_v<T>) {
      c.p = json::writeInt(c.p, v);
    } else {
      c.p = json::writeUint(c.p, v);
    }
    put<"\"">(c);
  }
  template <class T>
  static void quotedInteger(Cursor& c, T v) {
    put<"\"">(c);
    integerThenQuote(c, v);
  }

  // ---- members that are left out when they hold the zero value

  template <Literal K>
  static void uint64(Cursor& c, uint64_t v) {
    if (v == 0) return;
    key<K, '"'>(c);
    integerThenQuote(c, v);
  }
  template <Literal K>
  static void uint32(Cursor& c, uint32_t v) {
    if (v == 0) return;
    key<K>(c);
    c.p = json::writeUint(c.p, v);
  }
  template <Literal K>
  static void int32(Cursor& c, int32_t v) {
    if (v == 0) return;
    key<K>(c);
    c.p = json::writeInt(c.p, v);
  }
  template <Literal K>
  static void boolean(Cursor& c, bool v) {
    if (!v) return;
    key<K>(c);
    put<"true">(c);
  }
  template <Literal K>
  static void number(Cursor& c, double v) {
    if (isZero(v)) return;
    key<K>(c);
    writeDouble(c, v);
  }
  // `optional` fields: written whenever present.
  template <Literal K>
  static void optionalNumber(Cursor& c, bool present, double v) {
    if (!present) return;
    key<K>(c);
    writeDouble(c, v);
  }
  template <Literal K>
  bool id(Cursor& c, const std::string& v, size_t size, std::string_view what) {
    if (v.empty()) return true;
    if (v.size() != size) {
      fail(concat(what, " must be ", size, " bytes, got ", v.size()));
      return failIn(K.view());
    }
    key<K, '"'>(c);
    c.p = writeHex(c.p, v);
    put<"\"">(c);
    return true;
  }
  template <Literal K>
  bool traceId(Cursor& c, const std::string& v) {
    return id<K>(c, v, kTraceIdSize, "trace id");
  }
  template <Literal K>
  bool spanId(Cursor& c, const std::string& v) {
    return id<K>(c, v, kSpanIdSize, "span id");
  }
  // A lone member.
  template <Literal K>
  void uint32(uint32_t v) {
    fields(1, [&](Cursor& c) { uint32<K>(c, v); });
  }
  template <Literal K>
  void int32(int32_t v) {
    fields(1, [&](Cursor& c) { int32<K>(c, v); });
  }

  // ---- members of any size

  template <Literal K>
  void string(const std::string& v) {
    if (v.empty()) return;
    key<K>();
    out_.string(v);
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

  // A list of numbers, each written by each(Cursor&, T), with one room for all of them.
  template <Literal K, class T, class F>
  void scalars(const google::protobuf::RepeatedField<T>& items, F&& each) {
    if (items.empty()) return;
    Cursor c{out_.room(kFieldRoom + static_cast<size_t>(items.size()) * (kValueRoom + 1))};
    key<K, '['>(c);
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) *c.p++ = ',';
      each(c, items.Get(i));
    }
    *c.p++ = ']';
    out_.setEnd(c.p);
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
        fields(1, [&](Cursor& c) {
          put<"{\"intValue\":\"">(c);
          integerThenQuote(c, v.int_value());
        });
        break;
      case pdata::AnyValue::kDoubleValue:
        fields(1, [&](Cursor& c) {
          put<"{\"doubleValue\":">(c);
          writeDouble(c, v.double_value());
        });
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
    fields(3, [&](Cursor& c) {
      uint64<"timeUnixNano">(c, r.time_unix_nano());
      uint64<"observedTimeUnixNano">(c, r.observed_time_unix_nano());
      int32<"severityNumber">(c, r.severity_number());
    });
    string<"severityText">(r.severity_text());
    if (r.has_body()) {
      key<"body">();
      if (!anyValue(r.body(), 1)) return failIn("body");
    }
    if (!attributes<"attributes">(r.attributes())) return false;
    if (!fields(4, [&](Cursor& c) {
          uint32<"droppedAttributesCount">(c, r.dropped_attributes_count());
          uint32<"flags">(c, r.flags());
          return traceId<"traceId">(c, r.trace_id()) && spanId<"spanId">(c, r.span_id());
        })) {
      return false;
    }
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
    if (!fields(2, [&](Cursor& c) {
          return traceId<"traceId">(c, s.trace_id()) && spanId<"spanId">(c, s.span_id());
        })) {
      return false;
    }
    string<"traceState">(s.trace_state());
    if (!fields(2, [&](Cursor& c) {
          if (!spanId<"parentSpanId">(c, s.parent_span_id())) return false;
          uint32<"flags">(c, s.flags());
          return true;
        })) {
      return false;
    }
    string<"name">(s.name());
    fields(3, [&](Cursor& c) {
      int32<"kind">(c, s.kind());
      uint64<"startTimeUnixNano">(c, s.start_time_unix_nano());
      uint64<"endTimeUnixNano">(c, s.end_time_unix_nano());
    });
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
    fields(1, [&](Cursor& c) { uint64<"timeUnixNano">(c, e.time_unix_nano()); });
    string<"name">(e.name());
    if (!attributes<"attributes">(e.attributes())) return false;
    uint32<"droppedAttributesCount">(e.dropped_attributes_count());
    close(o);
    return true;
  }

  bool link(const pdata::SpanLink& l) {
    const size_t o = open();
    if (!fields(2, [&](Cursor& c) {
          return traceId<"traceId">(c, l.trace_id()) && spanId<"spanId">(c, l.span_id());
        })) {
      return false;
    }
    string<"traceState">(l.trace_state());
    if (!attributes<"attributes">(l.attributes())) return false;
    fields(2, [&](Cursor& c) {
      uint32<"droppedAttributesCount">(c, l.dropped_attributes_count());
      uint32<"flags">(c, l.flags());
    });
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
        fields(2, [&](Cursor& c) {
          int32<"aggregationTemporality">(c, m.sum().aggregation_temporality());
          boolean<"isMonotonic">(c, m.sum().is_monotonic());
        });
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

  // The times every data point has, and the value of a number data point or an exemplar.
  template <class P>
  static void pointTimes(Cursor& c, const P& p) {
    uint64<"startTimeUnixNano">(c, p.start_time_unix_nano());
    uint64<"timeUnixNano">(c, p.time_unix_nano());
  }
  template <class P>
  static void numberValue(Cursor& c, const P& p) {
    if (p.value_case() == P::kAsDouble) {
      key<"asDouble">(c);
      writeDouble(c, p.as_double());
    } else if (p.value_case() == P::kAsInt) {
      key<"asInt", '"'>(c);
      integerThenQuote(c, p.as_int());
    }
  }

  bool numberPoints(const google::protobuf::RepeatedPtrField<pdata::NumberDataPoint>& ps) {
    return list<"dataPoints">(ps, [&](const pdata::NumberDataPoint& p) { return numberPoint(p); });
  }

  bool numberPoint(const pdata::NumberDataPoint& p) {
    const size_t o = open();
    if (!attributes<"attributes">(p.attributes())) return false;
    fields(3, [&](Cursor& c) {
      pointTimes(c, p);
      numberValue(c, p);
    });
    if (!exemplars(p.exemplars())) return false;
    uint32<"flags">(p.flags());
    close(o);
    return true;
  }

  bool histogramPoint(const pdata::HistogramDataPoint& p) {
    const size_t o = open();
    if (!attributes<"attributes">(p.attributes())) return false;
    fields(4, [&](Cursor& c) {
      pointTimes(c, p);
      uint64<"count">(c, p.count());
      optionalNumber<"sum">(c, p.has_sum(), p.sum());
    });
    scalars<"bucketCounts">(p.bucket_counts(), quotedInteger<uint64_t>);
    scalars<"explicitBounds">(p.explicit_bounds(), writeDouble);
    if (!exemplars(p.exemplars())) return false;
    fields(3, [&](Cursor& c) {
      uint32<"flags">(c, p.flags());
      optionalNumber<"min">(c, p.has_min(), p.min());
      optionalNumber<"max">(c, p.has_max(), p.max());
    });
    close(o);
    return true;
  }

  template <Literal K>
  void buckets(const pdata::ExponentialHistogramDataPoint::Buckets& b) {
    key<K>();
    const size_t o = open();
    int32<"offset">(b.offset());
    scalars<"bucketCounts">(b.bucket_counts(), quotedInteger<uint64_t>);
    close(o);
  }

  bool exponentialPoint(const pdata::ExponentialHistogramDataPoint& p) {
    const size_t o = open();
    if (!attributes<"attributes">(p.attributes())) return false;
    fields(6, [&](Cursor& c) {
      pointTimes(c, p);
      uint64<"count">(c, p.count());
      optionalNumber<"sum">(c, p.has_sum(), p.sum());
      int32<"scale">(c, p.scale());
      uint64<"zeroCount">(c, p.zero_count());
    });
    if (p.has_positive()) buckets<"positive">(p.positive());
    if (p.has_negative()) buckets<"negative">(p.negative());
    uint32<"flags">(p.flags());
    if (!exemplars(p.exemplars())) return false;
    fields(3, [&](Cursor& c) {
      optionalNumber<"min">(c, p.has_min(), p.min());
      optionalNumber<"max">(c, p.has_max(), p.max());
      number<"zeroThreshold">(c, p.zero_threshold());
    });
    close(o);
    return true;
  }

  bool summaryPoint(const pdata::SummaryDataPoint& p) {
    const size_t o = open();
    if (!attributes<"attributes">(p.attributes())) return false;
    fields(4, [&](Cursor& c) {
      pointTimes(c, p);
      uint64<"count">(c, p.count());
      number<"sum">(c, p.sum());
    });
    list<"quantileValues">(p.quantile_values(),
                           [&](const pdata::SummaryDataPoint::ValueAtQuantile& q) {
                             const size_t qo = open();
                             fields(2, [&](Cursor& c) {
                               number<"quantile">(c, q.quantile());
                               number<"value">(c, q.value());
                             });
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
    if (!fields(4, [&](Cursor& c) {
          uint64<"timeUnixNano">(c, e.time_unix_nano());
          numberValue(c, e);
          return spanId<"spanId">(c, e.span_id()) && traceId<"traceId">(c, e.trace_id());
        })) {
      return false;
    }
    close(o);
    return true;
  }

  Sink<kInString> out_;
  ErrorTrail trail_;
};

constexpr size_t kInitialCapacity = 64 << 10;

// The expected size with some room, or with none given a first block; beyond that the text grows
// geometrically, which costs less than measuring the batch up front. The room is cleared when
// taken, so a small batch with its size given takes no more than it needs.
size_t initialRoom(size_t expectedSize) {
  if (expectedSize == 0) return kInitialCapacity;
  return expectedSize + expectedSize / 8 + 256;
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
