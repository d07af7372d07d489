// OTLP/JSON encoder: writes the messages straight into one string, either as the JSON document or
// as that document carried inside a JSON string (quoted and escaped as it is written). The quoted
// form also sums, field by field as it writes them, the size of the batch in the protobuf binary
// encoding.
//
// Keys follow the declaration order of the messages. Failures (ids of the wrong size, values
// nested too deeply) record a message and return false; the enclosing fields and list elements add
// their path segments on the way out.
// The codec of the generated classes; a build on the data model of our own uses the model's
// codec (model_road.cpp).
#if !MORVEX_OWN_MODEL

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
#include "platform/otlpjson/otlpjson.h"
#include "platform/strings/growth.h"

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

// The output text, appended to a string. Bytes go straight into the string's storage, which is
// opened (without being written) ahead of what is written and is cut to the written length by
// finish(); small writes thus cost a copy of known size and no bounds bookkeeping of the string's
// own. With kInString, everything written is the text as it reads inside a JSON string.
template <bool kInString>
class Sink {
 public:
  // Writes after what `s` holds, with room for `initial` bytes to begin with; when `s` has room
  // for `least` bytes already, that room is written first.
  Sink(std::string& s, size_t least, size_t initial) : s_(s), start_(s.size()) {
    if (s_.capacity() - start_ < least) s_.reserve(start_ + initial);
    strings::resizeForOverwrite(s_, s_.capacity());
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
  [[gnu::noinline]] void grow(size_t n) {
    const size_t used = offset();
    s_.reserve(std::max(s_.capacity() * 2, used + n));
    strings::resizeForOverwrite(s_, s_.capacity());
    at(used);
  }

  std::string& s_;
  const size_t start_;
  char* end_ = nullptr;
  char* limit_ = nullptr;
};

// ---- sizes in the binary encoding. A field writes its tag (the varint of its number shifted left
// by three, with the wire type in the low bits, which the size does not depend on) and its value;
// a length-delimited one (string, bytes, message, packed list) writes the varint of its length
// before its bytes. Fields holding their zero value are not written, except as the JSON form
// writes them (set oneof members, present `optional` fields and messages), which is the same rule.

// How a field's value is laid out.
enum class Wire { Varint, ZigZag, Fixed32, Fixed64, Delimited };

// A field of a message: its number (the generated k...FieldNumber) and its value's layout.
struct Field {
  int number;
  Wire wire;
};
constexpr Field varint(int number) { return {number, Wire::Varint}; }  // (u)int32/64, enum, bool
constexpr Field zigzag(int number) { return {number, Wire::ZigZag}; }  // sint32
constexpr Field fixed32(int number) { return {number, Wire::Fixed32}; }
constexpr Field fixed64(int number) { return {number, Wire::Fixed64}; }  // also sfixed64, double
constexpr Field delimited(int number) { return {number, Wire::Delimited}; }

// Bytes of the varint of `v`: one per started group of 7 bits.
[[gnu::always_inline]] constexpr size_t varintSize(uint64_t v) {
  const int highBit = 63 - std::countl_zero(v | 1);
  return static_cast<size_t>((highBit * 9 + 73) / 64);
}

// The same for a length, which is nearly always below 128: the test, well predicted, lets what
// follows go on without waiting for the length.
[[gnu::always_inline]] constexpr size_t lengthSize(size_t n) {
  if (n < 128) [[likely]]
    return 1;
  return varintSize(n);
}

template <Field F>
inline constexpr size_t kTagSize = varintSize(static_cast<uint64_t>(F.number) << 3);

// Bytes of field F holding `v` (for a length-delimited field, `v` is the length of its content).
template <Field F, class T>
[[gnu::always_inline]] constexpr size_t fieldSize(T v) {
  constexpr size_t tag = kTagSize<F>;
  if constexpr (F.wire == Wire::Fixed64) {
    return tag + 8;
  } else if constexpr (F.wire == Wire::Fixed32) {
    return tag + 4;
  } else if constexpr (F.wire == Wire::ZigZag) {
    static_assert(std::is_same_v<T, int32_t>);
    const auto u = static_cast<uint32_t>(v);
    return tag + varintSize((u << 1) ^ static_cast<uint32_t>(v >> 31));
  } else if constexpr (F.wire == Wire::Varint) {
    // A negative int32 or enum goes out sign-extended to 64 bits: ten bytes.
    if constexpr (std::is_signed_v<T>) {
      return tag + varintSize(static_cast<uint64_t>(static_cast<int64_t>(v)));
    } else {
      return tag + varintSize(static_cast<uint64_t>(v));
    }
  } else {
    static_assert(std::is_same_v<T, size_t>);
    return tag + lengthSize(v) + v;
  }
}

bool isZero(double v) {
  // Only +0.0 is the zero value: -0.0 is a set value, as in the binary encoding.
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0;
}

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

