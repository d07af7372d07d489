// Error texts with the path of the offending field, e.g.
//   resourceLogs[0].scopeLogs[1].logRecords[3].timeUnixNano: expected a 64-bit unsigned integer
//
// The codec's functions return false on failure; the innermost one records the message and every
// enclosing field and list element adds its segment on the way out, so nothing is spent on the path
// while all goes well.
#pragma once

#include <charconv>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::otlpjson {

namespace detail {
inline void appendPiece(std::string& out, std::string_view s) { out.append(s); }
inline void appendPiece(std::string& out, const char* s) { out.append(s); }
inline void appendPiece(std::string& out, const std::string& s) { out.append(s); }
template <class T, class = std::enable_if_t<std::is_integral_v<T>>>
void appendPiece(std::string& out, T v) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr - buf);
}
}  // namespace detail

// Concatenates strings and integers.
template <class... A>
std::string concat(const A&... parts) {
  std::string out;
  (detail::appendPiece(out, parts), ...);
  return out;
}

class ErrorTrail {
 public:
  // Records the message; returns false for `return trail.fail(...)`.
  bool fail(std::string msg) {
    // A swap, not a move assignment: GCC 12 reports an overlapping copy inside the inlined move.
    msg_.swap(msg);
    return false;
  }
  // Adds the segment of an enclosing object field; returns false.
  bool inField(std::string_view key) {
    segments_.push_back(concat(".", key));
    return false;
  }
  // Adds the segment of an enclosing list element; returns false.
  bool inElement(size_t index) {
    segments_.push_back(concat("[", index, "]"));
    return false;
  }

  Error error() const {
    std::string path;
    for (auto it = segments_.rbegin(); it != segments_.rend(); ++it) path += *it;
    if (!path.empty() && path.front() == '.') path.erase(0, 1);
    return errors::make(path.empty() ? msg_ : concat(path, ": ", msg_));
  }

 private:
  std::string msg_;
  std::vector<std::string> segments_;  // innermost first
};

}  // namespace platform::otlpjson
