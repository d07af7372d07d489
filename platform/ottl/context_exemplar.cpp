// Paths of the exemplar context.
#include "platform/ottl/context_paths.h"

namespace platform::ottl::paths {

using pdata::Exemplar;

const PathTable& exemplarPaths() {
  static const PathTable table("exemplar", [](PathTable& t) {
    Fields<Member<&TransformContext::exemplar>> f(t);
    f.timestamp("time_unix_nano", "time", TimeUnixNano{});
    f.real(
        "double_value", [](const Exemplar& m) { return m.as_double(); },
        [](Exemplar& m, double v) { m.set_as_double(v); });
    f.integer(
        "int_value", [](const Exemplar& m) { return m.as_int(); },
        [](Exemplar& m, int64_t v) { m.set_as_int(v); });
    addTraceIds(f);
    f.map("filtered_attributes", [](Exemplar& m) { return m.mutable_filtered_attributes(); });
  });
  return table;
}

}  // namespace platform::ottl::paths
