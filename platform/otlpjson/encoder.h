// OTLP/JSON encoder on the data model, its common part: it writes the document, or the document
// carried inside a JSON string, which also sums, field by field as it writes them, the size of the
// batch in the protobuf binary encoding. The field numbers are the generated classes'
// (platform/pdata/generated.h). This part writes the values, the attributes, the resource, the
// scope and the envelopes; each signal's messages are written in its own file (encode_logs.cpp,
// encode_traces.cpp, encode_metrics.cpp), which defines the members declared for it here.
//
// Keys follow the declaration order of the messages. Failures (values nested too deeply) record a
// message and return false; the enclosing fields and list elements add their path segments on the
// way out. Ids the model holds are always of their size, so the encoder never refuses one.
#pragma once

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
#include "platform/otlpjson/json_sink.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/generated.h"

namespace platform::otlpjson::detail {

namespace m = pdata::model;

using KeyValues = m::KeyValues;

using namespace sink;  // NOLINT: the encoder's own output primitives

// The numbers of an envelope's head (the resource, the scope), its items and its schema URL, and
// of a batch's list of resource envelopes: alike in the three signals.
inline constexpr int kHeadField = 1;
inline constexpr int kItemsField = 2;
inline constexpr int kSchemaUrlField = 3;
inline constexpr int kEnvelopesField = 1;
template <class Resources, class Scopes>
constexpr bool numberedAlike() {
  return Resources::kResourceFieldNumber == kHeadField &&
         Resources::kSchemaUrlFieldNumber == kSchemaUrlField &&
         Scopes::kScopeFieldNumber == kHeadField &&
         Scopes::kSchemaUrlFieldNumber == kSchemaUrlField;
}
static_assert(numberedAlike<pdata::gen::ResourceLogs, pdata::gen::ScopeLogs>() &&
              pdata::gen::ResourceLogs::kScopeLogsFieldNumber == kItemsField &&
              pdata::gen::ScopeLogs::kLogRecordsFieldNumber == kItemsField &&
              pdata::otlplogs::LogsData::kResourceLogsFieldNumber == kEnvelopesField);
static_assert(numberedAlike<pdata::gen::ResourceSpans, pdata::gen::ScopeSpans>() &&
              pdata::gen::ResourceSpans::kScopeSpansFieldNumber == kItemsField &&
              pdata::gen::ScopeSpans::kSpansFieldNumber == kItemsField &&
              pdata::otlptrace::TracesData::kResourceSpansFieldNumber == kEnvelopesField);
static_assert(numberedAlike<pdata::gen::ResourceMetrics, pdata::gen::ScopeMetrics>() &&
              pdata::gen::ResourceMetrics::kScopeMetricsFieldNumber == kItemsField &&
              pdata::gen::ScopeMetrics::kMetricsFieldNumber == kItemsField &&
              pdata::otlpmetrics::MetricsData::kResourceMetricsFieldNumber == kEnvelopesField);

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

  // The documents of the three signals.
  bool logsData(const m::LogsData& d);
  bool tracesData(const m::TracesData& d);
  bool metricsData(const m::MetricsData& d);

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

