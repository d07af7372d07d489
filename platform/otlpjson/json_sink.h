// The output side of the model encoder (encoder.h): constant text made when the program is
// compiled, the sink the text is written into, and the sizes of fields in the protobuf binary
// encoding.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/json/writer.h"
#include "platform/otlpjson/binary_text.h"
#include "platform/strings/growth.h"

namespace platform::otlpjson::sink {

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
// Two constant texts as one.
template <bool kInString, Literal A, Literal B>
inline constexpr Fragment kJoined = fragment<kInString>({A.view(), B.view()});
// An object member's key with what precedes and follows it: ,"key": and the first byte of its
// value when given (e.g. [ or the quote of a quoted integer).
template <bool kInString, Literal K, char kOpen>
inline constexpr Fragment kKey = fragment<kInString>({",\"", K.view(), "\":"}, kOpen);

// The output text, appended to a string. Bytes go straight into the string's storage, which is
// opened (without being written) ahead of what is written and is cut to the written length by
// finish(); small writes thus cost a copy of known size and no bounds bookkeeping of the string's
// own. With kInString, everything written is the text as it reads inside a JSON string.
//
// A document is written item by item (its records, spans or metrics). Told how many items it
// holds, the sink projects the whole text from the mean size of the items written so far: once a
// sixty-fourth of them are written, it takes the storage the projection asks for when the string
// has less, and when it runs out of room all the same it grows to the projection rather than to
// twice its size. A batch whose answer outgrows the storage it was given (a chain that adds to
// every record) thus moves the little written so far once, into storage of about its final size,
// instead of copying the whole text at every doubling. Without the count, the storage doubles.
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
  // The offset of a position in the text, and the text at an offset (valid until the text grows).
  size_t offsetOf(const char* p) const { return static_cast<size_t>(p - s_.data()); }
  const char* textAt(size_t offset) const { return s_.data() + offset; }

  [[gnu::always_inline]] void string(std::string_view v) {
    end_ += json::writeQuotedInline<kInString>(room(quotedRoom(v)), v);
  }
  // The room string() takes: strings of up to kUnmeasured bytes take room for their longest escape
  // rather than being measured first, which only a string that would take much of the text's
  // storage needs.
  static constexpr size_t kUnmeasured = 4096;
  [[gnu::always_inline]] static size_t quotedRoom(std::string_view v) {
    if constexpr (kInString) {
      return v.size() <= kUnmeasured ? json::longestQuotedRoomInString(v.size())
                                     : json::quotedRoomInString(v);
    } else {
      return v.size() <= kUnmeasured ? json::longestQuotedRoom(v.size()) : json::quotedRoom(v);
    }
  }

  // The number of items the document holds, told before the first is written; and each item
  // once written.
  void expectItems(size_t n) {
    items_ = n;
    projectAt_ = n >= kProjectedFrom ? n / 64 : 0;
  }
  [[gnu::always_inline]] void itemWritten() {
    if (++written_ == projectAt_) [[unlikely]]
      project();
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
    size_t capacity = s_.capacity() * 2;
    if (written_ > 0 && items_ >= kProjectedFrom) {
      // At least a quarter more, so that projections that keep falling short (items that grow
      // towards the end) still grow the storage geometrically.
      capacity = std::max(projected(), s_.capacity() + s_.capacity() / 4);
    }
    moveTo(std::max(capacity, offset() + n));
  }
  // Early, the storage moves only when the projection itself does not fit, not merely its margin:
  // a text that would fit is not moved for first items a little larger than the rest.
  [[gnu::noinline]] void project() {
    if (whole() > s_.capacity()) moveTo(projected());
  }
  // The whole text at the mean size of the items written so far; and that with a sixteenth for
  // the projection's error.
  size_t whole() const {
    const double perItem = static_cast<double>(offset() - start_) / static_cast<double>(written_);
    return start_ + static_cast<size_t>(perItem * static_cast<double>(items_));
  }
  size_t projected() const {
    const size_t w = whole();
    return w + w / 16 + 256;
  }
  // Storage for `capacity` bytes, into which only the text written so far is moved.
  void moveTo(size_t capacity) {
    const size_t used = offset();
    s_.resize(used);
    s_.reserve(capacity);
    strings::resizeForOverwrite(s_, s_.capacity());
    at(used);
  }

  // Documents of fewer items grow by doubling: their text is small to copy.
  static constexpr size_t kProjectedFrom = 256;

  std::string& s_;
  const size_t start_;
  char* end_ = nullptr;
  char* limit_ = nullptr;
  size_t items_ = 0;
  size_t written_ = 0;
  size_t projectAt_ = 0;
};

// An id's kSize bytes at `src` (8 or 16) as lowercase hex at `dst`; returns the end. All at once:
// each byte split into its two nibbles, which are interleaved high first, and each nibble turned
// into its digit ('0' added, and 'a' - '0' - 10 more from 10 up).
template <size_t kSize>
[[gnu::always_inline]] inline char* writeHexId(char* dst, const char* src) {
  static_assert(kSize == 8 || kSize == 16);
#if defined(__SSE2__)
  const auto digits = [](__m128i nibbles) {
    const __m128i letters =
        _mm_and_si128(_mm_cmpgt_epi8(nibbles, _mm_set1_epi8(9)), _mm_set1_epi8('a' - '0' - 10));
    return _mm_add_epi8(_mm_add_epi8(nibbles, _mm_set1_epi8('0')), letters);
  };
  const __m128i bytes = kSize == 16 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(src))
                                    : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src));
  const __m128i low = _mm_set1_epi8(0x0F);
  const __m128i high = _mm_and_si128(_mm_srli_epi16(bytes, 4), low);
  const __m128i lows = _mm_and_si128(bytes, low);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), digits(_mm_unpacklo_epi8(high, lows)));
  if constexpr (kSize == 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 16), digits(_mm_unpackhi_epi8(high, lows)));
  }
  return dst + 2 * kSize;
#else
  return writeHex(dst, std::string_view(src, kSize));
#endif
}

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

inline bool isZero(double v) {
  // Only +0.0 is the zero value: -0.0 is a set value, as in the binary encoding.
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return bits == 0;
}

}  // namespace platform::otlpjson::sink
