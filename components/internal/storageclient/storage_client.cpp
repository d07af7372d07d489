#include "components/internal/storageclient/storage_client.h"

#include "platform/component/extensions.h"

namespace morvex::components::storageclient {

namespace errors = platform::errors;
namespace storage = platform::storage;

Result<std::shared_ptr<StorageClient>> NewStorageClient(const RequestContext& ctx,
                                                        component::ComponentHost& host,
                                                        component::ComponentKind kind,
                                                        component::Signal signal,
                                                        const component::ComponentID& storageID,
                                                        const component::ComponentID& callerID) {
  const auto found = component::findExtension<storage::StorageExtension>(host, storageID);
  if (!found.found) {
    return errors::make("storage extension '" + storageID.str() + "' not found");
  }
  const auto& ext = found.ext;
  if (ext == nullptr) {
    return errors::make("non-storage extension '" + storageID.str() + "' found");
  }
  auto client = ext->GetClient(ctx, kind, callerID, std::string(component::signalName(signal)));
  if (!client.ok()) return errors::wrap("get client", client.error());
  return std::shared_ptr<StorageClient>(std::make_shared<Storage>(std::move(*client)));
}

Error Storage::Close(const RequestContext& ctx) { return storageClient->Close(ctx); }

Error Storage::DeleteStorageData(const RequestContext& ctx, const std::string& key) {
  return storageClient->Delete(ctx, key);
}

Error Storage::LoadStorageData(const RequestContext& ctx, const std::string& key,
                               StorageData& data) {
  auto bytes = storageClient->Get(ctx, key);
  if (!bytes.ok()) return errors::wrap("get", bytes.error());
  if (Error e = data.Unmarshal(*bytes)) return errors::wrap("unmarshal", e);
  return {};
}

Error Storage::SaveStorageData(const RequestContext& ctx, const std::string& key,
                               const StorageData& data) {
  auto bytes = data.Marshal();
  if (!bytes.ok()) return errors::wrap("marshal data", bytes.error());
  return storageClient->Set(ctx, key, std::move(*bytes));
}

}  // namespace morvex::components::storageclient
