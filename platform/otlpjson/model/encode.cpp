// OTLP/JSON encoder on the data model: the encoder of the generated classes
// (platform/otlpjson/encode.cpp) over model messages, writing the same bytes: the document, or
// the document carried inside a JSON string, which also sums, field by field as it writes them,
// the size of the batch in the protobuf binary encoding. The field numbers are the generated
// classes'.
//
// Keys follow the declaration order of the messages. Failures (values nested too deeply) record a
// message and return false; the enclosing fields and list elements add their path segments on the
// way out. Ids the model holds are always of their size, so the encoder never refuses one.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <vector>

#include "platform/json/writer.h"
#include "platform/otlpjson/binary_text.h"
#include "platform/otlpjson/error_trail.h"
#include "platform/otlpjson/model/codec.h"
#include "platform/otlpjson/model/json_sink.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/batch.h"

namespace platform::otlpjson::model {

namespace {

namespace m = pdata::model;

using KeyValues = m::KeyValues;

using namespace sink;  // NOLINT: the encoder's own output primitives

// The generated class of a model message, whose field numbers the encoder writes.
template <class M>
struct ProtoOf;
template <>
struct ProtoOf<m::NumberDataPoint> {
  using type = pdata::gen::NumberDataPoint;
};
template <>
struct ProtoOf<m::HistogramDataPoint> {
  using type = pdata::gen::HistogramDataPoint;
};
template <>
struct ProtoOf<m::ExponentialHistogramDataPoint> {
  using type = pdata::gen::ExponentialHistogramDataPoint;
};
template <>
struct ProtoOf<m::SummaryDataPoint> {
  using type = pdata::gen::SummaryDataPoint;
};
template <>
struct ProtoOf<m::Exemplar> {
  using type = pdata::gen::Exemplar;
};
template <>
struct ProtoOf<m::Gauge> {
  using type = pdata::gen::Gauge;
};
template <>
struct ProtoOf<m::Sum> {
  using type = pdata::gen::Sum;
};
template <class M>
using Pb = typename ProtoOf<M>::type;

// Writes the messages; with kInString, as the text of a JSON string. With kMeasured, it also sums
// the size of what it writes in the binary encoding; without, none of that is done.
template <bool kInString, bool kMeasured>
class Encoder {
 public:
  Encoder(std::string& out, size_t least, size_t initial) : out_(out, least, initial) {}

  Error error() const { return trail_.error(); }
  Sink<kInString>& sink() { return out_; }
  // The binary size of what has been written (with kMeasured).
  size_t size() const { return size_; }

  bool metricsData(const m::MetricsData& d) {
    const size_t o = open();
    using M = pdata::otlpmetrics::MetricsData;
    if (!list<"resourceMetrics", M::kResourceMetricsFieldNumber>(
            d.resource_metrics(),
            [&](const m::ResourceMetrics& r) { return resourceMetrics(r); })) {
      return false;
    }
    close(o);
    return true;
  }

  bool tracesData(const m::TracesData& d) {
    const size_t o = open();
    using M = pdata::otlptrace::TracesData;
    if (!list<"resourceSpans", M::kResourceSpansFieldNumber>(
            d.resource_spans(), [&](const m::ResourceSpans& r) { return resourceSpans(r); })) {
      return false;
    }
    close(o);
    return true;
  }

