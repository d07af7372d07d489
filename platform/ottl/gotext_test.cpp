#include "platform/ottl/gotext.h"

#include <gtest/gtest.h>

#include "platform/ottl/value.h"

namespace platform::ottl {
namespace {

TEST(GoTextTest, Quote) {
  EXPECT_EQ(goQuote("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(goQuote("tab\there\n"), R"("tab\there\n")");
  EXPECT_EQ(goQuote("\x01\x7f"), R"("\x01\x7f")");
  EXPECT_EQ(goQuote("caf\xc3\xa9"), "\"caf\xc3\xa9\"");
  EXPECT_EQ(goQuote("bad\xff"), R"("bad\xff")");
  EXPECT_EQ(goQuote("\xe2\x80\xa8"), R"("\u2028")");
}

TEST(GoTextTest, Durations) {
  struct Case {
    const char* text;
    int64_t nanos;
    const char* printed;
  };
  const Case cases[] = {
      {"0", 0, "0s"},
      {"1h", 3600000000000, "1h0m0s"},
      {"1h2m3.5s", 3723500000000, "1h2m3.5s"},
      {"-1.5m", -90000000000, "-1m30s"},
      {"300ms", 300000000, "300ms"},
      {"1.5\xc2\xb5s", 1500, "1.5\xc2\xb5s"},
      {"2us", 2000, "2\xc2\xb5s"},
      {"7ns", 7, "7ns"},
      {".5s", 500000000, "500ms"},
      {"2562047h47m16.854775807s", 9223372036854775807, "2562047h47m16.854775807s"},
  };
  for (const auto& c : cases) {
    auto d = parseDuration(c.text);
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error().text();
    EXPECT_EQ(absl::ToInt64Nanoseconds(*d), c.nanos) << c.text;
    EXPECT_EQ(formatDuration(*d), c.printed) << c.text;
  }
  for (const char* bad : {"", "1", "h", "1x", ".h", "--1s", "9999999999h", "1s2"}) {
    EXPECT_FALSE(parseDuration(bad).ok()) << bad;
  }
}

TEST(GoTextTest, Floats) {
  EXPECT_EQ(formatGoFloat(1e6, 'g', -1), "1e+06");
  EXPECT_EQ(formatGoFloat(123456, 'g', -1), "123456");
  EXPECT_EQ(formatGoFloat(0.0001, 'g', -1), "0.0001");
  EXPECT_EQ(formatGoFloat(0.00001, 'g', -1), "1e-05");
  EXPECT_EQ(formatGoFloat(3.14159, 'f', 2), "3.14");
  EXPECT_EQ(formatGoFloat(1.5, 'E', 3), "1.500E+00");
  EXPECT_EQ(formatFloatPlain(1e21), "1000000000000000000000");
  EXPECT_EQ(formatFloatPlain(-0.25), "-0.25");
  EXPECT_EQ(formatGoFloat(std::numeric_limits<double>::infinity(), 'g', -1), "+Inf");
  EXPECT_EQ(*parseGoFloat("1e3"), 1000);
  EXPECT_EQ(*parseGoFloat("+Inf"), std::numeric_limits<double>::infinity());
  EXPECT_FALSE(parseGoFloat(" 1").has_value());
  EXPECT_FALSE(parseGoFloat("1e999").has_value());
  EXPECT_EQ(truncateToInt(std::nan("")), INT64_MIN);
  EXPECT_EQ(truncateToInt(1e300), INT64_MIN);
  EXPECT_EQ(truncateToInt(-2.7), -2);
}

TEST(GoTextTest, Sprintf) {
  auto fmt = [](std::string_view f, std::vector<Value> args) {
    auto r = goSprintf(f, args, 1 << 20);
    return r.ok() ? *r : "error: " + r.error().text();
  };
  EXPECT_EQ(fmt("%6.2f|%-6d|%06.1f|%+.1e", {Value::ofDouble(3.14159), Value::ofInt(42),
                                            Value::ofDouble(-2.5), Value::ofDouble(12345.678)}),
            "  3.14|42    |-002.5|+1.2e+04");
  EXPECT_EQ(
      fmt("%*d|%.*s", {Value::ofInt(4), Value::ofInt(7), Value::ofInt(2), Value::ofString("abc")}),
      "   7|ab");
  EXPECT_EQ(fmt("%#x %#o %x", {Value::ofInt(255), Value::ofInt(8), Value::ofInt(-255)}),
            "0xff 010 -ff");
  EXPECT_EQ(fmt("%q %q", {Value::ofInt('x'), Value::ofString("a\"b")}), R"('x' "a\"b")");
  EXPECT_EQ(fmt("%s", {Value()}), "%!s(<nil>)");
  EXPECT_EQ(fmt("%z", {Value::ofInt(1)}), "%!z(int64=1)");
  EXPECT_EQ(fmt("100%", {}), "100%!(NOVERB)");
  EXPECT_EQ(fmt("%v", {Value::ofDuration(absl::Seconds(90))}), "1m30s");
  EXPECT_EQ(fmt("%v", {Value::ofTime(absl::FromUnixSeconds(0))}), "1970-01-01 00:00:00 +0000 UTC");
  EXPECT_EQ(fmt("%v", {Value::ofBytes("\x01\x02")}), "[1 2]");
  EXPECT_EQ(fmt("%5s|%-3s|", {Value::ofString("\xc3\xa9"), Value::ofString("ab")}),
            "    \xc3\xa9|ab |");
  auto tooWide = goSprintf("%1000000000d", {Value::ofInt(1)}, 1000);
  ASSERT_FALSE(tooWide.ok());
  EXPECT_EQ(tooWide.error().text(), "formatted text is too long");
}

}  // namespace
}  // namespace platform::ottl
