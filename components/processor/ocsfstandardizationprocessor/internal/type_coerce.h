// Conversion of a mapped value to the OCSF base type of its target attribute. A value that cannot
// be converted comes back unchanged (same kind, same content); nothing here reports an error.
//
//   "integer" -> native integer, "long" -> 64-bit integer, "float" -> double, "boolean" -> bool,
//   "timestamp" -> 64-bit integer milliseconds since the Unix epoch, "datetime" -> RFC 3339 text
//   with whole seconds in UTC; any other type name ("string" included) leaves the value alone.
//
// Null, the 32-bit integer, bytes, lists, maps, points and spans of time are never converted.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/pdata/dynamic_value.h"

namespace morvex::components::ocsfstandardizationprocessor::internal {

using platform::pdata::DynamicValue;

DynamicValue coerceType(DynamicValue value, std::string_view typeName);

// The conversion to one base type, chosen once: the converted value, or nothing where the value
// stays as it is (a value of the type already, or one that cannot be converted).
using Coercion = std::optional<DynamicValue> (*)(const DynamicValue& value);
// The conversion of `typeName`; nullptr for a type that converts nothing ("string" included).
Coercion coercionFor(std::string_view typeName);
// The same conversion of a value of the text kind, given as its text; nullptr for a type that
// converts no text.
using TextCoercion = std::optional<DynamicValue> (*)(std::string_view text);
TextCoercion textCoercionFor(std::string_view typeName);

DynamicValue coerceToInt(DynamicValue value);
DynamicValue coerceToInt64(DynamicValue value);
DynamicValue coerceToFloat64(DynamicValue value);
DynamicValue coerceToBool(DynamicValue value);
DynamicValue coerceToTimestamp(DynamicValue value);
DynamicValue coerceToDatetime(DynamicValue value);

// An RFC 3339 date-time ("2024-01-02T03:04:05.678Z", "...+02:00") as milliseconds since the
// Unix epoch, floored; at most nine fraction digits count.
std::optional<int64_t> parseRFC3339Millis(std::string_view s);

// The instant `ms` milliseconds after the epoch, floored to the second, as
// "YYYY-MM-DDTHH:MM:SSZ".
std::string formatDatetime(int64_t ms);

}  // namespace morvex::components::ocsfstandardizationprocessor::internal