  bool logsData(const m::LogsData& d) {
    const size_t o = open();
    using M = pdata::otlplogs::LogsData;
    if (!list<"resourceLogs", M::kResourceLogsFieldNumber>(
            d.resource_logs(), [&](const m::ResourceLogs& r) { return resourceLogs(r); })) {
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

  // ---- the binary size: fields add their bytes as they are written; a message field, once its
  // content is counted, adds its tag and length around it: mark() before the content, then
  // message<number>(mark). In the hottest paths (values and key-value pairs) the writers give
  // their message's size instead (Sized), which the caller adds, so that the sum stays in
  // registers rather than going through the total in memory for every field.

  struct Sized {
    bool ok;
    size_t size;
  };
  // Bytes of field F holding `v`, or 0 when not measuring.
  template <Field F, class T>
  [[gnu::always_inline]] static size_t sizeOf(T v) {
    if constexpr (kMeasured) {
      return fieldSize<F>(v);
    } else {
      return 0;
    }
  }

  [[gnu::always_inline]] void count(size_t n) {
    if constexpr (kMeasured) size_ += n;
  }
  template <Field F, class T>
  [[gnu::always_inline]] void count(T v) {
    if constexpr (kMeasured) size_ += fieldSize<F>(v);
  }
  [[gnu::always_inline]] size_t mark() const { return size_; }
  template <int kNumber>
  [[gnu::always_inline]] void message(size_t mark) {
    if constexpr (kMeasured) size_ += kTagSize<delimited(kNumber)> + lengthSize(size_ - mark);
  }

  // ---- members of bounded size (numbers, ids, booleans) are written through a cursor into room
  // taken once for a run of them, so that the write position stays in a register instead of going
  // through memory after every byte written.

  struct NoSize {};
  struct Cursor {
    char* p;
    // Binary bytes of the members written, added to the total by fields(); nothing unmeasured.
    [[no_unique_address]] std::conditional_t<kMeasured, size_t, NoSize> size{};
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
      if constexpr (kMeasured) count(c.size);
    } else {
      const auto result = write(c);
      out_.setEnd(c.p);
      if constexpr (kMeasured) count(c.size);
      return result;
    }
  }
  template <Field F, class T>
  [[gnu::always_inline]] static void count(Cursor& c, T v) {
    if constexpr (kMeasured) c.size += fieldSize<F>(v);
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

  [[gnu::always_inline]] static void writeDouble(Cursor& c, double v) {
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

  template <Literal K, Field F>
  static void uint64(Cursor& c, uint64_t v) {
    if (v == 0) return;
    count<F>(c, v);
    key<K, '"'>(c);
    integerThenQuote(c, v);
  }
  template <Literal K, Field F>
  static void uint32(Cursor& c, uint32_t v) {
    if (v == 0) return;
    count<F>(c, v);
    key<K>(c);
    c.p = json::writeUint(c.p, v);
  }
  template <Literal K, Field F>
  static void int32(Cursor& c, int32_t v) {
    if (v == 0) return;
    count<F>(c, v);
    key<K>(c);
    c.p = json::writeInt(c.p, v);
  }
  template <Literal K, int kNumber>
  static void boolean(Cursor& c, bool v) {
    if (!v) return;
    count<varint(kNumber)>(c, v);
    key<K>(c);
    put<"true">(c);
  }
  template <Literal K, int kNumber>
  static void number(Cursor& c, double v) {
    if (isZero(v)) return;
    count<fixed64(kNumber)>(c, v);
    key<K>(c);
    writeDouble(c, v);
  }
  // `optional` fields: written whenever present.
  template <Literal K, int kNumber>
  static void optionalNumber(Cursor& c, bool present, double v) {
    if (!present) return;
    count<fixed64(kNumber)>(c, v);
    key<K>(c);
    writeDouble(c, v);
  }
  // Ids go out as hex here and as their bytes in the binary encoding.
  template <Literal K, int kNumber, size_t kSize>
  [[gnu::always_inline]] bool id(Cursor& c, std::string_view v, std::string_view what) {
    if (v.empty()) return true;
    if (v.size() != kSize) [[unlikely]] {
      return wrongSize(K.view(), what, kSize, v.size());
    }
    count<delimited(kNumber)>(c, kSize);
    key<K, '"'>(c);
    c.p = writeHex(c.p, v);
    put<"\"">(c);
    return true;
  }
  [[gnu::noinline]] [[gnu::cold]] bool wrongSize(std::string_view key, std::string_view what,
                                                 size_t want, size_t got) {
    fail(concat(what, " must be ", want, " bytes, got ", got));
    return failIn(key);
  }
  template <Literal K, int kNumber>
  bool traceId(Cursor& c, std::string_view v) {
    return id<K, kNumber, kTraceIdSize>(c, v, "trace id");
  }
  template <Literal K, int kNumber>
  bool spanId(Cursor& c, std::string_view v) {
    return id<K, kNumber, kSpanIdSize>(c, v, "span id");
  }
  // A lone member.
  template <Literal K, Field F>
  void uint32(uint32_t v) {
    fields(1, [&](Cursor& c) { uint32<K, F>(c, v); });
  }
  template <Literal K, Field F>
  void int32(int32_t v) {
    fields(1, [&](Cursor& c) { int32<K, F>(c, v); });
  }

  // ---- members of any size

  // A string member, giving its binary size.
  template <Literal K, int kNumber>
  [[gnu::always_inline]] size_t sizedString(std::string_view v) {
    if (v.empty()) return 0;
    key<K>();
    out_.string(v);
    return sizeOf<delimited(kNumber)>(v.size());
  }
  template <Literal K, int kNumber>
  void string(std::string_view v) {
    count(sizedString<K, kNumber>(v));
  }

  // A list of messages, each written by each(const M&), which gives whether it succeeded (bool)
  // or that and its size (Sized).
  template <Literal K, int kNumber, class M, class F>
  bool list(const m::List<M>& items, F&& each) {
    const Sized written = sizedList<K, kNumber>(items, std::forward<F>(each));
    count(written.size);
    return written.ok;
  }
  // The same, giving the binary size of the elements that give theirs instead of adding it.
  template <Literal K, int kNumber, class M, class F>
  Sized sizedList(const m::List<M>& items, F&& each) {
    if (items.empty()) return {true, 0};
    key<K, '['>();
    size_t n = 0;
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back(',');
      bool ok;
      if constexpr (std::is_same_v<decltype(each(items.Get(i))), Sized>) {
        const Sized item = each(items.Get(i));
        ok = item.ok;
        n += sizeOf<delimited(kNumber)>(item.size);
      } else {
        const size_t m = mark();
        ok = each(items.Get(i));
        message<kNumber>(m);
      }
      if (!ok) {
        trail_.inElement(i);
        return {failIn(K.view()), 0};
      }
    }
    out_.push_back(']');
    return {true, n};
  }

  // A list of numbers, each written by each(Cursor&, T), with one room for all of them. In the
  // binary encoding it is packed: one length-delimited field holding the values' bytes.
  template <Literal K, Field F, class T, class W>
  void scalars(const m::Values<T>& items, W&& each) {
    if (items.empty()) return;
    if constexpr (kMeasured) {
      size_t bytes = 0;
      if constexpr (F.wire == Wire::Fixed64) {
        static_assert(sizeof(T) == 8);
        bytes = 8 * static_cast<size_t>(items.size());
      } else {
        static_assert(F.wire == Wire::Varint && std::is_unsigned_v<T>);
        for (const T v : items) bytes += varintSize(v);
      }
      count<delimited(F.number)>(bytes);
    }
    Cursor c{out_.room(kFieldRoom + static_cast<size_t>(items.size()) * (kValueRoom + 1))};
    key<K, '['>(c);
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) *c.p++ = ',';
      each(c, items.Get(i));
    }
    *c.p++ = ']';
    out_.setEnd(c.p);
  }

