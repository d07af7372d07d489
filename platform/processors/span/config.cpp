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
  // Before the rename rules are compiled, as the published processor does.
  if (status) {
    const std::string& code = status->code;
    if (code != "Ok" && code != "Error" && code != "Unset") {
      return errors::make("status code is set incorrectly");
    }
    if (!status->description.empty() && code != "Error") {
      return errors::make("status description is set incorrectly");
    }
  }
  return {};
}

}  // namespace platform::processors::span
