// The ASIM tables the processor can write: each table's "EventSchema" value and the declared type
// of each of its columns. The tables are data (schema.asim, embedded at build time), read once at
// start-up and only read afterwards, so any number of requests may use them without locking.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "components/processor/asimstandardizationprocessor/coerce.h"
#include "platform/errors/errors.h"
#include "platform/memory/unrefused.h"

namespace morvex::components::asimstandardizationprocessor {

using platform::Error;
using platform::Result;

// Column name -> declared type (one of the seven type texts of coerce.h).
using ColumnTypes = platform::memory::FlatHashMap<std::string, ColType>;

struct Tables {
  // Table name -> the table's "EventSchema" value.
  std::map<std::string, std::string, std::less<>> eventSchemaByTargetTable;
  // Table name -> its columns; the same names as eventSchemaByTargetTable.
  std::map<std::string, ColumnTypes, std::less<>> asimColumnTypes;

  // The table's columns, or nullptr when there is no such table (names compare exactly).
  const ColumnTypes* columns(std::string_view table) const;
};

// Reads tables in the format of schema.asim; `source` names the text in errors
// ("<source>:<line>: <what>").
Result<Tables> loadTables(std::string_view text, std::string_view source);

// The text of schema.asim as embedded into the program.
std::string_view embeddedTablesText();

// The embedded tables, loaded on first use (the factory asks at program start) and read-only
// afterwards; the load error when the embedded text does not load.
const Result<Tables>& builtinTables();

}  // namespace morvex::components::asimstandardizationprocessor
