// The resident file sources: a CSV file with a header row and a JSON object of objects, each loaded
// whole into a table (key -> fields) that is swapped in by one atomic pointer store.
#pragma once

#include <absl/time/time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/processor/lookupprocessor/source.h"
#include "platform/log/log.h"
#include "platform/memory/unrefused.h"

namespace morvex::components::lookupprocessor {

// The in-memory table of a resident source: rows of a key and its fields. The texts of all rows
// stand back to back in one buffer, each field name is kept once, and the index holds row numbers
// only, so a table costs little more than the texts it holds. A row added with a key already
// present replaces the earlier one. Immutable once shared; a lookup builds the row's field map.
class fileTable {
 public:
  fileTable();
  fileTable(const fileTable&) = delete;
  fileTable& operator=(const fileTable&) = delete;

  // Room for what is about to be added, so that the table does not grow by doubling.
  void reserve(size_t rows, size_t fields, size_t textBytes);
  // The number of a field name, the same for every row.
  uint32_t fieldName(std::string_view name);
  // A row: its key, then its fields in order, then endRow.
  void beginRow(std::string_view key);
  void addField(uint32_t name, std::string_view value);
  void endRow();

  size_t size() const { return index_.size(); }
  // The fields of the row with `key`, or nullptr.
  FieldMapPtr find(std::string_view key) const;

 private:
  struct Row {
    uint64_t at;  // where the key starts in text_; the values follow it
    uint32_t keyLength;
    uint32_t firstField;  // in fields_; the row's fields end where the next row's begin
  };
  struct Field {
    uint32_t name;
    uint32_t length;
  };
  std::string_view keyOf(uint32_t row) const {
    return std::string_view(text_).substr(rows_[row].at, rows_[row].keyLength);
  }
  // Row numbers hashed and compared by their keys; a key text finds its row.
  struct KeyHash {
    using is_transparent = void;
    const fileTable* t;
    size_t operator()(uint32_t row) const { return (*this)(t->keyOf(row)); }
    size_t operator()(std::string_view key) const;
  };
  struct KeyEq {
    using is_transparent = void;
    const fileTable* t;
    std::string_view key(uint32_t row) const { return t->keyOf(row); }
    std::string_view key(std::string_view k) const { return k; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      return key(a) == key(b);
    }
  };

  std::string text_;
  std::vector<Row> rows_;
  std::vector<Field> fields_;
  std::vector<std::string> names_;
  platform::memory::FlatHashMap<std::string, uint32_t> nameIndex_;
  platform::memory::FlatHashSet<uint32_t, KeyHash, KeyEq> index_;
};

// Parses a whole file into a table. `ctx` ends a long parse: it is looked at every few thousand
// rows, and its error is the parse's.
using parseFunc = std::function<Result<std::shared_ptr<const fileTable>>(
    std::string_view contents, const RequestContext& ctx)>;

// The largest file a file source reads (larger files fail the load).
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

// What readRegularFile's refusal of a file larger than its limit wraps.
extern const Error errFileTooLarge;

// Reads a whole regular file of at most `maxBytes` bytes, in pieces between which `ctx` may end
// the read. Errors: "%s is not a regular file", "%s is larger than %d bytes", the context's error
// or the system's reason.
Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes,
                                    const RequestContext& ctx = RequestContext::background());

class fileSource {
 public:
  fileSource(std::string path, std::string name, parseFunc parse, platform::log::Logger logger,
             std::shared_ptr<const Clock> clock = systemClock());

  Error Load() { return LoadContext(RequestContext::background()); }
  // A load that `ctx` ends (a deadline, a cancellation) keeps the table loaded before.
  Error LoadContext(const RequestContext& ctx);
  Result<FieldMapPtr> Lookup(const RequestContext& ctx, const std::string& key) const;

  // Replaces the whole-file read (tests use it to count reads and to change the file meanwhile).
  void setReader(
      std::function<Result<std::string>(const std::string&, const RequestContext&)> read) {
    read_ = std::move(read);
  }

 private:
  struct fileStamp {
    absl::Time modTime;
    int64_t size = -1;
    bool operator==(const fileStamp&) const = default;
  };
  Result<fileStamp> stat() const;
  Result<std::shared_ptr<const fileTable>> read(const RequestContext& ctx) const;

  std::string filepath;
  std::string name;
  parseFunc parse;
  platform::log::Logger logger;
  std::atomic<std::shared_ptr<const fileTable>> data;
  fileStamp stamp;
  bool stampSettled = false;
  std::shared_ptr<const Clock> clock;
  std::function<Result<std::string>(const std::string&, const RequestContext&)> read_;
};

// The source operations over one fileSource, which CSVFile and JSONFile share.
class fileBackedSource : public LookupSource, public contextLoader {
 public:
  Error Close() override { return {}; }
  Error Load() override { return source.Load(); }
  Error LoadContext(const RequestContext& ctx) override { return source.LoadContext(ctx); }
  Result<FieldMapPtr> Lookup(const RequestContext& ctx, const std::string& key) override {
    return source.Lookup(ctx, key);
  }
  fileSource& file() { return source; }

 protected:
  fileBackedSource(std::string path, std::string name, parseFunc parse,
                   platform::log::Logger logger, std::shared_ptr<const Clock> clock)
      : source(std::move(path), std::move(name), std::move(parse), std::move(logger),
               std::move(clock)) {}

 private:
  fileSource source;
};

class CSVFile : public fileBackedSource {
 public:
  CSVFile(std::string path, std::string keyColumn, platform::log::Logger logger,
          std::shared_ptr<const Clock> clock);
};

class JSONFile : public fileBackedSource {
 public:
  JSONFile(std::string path, platform::log::Logger logger, std::shared_ptr<const Clock> clock);
};

std::shared_ptr<CSVFile> NewCSVFile(std::string path, std::string keyColumn,
                                    platform::log::Logger logger,
                                    std::shared_ptr<const Clock> clock = systemClock());
std::shared_ptr<JSONFile> NewJSONFile(std::string path, platform::log::Logger logger,
                                      std::shared_ptr<const Clock> clock = systemClock());

// The parsers on their own. CSV: strict RFC 4180 records (CR LF or LF line ends, empty lines
// skipped, every record as wide as the first); the key column is the first header cell equal to
// `keyColumn`. JSON: an object of objects (or nulls), numbers kept as written.
parseFunc csvParser(std::string keyColumn);
Result<std::shared_ptr<const fileTable>> parseJSONIndex(std::string_view contents,
                                                        const RequestContext& ctx);

// A strict RFC 4180 reader: comma separator; quoted fields may hold commas, line breaks and doubled
// quotes; a quote inside an unquoted field or after a closing quote is an error; CR LF or LF ends a
// line (a CR LF inside quotes reads as LF); empty lines are skipped; every record is as wide as the
// first. Errors: "record on line %d: wrong number of fields", "parse error on line %d, column %d:
// bare \" in non-quoted field", "... extraneous or missing \" in quoted-field".
class csvReader {
 public:
  explicit csvReader(std::string_view in) : in_(in) {}
  // Reads the next record into `fields`; false at the end of the input.
  Result<bool> next(std::vector<std::string>& fields);

 private:
  Error parseError(size_t line, size_t column, std::string_view what) const;
  std::string_view in_;
  size_t pos_ = 0;
  size_t line_ = 1;
  size_t lineStart_ = 0;
  int width_ = -1;
};

}  // namespace morvex::components::lookupprocessor
