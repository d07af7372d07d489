#include "platform/processors/batch/config.h"

#include <absl/strings/ascii.h>

#include <set>

#include "platform/strings/format.h"

namespace platform::processors::batch {

Error Config::Validate() const {
  if (send_batch_max_size > 0 && send_batch_max_size < send_batch_size) {
    return errors::make("send_batch_max_size must be greater or equal to send_batch_size");
  }
  std::set<std::string> seen;
  for (const std::string& k : metadata_keys) {
    std::string lower = absl::AsciiStrToLower(k);
    if (!seen.insert(lower).second) {
      return errors::make("duplicate entry in metadata_keys: " + strings::quote(lower) +
                          " (case-insensitive)");
    }
  }
  if (timeout < absl::ZeroDuration()) {
    return errors::make("timeout must be greater or equal to 0");
  }
  return {};
}

}  // namespace platform::processors::batch
