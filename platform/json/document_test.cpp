#include "platform/json/document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::json {
namespace {

// The text as read back: its value's compact text as written, numbers as their literals.
std::string asWritten(const Value& v) { return compact(v, Numbers::Literal, Members::AsWritten); }

TEST(JsonDocument, SyntaxErrorsNameTheByteAndItsOffset) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", "unexpected end of JSON input"},
      {" \t\r\n", "unexpected end of JSON input"},
      {"x", "invalid character 'x' looking for beginning of value at offset 0"},
      {"  }", "invalid character '}' looking for beginning of value at offset 2"},
      {"'a'", R"(invalid character '\'' looking for beginning of value at offset 0)"},
      {"trux", "invalid character 't' in literal true at offset 0"},
      {"fals", "invalid character 'f' in literal false at offset 0"},
      {"nil", "invalid character 'n' in literal null at offset 0"},
      {"{", "unexpected end of JSON input"},
      {"{ 1}", "invalid character '1' looking for beginning of object key string at offset 2"},
      {R"({"a" 1})", "invalid character '1' after object key at offset 5"},
      {R"({"a":1 "b":2})", R"(invalid character '"' after object key:value pair at offset 7)"},
      {R"({"a":})", "invalid character '}' looking for beginning of value at offset 5"},
      {R"({"a":1,})",
       "invalid character '}' looking for beginning of object key string at offset 7"},
      {R"({"a":1)", "unexpected end of JSON input"},
      {"[1,]", "invalid character ']' looking for beginning of value at offset 3"},
      {"[1 2]", "invalid character '2' after array element at offset 3"},
      {"[1", "unexpected end of JSON input"},
      {"-", "unexpected end of JSON input"},
      {"-a", "invalid character 'a' in numeric literal at offset 1"},
      {"1.e5", "invalid character 'e' after decimal point in numeric literal at offset 2"},
      {"1.", "unexpected end of JSON input"},
      {"1e+", "unexpected end of JSON input"},
      {"1e+x", "invalid character 'x' in exponent of numeric literal at offset 3"},
      {"\"ab", "unexpected end of JSON input"},
      {"\"a\x01\"", "invalid character '\x01' in string literal at offset 2"},
      {R"("\x")", "invalid character 'x' in string escape code at offset 2"},
      {R"("\u12g4")", R"(invalid character '1' in \u hexadecimal character escape at offset 3)"},
      {R"("\u12)", R"(invalid character '1' in \u hexadecimal character escape at offset 3)"},
      {R"("\ud83d\u12")",
       R"(invalid character '1' in \u hexadecimal character escape at offset 9)"},
      {"\"\\", "unexpected end of JSON input"},
      {std::string(kMaxDocumentDepth + 1, '['), "exceeded max depth at offset 512"},
      {std::string(600, '['), "exceeded max depth at offset 512"},
  };
  for (const auto& c : cases) {
    auto got = parseDocument(c.in);
    ASSERT_FALSE(got.ok()) << c.in;
    EXPECT_EQ(got.error().text(), c.want) << c.in;
  }
}

TEST(JsonDocument, KeepsLiteralsOrderAndRepeatsAndSaysWhereTheValueEnds) {
  struct Case {
    std::string in, want;
    size_t end;
  } cases[] = {
      {" 1.50E+3 ", "1.50E+3", 8},
      {"-0", "-0", 2},
      {"01", "0", 1},  // what follows the first value is the caller's business
      {"123456789012345678901234567890", "123456789012345678901234567890", 30},
      {R"({"b":1,"a":[true,false,null],"b":"x"})", R"({"b":1,"a":[true,false,null],"b":"x"})", 37},
      {"{ \"a\" :\t[ 1 ,\n2 ] }", R"({"a":[1,2]})", 19},
      {"[]", "[]", 2},
      {"{}{}", "{}", 2},
      {R"("a"x)", R"("a")", 3},
      {R"("<&>")", R"("\u003c\u0026\u003e")", 5},
      {std::string(kMaxDocumentDepth, '[') + std::string(kMaxDocumentDepth, ']'),
       std::string(kMaxDocumentDepth, '[') + std::string(kMaxDocumentDepth, ']'),
       2 * kMaxDocumentDepth},
  };
  for (const auto& c : cases) {
    size_t end = 0;
    auto got = parseDocument(c.in, &end);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().text();
    EXPECT_EQ(asWritten(*got), c.want) << c.in;
    EXPECT_EQ(end, c.end) << c.in;
  }
}