  template <Literal K, int kNumber>
  void strings(const m::Strings& items) {
    if (items.empty()) return;
    key<K, '['>();
    for (int i = 0; i < items.size(); ++i) {
      if (i > 0) out_.push_back(',');
      count<delimited(kNumber)>(items.Get(i).size());
      out_.string(items.Get(i));
    }
    out_.push_back(']');
  }

  // ---- common messages

  Sized anyValue(const m::AnyValue& v, int depth) {
    if (depth > kMaxValueDepth) {
      return {fail(concat("values nested more than ", kMaxValueDepth, " levels deep")), 0};
    }
    // A set member is written whatever its value.
    using M = pdata::gen::AnyValue;
    size_t n = 0;
    switch (v.value_case()) {
      case m::AnyValue::kStringValue:
        n = sizeOf<delimited(M::kStringValueFieldNumber)>(v.string_value().size());
        out_.template put<"{\"stringValue\":">();
        out_.string(v.string_value());
        break;
      case m::AnyValue::kBoolValue:
        n = sizeOf<varint(M::kBoolValueFieldNumber)>(v.bool_value());
        if (v.bool_value()) {
          out_.template put<"{\"boolValue\":true">();
        } else {
          out_.template put<"{\"boolValue\":false">();
        }
        break;
      case m::AnyValue::kIntValue:
        n = sizeOf<varint(M::kIntValueFieldNumber)>(v.int_value());
        fields(1, [&](Cursor& c) {
          put<"{\"intValue\":\"">(c);
          integerThenQuote(c, v.int_value());
        });
        break;
      case m::AnyValue::kDoubleValue:
        n = sizeOf<fixed64(M::kDoubleValueFieldNumber)>(v.double_value());
        fields(1, [&](Cursor& c) {
          put<"{\"doubleValue\":">(c);
          writeDouble(c, v.double_value());
        });
        break;
      case m::AnyValue::kArrayValue: {
        out_.template put<"{\"arrayValue\":">();
        const size_t arr = open();
        const Sized values = sizedList<"values", pdata::gen::ArrayValue::kValuesFieldNumber>(
            v.array_value().values(),
            [&](const m::AnyValue& item) { return anyValue(item, depth + 1); });
        if (!values.ok) return {failIn("arrayValue"), 0};
        n = sizeOf<delimited(M::kArrayValueFieldNumber)>(values.size);
        close(arr);
        break;
      }
      case m::AnyValue::kKvlistValue: {
        out_.template put<"{\"kvlistValue\":">();
        const size_t kvs = open();
        const Sized values = sizedList<"values", pdata::gen::KeyValueList::kValuesFieldNumber>(
            v.kvlist_value().values(),
            [&](const m::KeyValue& kv) { return keyValue(kv, depth + 1); });
        if (!values.ok) return {failIn("kvlistValue"), 0};
        n = sizeOf<delimited(M::kKvlistValueFieldNumber)>(values.size);
        close(kvs);
        break;
      }
      case m::AnyValue::kBytesValue: {
        n = sizeOf<delimited(M::kBytesValueFieldNumber)>(v.bytes_value().size());
        out_.template put<"{\"bytesValue\":\"">();
        // Base64 digits need no escape.
        std::string text;
        appendBase64(text, v.bytes_value());
        out_.append(text.data(), text.size());
        out_.template put<"\"">();
        break;
      }
      case m::AnyValue::VALUE_NOT_SET:
        out_.push_back('{');
        break;
    }
    out_.push_back('}');
    return {true, n};
  }

