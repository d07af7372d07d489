#include "platform/strings/url.h"

#include <gtest/gtest.h>

#include <string>

namespace platform::strings {
namespace {

TEST(Url, TakesTheAuthority) {
  struct Case {
    std::string_view in;
    bool found;
    std::optional<std::string_view> userinfo;
    std::string_view host;
    std::string_view rest;
  } cases[] = {
      {"//example.com/a/b?q=1", true, std::nullopt, "example.com", "/a/b?q=1"},
      {"//u:p@h:80", true, "u:p", "h:80", ""},
      {"//a@b@[::1]:8080#frag", true, "a@b", "[::1]:8080", "#frag"},
      {"//@h?x", true, "", "h", "?x"},
      {"//", true, std::nullopt, "", ""},
      {"/path", false, std::nullopt, "", "/path"},
      {"host:80", false, std::nullopt, "", "host:80"},
  };
  for (const auto& c : cases) {
    std::string_view rest = c.in;
    const auto a = takeAuthority(rest);
    ASSERT_EQ(a.has_value(), c.found) << c.in;
    EXPECT_EQ(rest, c.rest) << c.in;
    if (!a) continue;
    EXPECT_EQ(a->userinfo, c.userinfo) << c.in;
    EXPECT_EQ(a->host, c.host) << c.in;
  }
}

}  // namespace
}  // namespace platform::strings
