// The filter processor's own converters, for the metric context: HasAttrKeyOnDatapoint(key) and
// HasAttrOnDatapoint(key, value), true when any data point of the metric has the attribute key
// (with that string value).
#pragma once

#include "platform/ottl/function.h"

namespace platform::processors::filter {

ottl::FunctionFactory hasAttrKeyOnDatapoint();
ottl::FunctionFactory hasAttrOnDatapoint();

}  // namespace platform::processors::filter
