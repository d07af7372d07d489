#include "platform/strings/csv.h"

#include <gtest/gtest.h>

namespace platform::strings {
namespace {

// The fields joined with "|", or "error: " and the error's text.
std::string split(std::string_view s, CsvQuotes q) {
  auto r = splitCsvRecord(s, ',', q);
  if (!r.ok()) return "error: " + r.error().text();
  std::string out;
  for (size_t i = 0; i < r->size(); ++i) out += (i ? "|" : "") + (*r)[i];
  return out;
}

TEST(CsvRecord, ReadsALineAsGoDoes) {
  const struct {
    std::string_view in;
    CsvQuotes quotes;
    std::string want;
  } cases[] = {
      {"a,b,c", CsvQuotes::Strict, "a|b|c"},
      {"a,,", CsvQuotes::Strict, "a||"},
      {"", CsvQuotes::Strict, ""},
      {R"("x, y","say ""hi""",z)", CsvQuotes::Strict, R"(x, y|say "hi"|z)"},
      {R"(a"b,c)", CsvQuotes::Strict,
       R"(error: parse error on line 1, column 2: bare " in non-quoted-field)"},
      {R"("a"b",c)", CsvQuotes::Strict,
       R"(error: parse error on line 1, column 4: extraneous or missing " in quoted-field)"},
      {R"("open)", CsvQuotes::Strict,
       R"(error: parse error on line 1: extraneous or missing " in quoted-field)"},
      {R"(a"b,"c"d")", CsvQuotes::Lazy, R"(a"b|c"d)"},
      {R"("a,b",c)", CsvQuotes::Ignore, R"("a|b"|c)"},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.in, c.quotes), c.want) << c.in;
}

TEST(CsvRecord, FieldsBeforeAnErrorKeptWithIt) {
  const struct {
    std::string_view in;
    std::string fields;  // joined with "|"
    std::string error;   // "" when every field was read
  } cases[] = {
      {"a,b", "a|b", ""},
      {R"(a,b,c"d)", "a|b", R"(parse error on line 1, column 6: bare " in non-quoted-field)"},
      {R"(a,"b"c)", "a",
       R"(parse error on line 1, column 6: extraneous or missing " in quoted-field)"},
      {R"(a,"open)", "a", R"(parse error on line 1: extraneous or missing " in quoted-field)"},
      {R"(a"b)", "", R"(parse error on line 1, column 2: bare " in non-quoted-field)"},
  };
  for (const auto& c : cases) {
    CsvFields r = readCsvRecord(c.in, ',', CsvQuotes::Strict);
    std::string joined;
    for (size_t i = 0; i < r.fields.size(); ++i) joined += (i ? "|" : "") + r.fields[i];
    EXPECT_EQ(joined, c.fields) << c.in;
    EXPECT_EQ(r.error.ok() ? "" : r.error.text(), c.error) << c.in;
  }
}

}  // namespace
}  // namespace platform::strings
