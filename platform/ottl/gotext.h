// Printf-style formatting as the language inherits it from Go, and string_view conversions for
// calls into abseil. Quoting, numbers, durations and the default value texts are shared:
// platform/strings (format.h, number.h, duration.h) and platform/pdata/value_text.h.
#pragma once

#include <absl/strings/string_view.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::ottl {

class Value;

// The abseil build in use has its own string_view type: convert at calls into abseil.
inline absl::string_view av(std::string_view s) { return absl::string_view(s.data(), s.size()); }
inline std::string_view sv(absl::string_view s) { return std::string_view(s.data(), s.size()); }

// fmt.Sprintf over OTTL values (verbs v d s q x X o b c U t e E f F g G, flags, width, precision,
// and Go's %!verb(type=value) / MISSING / EXTRA markers). The result stops growing at `maxBytes`.
Result<std::string> goSprintf(std::string_view format, const std::vector<Value>& args,
                              size_t maxBytes);

}  // namespace platform::ottl
