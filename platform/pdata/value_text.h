// Go's default text of values ("%v") and of points in time (time.Time.String), shared by every
// package that describes values the way Go prints them.
#pragma once

#include <absl/time/time.h>

#include <string>

#include "platform/pdata/dynamic_value.h"

namespace platform::pdata {

// time.Time.String: "2006-01-02 15:04:05.999999999 -0700 MST" seen in `zone`: the fraction without
// trailing zeros (none when zero), the zone's abbreviation or, when it has none, its offset. The
// infinite past and future read "infinite-past" and "infinite-future".
std::string formatGoTime(absl::Time t, const absl::TimeZone& zone = absl::UTCTimeZone());
void appendGoTime(std::string& out, absl::Time t, const absl::TimeZone& zone = absl::UTCTimeZone());

// "%v" of a value: null "<nil>", texts raw, integers and bools plainly, doubles in their shortest
// form ("1e+06", "0.5"), lists "[a b]", maps "map[k:v k2:v2]" in key order, bytes as their decimal
// byte list ("[104 105]"), times by formatGoTime in UTC, durations as "1h2m3.5s".
std::string formatValue(const DynamicValue& v);
void appendValue(std::string& out, const DynamicValue& v);

}  // namespace platform::pdata
