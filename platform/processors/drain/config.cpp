#include "platform/processors/drain/config.h"

#include "platform/strings/duration.h"
#include "platform/strings/number.h"

namespace platform::processors::drain {

Error Config::Validate() const {
  if (tree_depth < 3) {
    return errors::make("tree_depth must be >= 3, got " + std::to_string(tree_depth));
  }
  if (merge_threshold < 0.0 || merge_threshold > 1.0) {
    return errors::make("merge_threshold must be in [0.0, 1.0], got " +
                        strings::formatFloat(merge_threshold, 'f', 6));
  }
  if (warmup_min_clusters < 0) {
    return errors::make("warmup_min_clusters must be >= 0, got " +
                        std::to_string(warmup_min_clusters));
  }
  if (save_interval < absl::ZeroDuration()) {
    return errors::make("save_interval must be >= 0, got " +
                        strings::formatDuration(save_interval));
  }
  if (save_interval > absl::ZeroDuration() && !storage) {
    return errors::make("save_interval requires storage to be set");
  }
  return {};
}

}  // namespace platform::processors::drain
