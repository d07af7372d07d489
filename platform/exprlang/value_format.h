// The expression engine's names for the shared value texts and number parsers, kept for callers
// that use them through this package: see platform/strings/number.h and
// platform/pdata/value_text.h.
#pragma once

#include "platform/pdata/value_text.h"
#include "platform/strings/number.h"

namespace platform::exprlang {

using pdata::appendValue;
using pdata::formatValue;
using strings::formatFloat;
using strings::parseFloat;
using strings::parseInt;
using strings::truncToInt;

}  // namespace platform::exprlang
