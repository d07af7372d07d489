// Storage extensions: components that keep key-value records for other components, each of which
// asks for a client of its own.
#pragma once

#include <memory>
#include <string>

#include "platform/component/component.h"

namespace platform::storage {

// A client's view of its records. Safe for concurrent use.
class ExtensionStorageClient {
 public:
  virtual ~ExtensionStorageClient() = default;
  // The record under `key`; no bytes (and no error) for a key never stored.
  virtual Result<std::string> Get(const RequestContext& ctx, const std::string& key) = 0;
  virtual Error Set(const RequestContext& ctx, const std::string& key, std::string value) = 0;
  virtual Error Delete(const RequestContext& ctx, const std::string& key) = 0;
  virtual Error Close(const RequestContext& ctx) = 0;
};

// An extension that offers storage.
class StorageExtension : public component::Component {
 public:
  // A client for the component `id` of `kind`; `name` tells apart clients of one component.
  virtual Result<std::shared_ptr<ExtensionStorageClient>> GetClient(
      const RequestContext& ctx, component::ComponentKind kind, const component::ComponentID& id,
      const std::string& name) = 0;
};

}  // namespace platform::storage
