#include "platform/strings/url.h"

namespace platform::strings {

std::optional<UrlAuthority> takeAuthority(std::string_view& rest) {
  if (rest.substr(0, 2) != "//") return std::nullopt;
  rest.remove_prefix(2);
  const size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  UrlAuthority out;
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    out.userinfo = authority.substr(0, at);
    authority.remove_prefix(at + 1);
  }
  out.host = authority;
  return out;
}

}  // namespace platform::strings
