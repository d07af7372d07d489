// Context inference: which context a group of statements and conditions runs in, read from the
// prefixes of the paths they use (`log.body`, `span.name`, `resource.attributes["k"]`).
//
//   const ContextCandidate offered[] = {{ContextKind::Resource, &resourceFns},
//                                       {ContextKind::Scope, &scopeFns},
//                                       {ContextKind::Span, &spanFns},
//                                       {ContextKind::SpanEvent, &eventFns}};
//   Result<ContextKind> k = inferContext(statements, conditions, offered);
#pragma once

#include <span>
#include <string>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/ottl/context.h"
#include "platform/ottl/function.h"

namespace platform::ottl {

// A context a caller offers, with the functions its statements may call there.
struct ContextCandidate {
  ContextKind kind;
  const FunctionTable* functions;
};

// The context the statements and conditions name, among `candidates`:
//
// - Each path whose first segment is followed by more segments names a context by that segment;
//   a path that is only a context name (`resource`, no keys) names that context too.
// - Of the named contexts the first in the order log, datapoint, exemplar, metric, spanevent,
//   spanlink, span, scope (instrumentation_scope), resource wins (a name outside this list comes
//   last), unless a context below it is named too: that one wins (an exemplar over its data point).
// - The winner must support every function called and every enum symbol used. When it does not,
//   the first of the contexts below it (those that reach it through its prefix) that does is
//   chosen, in the same order.
//
// A path without a context prefix is refused: "missing context name for path %q" (the path with
// its keys unquoted, `cache[test]`). Other errors read "unable to infer a valid context ([\"resource\" \"scope\" \"log\"]) from statements
// [...] and conditions [...]: <cause>", the cause being a syntax error ("statement has invalid
// syntax: ..."), `inferred context "x" is not a valid candidate`, or `inferred context "log" does
// not support the function "clear"` (or `... the enum symbol "X"`); when no path names a context
// the cause is "path's first segment must be a valid context name".
Result<ContextKind> inferContext(const std::vector<std::string>& statements,
                                 const std::vector<std::string>& conditions,
                                 std::span<const ContextCandidate> candidates);

}  // namespace platform::ottl