  bool logsData(const pdata::otlplogs::LogsData& d) {
    const size_t o = open();
    using M = pdata::otlplogs::LogsData;
    if (!list<"resourceLogs", M::kResourceLogsFieldNumber>(
            d.resource_logs(), [&](const pdata::ResourceLogs& r) { return resourceLogs(r); })) {
      return false;
    }
    close(o);
    return true;
  }

  bool metricsData(const pdata::otlpmetrics::MetricsData& d) {
    const size_t o = open();
    using M = pdata::otlpmetrics::MetricsData;
    if (!list<"resourceMetrics", M::kResourceMetricsFieldNumber>(
            d.resource_metrics(),
            [&](const pdata::ResourceMetrics& r) { return resourceMetrics(r); })) {
      return false;
    }
    close(o);
    return true;
  }

  bool tracesData(const pdata::otlptrace::TracesData& d) {
    const size_t o = open();
    using M = pdata::otlptrace::TracesData;
    if (!list<"resourceSpans", M::kResourceSpansFieldNumber>(
            d.resource_spans(), [&](const pdata::ResourceSpans& r) { return resourceSpans(r); })) {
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
  [[gnu::always_inline]] bool id(Cursor& c, const std::string& v, std::string_view what) {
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
  bool traceId(Cursor& c, const std::string& v) {
    return id<K, kNumber, kTraceIdSize>(c, v, "trace id");
  }
  template <Literal K, int kNumber>
  bool spanId(Cursor& c, const std::string& v) {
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
  [[gnu::always_inline]] size_t sizedString(const std::string& v) {
    if (v.empty()) return 0;
    key<K>();
    out_.string(v);
    return sizeOf<delimited(kNumber)>(v.size());
  }
  template <Literal K, int kNumber>
  void string(const std::string& v) {
    count(sizedString<K, kNumber>(v));
  }

  // A list of messages, each written by each(const M&), which gives whether it succeeded (bool)
  // or that and its size (Sized).
  template <Literal K, int kNumber, class M, class F>
  bool list(const google::protobuf::RepeatedPtrField<M>& items, F&& each) {
    const Sized written = sizedList<K, kNumber>(items, std::forward<F>(each));
    count(written.size);
    return written.ok;
  }
  // The same, giving the binary size of the elements that give theirs instead of adding it.
  template <Literal K, int kNumber, class M, class F>
  Sized sizedList(const google::protobuf::RepeatedPtrField<M>& items, F&& each) {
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
  void scalars(const google::protobuf::RepeatedField<T>& items, W&& each) {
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
  void strings(const google::protobuf::RepeatedPtrField<std::string>& items) {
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

  Sized anyValue(const pdata::AnyValue& v, int depth) {
    if (depth > kMaxValueDepth) {
      return {fail(concat("values nested more than ", kMaxValueDepth, " levels deep")), 0};
    }
    // A set member is written whatever its value.
    using M = pdata::AnyValue;
    size_t n = 0;
    switch (v.value_case()) {
      case pdata::AnyValue::kStringValue:
        n = sizeOf<delimited(M::kStringValueFieldNumber)>(v.string_value().size());
        out_.template put<"{\"stringValue\":">();
        out_.string(v.string_value());
        break;
      case pdata::AnyValue::kBoolValue:
        n = sizeOf<varint(M::kBoolValueFieldNumber)>(v.bool_value());
        if (v.bool_value()) {
          out_.template put<"{\"boolValue\":true">();
        } else {
          out_.template put<"{\"boolValue\":false">();
        }
        break;
      case pdata::AnyValue::kIntValue:
        n = sizeOf<varint(M::kIntValueFieldNumber)>(v.int_value());
        fields(1, [&](Cursor& c) {
          put<"{\"intValue\":\"">(c);
          integerThenQuote(c, v.int_value());
        });
        break;
      case pdata::AnyValue::kDoubleValue:
        n = sizeOf<fixed64(M::kDoubleValueFieldNumber)>(v.double_value());
        fields(1, [&](Cursor& c) {
          put<"{\"doubleValue\":">(c);
          writeDouble(c, v.double_value());
        });
        break;
      case pdata::AnyValue::kArrayValue: {
        out_.template put<"{\"arrayValue\":">();
        const size_t arr = open();
        const Sized values = sizedList<"values", pdata::ArrayValue::kValuesFieldNumber>(
            v.array_value().values(),
            [&](const pdata::AnyValue& item) { return anyValue(item, depth + 1); });
        if (!values.ok) return {failIn("arrayValue"), 0};
        n = sizeOf<delimited(M::kArrayValueFieldNumber)>(values.size);
        close(arr);
        break;
      }
      case pdata::AnyValue::kKvlistValue: {
        out_.template put<"{\"kvlistValue\":">();
        const size_t kvs = open();
        const Sized values = sizedList<"values", pdata::KeyValueList::kValuesFieldNumber>(
            v.kvlist_value().values(),
            [&](const pdata::KeyValue& kv) { return keyValue(kv, depth + 1); });
        if (!values.ok) return {failIn("kvlistValue"), 0};
        n = sizeOf<delimited(M::kKvlistValueFieldNumber)>(values.size);
        close(kvs);
        break;
      }
      case pdata::AnyValue::kBytesValue: {
        n = sizeOf<delimited(M::kBytesValueFieldNumber)>(v.bytes_value().size());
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
    return {true, n};
  }

  [[gnu::always_inline]] Sized keyValue(const pdata::KeyValue& kv, int depth) {
    using M = pdata::KeyValue;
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
    constexpr int kOneByteTag = pdata::KeyValueList::kValuesFieldNumber;
    return list<K, kOneByteTag>(kvs, [&](const pdata::KeyValue& kv) { return keyValue(kv, 1); });
  }

  bool resource(const pdata::Resource& r) {
    using M = pdata::Resource;
    using Ref = pdata::otlpcommon::EntityRef;
    const size_t o = open();
    if (!attributes<"attributes", M::kAttributesFieldNumber>(r.attributes())) return false;
    uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
        r.dropped_attributes_count());
    list<"entityRefs", M::kEntityRefsFieldNumber>(r.entity_refs(), [&](const Ref& e) {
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

  bool scope(const pdata::InstrumentationScope& s) {
    using M = pdata::InstrumentationScope;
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
  template <class R, class F>
  bool resourceEnvelope(const R& r, F&& scopes) {
    const size_t o = open();
    if (r.has_resource()) {
      key<"resource">();
      const size_t m = mark();
      if (!resource(r.resource())) return failIn("resource");
      message<R::kResourceFieldNumber>(m);
    }
    if (!scopes()) return false;
    string<"schemaUrl", R::kSchemaUrlFieldNumber>(r.schema_url());
    close(o);
    return true;
  }
  template <class S, class F>
  bool scopeEnvelope(const S& s, F&& items) {
    const size_t o = open();
    if (s.has_scope()) {
      key<"scope">();
      const size_t m = mark();
      if (!scope(s.scope())) return failIn("scope");
      message<S::kScopeFieldNumber>(m);
    }
    if (!items()) return false;
    string<"schemaUrl", S::kSchemaUrlFieldNumber>(s.schema_url());
    close(o);
    return true;
  }

  // ---- logs

  bool resourceLogs(const pdata::ResourceLogs& r) {
    return resourceEnvelope(r, [&] {
      return list<"scopeLogs", pdata::ResourceLogs::kScopeLogsFieldNumber>(
          r.scope_logs(), [&](const pdata::ScopeLogs& s) {
            return scopeEnvelope(s, [&] {
              return list<"logRecords", pdata::ScopeLogs::kLogRecordsFieldNumber>(
                  s.log_records(), [&](const pdata::LogRecord& rec) { return logRecord(rec); });
            });
          });
    });
  }

  bool logRecord(const pdata::LogRecord& r) {
    using M = pdata::LogRecord;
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

  bool resourceSpans(const pdata::ResourceSpans& r) {
    return resourceEnvelope(r, [&] {
      return list<"scopeSpans", pdata::ResourceSpans::kScopeSpansFieldNumber>(
          r.scope_spans(), [&](const pdata::ScopeSpans& s) {
            return scopeEnvelope(s, [&] {
              return list<"spans", pdata::ScopeSpans::kSpansFieldNumber>(
                  s.spans(), [&](const pdata::Span& sp) { return span(sp); });
            });
          });
    });
  }

  // A span's or a link's leading "traceId" and "spanId".
  template <class M>
  bool traceAndSpanIds(const M& m) {
    return fields(2, [&](Cursor& c) {
      return traceId<"traceId", M::kTraceIdFieldNumber>(c, m.trace_id()) &&
             spanId<"spanId", M::kSpanIdFieldNumber>(c, m.span_id());
    });
  }

  bool span(const pdata::Span& s) {
    using M = pdata::Span;
    const size_t o = open();
    if (!traceAndSpanIds(s)) return false;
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
    if (!list<"events", M::kEventsFieldNumber>(
            s.events(), [&](const pdata::SpanEvent& e) { return event(e); })) {
      return false;
    }
    uint32<"droppedEventsCount", varint(M::kDroppedEventsCountFieldNumber)>(
        s.dropped_events_count());
    if (!list<"links", M::kLinksFieldNumber>(s.links(),
                                             [&](const pdata::SpanLink& l) { return link(l); })) {
      return false;
    }
    uint32<"droppedLinksCount", varint(M::kDroppedLinksCountFieldNumber)>(s.dropped_links_count());
    if (s.has_status()) {
      using S = pdata::Status;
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

  bool event(const pdata::SpanEvent& e) {
    using M = pdata::SpanEvent;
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

  bool link(const pdata::SpanLink& l) {
    using M = pdata::SpanLink;
    const size_t o = open();
    if (!traceAndSpanIds(l)) return false;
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

  bool resourceMetrics(const pdata::ResourceMetrics& r) {
    return resourceEnvelope(r, [&] {
      return list<"scopeMetrics", pdata::ResourceMetrics::kScopeMetricsFieldNumber>(
          r.scope_metrics(), [&](const pdata::ScopeMetrics& s) {
            return scopeEnvelope(s, [&] {
              return list<"metrics", pdata::ScopeMetrics::kMetricsFieldNumber>(
                  s.metrics(), [&](const pdata::Metric& m) { return metric(m); });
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

  bool metric(const pdata::Metric& m) {
    using M = pdata::Metric;
    const size_t o = open();
    string<"name", M::kNameFieldNumber>(m.name());
    string<"description", M::kDescriptionFieldNumber>(m.description());
    string<"unit", M::kUnitFieldNumber>(m.unit());
    bool ok = true;
    switch (m.data_case()) {
      case pdata::Metric::kGauge:
        ok = metricData<"gauge", M::kGaugeFieldNumber>([&] { return numberPoints(m.gauge()); },
                                                       [] {});
        break;
      case pdata::Metric::kSum: {
        using S = pdata::Sum;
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
      case pdata::Metric::kHistogram: {
        using H = pdata::Histogram;
        ok = metricData<"histogram", M::kHistogramFieldNumber>(
            [&] {
              return list<"dataPoints", H::kDataPointsFieldNumber>(
                  m.histogram().data_points(),
                  [&](const pdata::HistogramDataPoint& p) { return histogramPoint(p); });
            },
            [&] {
              int32<"aggregationTemporality", varint(H::kAggregationTemporalityFieldNumber)>(
                  m.histogram().aggregation_temporality());
            });
        break;
      }
      case pdata::Metric::kExponentialHistogram: {
        using H = pdata::ExponentialHistogram;
        ok = metricData<"exponentialHistogram", M::kExponentialHistogramFieldNumber>(
            [&] {
              return list<"dataPoints", H::kDataPointsFieldNumber>(
                  m.exponential_histogram().data_points(),
                  [&](const pdata::ExponentialHistogramDataPoint& p) {
                    return exponentialPoint(p);
                  });
            },
            [&] {
              int32<"aggregationTemporality", varint(H::kAggregationTemporalityFieldNumber)>(
                  m.exponential_histogram().aggregation_temporality());
            });
        break;
      }
      case pdata::Metric::kSummary:
        ok = metricData<"summary", M::kSummaryFieldNumber>(
            [&] {
              return list<"dataPoints", pdata::Summary::kDataPointsFieldNumber>(
                  m.summary().data_points(),
                  [&](const pdata::SummaryDataPoint& p) { return summaryPoint(p); });
            },
            [] {});
        break;
      case pdata::Metric::DATA_NOT_SET:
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
    if (!attributes<"attributes", P::kAttributesFieldNumber>(p.attributes())) return false;
    fields(n, [&](Cursor& c) {
      uint64<"startTimeUnixNano", fixed64(P::kStartTimeUnixNanoFieldNumber)>(
          c, p.start_time_unix_nano());
      uint64<"timeUnixNano", fixed64(P::kTimeUnixNanoFieldNumber)>(c, p.time_unix_nano());
      scalars(c);
    });
    if (!rest()) return false;
    close(o);
    return true;
  }
  // The count and sum of a histogram point of either form (its sum optional) or a summary point.
  template <class P>
  [[gnu::always_inline]] static void countAndSum(Cursor& c, const P& p) {
    uint64<"count", fixed64(P::kCountFieldNumber)>(c, p.count());
    if constexpr (requires { p.has_sum(); }) {
      optionalNumber<"sum", P::kSumFieldNumber>(c, p.has_sum(), p.sum());
    } else {
      number<"sum", P::kSumFieldNumber>(c, p.sum());
    }
  }
  // The min and max of a histogram point of either form.
  template <class P>
  [[gnu::always_inline]] static void minMax(Cursor& c, const P& p) {
    optionalNumber<"min", P::kMinFieldNumber>(c, p.has_min(), p.min());
    optionalNumber<"max", P::kMaxFieldNumber>(c, p.has_max(), p.max());
  }
  // The value of a number data point or an exemplar.
  template <class P>
  static void numberValue(Cursor& c, const P& p) {
    if (p.value_case() == P::kAsDouble) {
      count<fixed64(P::kAsDoubleFieldNumber)>(c, p.as_double());
      key<"asDouble">(c);
      writeDouble(c, p.as_double());
    } else if (p.value_case() == P::kAsInt) {
      count<fixed64(P::kAsIntFieldNumber)>(c, p.as_int());  // sfixed64
      key<"asInt", '"'>(c);
      integerThenQuote(c, p.as_int());
    }
  }

  // The points of a gauge or a sum.
  template <class D>
  bool numberPoints(const D& data) {
    return list<"dataPoints", D::kDataPointsFieldNumber>(
        data.data_points(), [&](const pdata::NumberDataPoint& p) { return numberPoint(p); });
  }

  bool numberPoint(const pdata::NumberDataPoint& p) {
    using M = pdata::NumberDataPoint;
    return point(
        p, 3, [&](Cursor& c) { numberValue(c, p); },
        [&] {
          if (!exemplars<M::kExemplarsFieldNumber>(p.exemplars())) return false;
          uint32<"flags", varint(M::kFlagsFieldNumber)>(p.flags());
          return true;
        });
  }

  bool histogramPoint(const pdata::HistogramDataPoint& p) {
    using M = pdata::HistogramDataPoint;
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
  void buckets(const pdata::ExponentialHistogramDataPoint::Buckets& b) {
    using M = pdata::ExponentialHistogramDataPoint::Buckets;
    key<K>();
    const size_t o = open();
    const size_t m = mark();
    int32<"offset", zigzag(M::kOffsetFieldNumber)>(b.offset());
    scalars<"bucketCounts", varint(M::kBucketCountsFieldNumber)>(b.bucket_counts(),
                                                                 quotedInteger<uint64_t>);
    message<kNumber>(m);
    close(o);
  }

  bool exponentialPoint(const pdata::ExponentialHistogramDataPoint& p) {
    using M = pdata::ExponentialHistogramDataPoint;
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

  bool summaryPoint(const pdata::SummaryDataPoint& p) {
    using M = pdata::SummaryDataPoint;
    using Q = pdata::SummaryDataPoint::ValueAtQuantile;
    return point(
        p, 4, [&](Cursor& c) { countAndSum(c, p); },
        [&] {
          list<"quantileValues", M::kQuantileValuesFieldNumber>(
              p.quantile_values(), [&](const Q& q) {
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
  bool exemplars(const google::protobuf::RepeatedPtrField<pdata::Exemplar>& es) {
    return list<"exemplars", kNumber>(es, [&](const pdata::Exemplar& e) { return exemplar(e); });
  }

  bool exemplar(const pdata::Exemplar& e) {
    using M = pdata::Exemplar;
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

template <class Proto, class Write>
Result<std::string> encodeDocument(const Proto& msg, size_t expectedSize, Write write) {
  std::string out;
  Encoder<false, false> encoder(out, leastRoom(expectedSize), initialRoom(expectedSize));
  if (!write(encoder, msg)) return encoder.error();
  encoder.sink().finish();
  return out;
}

// The document as a JSON string: the string's own quotes around the document's text written as
// it reads inside them. Gives the batch's binary size.
template <class Proto, class Write>
Result<size_t> encodeQuotedDocument(const Proto& msg, std::string& out, size_t expectedSize,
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

Result<size_t> encodeLogsQuoted(const pdata::LogsData& batch, std::string& out,
                                size_t expectedSize) {
  return encodeQuotedDocument(*batch, out, expectedSize, kLogs);
}
Result<size_t> encodeMetricsQuoted(const pdata::MetricsData& batch, std::string& out,
                                   size_t expectedSize) {
  return encodeQuotedDocument(*batch, out, expectedSize, kMetrics);
}
Result<size_t> encodeTracesQuoted(const pdata::TracesData& batch, std::string& out,
                                  size_t expectedSize) {
  return encodeQuotedDocument(*batch, out, expectedSize, kTraces);
}

}  // namespace platform::otlpjson

#endif  // !MORVEX_OWN_MODEL