TEST(JsonDocument, ReadsEscapesAndLoneSurrogatesAsReplacements) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u20AC")", "\xc3\xa9\xe2\x82\xac"},
      {R"("\ud83d\ude00")", "\xf0\x9f\x98\x80"},
      {R"("\ud83dx")", "\xef\xbf\xbdx"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("\ude00")", "\xef\xbf\xbd"},
      {R"("\ud83d\ud83d\ude00")", "\xef\xbf\xbd\xf0\x9f\x98\x80"},
      {R"("\ud83d\u12345")",
       "\xef\xbf\xbd\xe1\x88\xb4"
       "5"},                         // not a pair: each on its own
      {"\"\xff\xc3\"", "\xff\xc3"},  // bytes are kept as they are
      {R"("\u0000")", std::string(1, '\0')},
  };
  for (const auto& c : cases) {
    auto got = parseDocument(c.in);
    ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().text();
    EXPECT_EQ(got->kind, Value::Kind::String) << c.in;
    EXPECT_EQ(got->text, c.want) << c.in;
  }
}

TEST(JsonDocument, MemberIsTheLastOfItsName) {
  auto doc = parseDocument(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(doc.ok());
  ASSERT_NE(doc->member("a"), nullptr);
  EXPECT_EQ(doc->member("a")->text, "3");
  EXPECT_EQ(doc->member("c"), nullptr);
  EXPECT_EQ(doc->members.size(), 3u);
}

TEST(JsonDocument, CompactSortsMembersAndWritesNumbersAsDoubles) {
  struct Case {
    std::string in;
    Numbers numbers;
    Members members;
    std::string want;
  } cases[] = {
      {R"({"b":1,"a":{"d":1,"c":2},"b":2})", Numbers::Literal, Members::Sorted,
       R"({"a":{"c":2,"d":1},"b":2})"},
      {R"({"b":1,"a":{"d":1,"c":2},"b":2})", Numbers::Literal, Members::AsWritten,
       R"({"b":1,"a":{"d":1,"c":2},"b":2})"},
      {"[1e2,1.0,-0.5,1E400,100000000000000000000000]", Numbers::Double, Members::Sorted,
       "[100,1,-0.5,0,1e+23]"},
      {"[1e2,1.0]", Numbers::Literal, Members::Sorted, "[1e2,1.0]"},
  };
  for (const auto& c : cases) {
    auto doc = parseDocument(c.in);
    ASSERT_TRUE(doc.ok()) << c.in;
    EXPECT_EQ(compact(*doc, c.numbers, c.members), c.want) << c.in;
    std::string appended = "x";
    appendCompact(appended, *doc, c.numbers, c.members);
    EXPECT_EQ(appended, "x" + c.want);
  }
}

TEST(JsonDocument, NumbersBeyondADoubleAreErrors) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {R"([1,{"a":[1e400]},-1e500])", "number 1e400 out of range"},
      {"[-1e400]", "number -1e400 out of range"},
      {R"({"small":1e-400,"n":2})", ""},
      {R"(["1e400",true,null])", ""},
  };
  for (const auto& c : cases) {
    auto doc = parseDocument(c.in);
    ASSERT_TRUE(doc.ok()) << c.in;
    EXPECT_EQ(checkDoubles(*doc).text(), c.want) << c.in;
  }
  auto n = parseDocument("-2.5e3");
  ASSERT_TRUE(n.ok());
  EXPECT_EQ(toDouble(*n).value(), -2500.0);
  EXPECT_EQ(toDouble(parseDocument("1e999").value()).error().text(), "number 1e999 out of range");
}

TEST(JsonDocument, WholeDocumentHasOnlyBlanksAfterItsValue) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"[1] \t\r\n", ""},
      {" null", ""},
      {"[1] x", "invalid character after top-level value"},
      {"{}{}", "invalid character after top-level value"},
      {"[1", "unexpected end of JSON input"},  // the value's own error first
      {"", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    auto got = parseWholeDocument(c.in);
    EXPECT_EQ(got.ok() ? "" : got.error().text(), c.want) << c.in;
  }
  const std::pair<std::string, bool> blanks[] = {
      {"", true}, {" \t\r\n", true}, {" x", false}, {"\v", false}, {"\f", false}};
  for (const auto& [s, want] : blanks) EXPECT_EQ(onlyBlanks(s), want) << s;
}

}  // namespace
}  // namespace platform::json
