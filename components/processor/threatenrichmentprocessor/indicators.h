// Indicator files: texts, one per line. Lines are split at line feeds (a carriage return before
// the line feed, or at the very end, belongs to the line end), trimmed of white space, and blank
// lines are skipped; every other line is one indicator exactly as trimmed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace morvex::components::threatenrichmentprocessor {

using platform::Error;
using platform::Result;

// The largest indicator file read (256 MiB).
inline constexpr uint64_t kMaxIndicatorFileBytes = uint64_t{256} << 20;
// The most bytes one line may take together with its line end.
inline constexpr size_t kMaxLineBytes = 65536;

// A loaded file: its content and the number of indicators in it (repeats included).
class IndicatorFile {
 public:
  IndicatorFile() = default;
  // Checks the line lengths. Error: "line too long".
  static Result<IndicatorFile> parse(std::string content);

  size_t count() const { return count_; }

  // Calls f(std::string_view indicator) for each indicator in file order; stops at the first
  // non-empty Error f returns and gives it back.
  template <class F>
  Error forEach(F f) const {
    if (blank_) return {};
    size_t pos = 0;
    while (pos < content_.size()) {
      std::string_view line = nextLine(pos);
      if (!line.empty()) {
        if (Error e = f(line)) return e;
      }
    }
    return {};
  }

 private:
  // The trimmed line starting at `pos`; advances `pos` past its line end.
  std::string_view nextLine(size_t& pos) const;

  std::string content_;
  size_t count_ = 0;
  bool blank_ = true;
};

// Reads the file at the lexically cleaned path. Errors: "open %s: <reason>", "read %s: is a
// directory", "open %s: not a regular file", "read %s: file is larger than 268435456 bytes",
// "read %s: <reason>", and "line too long".
Result<IndicatorFile> loadIndicatorFile(std::string_view path);

}  // namespace morvex::components::threatenrichmentprocessor
