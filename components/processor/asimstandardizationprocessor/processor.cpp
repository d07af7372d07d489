#include "components/processor/asimstandardizationprocessor/processor.h"

#include <algorithm>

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

// Lays out the row of mapping `c`, whose table's columns are `types`: every column it can write,
// in the order of their names, and the positions of its fields and of the columns the processor
// fills or checks.
void layOutRow(compiledEventMapping& c, const ColumnTypes& types) {
  std::vector<std::string> names = {"EventSchema", std::string(kAdditionalFields),
                                    std::string(kTimeGenerated)};
  for (const auto& f : c.fieldMappings) names.push_back(f.to);
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // The types coerceValue converts to; it gives a value of any other type as it is.
  constexpr ColType kConverting[] = {kString, kInt, kLong, kReal, kBoolean, kDatetime};
  for (std::string& name : names) {
    rowColumn column{std::move(name), std::nullopt};
    if (column.name != kAdditionalFields) {
      if (auto declared = types.find(column.name);
          declared != types.end() && std::find(std::begin(kConverting), std::end(kConverting),
                                               declared->second) != std::end(kConverting)) {
        column.declared = declared->second;
      }
    }
    c.columns.push_back(std::move(column));
  }
  const auto position = [&c](std::string_view name) {
    auto it = std::lower_bound(c.columns.begin(), c.columns.end(), name,
                               [](const rowColumn& a, std::string_view b) { return a.name < b; });
    if (it == c.columns.end() || it->name != name) return kNoColumn;
    return static_cast<size_t>(it - c.columns.begin());
  };
  for (auto& f : c.fieldMappings) {
    f.column = position(f.to);
    if (const auto& declared = c.columns[f.column].declared; declared && !f.defaultValue.isNull()) {
      f.convertedDefault = coerceValue(f.defaultValue, *declared);
    }
  }
  c.eventSchemaColumn = position("EventSchema");
  c.eventSchemaValue = DynamicValue::ofString(c.eventSchema);
  if (const auto& declared = c.columns[c.eventSchemaColumn].declared) {
    c.convertedEventSchema = coerceValue(c.eventSchemaValue, *declared);
  }
  c.additionalFieldsColumn = position(kAdditionalFields);
  c.timeGeneratedColumn = position(kTimeGenerated);
  c.eventEndTimeColumn = position("EventEndTime");
  c.eventStartTimeColumn = position("EventStartTime");
  for (std::string_view column : commonRequiredColumns) {
    c.requiredColumns.push_back(position(column));
  }
}

}  // namespace

asimStandardizationProcessor::asimStandardizationProcessor(
    platform::log::Logger logger, std::vector<compiledEventMapping> eventMappings,
    bool runtimeValidation, std::optional<std::map<std::string, std::string>> attributionFields,
    std::shared_ptr<const platform::clock::Clock> clock)
    : logger(std::move(logger)),
      eventMappings(std::move(eventMappings)),
      runtimeValidation(runtimeValidation),
      attributionFields(std::move(attributionFields)),
      clock(platform::clock::orSystem(std::move(clock))) {
  if (this->attributionFields) {
    DynamicMap fields;
    for (const auto& [k, v] : *this->attributionFields) fields[k] = DynamicValue::ofString(v);
    attribution = DynamicValue::ofMap(std::move(fields));
  }
}

