// The Redis source: a key holds either a hash whose fields are the result, or a string holding a
// JSON object of string values. Answered key by key, behind the result cache.
#pragma once

#include <memory>
#include <string>

#include "components/processor/lookupprocessor/availability.h"
#include "components/processor/lookupprocessor/config.h"
#include "components/processor/lookupprocessor/internal/redisclient/client.h"
#include "components/processor/lookupprocessor/source.h"
#include "platform/log/log.h"

namespace morvex::components::lookupprocessor {

class RedisSource : public LookupSource {
 public:
  Error Close() override;
  Error Load() override { return {}; }
  Result<FieldMapPtr> Lookup(const RequestContext& ctx, const std::string& key) override;

  RedisSource(std::shared_ptr<redisclient::Client> client, std::string keyPrefix,
              absl::Duration lookupBudget, platform::log::Logger logger,
              std::shared_ptr<const Clock> clock);

 private:
  friend Result<std::shared_ptr<RedisSource>> NewRedisSource(const RedisConfig&,
                                                             platform::log::Logger,
                                                             std::shared_ptr<const Clock>);
  std::shared_ptr<redisclient::Client> client;
  std::string keyPrefix;
  absl::Duration lookupBudget;
  platform::log::Logger logger;
  availability avail;
};

// Never fails for an unreachable server: it warns and starts with the source marked down.
Result<std::shared_ptr<RedisSource>> NewRedisSource(
    const RedisConfig& cfg, platform::log::Logger logger,
    std::shared_ptr<const Clock> clock = systemClock());

// The error's text begins with "WRONGTYPE".
bool isWrongTypeErr(const Error& err);

}  // namespace morvex::components::lookupprocessor
