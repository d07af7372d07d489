#include "platform/strings/csv.h"

namespace platform::strings {

CsvFields readCsvRecord(std::string_view s, char delim, CsvQuotes quotes) {
  std::vector<std::string> fields;
  if (quotes == CsvQuotes::Ignore) {
    size_t start = 0;
    for (;;) {
      const size_t end = s.find(delim, start);
      fields.emplace_back(s.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) return {std::move(fields), {}};
      start = end + 1;
    }
  }
  const bool lazy = quotes == CsvQuotes::Lazy;
  size_t i = 0;
  while (true) {
    std::string field;
    if (i < s.size() && s[i] == '"') {
      ++i;
      bool closed = false;
      while (i < s.size()) {
        if (s[i] == '"') {
          if (i + 1 < s.size() && s[i + 1] == '"') {
            field.push_back('"');
            i += 2;
            continue;
          }
          if (i + 1 == s.size() || s[i + 1] == delim) {
            ++i;
            closed = true;
            break;
          }
          if (!lazy) {
            return {std::move(fields),
                    errors::make("parse error on line 1, column " + std::to_string(i + 2) +
                                 ": extraneous or missing \" in quoted-field")};
          }
          field.push_back('"');
          ++i;
          continue;
        }
        field.push_back(s[i++]);
      }
      if (!closed && !lazy) {
        return {std::move(fields),
                errors::make("parse error on line 1: extraneous or missing \" in quoted-field")};
      }
    } else {
      while (i < s.size() && s[i] != delim) {
        if (s[i] == '"' && !lazy) {
          return {std::move(fields),
                  errors::make("parse error on line 1, column " + std::to_string(i + 1) +
                               ": bare \" in non-quoted-field")};
        }
        field.push_back(s[i++]);
      }
    }
    fields.push_back(std::move(field));
    if (i >= s.size()) break;
    ++i;  // the delimiter
    if (i == s.size()) {
      fields.emplace_back();
      break;
    }
  }
  return {std::move(fields), {}};
}

Result<std::vector<std::string>> splitCsvRecord(std::string_view s, char delim, CsvQuotes quotes) {
  CsvFields read = readCsvRecord(s, delim, quotes);
  if (read.error) return read.error;
  return std::move(read.fields);
}

}  // namespace platform::strings
