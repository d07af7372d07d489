#include "components/internal/countprocessor/settings.h"

namespace morvex::components::countprocessor {

Error validate(const Settings& s) {
  namespace errors = platform::errors;
  if (s.Match && s.OTTLMatch) return errors::make("only one of match and ottl_match can be set");
  if (s.Attributes && s.OTTLAttributes) {
    return errors::make("only one of attributes and ottl_attributes can be set");
  }
  if (s.Match && s.OTTLAttributes) return errors::make("cannot use match with ottl_attributes");
  if (s.OTTLMatch && s.Attributes) return errors::make("cannot use ottl_match with attributes");
  return {};
}

}  // namespace morvex::components::countprocessor
