// The resource_detection processor: runs its detectors once when it starts and merges what they
// found into the resource of every batch it processes.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/component/component.h"
#include "platform/log/log.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/resource_detection/detectors.h"

namespace platform::processors::resource_detection {

// The schema URL of a resource after merging `detected` into `current`: the current one wins
// when both are set.
std::string mergeSchemaURL(std::string_view current, std::string_view detected);

class resourceDetectionProcessor {
 public:
  // Makes the configured detectors in order. Errors: "invalid detector key: <name>" and
  // "failed creating detector type \"<name>\": <cause>".
  static Result<std::shared_ptr<resourceDetectionProcessor>> create(const Config& cfg,
                                                                    log::Logger logger);

  // Runs every detector within `timeout` each; the first detector to set an attribute wins. A
  // failing detector fails the start.
  Error start(const RequestContext& ctx, component::ComponentHost& host);

  template <class Batch>
  Result<Batch> process(const RequestContext&, Batch batch) const {
    for (auto& r : *pdata::mutableResources(batch)) {
      r.set_schema_url(mergeSchemaURL(r.schema_url(), detected_.schemaUrl));
      if (detected_.resource->attributes_size() == 0) continue;
      pdata::AttributeMap to(r.mutable_resource()->mutable_attributes());
      for (const auto& kv : detected_.resource->attributes()) {
        if (override_ || to.get(kv.key()) == nullptr) to.putCopy(kv.key(), kv.value());
      }
    }
    return batch;
  }

 private:
  std::vector<std::unique_ptr<Detector>> detectors_;
  std::vector<std::string> allowed_;  // deprecated allow-list; empty keeps all
  absl::Duration timeout_;
  bool override_ = true;
  Detected detected_;
};

}  // namespace platform::processors::resource_detection
