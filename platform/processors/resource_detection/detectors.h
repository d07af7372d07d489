// The detectors of the resource_detection processor: each reads one source (the process's
// environment, the host, a local daemon, a cloud's metadata service, the Kubernetes API) and
// returns the attributes it found, switched on or off by its resource_attributes block.
#pragma once

#include <absl/time/time.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/log/log.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/scratch.h"
#include "platform/processors/resource_detection/config.h"

namespace platform::processors::resource_detection {

// What a detector found: a resource of its own (kept apart from any batch) and its schema URL.
struct Detected {
  std::shared_ptr<pdata::Resource> resource = pdata::makeShared<pdata::Resource>();
  std::string schemaUrl;
};

class Detector {
 public:
  virtual ~Detector() = default;
  // Detection bounded by the context's deadline. An empty resource means "nothing here".
  virtual Result<Detected> detect(const RequestContext& ctx) = 0;
};

// The detector named `name` (already trimmed). Errors: "invalid detector key: <name>", a
// resource_attributes block naming an attribute the detector does not have, and the creation
// failures of detectors that need a Kubernetes API.
Result<std::unique_ptr<Detector>> makeDetector(std::string_view name, const Config& cfg,
                                               const log::Logger& logger);

// Decodes OTEL_RESOURCE_ATTRIBUTES text ("k1=v1,k2=v2", values percent-encoded) into `out`.
Error parseResourceAttributes(std::string_view text, pdata::Resource& out);

// The names of every detector the configuration accepts.
const std::vector<std::string_view>& detectorNames();

}  // namespace platform::processors::resource_detection
