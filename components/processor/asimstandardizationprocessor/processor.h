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
  size_t column = 0;          // where `to` lies in the mapping's columns
  // The default converted to the column's type once, when the column has a converting type and
  // the default converts (else it is converted with each record, as an expression's value is).
  std::optional<DynamicValue> convertedDefault;
};

// Where a mapping's row keeps its values: every column the mapping can write (its fields' `to`,
// "EventSchema", "AdditionalFields", "TimeGenerated"), in the order the row is stored, each with
// its declared type, worked out once so that a record's row is filled and checked by position.
struct rowColumn {
  std::string name;
  // The type the value is converted to; none where the value is taken as it is: not a column of
  // the table, a "dynamic" one, or "AdditionalFields".
  std::optional<ColType> declared;
};

// One column of a record's row: the value put there (null: the row has no such column) and the
// value written, once converted to the column's type.
struct rowCell {
  const DynamicValue* put = nullptr;
  const DynamicValue* converted = nullptr;
};

// What a record's row is built in, kept from record to record: a cell per column, and the values
// made for the record (an expression's result per field, a converted value per column, the
// "AdditionalFields" map and a generated "TimeGenerated"), which the cells point to.
struct rowScratch {
  std::vector<rowCell> cells;
  std::vector<DynamicValue> made;
};

// The position of a column in a mapping's row; kNoColumn when the mapping cannot write it.
inline constexpr size_t kNoColumn = static_cast<size_t>(-1);

struct compiledEventMapping {
  std::optional<expr::Expression> filter;
  std::string targetTable;
  std::string streamName;   // "Custom-" + targetTable
  std::string eventSchema;  // the table's "EventSchema" value
  DynamicValue eventSchemaValue;
  std::optional<DynamicValue> convertedEventSchema;  // when the column has a converting type
  std::vector<compiledFieldMapping> fieldMappings;
  std::vector<rowColumn> columns;  // in name order, as the row is stored
  size_t eventSchemaColumn = 0;
  size_t additionalFieldsColumn = 0;
  size_t timeGeneratedColumn = 0;
  size_t eventEndTimeColumn = kNoColumn;
  size_t eventStartTimeColumn = kNoColumn;
  // commonRequiredColumns' positions, in their order.
  std::vector<size_t> requiredColumns;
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
  // Rewrites one record, building its row in `row`; false removes it.
  bool processLogRecord(pdata::LogRecord& record, const std::shared_ptr<DynamicMap>& resource,
                        rowScratch& row) const;

 private:
  // Converts every column of the row that has a converting type to that type, into the row's
  // made values from `made` on; a column that cannot be converted is logged and removed.
  void coerceRow(const compiledEventMapping& mapping, rowScratch& row, size_t made) const;

  platform::log::Logger logger;
  std::vector<compiledEventMapping> eventMappings;
  bool runtimeValidation;
  std::optional<std::map<std::string, std::string>> attributionFields;
  DynamicValue attribution;  // attributionFields as a map value, when set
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
