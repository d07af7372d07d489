// Text forms shared by the configuration code: quoted texts in error messages and the plain "%v"
// rendering of values used when a record is described.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include "platform/pdata/dynamic_value.h"
#include "platform/strings/format.h"

namespace platform::confmap {

// Texts in double quotes as "%q" writes them.
using strings::quote;

// A double as "%v" prints it: the shortest digits that read back the same value, in exponent form
// ("1e+06", "1.5e-07") when the decimal exponent is below -4 or at least 6, else plain ("0.001",
// "123456", "0.5"); "NaN", "+Inf", "-Inf".
std::string formatFloat(double v);
void appendFloat(std::string& out, double v);

// A value as "%v" prints it: null "<nil>", texts raw, numbers and bools plainly, lists "[a b]",
// maps "map[k:v k2:v2]" in key order, bytes as their decimal byte list, times as
// "2006-01-02 15:04:05.999999999 +0000 UTC", durations in their canonical text.
void appendValue(std::string& out, const pdata::DynamicValue& v);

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
