#include "platform/processors/delta_to_cumulative/config.h"

#include <string>

#include "platform/strings/duration.h"

namespace platform::processors::delta_to_cumulative {

Error Config::Validate() const {
  if (max_stale <= absl::ZeroDuration()) {
    return errors::make("max_stale must be a positive duration (got " +
                        strings::formatDuration(max_stale) + ")");
  }
  if (max_streams < 0) {
    return errors::make("max_streams must be a positive number (got " +
                        std::to_string(max_streams) + ")");
  }
  return {};
}

}  // namespace platform::processors::delta_to_cumulative
