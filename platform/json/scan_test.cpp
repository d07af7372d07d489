#include "platform/json/scan.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/json/writer.h"

namespace platform::json {
namespace {

// `quoted` (a JSON string with its quotes) un-escaped in place, from a buffer with the padding
// the function may read; "" and the error on failure.
struct Unescaped {
  std::string text;
  simdjson::error_code err = simdjson::SUCCESS;
  size_t consumed = 0;  // bytes up to and including the closing quote
};

Unescaped unescapeWith(decltype(&unescapeInPlace) form, const std::string& quoted) {
  std::string buffer = quoted + std::string(kScanPadding, 'x');
  char* begin = buffer.data() + 1;
  std::string_view text;
  const char* next = nullptr;
  Unescaped out;
  out.err = form(begin, buffer.data() + quoted.size(), &text, &next);
  if (out.err) return out;
  EXPECT_EQ(text.data(), begin);
  // Nothing after the string was touched.
  EXPECT_EQ(buffer.substr(next - buffer.data()),
            quoted.substr(next - buffer.data()) + std::string(kScanPadding, 'x'));
  out.text = std::string(text);
  out.consumed = static_cast<size_t>(next - buffer.data());
  return out;
}

// Every form (the one this processor runs, the 16-byte blocks, bytes), which must agree.
Unescaped unescape(const std::string& quoted) {
  Unescaped chosen = unescapeWith(&unescapeInPlace, quoted);
  for (const auto form : {&detail::unescapeNarrowBlocks, &detail::unescapeBytes}) {
    Unescaped other = unescapeWith(form, quoted);
    EXPECT_EQ(chosen.err, other.err) << quoted;
    EXPECT_EQ(chosen.text, other.text) << quoted;
    EXPECT_EQ(chosen.consumed, other.consumed) << quoted;
  }
  return chosen;
}

// What a standard parser makes of the same string.
std::string reference(const std::string& quoted) {
  simdjson::dom::parser parser;
  simdjson::dom::element e;
  EXPECT_EQ(parser.parse(quoted).get(e), simdjson::SUCCESS) << quoted;
  return std::string(e.get_string().value_unsafe());
}

TEST(UnescapeInPlace, EveryEscape) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("")", ""},
      {R"("plain")", "plain"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u0041\u00e9\u20ac\ud83d\ude00")", "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("a\u003cb\u003e&")", "a<b>&"},
      {"\"caf\xc3\xa9\"", "caf\xc3\xa9"},
  };
  for (const auto& [quoted, want] : cases) {
    const Unescaped got = unescape(quoted);
    ASSERT_EQ(got.err, simdjson::SUCCESS) << quoted;
    EXPECT_EQ(got.text, want) << quoted;
    EXPECT_EQ(got.consumed, quoted.size());
  }
}

TEST(UnescapeInPlace, StopsAtTheClosingQuote) {
  const Unescaped got = unescape(R"("a\"b","next":"c")");
  ASSERT_EQ(got.err, simdjson::SUCCESS);
  EXPECT_EQ(got.text, "a\"b");
  EXPECT_EQ(got.consumed, 6u);
}

TEST(UnescapeInPlace, AgreesWithAParserAtEveryPosition) {
  // Escapes at every offset of a block and texts of every length around the block size, so that
  // the block path, the byte path and the move from one to the other are all taken.
  std::mt19937 rng(7);
  // Every third text mostly has quotes and slashes, as JSON carried in a string does, so that long
  // runs of the common blocks end in every way.
  const std::string mixed = "ab\"\\/<>&\n\t\x01 \xc3\xa9\xe2\x80\xa8";
  const std::string carried = "\"\"\"\"///\\\n";
  for (int round = 0; round < 3000; ++round) {
    const std::string& alphabet = round % 3 == 2 ? carried : mixed;
    std::string raw;
    const size_t n = rng() % (round % 2 == 0 ? 80 : 400);
    while (raw.size() < n) {
      if (rng() % 4 == 0) {
        raw += alphabet[rng() % alphabet.size()];
      } else {
        raw += static_cast<char>('c' + rng() % 20);
      }
    }
    // Only valid UTF-8 reaches the un-escaping (the document is checked first).
    std::string quoted;
    appendString(quoted, raw);
    const Unescaped got = unescape(quoted);
    ASSERT_EQ(got.err, simdjson::SUCCESS) << quoted;
    EXPECT_EQ(got.text, reference(quoted)) << quoted;
  }
  std::string longText;
  for (int i = 0; i < 5000; ++i) longText += "{\"k\":\"v" + std::to_string(i) + "\"}";
  std::string quoted;
  appendString(quoted, longText);
  EXPECT_EQ(unescape(quoted).text, longText);
}