Result<std::shared_ptr<asimStandardizationProcessor>> newASIMStandardizationProcessor(
    platform::log::Logger logger, const Config& cfg,
    std::shared_ptr<const platform::clock::Clock> clock) {
  const Result<Tables>& tables = builtinTables();
  if (!tables.ok()) return tables.error();

  std::vector<compiledEventMapping> mappings;
  mappings.reserve(cfg.EventMappings.size());
  for (size_t i = 0; i < cfg.EventMappings.size(); ++i) {
    const EventMapping& m = cfg.EventMappings[i];
    const std::string at = "event_mappings[" + std::to_string(i) + "]";
    compiledEventMapping c;
    const ColumnTypes* columns = tables->columns(m.TargetTable);
    if (columns == nullptr) {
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
    layOutRow(c, *columns);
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
                                                        std::move(attribution), std::move(clock));
}

void asimStandardizationProcessor::coerceRow(const compiledEventMapping& mapping, rowScratch& row,
                                             size_t made) const {
  for (size_t i = 0; i < row.cells.size(); ++i) {
    rowCell& cell = row.cells[i];
    if (cell.put == nullptr || cell.converted != nullptr) continue;
    const rowColumn& column = mapping.columns[i];
    if (!column.declared) {
      cell.converted = cell.put;
      continue;
    }
    // A value put in several columns of one type (a time as start, end and generated time) is
    // converted once.
    for (size_t j = 0; j < i && cell.converted == nullptr; ++j) {
      if (row.cells[j].put == cell.put && mapping.columns[j].declared == column.declared) {
        cell.converted = row.cells[j].converted;
      }
    }
    if (cell.converted != nullptr) continue;
    std::optional<DynamicValue> converted = coerceValue(*cell.put, *column.declared);
    if (converted) {
      row.made[made + i] = std::move(*converted);
      cell.converted = &row.made[made + i];
      continue;
    }
    logger.warn("ASIM column coercion failed; dropping field",
                {log::str("target_table", mapping.targetTable), log::str("column", column.name),
                 log::str("want", *column.declared), valueField(*cell.put)});
    cell.put = nullptr;
  }
}

bool asimStandardizationProcessor::processLogRecord(pdata::LogRecord& record,
                                                    const std::shared_ptr<DynamicMap>& resource,
                                                    rowScratch& row) const {
  const expr::LogRecordEnv env = expr::ConvertToRecord(record, resource);

  const compiledEventMapping* mapping = standardization::firstMatching(eventMappings, env);
  if (mapping == nullptr) return false;

  const DynamicValue* body = env.find("body");
  const bool hasBody = body != nullptr && !body->isNull();

  // The row's cells point to the mapping's values, to values read in place from the record and to
  // the values made here: an expression's result per field, then a converted value per column,
  // then the "AdditionalFields" map and a generated "TimeGenerated". None moves until the row is
  // written.
  const size_t fields = mapping->fieldMappings.size();
  const size_t columns = mapping->columns.size();
  const size_t convertedAt = fields;
  const size_t additionalAt = fields + columns;
  const size_t generatedAt = additionalAt + 1;
  row.cells.assign(columns, rowCell{});
  if (row.made.size() < generatedAt + 1) row.made.resize(generatedAt + 1);

  for (size_t j = 0; j < fields; ++j) {
    const compiledFieldMapping& f = mapping->fieldMappings[j];
    if (f.from) {
      Result<const DynamicValue*> run = f.from->EvaluateInPlace(env, row.made[j]);
      if (run.ok()) {
        if (!(*run)->isNull()) {
          row.cells[f.column] = rowCell{*run, nullptr};
          continue;
        }
      } else {
        logger.error("Failed to evaluate expression",
                     {log::str("field", f.to), log::err(run.error())});
      }
    }
    if (f.defaultValue.isNull()) continue;
    row.cells[f.column] =
        rowCell{&f.defaultValue, f.convertedDefault ? &*f.convertedDefault : nullptr};
  }

  row.cells[mapping->eventSchemaColumn] =
      rowCell{&mapping->eventSchemaValue,
              mapping->convertedEventSchema ? &*mapping->convertedEventSchema : nullptr};

  if (attributionFields) {
    DynamicMap additional;
    if (hasBody) additional["OriginalEvent"] = *body;
    additional["Attribution"] = attribution;
    row.made[additionalAt] = DynamicValue::ofMap(std::move(additional));
    row.cells[mapping->additionalFieldsColumn] = rowCell{&row.made[additionalAt], nullptr};
  } else if (hasBody) {
    row.cells[mapping->additionalFieldsColumn] = rowCell{body, nullptr};
  }

  if (rowCell& generated = row.cells[mapping->timeGeneratedColumn]; generated.put == nullptr) {
    const auto mapped = [&row](size_t column) -> const DynamicValue* {
      return column != kNoColumn ? row.cells[column].put : nullptr;
    };
    if (const DynamicValue* end = mapped(mapping->eventEndTimeColumn)) {
      generated.put = end;
    } else if (const DynamicValue* start = mapped(mapping->eventStartTimeColumn)) {
      generated.put = start;
    } else {
      DynamicValue& made = row.made[generatedAt];
      if (record.time_unix_nano() != 0) {
        made = DynamicValue::ofString(formatDateTime(recordTime(record.time_unix_nano())));
      } else if (record.observed_time_unix_nano() != 0) {
        made = DynamicValue::ofString(formatDateTime(recordTime(record.observed_time_unix_nano())));
      } else {
        made = DynamicValue::ofString(formatDateTime(clock->now()));
      }
      generated.put = &made;
    }
  }

  coerceRow(*mapping, row, convertedAt);

  if (runtimeValidation) {
    std::vector<std::string> missing;
    for (size_t k = 0; k < mapping->requiredColumns.size(); ++k) {
      const size_t column = mapping->requiredColumns[k];
      if (column == kNoColumn || row.cells[column].put == nullptr) {
        missing.emplace_back(commonRequiredColumns[k]);
      }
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
  pdata::KeyValues* kvs = out->mutable_kvlist_value()->mutable_values();
  kvs->Reserve(static_cast<int>(std::count_if(row.cells.begin(), row.cells.end(),
                                              [](const rowCell& c) { return c.put != nullptr; })));
  for (size_t i = 0; i < columns; ++i) {
    if (row.cells[i].put == nullptr) continue;
    pdata::KeyValue* kv = kvs->Add();
    kv->set_key(mapping->columns[i].name);
    if (Error e = pdata::fromDynamic(*row.cells[i].converted, kv->mutable_value(), 2)) {
      logger.error("failed to set log body",
                   {log::err(e), log::str("target_table", mapping->targetTable)});
      return false;
    }
  }
  pdata::AttributeMap(record.mutable_attributes())
      .putStr("sentinel_stream_name", mapping->streamName);
  return true;
}

Result<pdata::LogsData> asimStandardizationProcessor::processLogs(const RequestContext& ctx,
                                                                  pdata::LogsData ld) const {
  rowScratch row;  // one for all records, keeping its storage
  Error done;  // the request's end, once a look has seen it
  auto* resources = ld->mutable_resource_logs();
  for (auto& rl : *resources) {
    const auto resource = expr::ConvertResource(rl.resource());
    for (auto& sl : *rl.mutable_scope_logs()) {
      platform::pdata::removeIf(sl.mutable_log_records(), [&](pdata::LogRecord& record) {
        // Each record looks at the request (its deadline, its cancellation): a record may run
        // many mappings, and a look reads a coarse clock.
        if (!done) done = ctx.err();
        if (done) return false;
        return !processLogRecord(record, resource, row);
      });
      if (done) return done;
    }
    platform::pdata::removeIf(rl.mutable_scope_logs(),
                              [](const pdata::ScopeLogs& s) { return s.log_records().empty(); });
  }
  platform::pdata::removeIf(resources,
                            [](const pdata::ResourceLogs& r) { return r.scope_logs().empty(); });
  return ld;
}

}  // namespace morvex::components::asimstandardizationprocessor
