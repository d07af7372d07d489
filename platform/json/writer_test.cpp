#include "platform/json/writer.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/strings/utf8.h"

namespace platform::json {
namespace {

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\x01", R"("\n\r\t\u0001")"},
      {"<a href>&", R"("\u003ca href\u003e\u0026")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xc3", R"("bad\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// The escaping rules written out byte by byte, to check the scanning writer against.
std::string referenceQuote(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else if (c >= 0x80) {
      const size_t n = strings::decodeRune(s, i).first;
      if (n == 0) {
        out += "\\ufffd";
        ++i;
        continue;
      }
      const std::string_view rune = s.substr(i, n);
      if (rune == "\xe2\x80\xa8" || rune == "\xe2\x80\xa9") {
        out += rune.back() == '\xa8' ? "\\u2028" : "\\u2029";
      } else {
        out += rune;
      }
      i += n;
      continue;
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + "\"";
}

// Every byte value and a few multi-byte sequences (valid, cut short, U+2028, an encoded
// surrogate), placed at each offset of plain text longer than the scanner's block, so that they
// fall at the start, inside, at the end and across the edges of a block; and at each offset of
// plain texts of every length up to a little past one block, which short strings are copied by.
std::vector<std::string> textsWithEveryPieceAtEveryPosition() {
  std::vector<std::string> pieces;
  for (int b = 0; b < 256; ++b) pieces.emplace_back(1, static_cast<char>(b));
  for (const char* p : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xa8",
                        "\xe2\x80\xa9", "\xe2\x80", "\xed\xa0\x80", "\xf0\x9f\x98", "\"\\\"\\\\"}) {
    pieces.emplace_back(p);
  }
  std::vector<std::string> texts;
  std::vector<size_t> plainLengths = {40};
  for (size_t n = 0; n <= 18; ++n) plainLengths.push_back(n);
  for (const auto& piece : pieces) {
    for (const size_t plain : plainLengths) {
      for (size_t at = 0; at <= plain; ++at) {
        std::string text(at, 'a');
        text += piece;
        text.append(plain - at, 'z');
        texts.push_back(std::move(text));
      }
    }
  }
  return texts;
}

// Long texts: JSON text as a payload (a quote every few bytes) and mixed non-ASCII text.
std::vector<std::string> longTexts() {
  std::string json;
  std::string mixed;
  for (int i = 0; i < 20000; ++i) {
    json += "{\"key\":\"v<" + std::to_string(i) + ">\",\"n\":\"a&b\\\"\"},";
    mixed += "caf\xc3\xa9 \xe2\x80\xa8\xff\t" + std::to_string(i);
  }
  return {json, mixed};
}

TEST(JsonWriter, EscapesEveryByteAtEveryPositionOfLongTexts) {
  for (const auto& text : textsWithEveryPieceAtEveryPosition()) {
    std::string out = "prefix";
    appendString(out, text);
    ASSERT_EQ(out, "prefix" + referenceQuote(text)) << text;
    ASSERT_GE(quotedRoom(text), out.size() - 6);
    std::string buffer(quotedRoom(text), '?');
    ASSERT_EQ(buffer.substr(0, writeQuoted(buffer.data(), text)), out.substr(6));
  }
  for (const auto& text : longTexts()) {
    std::string out;
    appendString(out, text);
    EXPECT_EQ(out, referenceQuote(text));
    // A long text is measured: its room is exact but for a small fixed margin.
    EXPECT_GE(quotedRoom(text), out.size());
    EXPECT_LE(quotedRoom(text), out.size() + 16);
  }
}

// A string inside JSON text carried as a string is the quoted text quoted once more.
TEST(JsonWriter, QuotesInsideAStringAsQuotingTwice) {
  auto texts = textsWithEveryPieceAtEveryPosition();
  for (auto& text : longTexts()) texts.push_back(std::move(text));
  texts.emplace_back("");
  for (const auto& text : texts) {
    // Quoting twice, without the quotes of the outer string.
    const std::string twice = referenceQuote(referenceQuote(text));
    const std::string want = twice.substr(1, twice.size() - 2);
    const size_t room = quotedRoomInString(text);
    std::string buffer(room, '?');
    const size_t len = writeQuotedInString(buffer.data(), text);
    ASSERT_EQ(buffer.substr(0, len), want) << text.substr(0, 100);
    ASSERT_GE(room, len);
    if (text.size() > 64) {
      EXPECT_LE(room, len + 16);
    }
  }
}

// The inline writers write what the general ones do, for strings anywhere in a page up to its
// very end: the page after it is made unreadable, so that a read past the page would fault.
TEST(JsonWriter, InlineQuotingWritesAsTheGeneralWritersUpToTheEndOfAPage) {
  const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  void* map = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* const mem = static_cast<char*>(map);
  ASSERT_EQ(mprotect(mem + page, page, PROT_NONE), 0);
  std::vector<std::string> texts = {""};
  for (const char* piece : {"a", "\"", "\\", "<", ">", "&", "\x01", "\x1f", "\x7f", "\x80",
                            "\xc3\xa9", "\xe2\x80\xa8", "\xff", "=", "?", "$", "'"}) {
    for (size_t plain = 0; plain <= 33; ++plain) {
      for (size_t at = 0; at <= plain; ++at) {
        texts.push_back(std::string(at, 'a') + piece + std::string(plain - at, 'z'));
      }
    }
  }
  for (const auto& text : texts) {
    // At the page's start, and ending at its last byte or up to 40 bytes before it.
    std::vector<size_t> places = {0};
    for (size_t gap = 0; gap <= 40; ++gap) places.push_back(page - gap - text.size());
    for (const size_t at : places) {
      char* const where = mem + at;
      std::memcpy(where, text.data(), text.size());
      const std::string_view s(where, text.size());
      std::string want(quotedRoom(s), '?');
      want.resize(writeQuoted(want.data(), s));
      std::string got(quotedRoom(s), '?');
      got.resize(writeQuotedInline<false>(got.data(), s));
      ASSERT_EQ(got, want) << text << " at " << at;
      want.assign(quotedRoomInString(s), '?');
      want.resize(writeQuotedInString(want.data(), s));
      got.assign(quotedRoomInString(s), '?');
      got.resize(writeQuotedInline<true>(got.data(), s));
      ASSERT_EQ(got, want) << text << " at " << at;
    }
  }
  munmap(map, 2 * page);
}

TEST(JsonWriter, FormatsDoublesShortest) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},
      {1, "1"},
      {-2.5, "-2.5"},
      {0.1, "0.1"},
      {1e20, "100000000000000000000"},
      {1e21, "1e+21"},
      {1e-7, "1e-7"},
      {0.000001, "0.000001"},
      {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
      // Beyond 2^53 the shortest digits are padded with zeros, never the value's exact digits.
      {1.2345678901234568e20, "123456789012345680000"},
      {1152921504606846976.0, "1152921504606847000"},
      {-0x1p60, "-1152921504606847000"},
      {9007199254740993.0, "9007199254740992"},
      {1.5e-7, "1.5e-7"},
      {1.5e21, "1.5e+21"},
      {1.25e-100, "1.25e-100"},
      {0.00000123, "0.00000123"},
      // Decimals of up to six places, their whole part of every length up to 10^8 and past it.
      {0.5, "0.5"},
      {-0.5, "-0.5"},
      {0.000125, "0.000125"},
      {-0.000001, "-0.000001"},
      {10.000001, "10.000001"},
      {1200.25, "1200.25"},
      {12345678.123456, "12345678.123456"},
      {99999999.5, "99999999.5"},
      {-99999999.999999, "-99999999.999999"},
      {100000000.5, "100000000.5"},
      {123456789.000001, "123456789.000001"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendDouble(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

// The text Go's encoding/json writes, laid out here from the shortest digits that read back as v
// (to_chars' scientific form): plain notation (zero-padded up to the point) from 1e-6 to below
// 1e21, exponent notation outside with the exponent's padding zero dropped.
std::string referenceDouble(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, r.ptr);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  const size_t e = sci.find('e');
  const int exp = std::atoi(sci.c_str() + e + 1);
  std::string digits = sci.substr(0, e);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const double a = std::fabs(v);
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    return out + (exp < 0 ? "e-" : "e+") + std::to_string(exp < 0 ? -exp : exp);
  }
  if (v == 0) return sign + "0";
  const int n = static_cast<int>(digits.size());
  if (exp < 0) return sign + "0." + std::string(-exp - 1, '0') + digits;
  if (exp + 1 >= n) return sign + digits + std::string(exp + 1 - n, '0');
  return sign + digits.substr(0, exp + 1) + "." + digits.substr(exp + 1);
}

// Decimals with few digits after the point take a shortcut; it must give the general text for
// every value, whether it takes the value or not.
TEST(JsonWriter, FormatsEveryDoubleAsTheGeneralConversionDoes) {
  std::mt19937_64 rng(11);
  std::vector<double> values = {0.0,
                                -0.0,
                                1e-6,
                                -1e-6,
                                9.99999e-7,
                                0.1,
                                0.2,
                                0.3,
                                0.1 + 0.2,
                                1.0 / 3,
                                2.5,
                                1200.125,
                                1e15,
                                1e16,
                                0x1p50,
                                0x1p50 - 1,
                                0x1p50 + 1,
                                0x1p53,
                                123456.789,
                                5e-324,
                                0.000125,
                                99.99999,
                                1e21,
                                0x1p50 / 1e6 - 1e-6,
                                1.2345678901234568e20,
                                0x1p60,
                                0x1p64 + 0x1p12,
                                9.999999999999999e20,
                                1e20 + 65536,
                                99999999.999999,
                                100000000.000001,
                                -100000000.5};
  constexpr double kPow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  for (int i = 0; i < 200000; ++i) {
    // Integers and decimals of every length, as the nearest double to m / 10^k and as its
    // neighbours, and values of random bits.
    const int digits = static_cast<int>(rng() % 17) + 1;
    int64_t m = static_cast<int64_t>(rng() % static_cast<uint64_t>(std::pow(10.0, digits)));
    if (rng() % 2) m = -m;
    const double d = static_cast<double>(m) / kPow10[rng() % 9];
    values.push_back(d);
    values.push_back(std::nextafter(d, 1e300));
    values.push_back(std::nextafter(d, -1e300));
    const uint64_t bits = rng();
    double any;
    std::memcpy(&any, &bits, sizeof any);
    if (std::isfinite(any)) values.push_back(any);
  }
  for (double v : values) {
    std::string out;
    appendDouble(out, v);
    ASSERT_EQ(out, referenceDouble(v)) << std::hexfloat << v;
    // The same text from the writer of values known to be fractions below 2^50.
    if (std::fabs(v) < 0x1p50 && v != std::trunc(v)) {
      char fraction[kDoubleRoom];
      ASSERT_EQ(std::string(fraction, writeFraction(fraction, v)), out) << std::hexfloat << v;
    }
  }
}

TEST(JsonWriter, WritesIntegersOfEveryLength) {
  std::vector<uint64_t> values = {0,
                                  1,
                                  9,
                                  10,
                                  99999999,
                                  100000000,
                                  9999999999999999,
                                  10000000000000000,
                                  1700000000000000000ull,
                                  std::numeric_limits<uint64_t>::max()};
  for (uint64_t p = 1; p <= 10000000000000000000ull; p *= 10) {
    values.insert(values.end(), {p - 1, p, p + 1, p * 7 + 3});
    if (p == 10000000000000000000ull) break;
  }
  std::mt19937_64 rng(5);
  for (int i = 0; i < 10000; ++i) values.push_back(rng() >> (rng() % 64));
  for (uint64_t v : values) {
    std::string out;
    appendUint(out, v);
    ASSERT_EQ(out, std::to_string(v));
    char inline_[kIntegerRoom];
    ASSERT_EQ(std::string(inline_, writeUintInline(inline_, v)), out);
    ASSERT_EQ(std::string(inline_, writeIntInline(inline_, static_cast<int64_t>(v))),
              std::to_string(static_cast<int64_t>(v)));
    for (int64_t s : {static_cast<int64_t>(v), static_cast<int64_t>(0 - v)}) {
      std::string signedOut;
      appendInt(signedOut, s);
      ASSERT_EQ(signedOut, std::to_string(s));
    }
  }
  std::string min;
  appendInt(min, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(min, "-9223372036854775808");
}

TEST(JsonWriter, WritesNestedStructures) {
  std::string out;
  Writer w(out);
  w.beginObject();
  w.key("a");
  w.beginArray();
  w.number(int64_t{1});
  w.string("x");
  w.boolean(true);
  w.null();
  w.beginObject();
  w.endObject();
  w.endArray();
  w.key("b");
  w.number(uint64_t{18446744073709551615u});
  w.endObject();
  EXPECT_EQ(out, R"({"a":[1,"x",true,null,{}],"b":18446744073709551615})");
}

}  // namespace
}  // namespace platform::json
