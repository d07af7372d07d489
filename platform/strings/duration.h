// Durations as text, read and written as Go's time package does: a sequence of decimal numbers,
// each with an optional fraction and a unit ("300ms", "-1.5h", "2h45m"), units "ns", "us" (or
// "µs"/"μs"), "ms", "s", "m", "h"; "0" alone needs no unit. The range is that of a signed 64-bit
// nanosecond count.
#pragma once

#include <absl/time/time.h>

#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace platform::strings {

// Parses a duration text. Errors: `time: invalid duration "<text>"`,
// `time: missing unit in duration "<text>"`, `time: unknown unit "<unit>" in duration "<text>"`.
Result<absl::Duration> parseDuration(std::string_view text);

// The canonical text of a duration: "1h2m3.5s", "2h0m0s", "1m30s", "1.5s", "0s"; spans below one
// second use the largest fitting small unit ("1.5ms", "2µs", "100ns"). Spans beyond the 64-bit
// nanosecond range are clamped to it.
std::string formatDuration(absl::Duration d);

}  // namespace platform::strings
