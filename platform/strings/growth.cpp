// Built as C++23 (see CMakeLists.txt): the string's own resize_and_overwrite sets its length
// without writing the bytes it opens, which no C++20 member does.
#include "platform/strings/growth.h"

namespace platform::strings {

void resizeForOverwrite(std::string& s, size_t n) {
#if defined(__cpp_lib_string_resize_and_overwrite)
  // The length is the one asked for: this library hands the callback the room it made, which can
  // be larger.
  s.resize_and_overwrite(n, [n](char*, size_t) { return n; });
#else
  s.resize(n);
#endif
}

}  // namespace platform::strings
