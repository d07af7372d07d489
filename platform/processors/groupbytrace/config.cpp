#include "platform/processors/groupbytrace/config.h"

namespace platform::processors::groupbytrace {

Error Config::Validate() const {
  if (store_on_disk) return errors::make("option 'disk storage' not supported in this release");
  if (discard_orphans) {
    return errors::make("option 'discard orphans' not supported in this release");
  }
  return {};
}

}  // namespace platform::processors::groupbytrace
