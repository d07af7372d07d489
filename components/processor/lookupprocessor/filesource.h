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
#include <unordered_map>

#include "components/processor/lookupprocessor/source.h"
#include "platform/log/log.h"

namespace morvex::components::lookupprocessor {

// The in-memory table of a resident source.
using index = std::unordered_map<std::string, FieldMap>;
using parseFunc = std::function<Result<std::shared_ptr<const index>>(std::string_view contents)>;

// The largest file a file source reads (larger files fail the load).
inline constexpr int64_t kMaxFileBytes = int64_t{1} << 30;

// Reads a whole regular file of at most `maxBytes` bytes. Errors: "%s is not a regular file",
// "%s is larger than %d bytes", or the system's reason.
Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes);

class fileSource {
 public:
  fileSource(std::string path, std::string name, parseFunc parse, platform::log::Logger logger,
             std::shared_ptr<const Clock> clock = systemClock());

  Error Load();
  Result<FieldMapPtr> Lookup(const RequestContext& ctx, const std::string& key) const;

  // Replaces the whole-file read (tests use it to count reads and to change the file meanwhile).
  void setReader(std::function<Result<std::string>(const std::string&)> read) {
    read_ = std::move(read);
  }

 private:
  struct fileStamp {
    absl::Time modTime;
    int64_t size = -1;
    bool operator==(const fileStamp&) const = default;
  };
  Result<fileStamp> stat() const;
  Result<std::shared_ptr<const index>> read() const;

  std::string filepath;
  std::string name;
  parseFunc parse;
  platform::log::Logger logger;
  std::atomic<std::shared_ptr<const index>> data;
  fileStamp stamp;
  bool stampSettled = false;
  std::shared_ptr<const Clock> clock;
  std::function<Result<std::string>(const std::string&)> read_;
};

// The source operations over one fileSource, which CSVFile and JSONFile share.
class fileBackedSource : public LookupSource {
 public:
  Error Close() override { return {}; }
  Error Load() override { return source.Load(); }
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
Result<std::shared_ptr<const index>> parseJSONIndex(std::string_view contents);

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
