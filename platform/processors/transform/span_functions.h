// The transform processor's own editor of the span context:
// set_semconv_span_name(semconv_version, [original_span_name_attribute]) names a span after the
// semantic conventions of HTTP, database, RPC and messaging spans, keeping the old name in the
// attribute when it changes.
#pragma once

#include "platform/ottl/function.h"

namespace platform::processors::transform {

void addSpanFunctions(ottl::FunctionTable& t);

}  // namespace platform::processors::transform
