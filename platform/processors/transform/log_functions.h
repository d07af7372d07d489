// The transform processor's own converters of the log context: ParseCLF(target, [format]),
// ParseCEF(target), ParseELF(target) and ParseLEEF(target), each returning a map of the parsed
// fields.
#pragma once

#include "platform/ottl/function.h"

namespace platform::processors::transform {

void addLogFunctions(ottl::FunctionTable& t);

}  // namespace platform::processors::transform
