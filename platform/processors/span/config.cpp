#include "platform/processors/span/config.h"

namespace platform::processors::span {

std::vector<confmap::FieldInfo> Config::listFields() const {
  std::vector<confmap::FieldInfo> listed = ConfigRecord::listFields();
  for (auto& section : listed) {
    if (section.key != "include" && section.key != "exclude") continue;
    for (auto& f : section.fields) {
      if (f.key == "log_bodies") {
        f.doc =
            "Not for spans: a list that is not empty is refused (\"log_bodies should not be "
            "specified for trace spans\").";
      } else if (f.key == "metric_names") {
        f.doc = "Accepted and not read: spans are not selected by metric names.";
      }
    }
  }
  return listed;
}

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
