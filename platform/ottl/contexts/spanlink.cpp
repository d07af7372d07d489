// Paths of the span link context.
#include "platform/ottl/contexts/paths.h"

namespace platform::ottl::paths {

using pdata::SpanLink;

const PathTable& spanLinkPaths() {
  static const PathTable table("span link", [](PathTable& t) {
    Fields<Member<&TransformContext::spanLink>> f(t);
    addAttributes(f);
    addTraceIds(f);
    f.text(
        "trace_state", [](const SpanLink& m) -> std::string_view { return m.trace_state(); },
        [](SpanLink& m, std::string_view s) { m.set_trace_state(pdata::str(s)); });
    f.integer("flags", Flags{});
  });
  return table;
}

}  // namespace platform::ottl::paths
