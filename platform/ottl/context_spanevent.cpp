// Paths of the span event context.
#include "platform/ottl/context_paths.h"

namespace platform::ottl::paths {

const PathTable& spanEventPaths() {
  static const PathTable table = [] {
    PathTable t("span event");
    Fields<Member<&TransformContext::spanEvent>> f(t);
    f.map("attributes", Attributes{});
    f.integer("dropped_attributes_count", DroppedAttributesCount{});
    f.text("name", Name{});
    f.timestamp("time_unix_nano", "time", TimeUnixNano{});
    // The event's place in its span, read-only.
    GetSetter index;
    index.getter = Getter([](TransformContext& c) -> Result<Value> {
      if (c.spanEvent == nullptr) return Value();
      return Value::ofInt(c.spanEventIndex);
    });
    t.add("event_index", std::move(index));
    return t;
  }();
  return table;
}

}  // namespace platform::ottl::paths
