#include "components/processor/threatenrichmentprocessor/processor.h"

#include "components/processor/threatenrichmentprocessor/indicators.h"
#include "components/processor/threatenrichmentprocessor/text.h"
#include "platform/pdata/attributes.h"
#include "platform/strings/format.h"

namespace morvex::components::threatenrichmentprocessor {

namespace errors = platform::errors;
namespace log = platform::log;
using platform::strings::quote;

threatEnrichmentProcessor::threatEnrichmentProcessor(log::Logger logger,
                                                     std::shared_ptr<const Config> cfg,
                                                     component::ComponentID id)
    : logger(std::move(logger)), cfg(std::move(cfg)), id(std::move(id)) {}

namespace {

// A filter refused for its size names the setting that sized it, e.g.
// "rules[0].filter.capacity 18446744073709551615: <cause>".
Error withSizeSetting(const Error& err, const FilterConfig& block, const std::string& blockPath) {
  if (!errors::is(err, amqfilter::ErrFilterMemoryBudget)) return err;
  const amqfilter::Kind kind = filterKindOf(block);
  std::string setting;
  if (kind == amqfilter::kBloom) {
    setting = blockPath + ".max_estimated_count " + std::to_string(block.MaxEstimatedCount);
  } else if (kind == amqfilter::kCuckoo) {
    setting = blockPath + ".capacity " + std::to_string(block.Capacity);
  } else {
    setting = blockPath + ".kind " + quote(block.Kind);
  }
  return errors::wrapText(setting + ": " + err.text(), err);
}

}  // namespace

Error threatEnrichmentProcessor::start(const RequestContext&, component::ComponentHost&) {
  rules.clear();
  for (size_t i = 0; i < cfg->Rules.size(); ++i) {
    const Rule& r = cfg->Rules[i];
    const std::string ruleName = "rule " + quote(r.Name);
    const FilterConfig& block = r.Filter ? *r.Filter : cfg->Filter;
    auto options = toFilterConfig(block);
    if (!options.ok()) return errors::wrap(ruleName + " filter config", options.error());
    // Start runs without the record's validation; a Bloom filter sized for nothing would
    // report every value as an indicator.
    if (Error e = bloomSizeChecks("", block)) return errors::wrap(ruleName + " filter config", e);

    // The filter's memory comes out of the process-wide budget, or the start is refused.
    auto filter = amqfilter::NewFilterFromConfig(**options);
    if (!filter.ok()) {
      const std::string blockPath =
          r.Filter ? "rules[" + std::to_string(i) + "].filter" : std::string("filter");
      return errors::wrap(ruleName + " create filter",
                          withSizeSetting(filter.error(), block, blockPath));
    }

    auto file = loadIndicatorFile(r.IndicatorFile);
    if (!file.ok()) return errors::wrap(ruleName + " indicator_file", file.error());

    amqfilter::Filter& f = **filter;
    Error added = file->forEach([&](std::string_view indicator) -> Error {
      if (Error e = f.AddString(indicator)) {
        return errors::wrap(ruleName + " add indicator " + quote(indicator), e);
      }
      return {};
    });
    if (added) return added;

    logger.info("loaded rule",
                {log::str("rule", r.Name), log::str("indicator_file", r.IndicatorFile),
                 log::int64("count", static_cast<int64_t>(file->count())),
                 log::strings("lookup_fields", r.LookupFields)});
    rules.push_back({r.Name, std::move(*filter), r.LookupFields});
  }
  logger.info("threat enrichment processor started",
              {log::int64("rules", static_cast<int64_t>(rules.size()))});
  return {};
}

Error threatEnrichmentProcessor::shutdown(const RequestContext&) {
  logger.info("threat enrichment processor shutting down");
  return {};
}

Result<pdata::LogsData> threatEnrichmentProcessor::processLogs(const RequestContext&,
                                                               pdata::LogsData ld) {
  if (rules.empty()) return ld;
  for (auto& rl : *ld->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      for (auto& record : *sl.mutable_log_records()) checkLogRecord(record);
    }
  }
  return ld;
}

void threatEnrichmentProcessor::checkLogRecord(pdata::LogRecord& record) const {
  const bool debug = logger.enabled(log::Level::Debug);
  std::string storage;
  for (const ruleState& rule : rules) {
    for (const std::string& field : rule.lookupFields) {
      std::string_view value = getLookupValue(record, field, storage);
      if (value.empty()) continue;
      if (debug) {
        logger.debug("checking value against filter",
                     {log::str("rule", rule.name), log::str("field", field),
                      log::int64("value_len", static_cast<int64_t>(value.size()))});
      }
      if (!rule.f->MayContainString(value)) continue;
      if (debug) {
        logger.debug("threat indicator matched",
                     {log::str("rule", rule.name), log::str("field", field),
                      log::int64("value_len", static_cast<int64_t>(value.size()))});
      }
      pdata::AttributeMap attrs(record.mutable_attributes());
      attrs.putBool("threat.matched", true);
      attrs.putStr("threat.rule", rule.name);
      return;
    }
  }
}

std::string_view getLookupValue(const pdata::LogRecord& record, std::string_view field,
                                std::string& storage) {
  if (field == "body") {
    if (record.has_body() && record.body().value_case() == pdata::AnyValue::kStringValue) {
      return trimSpace(record.body().string_value());
    }
    return {};
  }
  const pdata::AnyValue* v = pdata::getAttribute(record.attributes(), field);
  if (v == nullptr) return {};
  switch (v->value_case()) {
    case pdata::AnyValue::kStringValue:
      return trimSpace(v->string_value());
    case pdata::AnyValue::kBytesValue:
      return trimSpace(v->bytes_value());
    default:
      storage = pdata::asText(*v);
      return trimSpace(storage);
  }
}

}  // namespace morvex::components::threatenrichmentprocessor
