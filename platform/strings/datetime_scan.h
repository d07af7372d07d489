// The pieces of a date-time text scanner: fixed-width digit runs, single characters, fractions of
// a second, and the calendar's month lengths. Each format's own rules (what separates the fields,
// which zones it takes) stay with its scanner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::strings {

// Exactly `n` decimal digits at s[pos], with `pos` moved past them.
std::optional<int64_t> scanDigits(std::string_view s, size_t& pos, size_t n);

// True, with `pos` moved past it, when s[pos] is `c`.
bool scanChar(std::string_view s, size_t& pos, char c);

// The digits of a fraction of a second at s[pos] (after its point), with `pos` moved past all of
// them: the nanoseconds of the first nine (later ones are dropped), and in `count` how many
// digits there were.
int64_t scanFractionNanos(std::string_view s, size_t& pos, size_t& count);

// The days of month `month` (1 to 12) of `year` in the proleptic Gregorian calendar.
int64_t daysInMonth(int64_t year, int64_t month);

}  // namespace platform::strings
