// For tests of the screened pattern searches: the plain road they must agree with.
#pragma once

#include <re2/re2.h>

#include <string>
#include <string_view>

#include "platform/strings/utf8.h"

namespace platform::strings {

// Every match of `re` in `text` replaced by `mask`, as a replace-all does: no screen, no set. An
// empty match next to the previous match is not replaced; the search steps a character (a byte of
// invalid UTF-8) past an empty match.
inline std::string plainReplaceAll(const re2::RE2& re, std::string_view mask,
                                   const std::string& text) {
  std::string out;
  size_t last = 0;
  size_t pos = 0;
  re2::StringPiece m;
  while (pos <= text.size()) {
    if (!re.Match(text, pos, text.size(), re2::RE2::UNANCHORED, &m, 1)) break;
    const size_t a = static_cast<size_t>(m.data() - text.data());
    const size_t b = a + m.size();
    out.append(text, last, a - last);
    if (b > last || a == 0) out += mask;
    last = b;
    size_t width = 1;
    if (pos < text.size()) {
      width = decodeRune(text, pos).first;
      if (width == 0) width = 1;
    }
    pos = pos + width > b ? pos + width : b;
  }
  out.append(text, last);
  return out;
}

}  // namespace platform::strings