// `n` bytes of the inside of a JSON string as JSON text carried in a string has it (mostly escaped
// quotes, with now and then an escaped backslash or slash), and, with `quotesOnly`, escaped
// quotes alone; an escape is never cut.
std::string escapedFiller(size_t n, bool quotesOnly) {
  static const std::string kUnits[] = {"\\\"", "k", "e", "y", "\\\"", ":", "\\\\", "\\/", "1"};
  std::string out;
  for (size_t i = 0; out.size() < n; ++i) {
    const std::string& unit = quotesOnly && i % 9 >= 6 ? kUnits[i % 3 + 1] : kUnits[i % 9];
    out += out.size() + unit.size() <= n ? unit : "a";
  }
  return out;
}

TEST(UnescapeInPlace, EscapesAtEveryOffsetOfABlock) {
  // Each escape (or run of them) at every offset of the 64-byte and 16-byte blocks, after text of
  // the common kind, and with the string ending at every offset after it: the blocks that begin
  // or end in the middle of an escape, a backslash run ending a block, and a block that cannot be
  // handled at once after many that can.
  const std::string escapes[] = {
      "\\\"",
      "\\\\",
      "\\\\\\\"",
      "\\\\\\\\\\\"",
      "\\/",
      "\\n",
      "\\t\\r\\b\\f",
      "\\u0041",
      "\\u00e9",
      "\\u20ac",
      "\\ud83d\\ude00",
      "\xc3\xa9",
      "\xe2\x80\xa8",
      "\\\\u0041",
      "x",
  };
  for (const bool quotesOnly : {false, true}) {
    for (const std::string& escape : escapes) {
      for (size_t before = 0; before < 140; ++before) {
        for (size_t after :
             {size_t{0}, size_t{1}, size_t{15}, size_t{17}, size_t{63}, size_t{80}}) {
          std::string quoted(1, '"');
          quoted += escapedFiller(before, quotesOnly);
          quoted += escape;
          quoted += escapedFiller(after, quotesOnly);
          quoted += '"';
          const Unescaped got = unescape(quoted);
          ASSERT_EQ(got.err, simdjson::SUCCESS) << quoted;
          EXPECT_EQ(got.text, reference(quoted)) << quoted;
          EXPECT_EQ(got.consumed, quoted.size()) << quoted;
        }
      }
    }
  }
}

