// Finding one of the host's extensions by its identifier, as the kind of extension the caller
// needs.
#pragma once

#include <memory>

#include "platform/component/component.h"

namespace platform::component {

// An extension looked up: `found` tells a missing one (found false) from one of another kind
// (found true, ext null).
template <class T>
struct FoundExtension {
  bool found = false;
  std::shared_ptr<T> ext;
};

// The host's extension `id` as a T.
template <class T>
FoundExtension<T> findExtension(const ComponentHost& host, const ComponentID& id) {
  const auto extensions = host.GetExtensions();
  const auto it = extensions.find(id);
  if (it == extensions.end()) return {};
  return {true, std::dynamic_pointer_cast<T>(it->second)};
}

}  // namespace platform::component
