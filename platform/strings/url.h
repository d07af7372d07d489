// The authority of a URL reference ("//user@host:port"), as the URL parsers of the processors read
// it before each judges its host and port by its own rules.
#pragma once

#include <optional>
#include <string_view>

namespace platform::strings {

struct UrlAuthority {
  // The user information before the last "@" (without it), when there is an "@".
  std::optional<std::string_view> userinfo;
  // The host with its port, as written ("h", "h:80", "[::1]:80").
  std::string_view host;
};

// When `rest` (a reference after its scheme and ":") starts with "//", takes the authority off
// its front: what follows up to the first "/", "?" or "#", which `rest` then starts with (empty
// when there is none). Otherwise nothing, and `rest` stays as it is.
std::optional<UrlAuthority> takeAuthority(std::string_view& rest);

}  // namespace platform::strings
