// The standard function library: editors (lower-case; they change the item) and converters
// (upper-case; they compute values).
#pragma once

#include "platform/ottl/context.h"
#include "platform/ottl/function.h"

namespace platform::ottl {

// set, delete_key, delete_matching_keys, keep_keys, keep_matching_keys, merge_maps, flatten, limit,
// truncate_all, replace_pattern, replace_all_patterns, replace_match, replace_all_matches, append,
// delete_index.
FunctionTable standardEditors();

// Every standard converter that applies to the context kind (IsRootSpan only where there is a
// span).
FunctionTable standardConverters(ContextKind kind);

// Editors and converters together.
FunctionTable standardFunctions(ContextKind kind);

}  // namespace platform::ottl
