// The OTTL settings the transform and filter processors share: statement and condition lists
// written either as plain texts or as groups with their own context and error mode, the error
// modes themselves, and the context names each signal allows.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"
#include "platform/confmap/decode.h"
#include "platform/errors/errors.h"
#include "platform/log/log.h"
#include "platform/ottl/context.h"
#include "platform/ottl/ottl.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::processors::shared {

// The error mode of a setting: "" keeps `fallback`, any other text must name a mode.
Result<ottl::ErrorMode> errorModeOf(std::string_view text, ottl::ErrorMode fallback);

// Where the ignore mode sends an error: a warning on the processor's logger naming the text.
ottl::IgnoredErrorSink warnSink(const log::Logger& logger);

// The contexts a signal's statements and conditions may run in, from the top down; metrics add
// the exemplar context when asked.
const std::vector<ottl::ContextKind>& signalContexts(component::Signal signal,
                                                     bool exemplars = false);

// The context a group names: one of `allowed` (case-insensitive), or the error
// "unknown context <name>".
Result<ottl::ContextKind> namedContext(std::string_view name,
                                       const std::vector<ottl::ContextKind>& allowed);

// The function table `Make` gives for each context kind, made once for the process on first use
// and shared from then on: a processor made for every request does not build its tables again.
// Tables are only read once made.
template <ottl::FunctionTable (*Make)(ottl::ContextKind)>
std::shared_ptr<const ottl::FunctionTable> tablesOnce(ottl::ContextKind kind) {
  static const auto tables = [] {
    std::array<std::shared_ptr<const ottl::FunctionTable>, ottl::kContextKindCount> made;
    for (size_t k = 0; k < made.size(); ++k) {
      made[k] =
          std::make_shared<const ottl::FunctionTable>(Make(static_cast<ottl::ContextKind>(k)));
    }
    return made;
  }();
  return tables[static_cast<size_t>(kind)];
}

// A processor's parsers, one per context kind, made on first use from its function tables.
class ParserSet {
 public:
  using Tables = std::function<std::shared_ptr<const ottl::FunctionTable>(ottl::ContextKind)>;
  explicit ParserSet(Tables tables) : tables_(std::move(tables)) {}
  const ottl::Parser& operator()(ottl::ContextKind kind);

 private:
  Tables tables_;
  std::map<ottl::ContextKind, ottl::Parser> parsers_;
};

// Where a group runs and how it fails: the context it names (or, naming none, the one inferred
// from the contexts its paths name, among the `allowed` contexts with the functions the processor
// offers in each) and its error mode (the processor's `fallback` when it names none).
struct GroupSetting {
  ottl::ContextKind kind;
  ottl::ErrorMode mode;
};
Result<GroupSetting> groupSetting(std::string_view context, std::string_view errorMode,
                                  const std::vector<std::string>& statements,
                                  const std::vector<std::string>& conditions,
                                  const std::vector<ottl::ContextKind>& allowed,
                                  ottl::ErrorMode fallback, ParserSet& parsers);

// The transform contexts of a resource and of a scope within their containers (ResourceLogs,
// ScopeLogs and their span and metric kin), with the schema URLs.
template <class RS>
ottl::TransformContext resourceContext(RS& rs) {
  ottl::TransformContext c = ottl::TransformContext::forResource(*rs.mutable_resource());
  c.withSchemaUrls(&rs, nullptr);
  return c;
}
template <class RS, class SS>
ottl::TransformContext scopeContext(RS& rs, SS& ss) {
  ottl::TransformContext c =
      ottl::TransformContext::forScope(*ss.mutable_scope(), *rs.mutable_resource());
  c.withSchemaUrls(&rs, &ss);
  return c;
}

// One element of a statement or condition list: a plain text, or a group decoded into G (a
// record with a field table), strictly.
template <class G>
struct TextOrGroup {
  std::optional<std::string> text;
  std::optional<G> group;
};

template <class G>
Result<std::vector<TextOrGroup<G>>> textsOrGroups(const std::vector<pdata::DynamicValue>& items,
                                                  std::string_view key) {
  std::vector<TextOrGroup<G>> out;
  for (size_t i = 0; i < items.size(); ++i) {
    const pdata::DynamicValue& v = items[i];
    TextOrGroup<G> item;
    if (v.isString()) {
      item.text = v.asString();
    } else if (v.isMap()) {
      G g;
      std::string path(key);
      path.append("[").append(std::to_string(i)).append("]");
      if (Error e = confmap::decodeValue(v, g, path)) return e;
      item.group = std::move(g);
    } else {
      std::string text = "'";
      text.append(key)
          .append("[")
          .append(std::to_string(i))
          .append("]' expected a string or a map");
      return errors::make(text);
    }
    out.push_back(std::move(item));
  }
  return out;
}

}  // namespace platform::processors::shared