  [[gnu::always_inline]] Sized keyValue(const m::KeyValue& kv, int depth) {
    using M = pdata::gen::KeyValue;
    const size_t o = open();
    size_t n = sizedString<"key", M::kKeyFieldNumber>(kv.key());
    if (kv.has_value()) {
      key<"value">();
      const Sized value = anyValue(kv.value(), depth);
      if (!value.ok) return {failIn("value"), 0};
      n += sizeOf<delimited(M::kValueFieldNumber)>(value.size);
    }
    close(o);
    return {true, n};
  }

  template <Literal K, int kNumber>
  bool attributes(const KeyValues& kvs) {
    static_assert(kTagSize<delimited(kNumber)> == 1);
    return pairs<K>(kvs);
  }
  // One writer per key for the attribute lists of all messages, whose fields all have one-byte
  // tags: out of line, with the pairs written inline in its loop, so that the writers of the
  // messages that have attributes stay small enough for their own small writes to be inlined.
  template <Literal K>
  [[gnu::noinline]] bool pairs(const KeyValues& kvs) {
    constexpr int kOneByteTag = pdata::gen::KeyValueList::kValuesFieldNumber;
    return list<K, kOneByteTag>(kvs, [&](const m::KeyValue& kv) { return keyValue(kv, 1); });
  }

  bool resource(const m::Resource& r) {
    using M = pdata::gen::Resource;
    using Ref = pdata::otlpcommon::EntityRef;
    const size_t o = open();
    if (!attributes<"attributes", M::kAttributesFieldNumber>(r.attributes())) return false;
    uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
        r.dropped_attributes_count());
    list<"entityRefs", M::kEntityRefsFieldNumber>(r.entity_refs(), [&](const m::EntityRef& e) {
      const size_t ref = open();
      string<"schemaUrl", Ref::kSchemaUrlFieldNumber>(e.schema_url());
      string<"type", Ref::kTypeFieldNumber>(e.type());
      strings<"idKeys", Ref::kIdKeysFieldNumber>(e.id_keys());
      strings<"descriptionKeys", Ref::kDescriptionKeysFieldNumber>(e.description_keys());
      close(ref);
      return true;
    });
    close(o);
    return true;
  }

  bool scope(const m::InstrumentationScope& s) {
    using M = pdata::gen::InstrumentationScope;
    const size_t o = open();
    string<"name", M::kNameFieldNumber>(s.name());
    string<"version", M::kVersionFieldNumber>(s.version());
    if (!attributes<"attributes", M::kAttributesFieldNumber>(s.attributes())) return false;
    uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
        s.dropped_attributes_count());
    close(o);
    return true;
  }

  // The resource and scope envelopes shared by the three signals.
  // P is the generated class, whose field numbers are the message's.
  template <class P, class R, class F>
  bool resourceEnvelope(const R& r, F&& scopes) {
    const size_t o = open();
    if (r.has_resource()) {
      key<"resource">();
      const size_t m = mark();
      if (!resource(r.resource())) return failIn("resource");
      message<P::kResourceFieldNumber>(m);
    }
    if (!scopes()) return false;
    string<"schemaUrl", P::kSchemaUrlFieldNumber>(r.schema_url());
    close(o);
    return true;
  }
  template <class P, class S, class F>
  bool scopeEnvelope(const S& s, F&& items) {
    const size_t o = open();
    if (s.has_scope()) {
      key<"scope">();
      const size_t m = mark();
      if (!scope(s.scope())) return failIn("scope");
      message<P::kScopeFieldNumber>(m);
    }
    if (!items()) return false;
    string<"schemaUrl", P::kSchemaUrlFieldNumber>(s.schema_url());
    close(o);
    return true;
  }

  // ---- logs

  bool resourceLogs(const m::ResourceLogs& r) {
    return resourceEnvelope<pdata::gen::ResourceLogs>(r, [&] {
      return list<"scopeLogs", pdata::gen::ResourceLogs::kScopeLogsFieldNumber>(
          r.scope_logs(), [&](const m::ScopeLogs& s) {
            return scopeEnvelope<pdata::gen::ScopeLogs>(s, [&] {
              return list<"logRecords", pdata::gen::ScopeLogs::kLogRecordsFieldNumber>(
                  s.log_records(), [&](const m::LogRecord& rec) { return logRecord(rec); });
            });
          });
    });
  }