  // Below 2^50 in magnitude, whole numbers (bounds, counts) go out as the integers they are, which
  // is what json::writeDouble writes for them, and the other values but -0.0 through
  // json::writeFraction, which writes what json::writeDouble would without testing them again.
  static constexpr double kWholeBelow = 0x1p50;
  [[gnu::always_inline]] static void writeDouble(Cursor& c, double v) {
    if (v > -kWholeBelow && v < kWholeBelow) {
      const auto whole = static_cast<int64_t>(v);
      if (static_cast<double>(whole) != v) {
        c.p = json::writeFraction(c.p, v);
        return;
      }
      // -0.0 compares equal to 0 but is written as a double (below).
      if (whole != 0 || isZero(v)) {
        c.p = json::writeIntInline(c.p, whole);
        return;
      }
    }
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
  // Those below 100 (counts, codes) are looked up with their quote, in one store.
  struct SmallThenQuote {
    uint32_t text[100];
  };
  static constexpr size_t kQuoteSize = kText<kInString, "\"">.size;
  static constexpr SmallThenQuote kSmallThenQuote = [] {
    SmallThenQuote t{};
    for (uint32_t v = 0; v < 100; ++v) {
      char bytes[4] = {};
      size_t n = 0;
      if (v >= 10) bytes[n++] = static_cast<char>('0' + v / 10);
      bytes[n++] = static_cast<char>('0' + v % 10);
      for (size_t i = 0; i < kQuoteSize; ++i) bytes[n++] = kText<kInString, "\"">.text[i];
      for (size_t i = 0; i < 4; ++i)
        t.text[v] |= uint32_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
    }
    return t;
  }();
  static_assert(std::endian::native == std::endian::little && kQuoteSize + 2 <= 4);
  template <class T>
  [[gnu::always_inline]] static void integerThenQuote(Cursor& c, T v) {
    if (static_cast<uint64_t>(v) < 100) {
      std::memcpy(c.p, &kSmallThenQuote.text[static_cast<size_t>(v)], 4);
      c.p += kQuoteSize + 1 + (v >= 10);
      return;
    }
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
    c.p = json::writeUintInline(c.p, v);
  }
  template <Literal K, Field F>
  static void int32(Cursor& c, int32_t v) {
    if (v == 0) return;
    count<F>(c, v);
    key<K>(c);
    c.p = json::writeIntInline(c.p, v);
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
    c.p = writeHexId<kSize>(c.p, v.data());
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

  // A message a few items ahead in a list is fetched into the cache before it is written: the
  // decoder lays a message's fields out after it, so the bytes following it are fetched with it.
  // Lists in the order they were read need none of it, but a list whose messages lie apart (records
  // regrouped by a processor) would otherwise wait on memory for every one. A key-value pair is
  // small, and its key and value follow it closely: only its first two lines are fetched.
  static constexpr int kAhead = 2;
  template <class M>
  static constexpr size_t kAheadBytes = std::is_same_v<M, m::KeyValue> ? 128 : 640;
  template <class M>
  [[gnu::always_inline]] static void prefetch(const M* m) {
    const char* p = reinterpret_cast<const char*>(m);
    for (size_t at = 0; at < kAheadBytes<M>; at += 64) __builtin_prefetch(p + at);
  }

  // A list of messages, each written by each(const M&), which gives whether it succeeded (bool)
  // or that and its size (Sized); or by each(const M&, bool comma), which also writes the comma
  // before the message when told to.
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
      if (i + kAhead < items.size()) prefetch(&items.Get(i + kAhead));
      bool ok;
      if constexpr (std::is_invocable_v<F, const M&, bool>) {
        const Sized item = each(items.Get(i), i > 0);
        ok = item.ok;
        n += sizeOf<delimited(kNumber)>(item.size);
      } else if constexpr (std::is_same_v<decltype(each(items.Get(i))), Sized>) {
        if (i > 0) out_.push_back(',');
        const Sized item = each(items.Get(i));
        ok = item.ok;
        n += sizeOf<delimited(kNumber)>(item.size);
      } else {
        if (i > 0) out_.push_back(',');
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
    countPacked<F>(items);
    Cursor c{out_.room(kFieldRoom + static_cast<size_t>(items.size()) * (kValueRoom + 1))};
    key<K, '['>(c);
    writeScalars(c, items, each);
    out_.setEnd(c.p);
  }
  // The text of a list that scalars() wrote: the values it was written from, and where its text
  // lies in the output, from its [ to its ].
  struct WrittenList {
    const double* values = nullptr;
    size_t size = 0;
    size_t at = 0;
    size_t length = 0;
  };
  // The same for a list of doubles that often holds the same values as the one before it (the
  // bounds of a histogram's points, alike in every point of nearly every metric): then the text
  // written for that one, kept in `last`, is copied.
  template <Literal K, Field F, class W>
  void repeatedScalars(const m::Values<double>& items, W&& each, WrittenList& last) {
    if (items.empty()) return;
    countPacked<F>(items);
    const auto n = static_cast<size_t>(items.size());
    if (n == last.size && std::memcmp(items.data(), last.values, n * sizeof(double)) == 0) {
      Cursor c{out_.room(kFieldRoom + last.length)};
      key<K>(c);
      std::memcpy(c.p, out_.textAt(last.at), last.length);
      out_.setEnd(c.p + last.length);
      return;
    }
    Cursor c{out_.room(kFieldRoom + n * (kValueRoom + 1))};
    key<K>(c);
    last = {items.data(), n, out_.offsetOf(c.p), 0};
    *c.p++ = '[';
    writeScalars(c, items, each);
    last.length = out_.offsetOf(c.p) - last.at;
    out_.setEnd(c.p);
  }
  // The values' text after the list's [, and its ].
  template <class T, class W>
  [[gnu::always_inline]] static void writeScalars(Cursor& c, const m::Values<T>& items, W&& each) {
    for (const T v : items) {
      each(c, v);
      *c.p++ = ',';
    }
    c.p[-1] = ']';
  }
  // Adds the binary size of a packed list.
  template <Field F, class T>
  [[gnu::always_inline]] void countPacked(const m::Values<T>& items) {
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
            [&](const m::AnyValue& item) { return value(item, depth + 1); });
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
            [&](const m::KeyValue& kv, bool comma) { return keyValue(kv, depth + 1, comma); });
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

  // A quoted string through a cursor, and the room it takes.
  [[gnu::always_inline]] static void quoted(Cursor& c, std::string_view v) {
    c.p += json::writeQuotedInline<kInString>(c.p, v);
  }
  [[gnu::always_inline]] static size_t quotedRoom(std::string_view v) {
    return Sink<kInString>::quotedRoom(v);
  }

  // Most values are strings, integers, booleans or doubles. Such a value is written whole into one
  // room: what head(c) writes (in headRoom), kBefore, the value's object and kAfter, with the
  // constant texts around the value each in one piece; `size` is its binary size. False, with
  // nothing written, for values of other kinds.
  static constexpr size_t kScalarRoom = 2 * sizeof(Fragment::text) + kValueRoom;
  template <Literal A, Literal B>
  [[gnu::always_inline]] static void join(Cursor& c) {
    copy<kJoined<kInString, A, B>>(c);
  }
  template <Literal kBefore, Literal kAfter, class Head>
  [[gnu::always_inline]] bool scalar(const m::AnyValue& v, size_t headRoom, Head&& head,
                                     size_t& size) {
    using V = pdata::gen::AnyValue;
    switch (v.value_case()) {
      case m::AnyValue::kStringValue: {
        const std::string_view text = v.string_value();
        Cursor c{out_.room(kScalarRoom + headRoom + quotedRoom(text))};
        head(c);
        join<kBefore, "{\"stringValue\":">(c);
        quoted(c, text);
        join<"}", kAfter>(c);
        out_.setEnd(c.p);
        size = sizeOf<delimited(V::kStringValueFieldNumber)>(text.size());
        return true;
      }
      case m::AnyValue::kIntValue: {
        Cursor c{out_.room(kScalarRoom + headRoom)};
        head(c);
        join<kBefore, "{\"intValue\":\"">(c);
        integerThenQuote(c, v.int_value());
        join<"}", kAfter>(c);
        out_.setEnd(c.p);
        size = sizeOf<varint(V::kIntValueFieldNumber)>(v.int_value());
        return true;
      }
      case m::AnyValue::kBoolValue: {
        Cursor c{out_.room(kScalarRoom + headRoom)};
        head(c);
        if (v.bool_value()) {
          join<kBefore, "{\"boolValue\":true}">(c);
        } else {
          join<kBefore, "{\"boolValue\":false}">(c);
        }
        put<kAfter>(c);
        out_.setEnd(c.p);
        size = sizeOf<varint(V::kBoolValueFieldNumber)>(v.bool_value());
        return true;
      }
      case m::AnyValue::kDoubleValue: {
        Cursor c{out_.room(kScalarRoom + headRoom)};
        head(c);
        join<kBefore, "{\"doubleValue\":">(c);
        writeDouble(c, v.double_value());
        join<"}", kAfter>(c);
        out_.setEnd(c.p);
        size = sizeOf<fixed64(V::kDoubleValueFieldNumber)>(v.double_value());
        return true;
      }
      default:
        return false;
    }
  }
  static constexpr auto kNoHead = [](Cursor&) {};

  // A value in a list or a field: through scalar() when it can be.
  [[gnu::always_inline]] Sized value(const m::AnyValue& v, int depth) {
    if (depth <= kMaxValueDepth) [[likely]] {
      size_t size;
      if (scalar<"", "">(v, 0, kNoHead, size)) return {true, size};
    }
    return anyValue(v, depth);
  }

  // A pair of a key and such a value: {"key":...,"value":...}, after a comma when told to.
  [[gnu::always_inline]] bool scalarPair(const m::KeyValue& kv, bool comma, Sized& written) {
    using M = pdata::gen::KeyValue;
    const std::string_view key = kv.key();
    size_t size;
    if (!scalar<",\"value\":", "}">(
            kv.value(), quotedRoom(key),
            [&](Cursor & c) __attribute__((always_inline)) {
              *c.p = ',';
              c.p += comma;
              put<"{\"key\":">(c);
              quoted(c, key);
            },
            size)) {
      return false;
    }
    written = {true, sizeOf<delimited(M::kKeyFieldNumber)>(key.size()) +
                         sizeOf<delimited(M::kValueFieldNumber)>(size)};
    return true;
  }

  [[gnu::always_inline]] Sized keyValue(const m::KeyValue& kv, int depth, bool comma) {
    using M = pdata::gen::KeyValue;
    if (!kv.key().empty() && kv.has_value() && depth <= kMaxValueDepth) [[likely]] {
      Sized written;
      if (scalarPair(kv, comma, written)) return written;
    }
    if (comma) out_.push_back(',');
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
    return list<K, kOneByteTag>(
        kvs, [&](const m::KeyValue& kv, bool comma) { return keyValue(kv, 1, comma); });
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

  // A batch's document: under kResources its resource envelopes, each holding its scope envelopes
  // under kScopes, each holding its items under kItems, written by item(const Item&).
  template <Literal kResources, Literal kScopes, Literal kItems, class D, class W>
  bool document(const D& d, W&& item) {
    size_t items = 0;
    for (const auto& r : d.items()) {
      for (const auto& s : r.items()) items += static_cast<size_t>(s.items().size());
    }
    out_.expectItems(items);
    const auto counted = [&](const auto& x) {
      const auto written = item(x);
      out_.itemWritten();
      return written;
    };
    const size_t o = open();
    if (!list<kResources, kEnvelopesField>(d.items(), [&](const auto& r) {
          return envelope<"resource", kScopes>(
              r, [&](const auto& s) { return envelope<"scope", kItems>(s, counted); });
        })) {
      return false;
    }
    close(o);
    return true;
  }
  // An envelope: its head under kHead when it has one, its items under kItems, its schema URL.
  template <Literal kHead, Literal kItems, class E, class W>
  bool envelope(const E& e, W&& item) {
    const size_t o = open();
    if (e.hasHead()) {
      key<kHead>();
      const size_t m = mark();
      if (!head(e.headMessage())) return failIn(kHead.view());
      message<kHeadField>(m);
    }
    if (!list<kItems, kItemsField>(e.items(), item)) return false;
    string<"schemaUrl", kSchemaUrlField>(e.schema_url());
    close(o);
    return true;
  }
  bool head(const m::Resource& r) { return resource(r); }
  bool head(const m::InstrumentationScope& s) { return scope(s); }

  // ---- logs (encode_logs.cpp)

  bool logRecord(const m::LogRecord& r);

  // ---- traces (encode_traces.cpp)

  template <class P, class M>
  bool traceAndSpanIds(const M& msg);
  bool span(const m::Span& s);
  bool event(const m::SpanEvent& e);
  bool link(const m::SpanLink& l);

  // ---- metrics (encode_metrics.cpp)

  template <Literal K, int kNumber, class W, class R>
  bool metricData(W&& write, R&& rest);
  bool metric(const m::Metric& m);
  template <class P, class Scalars, class Rest>
  [[gnu::always_inline]] inline bool point(const P& p, size_t n, Scalars&& scalars, Rest&& rest);
  template <class P>
  [[gnu::always_inline]] static inline void countAndSum(Cursor& c, const P& p);
  template <class P>
  [[gnu::always_inline]] static inline void minMax(Cursor& c, const P& p);
  template <class P>
  static void numberValue(Cursor& c, const P& p);
  template <class D>
  bool numberPoints(const D& data);
  bool numberPoint(const m::NumberDataPoint& p);
  bool histogramPoint(const m::HistogramDataPoint& p);
  template <Literal K, int kNumber>
  void buckets(const m::ExponentialHistogramDataPoint::Buckets& b);
  bool exponentialPoint(const m::ExponentialHistogramDataPoint& p);
  bool summaryPoint(const m::SummaryDataPoint& p);
  template <int kNumber>
  bool exemplars(const m::List<m::Exemplar>& es);
  bool exemplar(const m::Exemplar& e);

  Sink<kInString> out_;
  ErrorTrail trail_;
  size_t size_ = 0;
  // The bounds of the histogram point written last.
  WrittenList bounds_;
};

inline constexpr size_t kInitialCapacity = 64 << 10;

// The expected size with some room, or with none given a first block; beyond that the sink sizes
// the text from the items written so far (json_sink.h), which costs less than measuring the batch
// up front. The room is not written when taken, so a small batch with its size given takes no
// more than it needs.
inline size_t initialRoom(size_t expectedSize) {
  if (expectedSize == 0) return kInitialCapacity;
  return expectedSize + expectedSize / 8 + 256;
}
// The room that, already there, is written before the text grows: the expected size and a little.
inline size_t leastRoom(size_t expectedSize) {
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

}  // namespace platform::otlpjson::detail