TEST(UnescapeInPlace, RefusesBadEscapesAtEveryOffsetOfABlock) {
  // What a string holds after text of the common kind, and the error: every form finds the same
  // one wherever it lies.
  const std::pair<std::string, simdjson::error_code> cases[] = {
      {"\\x\"", simdjson::STRING_ERROR},           {"\\\\\\x\"", simdjson::STRING_ERROR},
      {"\\u12g4\"", simdjson::STRING_ERROR},       {"\\u00\"", simdjson::STRING_ERROR},
      {"\\ud800\"", simdjson::STRING_ERROR},       {"\\ud800\\u0041\"", simdjson::STRING_ERROR},
      {"\\udc00\"", simdjson::STRING_ERROR},       {"\x01\"", simdjson::UNESCAPED_CHARS},
      {"\t\"", simdjson::UNESCAPED_CHARS},         {"\\\"\n\"", simdjson::UNESCAPED_CHARS},
      {"\\", simdjson::UNCLOSED_STRING},           {"\\\\\\", simdjson::UNCLOSED_STRING},
      {"\\\"", simdjson::UNCLOSED_STRING},         {"\\u12", simdjson::UNCLOSED_STRING},
      {"\\ud800", simdjson::UNCLOSED_STRING},      {"\\ud800\\", simdjson::UNCLOSED_STRING},
      {"\\ud800\\u00", simdjson::UNCLOSED_STRING}, {"", simdjson::UNCLOSED_STRING},
  };
  for (const bool quotesOnly : {false, true}) {
    for (const auto& [tail, want] : cases) {
      for (size_t before = 0; before < 140; ++before) {
        std::string quoted(1, '"');
        quoted += escapedFiller(before, quotesOnly);
        quoted += tail;
        EXPECT_EQ(unescape(quoted).err, want) << quoted;
        // The same with more of the common text after it, where the string is not cut short.
        if (want != simdjson::UNCLOSED_STRING) {
          const std::string longer = quoted + escapedFiller(100, quotesOnly) + "\"";
          EXPECT_EQ(unescape(longer).err, want) << longer;
        }
      }
    }
  }
}

TEST(UnescapeInPlace, RefusesBadStrings) {
  const std::pair<std::string, simdjson::error_code> cases[] = {
      {R"("abc)", simdjson::UNCLOSED_STRING},
      {R"("abc\")", simdjson::UNCLOSED_STRING},
      {R"("abc\)", simdjson::UNCLOSED_STRING},
      {R"("\u12)", simdjson::UNCLOSED_STRING},
      {R"("\ud800)", simdjson::UNCLOSED_STRING},
      {R"("\ud800\)", simdjson::UNCLOSED_STRING},
      {R"("\x")", simdjson::STRING_ERROR},
      {R"("\u12g4")", simdjson::STRING_ERROR},
      {R"("\u00")", simdjson::STRING_ERROR},
      {R"("\ud800")", simdjson::STRING_ERROR},
      {R"("\ud800\u0041")", simdjson::STRING_ERROR},
      {R"("\udc00x")", simdjson::STRING_ERROR},
      {"\"a\tb\"", simdjson::UNESCAPED_CHARS},
      {"\"" + std::string(40, 'a') + "\x1f\"", simdjson::UNESCAPED_CHARS},
      {"\"" + std::string(40, 'a'), simdjson::UNCLOSED_STRING},
  };
  for (const auto& [quoted, want] : cases) {
    EXPECT_EQ(unescape(quoted).err, want) << quoted;
  }
}

TEST(SkipValue, FindsTheEndOfEachKind) {
  const std::pair<std::string, std::string> cases[] = {
      {R"("a\"b",1)", R"("a\"b")"},
      {R"([1,[2,"]"],{"a":"}"}] x)", R"([1,[2,"]"],{"a":"}"}])"},
      {R"({"a":{"b":[]}},)", R"({"a":{"b":[]}})"},
      {"-12.5e3,", "-12.5e3"},
      {"true}", "true"},
      {"null ", "null"},
      {"7", "7"},
  };
  for (const auto& [text, want] : cases) {
    const std::string buffer = text + std::string(kScanPadding, ' ');
    const char* end = skipValue(buffer.data(), buffer.data() + text.size());
    ASSERT_NE(end, nullptr) << text;
    EXPECT_EQ(std::string(buffer.data(), end), want);
  }
  for (const std::string text : {R"("abc)", R"([1,"]")", R"({"a":[1,2})", "[[[["}) {
    const std::string buffer = text + std::string(kScanPadding, ' ');
    EXPECT_EQ(skipValue(buffer.data(), buffer.data() + text.size()), nullptr) << text;
  }
}

}  // namespace
}  // namespace platform::json
