#include "platform/httpx/http.h"

#include <absl/strings/ascii.h>
#include <absl/strings/numbers.h>

#include <algorithm>

namespace platform::httpx {

bool CaseInsensitiveLess::operator()(std::string_view a, std::string_view b) const {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return absl::ascii_tolower(static_cast<unsigned char>(x)) <
           absl::ascii_tolower(static_cast<unsigned char>(y));
  });
}

std::string headerValue(const Headers& headers, std::string_view name) {
  auto it = headers.find(name);
  return it == headers.end() ? std::string() : it->second;
}

void setHeader(Headers& headers, std::string_view name, std::string_view value) {
  auto [first, last] = headers.equal_range(name);
  headers.erase(first, last);
  headers.emplace(std::string(name), std::string(value));
}

std::optional<int64_t> Request::contentLength() const {
  auto it = headers.find(std::string_view("Content-Length"));
  if (it == headers.end()) return std::nullopt;
  int64_t n = 0;
  std::string v(absl::StripAsciiWhitespace(it->second));
  if (v.empty() || !std::all_of(v.begin(), v.end(), absl::ascii_isdigit) ||
      !absl::SimpleAtoi(v, &n))
    return std::nullopt;
  return n;
}

}  // namespace platform::httpx
