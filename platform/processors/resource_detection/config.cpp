#include "platform/processors/resource_detection/config.h"

#include "platform/strings/format.h"

namespace platform::processors::resource_detection {

Error Config::Validate() const {
  for (const auto& source : system.hostname_sources) {
    if (source != "dns" && source != "os" && source != "cname" && source != "lookup") {
      return errors::make("hostname_sources contains invalid value: " + strings::quote(source));
    }
  }
  return {};
}

}  // namespace platform::processors::resource_detection
