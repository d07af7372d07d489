// One CSV record read as Go's encoding/csv reads a line: fields split at the delimiter, quoted
// fields with doubled quotes inside, and the library's error texts.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::strings {

enum class CsvQuotes {
  Strict,  // RFC 4180 quoting: a bare quote in a field is an error
  Lazy,    // quotes may stand inside fields
  Ignore,  // quotes are ordinary characters
};

// The fields of `record` (one line, no line break) up to the first that cannot be read, and the
// error that stopped there (ok when every field was read), as the library hands back a partial
// record with its error. Errors: "parse error on line 1, column N: bare \" in non-quoted-field",
// "parse error on line 1, column N: extraneous or missing \" in quoted-field", "parse error on
// line 1: extraneous or missing \" in quoted-field".
struct CsvFields {
  std::vector<std::string> fields;
  Error error;
};
CsvFields readCsvRecord(std::string_view record, char delim, CsvQuotes quotes);

// The fields of `record`, or the error of the first field that cannot be read.
Result<std::vector<std::string>> splitCsvRecord(std::string_view record, char delim,
                                                CsvQuotes quotes);

}  // namespace platform::strings
