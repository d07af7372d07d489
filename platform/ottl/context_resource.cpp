// Paths of the resource context (and of `resource.` in the contexts below it).
#include "platform/ottl/context_paths.h"

namespace platform::ottl::paths {

const PathTable& resourcePaths() {
  static const PathTable table = [] {
    PathTable t("resource");
    Fields<Member<&TransformContext::resource>> f(t);
    f.map("attributes", Attributes{});
    f.integer("dropped_attributes_count", DroppedAttributesCount{});
    addSchemaUrl<&TransformContext::resourceSchemaUrl>(t);
    return t;
  }();
  return table;
}

}  // namespace platform::ottl::paths
