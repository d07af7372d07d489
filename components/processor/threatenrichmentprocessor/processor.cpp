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

Error threatEnrichmentProcessor::start(const RequestContext&, component::ComponentHost&) {
  rules.clear();
  uint64_t budget = kMaxProcessorFilterBytes;
  for (const Rule& r : cfg->rules) {
    const std::string ruleName = "rule " + quote(r.name);
    auto options = toFilterConfig(r.filter ? *r.filter : cfg->filter);
    if (!options.ok()) return errors::wrap(ruleName + " filter config", options.error());

    const uint64_t planned = amqfilter::plannedBytes(**options);
    if (planned <= amqfilter::kMaxFilterBytes && planned > budget) {
      return errors::wrap(ruleName + " create filter",
                          errors::make("the filters of this processor would take more than " +
                                       std::to_string(kMaxProcessorFilterBytes) + " bytes"));
    }
    auto filter = amqfilter::NewFilterFromConfig(**options);
    if (!filter.ok()) return errors::wrap(ruleName + " create filter", filter.error());
    budget -= planned;

    auto file = loadIndicatorFile(r.indicatorFile);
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
                {log::str("rule", r.name), log::str("indicator_file", r.indicatorFile),
                 log::int64("count", static_cast<int64_t>(file->count())),
                 log::strings("lookup_fields", r.lookupFields)});
    rules.push_back({r.name, std::move(*filter), r.lookupFields});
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