  bool logRecord(const m::LogRecord& r) {
    using M = pdata::gen::LogRecord;
    const size_t o = open();
    fields(3, [&](Cursor& c) {
      uint64<"timeUnixNano", fixed64(M::kTimeUnixNanoFieldNumber)>(c, r.time_unix_nano());
      uint64<"observedTimeUnixNano", fixed64(M::kObservedTimeUnixNanoFieldNumber)>(
          c, r.observed_time_unix_nano());
      int32<"severityNumber", varint(M::kSeverityNumberFieldNumber)>(c, r.severity_number());
    });
    string<"severityText", M::kSeverityTextFieldNumber>(r.severity_text());
    if (r.has_body()) {
      key<"body">();
      const Sized body = anyValue(r.body(), 1);
      if (!body.ok) return failIn("body");
      count<delimited(M::kBodyFieldNumber)>(body.size);
    }
    if (!attributes<"attributes", M::kAttributesFieldNumber>(r.attributes())) return false;
    if (!fields(4, [&](Cursor& c) {
          uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
              c, r.dropped_attributes_count());
          uint32<"flags", fixed32(M::kFlagsFieldNumber)>(c, r.flags());
          return traceId<"traceId", M::kTraceIdFieldNumber>(c, r.trace_id()) &&
                 spanId<"spanId", M::kSpanIdFieldNumber>(c, r.span_id());
        })) {
      return false;
    }
    string<"eventName", M::kEventNameFieldNumber>(r.event_name());
    close(o);
    return true;
  }

  // ---- traces

  bool resourceSpans(const m::ResourceSpans& r) {
    return resourceEnvelope<pdata::gen::ResourceSpans>(r, [&] {
      return list<"scopeSpans", pdata::gen::ResourceSpans::kScopeSpansFieldNumber>(
          r.scope_spans(), [&](const m::ScopeSpans& s) {
            return scopeEnvelope<pdata::gen::ScopeSpans>(s, [&] {
              return list<"spans", pdata::gen::ScopeSpans::kSpansFieldNumber>(
                  s.spans(), [&](const m::Span& sp) { return span(sp); });
            });
          });
    });
  }

  // A span's or a link's leading "traceId" and "spanId"; P is the generated class.
  template <class P, class M>
  bool traceAndSpanIds(const M& msg) {
    return fields(2, [&](Cursor& c) {
      return traceId<"traceId", P::kTraceIdFieldNumber>(c, msg.trace_id()) &&
             spanId<"spanId", P::kSpanIdFieldNumber>(c, msg.span_id());
    });
  }

  bool span(const m::Span& s) {
    using M = pdata::gen::Span;
    const size_t o = open();
    if (!traceAndSpanIds<M>(s)) return false;
    string<"traceState", M::kTraceStateFieldNumber>(s.trace_state());
    if (!fields(2, [&](Cursor& c) {
          if (!spanId<"parentSpanId", M::kParentSpanIdFieldNumber>(c, s.parent_span_id())) {
            return false;
          }
          uint32<"flags", fixed32(M::kFlagsFieldNumber)>(c, s.flags());
          return true;
        })) {
      return false;
    }
    string<"name", M::kNameFieldNumber>(s.name());
    fields(3, [&](Cursor& c) {
      int32<"kind", varint(M::kKindFieldNumber)>(c, s.kind());
      uint64<"startTimeUnixNano", fixed64(M::kStartTimeUnixNanoFieldNumber)>(
          c, s.start_time_unix_nano());
      uint64<"endTimeUnixNano", fixed64(M::kEndTimeUnixNanoFieldNumber)>(c, s.end_time_unix_nano());
    });
    if (!attributes<"attributes", M::kAttributesFieldNumber>(s.attributes())) return false;
    uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
        s.dropped_attributes_count());
    if (!list<"events", M::kEventsFieldNumber>(s.events(),
                                               [&](const m::SpanEvent& e) { return event(e); })) {
      return false;
    }
    uint32<"droppedEventsCount", varint(M::kDroppedEventsCountFieldNumber)>(
        s.dropped_events_count());
    if (!list<"links", M::kLinksFieldNumber>(s.links(),
                                             [&](const m::SpanLink& l) { return link(l); })) {
      return false;
    }
    uint32<"droppedLinksCount", varint(M::kDroppedLinksCountFieldNumber)>(s.dropped_links_count());
    if (s.has_status()) {
      using S = pdata::gen::Status;
      key<"status">();
      const size_t st = open();
      const size_t m = mark();
      string<"message", S::kMessageFieldNumber>(s.status().message());
      int32<"code", varint(S::kCodeFieldNumber)>(s.status().code());
      message<M::kStatusFieldNumber>(m);
      close(st);
    }
    close(o);
    return true;
  }

  bool event(const m::SpanEvent& e) {
    using M = pdata::gen::SpanEvent;
    const size_t o = open();
    fields(1, [&](Cursor& c) {
      uint64<"timeUnixNano", fixed64(M::kTimeUnixNanoFieldNumber)>(c, e.time_unix_nano());
    });
    string<"name", M::kNameFieldNumber>(e.name());
    if (!attributes<"attributes", M::kAttributesFieldNumber>(e.attributes())) return false;
    uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
        e.dropped_attributes_count());
    close(o);
    return true;
  }

  bool link(const m::SpanLink& l) {
    using M = pdata::gen::SpanLink;
    const size_t o = open();
    if (!traceAndSpanIds<M>(l)) return false;
    string<"traceState", M::kTraceStateFieldNumber>(l.trace_state());
    if (!attributes<"attributes", M::kAttributesFieldNumber>(l.attributes())) return false;
    fields(2, [&](Cursor& c) {
      uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
          c, l.dropped_attributes_count());
      uint32<"flags", fixed32(M::kFlagsFieldNumber)>(c, l.flags());
    });
    close(o);
    return true;
  }

  // ---- metrics

  bool resourceMetrics(const m::ResourceMetrics& r) {
    return resourceEnvelope<pdata::gen::ResourceMetrics>(r, [&] {
      return list<"scopeMetrics", pdata::gen::ResourceMetrics::kScopeMetricsFieldNumber>(
          r.scope_metrics(), [&](const m::ScopeMetrics& s) {
            return scopeEnvelope<pdata::gen::ScopeMetrics>(s, [&] {
              return list<"metrics", pdata::gen::ScopeMetrics::kMetricsFieldNumber>(
                  s.metrics(), [&](const m::Metric& m) { return metric(m); });
            });
          });
    });
  }

  // The data of a metric: the message of field kNumber, as an object under key K holding the data
  // points written by write() and the members after them written by rest(); write()'s failure is
  // reported under K.
  template <Literal K, int kNumber, class W, class R>
  bool metricData(W&& write, R&& rest) {
    key<K>();
    const size_t o = open();
    const size_t m = mark();
    if (!write()) return failIn(K.view());
    rest();
    message<kNumber>(m);
    close(o);
    return true;
  }

  bool metric(const m::Metric& m) {
    using M = pdata::gen::Metric;
    const size_t o = open();
    string<"name", M::kNameFieldNumber>(m.name());
    string<"description", M::kDescriptionFieldNumber>(m.description());
    string<"unit", M::kUnitFieldNumber>(m.unit());
    bool ok = true;
    switch (m.data_case()) {
      case m::Metric::kGauge:
        ok = metricData<"gauge", M::kGaugeFieldNumber>([&] { return numberPoints(m.gauge()); },
                                                       [] {});
        break;
      case m::Metric::kSum: {
        using S = pdata::gen::Sum;
        ok = metricData<"sum", M::kSumFieldNumber>(
            [&] { return numberPoints(m.sum()); },
            [&] {
              fields(2, [&](Cursor& c) {
                int32<"aggregationTemporality", varint(S::kAggregationTemporalityFieldNumber)>(
                    c, m.sum().aggregation_temporality());
                boolean<"isMonotonic", S::kIsMonotonicFieldNumber>(c, m.sum().is_monotonic());
              });
            });
        break;
      }
      case m::Metric::kHistogram: {
        using H = pdata::gen::Histogram;
        ok = metricData<"histogram", M::kHistogramFieldNumber>(
            [&] {
              return list<"dataPoints", H::kDataPointsFieldNumber>(
                  m.histogram().data_points(),
                  [&](const m::HistogramDataPoint& p) { return histogramPoint(p); });
            },
            [&] {
              int32<"aggregationTemporality", varint(H::kAggregationTemporalityFieldNumber)>(
                  m.histogram().aggregation_temporality());
            });
        break;
      }
      case m::Metric::kExponentialHistogram: {
        using H = pdata::gen::ExponentialHistogram;
        ok = metricData<"exponentialHistogram", M::kExponentialHistogramFieldNumber>(
            [&] {
              return list<"dataPoints", H::kDataPointsFieldNumber>(
                  m.exponential_histogram().data_points(),
                  [&](const m::ExponentialHistogramDataPoint& p) { return exponentialPoint(p); });
            },
            [&] {
              int32<"aggregationTemporality", varint(H::kAggregationTemporalityFieldNumber)>(
                  m.exponential_histogram().aggregation_temporality());
            });
        break;
      }
      case m::Metric::kSummary:
        ok = metricData<"summary", M::kSummaryFieldNumber>(
            [&] {
              return list<"dataPoints", pdata::gen::Summary::kDataPointsFieldNumber>(
                  m.summary().data_points(),
                  [&](const m::SummaryDataPoint& p) { return summaryPoint(p); });
            },
            [] {});
        break;
      case m::Metric::DATA_NOT_SET:
        break;
    }
    if (!ok) return false;
    if (!attributes<"metadata", M::kMetadataFieldNumber>(m.metadata())) return false;
    close(o);
    return true;
  }

  // A data point of any kind: its attributes; in one reservation of room for `n` fields its two
  // times and the kind's scalars that follow them (`scalars(cursor)`); then the kind's other fields
  // (`rest()`, false on failure).
  template <class P, class Scalars, class Rest>
  [[gnu::always_inline]] bool point(const P& p, size_t n, Scalars&& scalars, Rest&& rest) {
    const size_t o = open();
    if (!attributes<"attributes", Pb<P>::kAttributesFieldNumber>(p.attributes())) return false;
    fields(n, [&](Cursor& c) {
      uint64<"startTimeUnixNano", fixed64(Pb<P>::kStartTimeUnixNanoFieldNumber)>(
          c, p.start_time_unix_nano());
      uint64<"timeUnixNano", fixed64(Pb<P>::kTimeUnixNanoFieldNumber)>(c, p.time_unix_nano());
      scalars(c);
    });
    if (!rest()) return false;
    close(o);
    return true;
  }
  // The count and sum of a histogram point of either form (its sum optional) or a summary point.
  template <class P>
  [[gnu::always_inline]] static void countAndSum(Cursor& c, const P& p) {
    uint64<"count", fixed64(Pb<P>::kCountFieldNumber)>(c, p.count());
    if constexpr (requires { p.has_sum(); }) {
      optionalNumber<"sum", Pb<P>::kSumFieldNumber>(c, p.has_sum(), p.sum());
    } else {
      number<"sum", Pb<P>::kSumFieldNumber>(c, p.sum());
    }
  }
  // The min and max of a histogram point of either form.
  template <class P>
  [[gnu::always_inline]] static void minMax(Cursor& c, const P& p) {
    optionalNumber<"min", Pb<P>::kMinFieldNumber>(c, p.has_min(), p.min());
    optionalNumber<"max", Pb<P>::kMaxFieldNumber>(c, p.has_max(), p.max());
  }
  // The value of a number data point or an exemplar.
  template <class P>
  static void numberValue(Cursor& c, const P& p) {
    if (p.value_case() == P::kAsDouble) {
      count<fixed64(Pb<P>::kAsDoubleFieldNumber)>(c, p.as_double());
      key<"asDouble">(c);
      writeDouble(c, p.as_double());
    } else if (p.value_case() == P::kAsInt) {
      count<fixed64(Pb<P>::kAsIntFieldNumber)>(c, p.as_int());  // sfixed64
      key<"asInt", '"'>(c);
      integerThenQuote(c, p.as_int());
    }
  }

  // The points of a gauge or a sum.
  template <class D>
  bool numberPoints(const D& data) {
    return list<"dataPoints", Pb<D>::kDataPointsFieldNumber>(
        data.data_points(), [&](const m::NumberDataPoint& p) { return numberPoint(p); });
  }

  bool numberPoint(const m::NumberDataPoint& p) {
    using M = pdata::gen::NumberDataPoint;
    return point(
        p, 3, [&](Cursor& c) { numberValue(c, p); },
        [&] {
          if (!exemplars<M::kExemplarsFieldNumber>(p.exemplars())) return false;
          uint32<"flags", varint(M::kFlagsFieldNumber)>(p.flags());
          return true;
        });
  }

  bool histogramPoint(const m::HistogramDataPoint& p) {
    using M = pdata::gen::HistogramDataPoint;
    return point(
        p, 4, [&](Cursor& c) { countAndSum(c, p); },
        [&] {
          scalars<"bucketCounts", fixed64(M::kBucketCountsFieldNumber)>(p.bucket_counts(),
                                                                        quotedInteger<uint64_t>);
          scalars<"explicitBounds", fixed64(M::kExplicitBoundsFieldNumber)>(p.explicit_bounds(),
                                                                            writeDouble);
          if (!exemplars<M::kExemplarsFieldNumber>(p.exemplars())) return false;
          fields(3, [&](Cursor& c) {
            uint32<"flags", varint(M::kFlagsFieldNumber)>(c, p.flags());
            minMax(c, p);
          });
          return true;
        });
  }

  template <Literal K, int kNumber>
  void buckets(const m::ExponentialHistogramDataPoint::Buckets& b) {
    using M = pdata::gen::ExponentialHistogramDataPoint::Buckets;
    key<K>();
    const size_t o = open();
    const size_t m = mark();
    int32<"offset", zigzag(M::kOffsetFieldNumber)>(b.offset());
    scalars<"bucketCounts", varint(M::kBucketCountsFieldNumber)>(b.bucket_counts(),
                                                                 quotedInteger<uint64_t>);
    message<kNumber>(m);
    close(o);
  }

  bool exponentialPoint(const m::ExponentialHistogramDataPoint& p) {
    using M = pdata::gen::ExponentialHistogramDataPoint;
    return point(
        p, 6,
        [&](Cursor& c) {
          countAndSum(c, p);
          int32<"scale", zigzag(M::kScaleFieldNumber)>(c, p.scale());
          uint64<"zeroCount", fixed64(M::kZeroCountFieldNumber)>(c, p.zero_count());
        },
        [&] {
          if (p.has_positive()) buckets<"positive", M::kPositiveFieldNumber>(p.positive());
          if (p.has_negative()) buckets<"negative", M::kNegativeFieldNumber>(p.negative());
          uint32<"flags", varint(M::kFlagsFieldNumber)>(p.flags());
          if (!exemplars<M::kExemplarsFieldNumber>(p.exemplars())) return false;
          fields(3, [&](Cursor& c) {
            minMax(c, p);
            number<"zeroThreshold", M::kZeroThresholdFieldNumber>(c, p.zero_threshold());
          });
          return true;
        });
  }

  bool summaryPoint(const m::SummaryDataPoint& p) {
    using M = pdata::gen::SummaryDataPoint;
    using Q = pdata::gen::SummaryDataPoint::ValueAtQuantile;
    return point(
        p, 4, [&](Cursor& c) { countAndSum(c, p); },
        [&] {
          list<"quantileValues", M::kQuantileValuesFieldNumber>(
              p.quantile_values(), [&](const m::SummaryDataPoint::ValueAtQuantile& q) {
                const size_t qo = open();
                fields(2, [&](Cursor& c) {
                  number<"quantile", Q::kQuantileFieldNumber>(c, q.quantile());
                  number<"value", Q::kValueFieldNumber>(c, q.value());
                });
                close(qo);
                return true;
              });
          uint32<"flags", varint(M::kFlagsFieldNumber)>(p.flags());
          return true;
        });
  }

  template <int kNumber>
  bool exemplars(const m::List<m::Exemplar>& es) {
    return list<"exemplars", kNumber>(es, [&](const m::Exemplar& e) { return exemplar(e); });
  }

  bool exemplar(const m::Exemplar& e) {
    using M = pdata::gen::Exemplar;
    const size_t o = open();
    if (!attributes<"filteredAttributes", M::kFilteredAttributesFieldNumber>(
            e.filtered_attributes())) {
      return false;
    }
    if (!fields(4, [&](Cursor& c) {
          uint64<"timeUnixNano", fixed64(M::kTimeUnixNanoFieldNumber)>(c, e.time_unix_nano());
          numberValue(c, e);
          return spanId<"spanId", M::kSpanIdFieldNumber>(c, e.span_id()) &&
                 traceId<"traceId", M::kTraceIdFieldNumber>(c, e.trace_id());
        })) {
      return false;
    }
    close(o);
    return true;
  }

  Sink<kInString> out_;
  ErrorTrail trail_;
  size_t size_ = 0;
};

