// Text forms of values as the expression language shows them (the "%v" forms), and the
// number parsers that its conversions use.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pdata/dynamic_value.h"

namespace platform::exprlang {

// "%v" of a 64-bit float: shortest digits that read back the same value, exponent form
// ("1e+06", "1.5e-07") when the decimal exponent is below -4 or at least 6; "NaN", "+Inf", "-Inf".
std::string formatFloat(double v);

// "%v" of a value: "<nil>", "true", "42", "3.5", text as is, "[1 2 3]", "map[a:1 b:2]" (keys in
// order), bytes as "[104 105]", a time as "2006-01-02 15:04:05.999999999 -0700 MST" in UTC, a
// duration as "1h2m3s".
std::string formatValue(const pdata::DynamicValue& v);
void appendValue(std::string& out, const pdata::DynamicValue& v);

// A 64-bit float from text: optional sign, decimal digits with optional fraction and exponent,
// hexadecimal mantissa with a binary exponent ("0x1p-2"), "inf"/"infinity"/"nan" in any case.
// Values too large for a double fail; values too small become zero.
std::optional<double> parseFloat(std::string_view s);

// A base-10 signed 64-bit integer: optional sign and digits only; overflow fails.
std::optional<int64_t> parseInt(std::string_view s);

// The integer part of `v` when it fits in a signed 64-bit integer (truncation toward zero);
// nothing for NaN, infinities and values outside the range.
std::optional<int64_t> truncToInt(double v);

}  // namespace platform::exprlang
