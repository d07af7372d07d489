// Identity of pipeline components: type, identifier, signal, kind and stability.
#pragma once

#include <compare>
#include <functional>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"

namespace platform::component {

// A component type: a letter followed by up to 62 letters, digits or underscores.
class ComponentType {
 public:
  ComponentType() = default;
  // Errors: "id must not be empty", "invalid character(s) in type %q".
  static Result<ComponentType> make(std::string_view text);

  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }
  friend auto operator<=>(const ComponentType&, const ComponentType&) = default;

 private:
  explicit ComponentType(std::string t) : text_(std::move(t)) {}
  std::string text_;
};

// A type and an optional name, written as the type alone or as "type/name".
class ComponentID {
 public:
  ComponentID() = default;
  explicit ComponentID(ComponentType type, std::string name = {})
      : type_(std::move(type)), name_(std::move(name)) {}

  // Reads "type" or "type/name" (blanks around either part are dropped). Errors: the type's
  // errors, "name must not be empty", "invalid character(s) in name %q".
  static Result<ComponentID> parse(std::string_view text);

  const ComponentType& type() const { return type_; }
  const std::string& name() const { return name_; }
  std::string str() const { return name_.empty() ? type_.str() : type_.str() + "/" + name_; }
  friend auto operator<=>(const ComponentID&, const ComponentID&) = default;

 private:
  ComponentType type_;
  std::string name_;
};

enum class Signal { Logs, Metrics, Traces };
std::string_view signalName(Signal s);  // "logs", "metrics", "traces"

enum class ComponentKind { Receiver, Processor, Exporter, Extension, Connector };
std::string_view kindName(ComponentKind k);  // "Receiver", "Processor", ...

enum class Stability { Undefined, Unmaintained, Deprecated, Development, Alpha, Beta, Stable };
std::string_view stabilityName(Stability s);  // "Undefined", "Unmaintained", ... "Stable"

}  // namespace platform::component

template <>
struct std::hash<platform::component::ComponentType> {
  size_t operator()(const platform::component::ComponentType& t) const noexcept {
    return std::hash<std::string>{}(t.str());
  }
};
