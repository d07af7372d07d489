// The threat enrichment processor: at start every rule's indicator file is loaded into an
// approximate-membership filter; each log record's lookup fields are then tested rule by rule,
// and the first hit writes "threat.matched" (true) and "threat.rule" (the rule's name) into the
// record's attributes. Records without a hit pass unchanged.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/internal/amqfilter/amqfilter.h"
#include "components/processor/threatenrichmentprocessor/config.h"
#include "platform/component/component.h"
#include "platform/log/log.h"

namespace morvex::components::threatenrichmentprocessor {

namespace component = platform::component;
namespace pdata = platform::pdata;
using platform::RequestContext;

struct ruleState {
  std::string name;
  std::unique_ptr<amqfilter::Filter> f;
  std::vector<std::string> lookupFields;
};

class threatEnrichmentProcessor {
 public:
  threatEnrichmentProcessor(platform::log::Logger logger, std::shared_ptr<const Config> cfg,
                            component::ComponentID id);

  // Loads the rules. Errors: "rule %q filter config: %w", "rule %q create filter: %w",
  // "rule %q indicator_file: %w", "rule %q add indicator %q: %w".
  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Error shutdown(const RequestContext& ctx);
  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld);

  void checkLogRecord(pdata::LogRecord& record) const;
  const std::vector<ruleState>& loadedRules() const { return rules; }

 private:
  platform::log::Logger logger;
  std::shared_ptr<const Config> cfg;
  component::ComponentID id;
  std::vector<ruleState> rules;
};

// The value a lookup field tests, trimmed of white space: for "body" a string body (other bodies
// give ""); otherwise the first record attribute with that key, as text (bytes as their raw
// bytes), or "" when there is none. `storage` holds the text when it had to be made.
std::string_view getLookupValue(const pdata::LogRecord& record, std::string_view field,
                                std::string& storage);

}  // namespace morvex::components::threatenrichmentprocessor
