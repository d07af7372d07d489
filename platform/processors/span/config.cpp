#include "platform/processors/span/config.h"

namespace platform::processors::span {

Error Config::Validate() const {
  const bool fromAttributes = name.from_attributes && !name.from_attributes->empty();
  const bool toAttributes = name.to_attributes && !name.to_attributes->rules.empty();
  if (!fromAttributes && !toAttributes && !status) {
    return errors::make(
        "error creating \"span\" processor: either \"from_attributes\" or \"to_attributes\" must "
        "be specified in \"name:\" or \"setStatus\" must be specified");
  }
  return {};
}

}  // namespace platform::processors::span
