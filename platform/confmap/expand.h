// Expansion of "${scheme:opaque}" references in the text values of a configuration document.
//
// In every text (map keys excepted):
// - "$$" stands for one "$" and starts no reference;
// - the innermost reference (the last "${" before the first "}") is expanded first, then the text
//   is searched again, at most 100 times ("too many recursive expansions");
// - a reference without ":" is left as it is;
// - the scheme must be a letter followed by one or more letters, digits, "+", "." or "-", and only
//   "yaml" exists (yaml_provider.h): any other scheme is an error naming it and the reference;
// - an opaque part holding "$" is an error;
// - a text that is exactly one reference becomes the provider's value, of any kind;
// - a reference inside a longer text must give a string, integer, float or bool, which is written
//   into the text (floats as "%v" prints them).
// Values that references give are final: they are not searched for references again.
#pragma once

#include <string_view>

#include "platform/errors/errors.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::confmap {

inline constexpr int kMaxExpansions = 100;

// Expands every text value in `doc` (lists and maps at any depth; keys unchanged).
Result<pdata::DynamicValue> expand(const pdata::DynamicValue& doc);

// Expands one text.
Result<pdata::DynamicValue> expandText(std::string_view text);

}  // namespace platform::confmap
