// Points in time written and read with reference layouts: a layout shows how the reference time
// Mon Jan 2 15:04:05 MST 2006 (zone offset -0700) would look, e.g. "2006-01-02T15:04:05Z07:00".
#pragma once

#include <absl/time/time.h>

#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace platform::exprlang {

// The layout of a time's default text form.
inline constexpr std::string_view kDefaultTimeLayout = "2006-01-02 15:04:05.999999999 -0700 MST";
inline constexpr std::string_view kRFC3339 = "2006-01-02T15:04:05Z07:00";
inline constexpr std::string_view kRFC3339Nano = "2006-01-02T15:04:05.999999999Z07:00";

// Writes `t`, seen in `zone`, by `layout`. Text in the layout that is no layout element is copied.
// The infinite past and future (where time arithmetic saturates) are written "infinite-past" and
// "infinite-future".
std::string formatTime(absl::Time t, const absl::TimeZone& zone, std::string_view layout);

// Reads `value` by `layout`. A value without zone information is taken as a civil time in `zone`.
// Elements the layout lacks default to year 0, January, day 1, midnight. Seconds may carry a
// fraction even when the layout shows none. `shown`, when given, receives the zone the value was
// written in (a fixed offset for a numeric zone, UTC for "Z", otherwise `zone`).
Result<absl::Time> parseTime(std::string_view layout, std::string_view value,
                             const absl::TimeZone& zone, absl::TimeZone* shown = nullptr);

// A zone of the system's time zone database by name; "UTC" and "" give UTC, "Local" gives UTC too
// (the service has no meaningful local zone).
Result<absl::TimeZone> loadTimeZone(std::string_view name);

}  // namespace platform::exprlang
