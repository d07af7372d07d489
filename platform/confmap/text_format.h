// Text helpers of the configuration code: quoted texts in error messages and concatenation.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "platform/strings/format.h"

namespace platform::confmap {

// Texts in double quotes as "%q" writes them.
using strings::quote;

namespace detail {
inline void appendPart(std::string& out, std::string_view s) { out.append(s); }
template <std::integral I>
requires(!std::same_as<I, char> && !std::same_as<I, bool>) void appendPart(std::string& out, I v) {
  out.append(std::to_string(v));
}
}  // namespace detail

// Concatenates texts and integers.
template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  (detail::appendPart(out, parts), ...);
  return out;
}

}  // namespace platform::confmap
