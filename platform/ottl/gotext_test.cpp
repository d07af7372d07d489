#include "platform/ottl/gotext.h"

#include <gtest/gtest.h>

#include "platform/ottl/value.h"

namespace platform::ottl {
namespace {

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