constexpr size_t kInitialCapacity = 64 << 10;

// The expected size with some room, or with none given a first block; beyond that the text grows
// geometrically, which costs less than measuring the batch up front. The room is cleared when
// taken, so a small batch with its size given takes no more than it needs.
size_t initialRoom(size_t expectedSize) {
  if (expectedSize == 0) return kInitialCapacity;
  return expectedSize + expectedSize / 8 + 256;
}
// The room that, already there, is written before the text grows: the expected size and a little.
size_t leastRoom(size_t expectedSize) {
  return expectedSize == 0 ? kInitialCapacity : expectedSize + 256;
}

template <class Msg, class Write>
Result<std::string> encodeDocument(const Msg& msg, size_t expectedSize, Write write) {
  std::string out;
  Encoder<false, false> encoder(out, leastRoom(expectedSize), initialRoom(expectedSize));
  if (!write(encoder, msg)) return encoder.error();
  encoder.sink().finish();
  return out;
}

// The document as a JSON string: the string's own quotes around the document's text written as
// it reads inside them. Gives the batch's binary size.
template <class Msg, class Write>
Result<size_t> encodeQuotedDocument(const Msg& msg, std::string& out, size_t expectedSize,
                                    Write write) {
  Encoder<true, true> encoder(out, leastRoom(expectedSize), initialRoom(expectedSize));
  auto& sink = encoder.sink();
  sink.push_back('"');
  if (!write(encoder, msg)) {
    sink.abandon();
    return encoder.error();
  }
  sink.push_back('"');
  sink.finish();
  return encoder.size();
}

}  // namespace

