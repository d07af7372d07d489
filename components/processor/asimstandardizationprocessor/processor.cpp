#include "components/processor/asimstandardizationprocessor/processor.h"

#include "components/pkg/expr/records.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/format.h"

namespace morvex::components::asimstandardizationprocessor {

namespace errors = platform::errors;
namespace log = platform::log;

namespace {

constexpr std::string_view kAdditionalFields = "AdditionalFields";
constexpr std::string_view kTimeGenerated = "TimeGenerated";

// The "value" field of a coercion warning: the value as JSON, or as text where JSON cannot hold it.
log::Field valueField(const DynamicValue& v) {
  std::string json;
  if (pdata::appendJson(json, v)) return log::rawJson("value", std::move(json));
  return log::str("value", pdata::formatValue(v));
}

// A record time (unsigned nanoseconds since the epoch, as the data model carries them, the full
// range) as a point in time; the same reading as the "timestamp" field's.
absl::Time recordTime(uint64_t nanos) {
  return absl::UnixEpoch() + absl::Seconds(static_cast<int64_t>(nanos / 1000000000)) +
         absl::Nanoseconds(static_cast<int64_t>(nanos % 1000000000));
}

}  // namespace

asimStandardizationProcessor::asimStandardizationProcessor(
    platform::log::Logger logger, std::vector<compiledEventMapping> eventMappings,
    bool runtimeValidation, std::optional<std::map<std::string, std::string>> attributionFields,
    Clock now)
    : logger(std::move(logger)),
      eventMappings(std::move(eventMappings)),
      runtimeValidation(runtimeValidation),
      attributionFields(std::move(attributionFields)),
      now(std::move(now)) {}

Result<std::shared_ptr<asimStandardizationProcessor>> newASIMStandardizationProcessor(
    platform::log::Logger logger, const Config& cfg, Clock now) {
  const Result<Tables>& tables = builtinTables();
  if (!tables.ok()) return tables.error();

  std::vector<compiledEventMapping> mappings;
  mappings.reserve(cfg.EventMappings.size());
  for (size_t i = 0; i < cfg.EventMappings.size(); ++i) {
    const EventMapping& m = cfg.EventMappings[i];
    const std::string at = "event_mappings[" + std::to_string(i) + "]";
    compiledEventMapping c;
    c.columns = tables->columns(m.TargetTable);
    if (c.columns == nullptr) {
      return errors::make(at + ": unknown target_table " + platform::strings::quote(m.TargetTable));
    }
    c.targetTable = m.TargetTable;
    c.eventSchema = tables->eventSchemaByTargetTable.find(m.TargetTable)->second;
    for (const FieldMapping& f : m.FieldMappings) {
      compiledFieldMapping cf;
      cf.to = f.To;
      cf.defaultValue = f.Default;
      auto from = standardization::compileFrom(f.From, at + ": compiling from expression");
      if (!from.ok()) return from.error();
      cf.from = std::move(*from);
      c.fieldMappings.push_back(std::move(cf));
    }
    c.streamName = "Custom-" + m.TargetTable;
    auto filter = standardization::compileFilter(m.Filter, at + ": compiling filter expression");
    if (!filter.ok()) return filter.error();
    c.filter = std::move(*filter);
    mappings.push_back(std::move(c));
  }
  std::optional<std::map<std::string, std::string>> attribution;
  if (!cfg.AttributionFields.empty()) attribution = cfg.AttributionFields;
  return std::make_shared<asimStandardizationProcessor>(std::move(logger), std::move(mappings),
                                                        cfg.RuntimeValidation.value_or(true),
                                                        std::move(attribution), std::move(now));
}

void asimStandardizationProcessor::coerceRow(const compiledEventMapping& mapping,
                                             DynamicMap& row) const {
  for (auto it = row.begin(); it != row.end();) {
    if (it->first == kAdditionalFields) {
      ++it;
      continue;
    }
    auto declared = mapping.columns->find(it->first);
    if (declared == mapping.columns->end()) {
      ++it;
      continue;
    }
    std::optional<DynamicValue> converted = coerceValue(it->second, declared->second);
    if (converted) {
      it->second = std::move(*converted);
      ++it;
      continue;
    }
    logger.warn("ASIM column coercion failed; dropping field",
                {log::str("target_table", mapping.targetTable), log::str("column", it->first),
                 log::str("want", declared->second), valueField(it->second)});
    it = row.erase(it);
  }
}

bool asimStandardizationProcessor::processLogRecord(
    pdata::LogRecord& record, const std::shared_ptr<DynamicMap>& resource) const {
  const expr::LogRecordEnv env = expr::ConvertToRecord(record, resource);

  const compiledEventMapping* mapping = standardization::firstMatching(eventMappings, env);
  if (mapping == nullptr) return false;

  const DynamicValue* body = env.find("body");
  const bool hasBody = body != nullptr && !body->isNull();

  DynamicMap row;
  for (const auto& f : mapping->fieldMappings) {
    DynamicValue value;
    if (f.from) {
      Result<DynamicValue> run = f.from->Evaluate(env);
      if (run.ok()) {
        value = std::move(*run);
      } else {
        logger.error("Failed to evaluate expression",
                     {log::str("field", f.to), log::err(run.error())});
      }
    }
    if (value.isNull()) value = f.defaultValue;
    if (value.isNull()) continue;
    row[f.to] = std::move(value);
  }

  row["EventSchema"] = DynamicValue::ofString(mapping->eventSchema);

  if (attributionFields) {
    DynamicMap additional;
    if (hasBody) additional["OriginalEvent"] = *body;
    DynamicMap attribution;
    for (const auto& [k, v] : *attributionFields) attribution[k] = DynamicValue::ofString(v);
    additional["Attribution"] = DynamicValue::ofMap(std::move(attribution));
    row[std::string(kAdditionalFields)] = DynamicValue::ofMap(std::move(additional));
  } else if (hasBody) {
    row[std::string(kAdditionalFields)] = *body;
  }

  if (row.find(kTimeGenerated) == row.end()) {
    DynamicValue generated;
    if (auto end = row.find("EventEndTime"); end != row.end()) {
      generated = end->second;
    } else if (auto start = row.find("EventStartTime"); start != row.end()) {
      generated = start->second;
    } else if (record.time_unix_nano() != 0) {
      generated = DynamicValue::ofString(formatDateTime(recordTime(record.time_unix_nano())));
    } else if (record.observed_time_unix_nano() != 0) {
      generated =
          DynamicValue::ofString(formatDateTime(recordTime(record.observed_time_unix_nano())));
    } else {
      generated = DynamicValue::ofString(formatDateTime(now()));
    }
    row[std::string(kTimeGenerated)] = std::move(generated);
  }

  coerceRow(*mapping, row);

  if (runtimeValidation) {
    std::vector<std::string> missing;
    for (std::string_view column : commonRequiredColumns) {
      if (row.find(column) == row.end()) missing.emplace_back(column);
    }
    if (!missing.empty()) {
      logger.warn(
          "ASIM record missing required columns; dropping",
          {log::str("target_table", mapping->targetTable), log::strings("missing", missing)});
      return false;
    }
  }

  pdata::AnyValue* out = record.mutable_body();
  out->Clear();
  // The row's columns sit at level 2 of the body; a value nested past the data model's limit
  // (a deep incoming body under "AdditionalFields") drops the record here rather than fail the
  // answer's encoding.
  if (Error e = pdata::fromDynamicMap(row, out->mutable_kvlist_value()->mutable_values(), 2)) {
    logger.error("failed to set log body",
                 {log::err(e), log::str("target_table", mapping->targetTable)});
    return false;
  }
  pdata::AttributeMap(record.mutable_attributes())
      .putStr("sentinel_stream_name", mapping->streamName);
  return true;
}

Result<pdata::LogsData> asimStandardizationProcessor::processLogs(const RequestContext&,
                                                                  pdata::LogsData ld) const {
  auto* resources = ld->mutable_resource_logs();
  for (auto& rl : *resources) {
    const auto resource = expr::ConvertResource(rl.resource());
    for (auto& sl : *rl.mutable_scope_logs()) {
      auto* records = sl.mutable_log_records();
      const int n = records->size();
      int kept = 0;
      for (int i = 0; i < n; ++i) {
        if (!processLogRecord(*records->Mutable(i), resource)) continue;
        if (kept != i) records->SwapElements(kept, i);
        ++kept;
      }
      if (kept < n) records->DeleteSubrange(kept, n - kept);
    }
    platform::pdata::removeIf(rl.mutable_scope_logs(),
                              [](const pdata::ScopeLogs& s) { return s.log_records().empty(); });
  }
  platform::pdata::removeIf(resources,
                            [](const pdata::ResourceLogs& r) { return r.scope_logs().empty(); });
  return ld;
}

}  // namespace morvex::components::asimstandardizationprocessor
