// The making of a log_dedup processor: the checks its configuration goes through, its zone and
// its conditions. Kept out of processor.cpp: there it changed what the compiler inlines on the
// path of every record, which then took more instructions.
#include <absl/time/time.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/ottl/functions.h"
#include "platform/processors/log_dedup/processor.h"

namespace platform::processors::log_dedup {

namespace {

// Go's time.LoadLocation: "" and "UTC" are UTC, "Local" the process's zone, anything else a name
// of the tz database.
Result<absl::TimeZone> loadLocation(const std::string& name) {
  if (name.empty() || name == "UTC") return absl::UTCTimeZone();
  if (name == "Local") return absl::LocalTimeZone();
  absl::TimeZone tz;
  if (!absl::LoadTimeZone(name, &tz)) return errors::make("unknown time zone " + name);
  return tz;
}

}  // namespace

Result<std::shared_ptr<logDedupProcessor>> logDedupProcessor::create(
    const Config& cfg, std::shared_ptr<const clock::Clock> clock,
    std::shared_ptr<component::LogsConsumer> next) {
  auto zone = loadLocation(cfg.timezone);
  if (!zone.ok()) {
    return errors::wrap("error creating processor", errors::wrap("invalid timezone", zone.error()));
  }
  // The emission timer needs a positive interval.
  if (cfg.interval <= absl::ZeroDuration()) return errors::make("interval must be greater than 0");
  if (Error e = cfg.Validate(); !e.ok()) return e;
  std::optional<ottl::ConditionSequence> conditions;
  if (!cfg.conditions.empty()) {
    auto parser = ottl::Parser::make(ottl::ContextKind::Log,
                                     ottl::standardConverters(ottl::ContextKind::Log));
    if (!parser.ok()) return errors::wrap("invalid condition", parser.error());
    auto parsed = parser->parseConditions(cfg.conditions);
    if (!parsed.ok()) return errors::wrap("invalid condition", parsed.error());
    conditions.emplace(std::move(*parsed), ottl::ErrorMode::Propagate, ottl::ConditionLogic::Or);
  }
  auto p = std::make_shared<logDedupProcessor>(cfg, *zone, std::move(conditions), std::move(clock));
  p->forwardTo(std::move(next));
  return p;
}

}  // namespace platform::processors::log_dedup
