// Paths of the instrumentation scope context (and of `scope.` / `instrumentation_scope.` in the
// contexts below it).
#include "platform/ottl/contexts/paths.h"

namespace platform::ottl::paths {

const PathTable& scopePaths() {
  static const PathTable table("instrumentation scope", [](PathTable& t) {
    Fields<Member<&TransformContext::scope>> f(t);
    f.object(PathTable::kWhole, [](pdata::InstrumentationScope& s) {
      return messageObject("pcommon.InstrumentationScope", &s);
    });
    f.map("attributes", Attributes{});
    f.text("name", Name{});
    f.text(
        "version", [](const pdata::InstrumentationScope& s) -> std::string_view { return s.version(); },
        [](pdata::InstrumentationScope& s, std::string_view v) { s.set_version(pdata::str(v)); });
    f.integer("dropped_attributes_count", DroppedAttributesCount{});
    addSchemaUrl<&TransformContext::scopeSchemaUrl>(t);
  });
  return table;
}

}  // namespace platform::ottl::paths
