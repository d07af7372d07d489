// Text conventions the language inherits from Go: quoting, number parsing and printing, durations,
// the default time text and printf-style formatting.
#pragma once

#include <absl/strings/string_view.h>
#include <absl/time/time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::ottl {

class Value;

// The abseil build in use has its own string_view type: convert at calls into abseil.
inline absl::string_view av(std::string_view s) { return absl::string_view(s.data(), s.size()); }
inline std::string_view sv(absl::string_view s) { return std::string_view(s.data(), s.size()); }

// strconv.Quote: double-quoted, with Go escapes for quotes, backslashes and unprintable text.
std::string goQuote(std::string_view s);

// strconv.ParseFloat(s, 64) / strconv.ParseBool; nullopt where Go reports a syntax error.
std::optional<double> parseGoFloat(std::string_view s);
std::optional<bool> parseGoBool(std::string_view s);
// int64 conversion of a double: truncation; NaN and out-of-range values give INT64_MIN.
int64_t truncateToInt(double d);

// strconv.FormatFloat(v, verb, prec, 64) for verbs 'e', 'E', 'f', 'g', 'G' (prec -1: shortest).
std::string formatGoFloat(double v, char verb, int prec);

// time.ParseDuration and time.Duration.String.
Result<absl::Duration> parseDuration(std::string_view s);
std::string formatDuration(absl::Duration d);

// time.Time.String: "2006-01-02 15:04:05.999999999 -0700 MST".
std::string formatGoTime(absl::Time t, absl::TimeZone zone);

// fmt.Sprintf over OTTL values (verbs v d s q x X o b c U t e E f F g G, flags, width, precision,
// and Go's %!verb(type=value) / MISSING / EXTRA markers). The result stops growing at `maxBytes`.
Result<std::string> goSprintf(std::string_view format, const std::vector<Value>& args,
                              size_t maxBytes);

}  // namespace platform::ottl
