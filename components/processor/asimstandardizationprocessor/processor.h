// The ASIM standardization processor: every log record is rebuilt as a row of one ASIM table by the
// first event mapping whose filter takes it (the mapped columns, the table's "EventSchema", the
// incoming body under "AdditionalFields", a "TimeGenerated" when none was mapped), each declared
// column converted to its type, optionally checked for the common required columns, and stored as
// the record's body with the attribute "sentinel_stream_name". Records that no mapping takes, that
// lack a required column or whose row cannot be stored are removed, and so are the scopes and
// resources left empty.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/pkg/expr/expression.h"
#include "components/processor/asimstandardizationprocessor/config.h"
#include "components/processor/asimstandardizationprocessor/schema.h"
#include "platform/clock/clock.h"
#include "platform/component/component.h"
#include "platform/log/log.h"
#include "platform/pdata/batch.h"

namespace morvex::components::asimstandardizationprocessor {

namespace pdata = platform::pdata;
using platform::RequestContext;
using platform::Result;
using platform::pdata::DynamicMap;

// The columns that runtime validation requires of every row, in the order they are reported.
inline constexpr std::string_view commonRequiredColumns[] = {
    "TimeGenerated",      "EventCount",  "EventStartTime",
    "EventEndTime",       "EventType",   "EventResult",
    "EventProduct",       "EventVendor", "EventSchema",
    "EventSchemaVersion", "Dvc"};

struct compiledFieldMapping {
  std::optional<expr::Expression> from;
  std::string to;
  DynamicValue defaultValue;  // null when unset
};

struct compiledEventMapping {
  std::optional<expr::Expression> filter;
  std::string targetTable;
  std::string streamName;   // "Custom-" + targetTable
  std::string eventSchema;  // the table's "EventSchema" value
  const ColumnTypes* columns = nullptr;
  std::vector<compiledFieldMapping> fieldMappings;
};

class asimStandardizationProcessor {
 public:
  asimStandardizationProcessor(platform::log::Logger logger,
                               std::vector<compiledEventMapping> eventMappings,
                               bool runtimeValidation,
                               std::optional<std::map<std::string, std::string>> attributionFields,
                               std::shared_ptr<const platform::clock::Clock> clock);

  // Rewrites or removes every record of the batch; never fails.
  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;
  // Rewrites one record; false removes it.
  bool processLogRecord(pdata::LogRecord& record,
                        const std::shared_ptr<DynamicMap>& resource) const;

 private:
  // Converts every declared column of `row` (but "AdditionalFields") to its type; a column that
  // cannot be converted is logged and removed.
  void coerceRow(const compiledEventMapping& mapping, DynamicMap& row) const;

  platform::log::Logger logger;
  std::vector<compiledEventMapping> eventMappings;
  bool runtimeValidation;
  std::optional<std::map<std::string, std::string>> attributionFields;
  // Dates a row when neither the mappings nor the record give a time.
  std::shared_ptr<const platform::clock::Clock> clock;
};

// Compiles the configuration against the built-in tables. Errors: the tables' load error,
// "event_mappings[%d]: unknown target_table %q", "event_mappings[%d]: compiling from expression:
// %w" and "event_mappings[%d]: compiling filter expression: %w". Rows are dated by `clock` (the
// system's when null) where neither the mappings nor the record give a time.
Result<std::shared_ptr<asimStandardizationProcessor>> newASIMStandardizationProcessor(
    platform::log::Logger logger, const Config& cfg,
    std::shared_ptr<const platform::clock::Clock> clock = nullptr);

}  // namespace morvex::components::asimstandardizationprocessor
