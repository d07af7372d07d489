#include "platform/component/processor_kit.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform::component {

WrongConfigFunc refuseWith(Error err) {
  return [err = std::move(err)](const Config&) { return err; };
}

WrongConfigFunc refuseDescribing(std::string prefix) {
  return [prefix = std::move(prefix)](const Config& given) {
    return errors::make(prefix + given.describe());
  };
}

WrongConfigFunc refuseNotOfType(std::string_view package) {
  return refuseWith(errors::make("config is not of type " + std::string(package) + ".Config"));
}

namespace kit {

void misdeclared(std::string_view type, std::string_view what) {
  std::fprintf(stderr, "processor type \"%.*s\": %.*s\n", static_cast<int>(type.size()),
               type.data(), static_cast<int>(what.size()), what.data());
  std::abort();
}

ComponentType typeOf(std::string_view type) {
  auto t = ComponentType::make(type);
  if (!t.ok()) misdeclared(type, t.error().text());
  return *t;
}

}  // namespace kit
}  // namespace platform::component
