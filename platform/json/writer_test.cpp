#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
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

TEST(JsonWriter, EscapesEveryByteAtEveryPositionOfLongTexts) {
  // Every byte value and a few multi-byte sequences (valid, cut short, U+2028, an encoded
  // surrogate), placed at each offset of plain text longer than the scanner's block, so that
  // they fall at the start, inside, at the end and across the edges of a block.
  std::vector<std::string> pieces;
  for (int b = 0; b < 256; ++b) pieces.emplace_back(1, static_cast<char>(b));
  for (const char* p : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x80\xa8",
                        "\xe2\x80\xa9", "\xe2\x80", "\xed\xa0\x80", "\xf0\x9f\x98", "\"\\\"\\\\"}) {
    pieces.emplace_back(p);
  }
  for (const auto& piece : pieces) {
    for (size_t at = 0; at <= 40; ++at) {
      std::string text(at, 'a');
      text += piece;
      text.append(40 - at, 'z');
      std::string out = "prefix";
      appendString(out, text);
      ASSERT_EQ(out, "prefix" + referenceQuote(text)) << at;
      ASSERT_GE(quotedRoom(text), out.size() - 6);
      std::string buffer(quotedRoom(text), '?');
      ASSERT_EQ(buffer.substr(0, writeQuoted(buffer.data(), text)), out.substr(6));
    }
  }
  // Long texts: JSON text as a payload (a quote every few bytes) and mixed non-ASCII text.
  std::string json;
  std::string mixed;
  for (int i = 0; i < 20000; ++i) {
    json += "{\"key\":\"v<" + std::to_string(i) + ">\",\"n\":\"a&b\\\"\"},";
    mixed += "caf\xc3\xa9 \xe2\x80\xa8\xff\t" + std::to_string(i);
  }
  for (const auto& text : {json, mixed}) {
    std::string out;
    appendString(out, text);
    EXPECT_EQ(out, referenceQuote(text));
    // A long text is measured: its room is exact but for a small fixed margin.
    EXPECT_GE(quotedRoom(text), out.size());
    EXPECT_LE(quotedRoom(text), out.size() + 16);
  }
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
  };
  for (const auto& c : cases) {
    std::string out;
    appendDouble(out, c.in);
    EXPECT_EQ(out, c.want);
  }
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