Result<std::string> encodeLogs(const m::LogsBatch& batch, size_t expectedSize) {
  return encodeDocument(*batch, expectedSize,
                        [](auto& e, const m::LogsData& d) { return e.logsData(d); });
}

Result<size_t> encodeLogsQuoted(const m::LogsBatch& batch, std::string& out, size_t expectedSize) {
  return encodeQuotedDocument(*batch, out, expectedSize,
                              [](auto& e, const m::LogsData& d) { return e.logsData(d); });
}

Result<std::string> encodeMetrics(const m::MetricsBatch& batch, size_t expectedSize) {
  return encodeDocument(*batch, expectedSize,
                        [](auto& e, const m::MetricsData& d) { return e.metricsData(d); });
}

Result<size_t> encodeMetricsQuoted(const m::MetricsBatch& batch, std::string& out,
                                   size_t expectedSize) {
  return encodeQuotedDocument(*batch, out, expectedSize,
                              [](auto& e, const m::MetricsData& d) { return e.metricsData(d); });
}

Result<std::string> encodeTraces(const m::TracesBatch& batch, size_t expectedSize) {
  return encodeDocument(*batch, expectedSize,
                        [](auto& e, const m::TracesData& d) { return e.tracesData(d); });
}

Result<size_t> encodeTracesQuoted(const m::TracesBatch& batch, std::string& out,
                                  size_t expectedSize) {
  return encodeQuotedDocument(*batch, out, expectedSize,
                              [](auto& e, const m::TracesData& d) { return e.tracesData(d); });
}

}  // namespace platform::otlpjson::model
