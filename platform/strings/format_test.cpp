#include "platform/strings/format.h"

#include <gtest/gtest.h>

namespace platform::strings {
namespace {

TEST(Quote, EscapesAsGoDoes) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"", R"("")"},
      {"http://127.0.0.1:4568", R"("http://127.0.0.1:4568")"},
      {"say \"hi\"\\", R"("say \"hi\"\\")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string("\x00\x1f\x7f", 3), R"("\x00\x1f\x7f")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xc2\x85\xe2\x80\xa8\xef\xbb\xbf", R"("\u0085\u2028\ufeff")"},
      {"\xff\xfe", R"("\xff\xfe")"},
      {"\xf3\xa0\x80\x81", R"("\U000e0001")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"tab\there\n", R"("tab\there\n")"},
      {"\x01\x7f", R"("\x01\x7f")"},
      {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
      {"bad\xff", R"("bad\xff")"},
      {"\xe2\x80\xa8", R"("\u2028")"},
      {"\xc2\xa0", R"("\u00a0")"},
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.in), c.want) << c.in;
}

TEST(FormatList, PrintsLikeGo) {
  EXPECT_EQ(formatList({}), "[]");
  EXPECT_EQ(formatList({"batch", "filter"}), "[batch filter]");
}

TEST(SplitHostPort, AcceptsAndRefusesAsGoDoes) {
  struct Case {
    std::string in, host, port, err;
  } cases[] = {
      {"localhost:6060", "localhost", "6060", ""},
      {":6060", "", "6060", ""},
      {"host:", "host", "", ""},
      {"[::1]:6060", "::1", "6060", ""},
      {"[::]:0", "::", "0", ""},
      {"[::1]x:80", "", "", "address [::1]x:80: missing port in address"},
      {"[fe80::1%eth0]:80", "fe80::1%eth0", "80", ""},
      {"6060", "", "", "address 6060: missing port in address"},
      {"a:b:c", "", "", "address a:b:c: too many colons in address"},
      {"::1:80", "", "", "address ::1:80: too many colons in address"},
      {"[::1]", "", "", "address [::1]: missing port in address"},
      {"[::1:80", "", "", "address [::1:80: missing ']' in address"},
      {"[::1]:80:90", "", "", "address [::1]:80:90: too many colons in address"},
      {"a[b]:80", "", "", "address a[b]:80: unexpected '[' in address"},
      {"ab]:80", "", "", "address ab]:80: unexpected ']' in address"},
  };
  for (const auto& c : cases) {
    auto r = splitHostPort(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(r.ok()) << c.in << ": " << r.error().text();
      EXPECT_EQ(r->first, c.host) << c.in;
      EXPECT_EQ(r->second, c.port) << c.in;
    } else {
      ASSERT_FALSE(r.ok()) << c.in;
      EXPECT_EQ(r.error().text(), c.err);
    }
  }
}

TEST(JoinHostPort, BracketsIPv6) {
  EXPECT_EQ(joinHostPort("127.0.0.1", "4568"), "127.0.0.1:4568");
  EXPECT_EQ(joinHostPort("::1", "4568"), "[::1]:4568");
  EXPECT_EQ(joinHostPort("", "6060"), ":6060");
}

}  // namespace
}  // namespace platform::strings
