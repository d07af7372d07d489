// What every lookup source offers, the result it hands out, and the clock the sources read.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/processor/lookupprocessor/errors.h"
#include "platform/clock/clock.h"
#include "platform/context/context.h"

namespace morvex::components::lookupprocessor {

using platform::RequestContext;

// A lookup result: field name -> text, each name once. A result may be shared by many callers (a
// resident source hands out the map stored in its table), so it is never changed once returned.
using FieldMap = std::vector<std::pair<std::string, std::string>>;
using FieldMapPtr = std::shared_ptr<const FieldMap>;

// Sets `name` to `value`, replacing an earlier value of that name.
void setField(FieldMap& m, std::string name, std::string value);
// The value of `name`, or nullptr.
const std::string* getField(const FieldMap& m, std::string_view name);
// `m` with each name once, the last value of a repeated name winning, in name order.
FieldMap uniqueFields(FieldMap m);
// One empty map shared by every empty result.
const FieldMapPtr& emptyFieldMap();

class LookupSource {
 public:
  virtual ~LookupSource() = default;
  // Releases connections or clients.
  virtual Error Close() = 0;
  // (Re)loads a resident table; network sources do nothing.
  virtual Error Load() = 0;
  // The fields of `key`; an error when the source has no entry for it or fails.
  virtual Result<FieldMapPtr> Lookup(const RequestContext& ctx, const std::string& key) = 0;
};

// Offered by sources whose load can be ended through a context (the reload task prefers it).
class contextLoader {
 public:
  virtual ~contextLoader() = default;
  virtual Error LoadContext(const RequestContext& ctx) = 0;
};

// The sources, the cache and the reload task read the time from the platform clock.
using platform::clock::Clock;
using platform::clock::systemClock;

}  // namespace morvex::components::lookupprocessor
