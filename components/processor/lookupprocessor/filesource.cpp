#include "components/processor/lookupprocessor/filesource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/json/document.h"
#include "platform/memory/budget.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;
namespace json = platform::json;
namespace log = platform::log;

namespace {

Error sysError(const std::string& op, const std::string& path, int err) {
  return errors::make(op + " " + path + ": " + std::strerror(err));
}

}  // namespace

const Error errFileTooLarge = errors::make("file is too large");

Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes,
                                    const RequestContext& ctx) {
  // Non-blocking, so that opening a FIFO cannot wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return sysError("open", path, errno);
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  if (::fstat(fd, &st) != 0) return sysError("stat", path, errno);
  if (!S_ISREG(st.st_mode)) return errors::make(path + " is not a regular file");
  auto tooLarge = [&] {
    return errors::wrapText(path + " is larger than " + std::to_string(maxBytes) + " bytes",
                            errFileTooLarge);
  };
  if (st.st_size > maxBytes) return tooLarge();
  // Room for at least one byte past the limit, so that a file grown since fstat is caught without
  // the buffer growing beyond it; whole pages, as files that report no size (those of /proc) may
  // only be read in whole records.
  const size_t cap = (static_cast<size_t>(maxBytes) + 1 + 4095) / 4096 * 4096;
  constexpr size_t kPiece = size_t{1} << 20;
  std::string out;
  // Files that report no size (those of /proc) are read in chunks of at least 64 KiB, which their
  // readers may require to be whole records.
  out.resize(std::min(std::max(static_cast<size_t>(st.st_size) + 1, size_t{64} << 10), cap));
  size_t got = 0;
  for (;;) {
    if (Error e = ctx.err()) return e;
    if (got == out.size()) {
      if (out.size() >= cap) return tooLarge();
      out.resize(std::min(std::max<size_t>(out.size() * 2, 4096), cap));
    }
    const ssize_t n = ::read(fd, out.data() + got, std::min(out.size() - got, kPiece));
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > static_cast<size_t>(maxBytes)) return tooLarge();
  out.resize(got);
  return out;
}

// ---- the table ----

fileTable::fileTable() : index_(0, KeyHash{this}, KeyEq{this}) {}

size_t fileTable::KeyHash::operator()(std::string_view key) const {
  return absl::Hash<std::string_view>{}(key);
}

void fileTable::reserve(size_t rows, size_t fields, size_t textBytes) {
  rows_.reserve(rows);
  fields_.reserve(fields);
  text_.reserve(textBytes);
  index_.reserve(rows);
}

uint32_t fileTable::fieldName(std::string_view name) {
  auto [it, added] =
      nameIndex_.try_emplace(std::string(name), static_cast<uint32_t>(names_.size()));
  if (added) names_.emplace_back(name);
  return it->second;
}

void fileTable::beginRow(std::string_view key) {
  rows_.push_back(
      Row{text_.size(), static_cast<uint32_t>(key.size()), static_cast<uint32_t>(fields_.size())});
  text_.append(key);
}

void fileTable::addField(uint32_t name, std::string_view value) {
  fields_.push_back(Field{name, static_cast<uint32_t>(value.size())});
  text_.append(value);
}

void fileTable::endRow() {
  const auto row = static_cast<uint32_t>(rows_.size() - 1);
  auto [it, added] = index_.insert(row);
  if (!added) {
    // A later row with the same key replaces the earlier one.
    index_.erase(it);
    index_.insert(row);
  }
}

FieldMapPtr fileTable::find(std::string_view key) const {
  auto it = index_.find(key);
  if (it == index_.end()) return nullptr;
  const uint32_t row = *it;
  const Row& r = rows_[row];
  const size_t end = row + 1 < rows_.size() ? rows_[row + 1].firstField : fields_.size();
  auto out = std::make_shared<FieldMap>();
  out->reserve(end - r.firstField);
  size_t at = r.at + r.keyLength;
  for (size_t f = r.firstField; f < end; ++f) {
    out->emplace_back(names_[fields_[f].name], text_.substr(at, fields_[f].length));
    at += fields_[f].length;
  }
  return out;
}

fileSource::fileSource(std::string path, std::string name, parseFunc parse, log::Logger logger,
                       std::shared_ptr<const Clock> clock)
    : filepath(std::move(path)),
      name(std::move(name)),
      parse(std::move(parse)),
      logger(std::move(logger)),
      clock(clock ? std::move(clock) : systemClock()),
      // The file is read whole by the request that starts the source and by the reloads while
      // it runs: at most what that request's working-memory budget had left when it started.
      read_([cap = static_cast<int64_t>(
                 std::min<size_t>(kMaxFileBytes, platform::memory::remaining()))](
                const std::string& p, const RequestContext& ctx) -> Result<std::string> {
        auto contents = readRegularFile(p, cap, ctx);
        if (!contents.ok()) {
          // Past a cap the budget set, the request that reads learns of its budget.
          if (platform::memory::currentBudget() != nullptr && cap < kMaxFileBytes &&
              errors::is(contents.error(), errFileTooLarge)) {
            if (Error e = platform::memory::check(static_cast<size_t>(cap) + 1, "lookup file")) {
              return e;
            }
          }
          return contents.error();
        }
        if (Error e = platform::memory::charge(contents->size(), "lookup file")) return e;
        return contents;
      }) {}

Result<fileSource::fileStamp> fileSource::stat() const {
  struct stat st {};
  if (::stat(filepath.c_str(), &st) != 0) return sysError("stat", filepath, errno);
  return fileStamp{absl::TimeFromTimespec(st.st_mtim), static_cast<int64_t>(st.st_size)};
}

Result<std::shared_ptr<const fileTable>> fileSource::read(const RequestContext& ctx) const {
  auto contents = read_(filepath, ctx);
  if (!contents.ok()) return errors::wrap("read file", contents.error());
  if (Error e = ctx.err()) return e;
  return parse(*contents, ctx);
}

Error fileSource::LoadContext(const RequestContext& ctx) {
  auto first = stat();
  if (!first.ok()) return errors::wrap("stat file", first.error());
  if (data.load() != nullptr && stampSettled && *first == stamp) {
    logger.debug(name + " unchanged, skipping reload", {log::str("path", filepath)});
    return {};
  }
  auto table = read(ctx);
  if (!table.ok()) return table.error();
  auto second = stat();
  if (!second.ok()) return errors::wrap("re-stat file", second.error());
  if (!(*second == *first)) {
    logger.debug(name + " changed while being read, retrying", {log::str("path", filepath)});
    table = read(ctx);
    if (!table.ok()) return table.error();
  }
  data.store(*table);
  stamp = *second;
  stampSettled = clock->now() - stamp.modTime >= absl::Seconds(2);
  return {};
}

Result<FieldMapPtr> fileSource::Lookup(const RequestContext&, const std::string& key) const {
  std::shared_ptr<const fileTable> table = data.load();
  if (!table) return errSourceNotLoaded;
  FieldMapPtr fields = table->find(key);
  if (!fields) return errKeyNotFound;
  return fields;
}

CSVFile::CSVFile(std::string path, std::string keyColumn, log::Logger logger,
                 std::shared_ptr<const Clock> clock)
    : fileBackedSource(std::move(path), "csv", csvParser(std::move(keyColumn)), std::move(logger),
                       std::move(clock)) {}

JSONFile::JSONFile(std::string path, log::Logger logger, std::shared_ptr<const Clock> clock)
    : fileBackedSource(std::move(path), "json", parseJSONIndex, std::move(logger),
                       std::move(clock)) {}

std::shared_ptr<CSVFile> NewCSVFile(std::string path, std::string keyColumn, log::Logger logger,
                                    std::shared_ptr<const Clock> clock) {
  return std::make_shared<CSVFile>(std::move(path), std::move(keyColumn), std::move(logger),
                                   std::move(clock));
}

std::shared_ptr<JSONFile> NewJSONFile(std::string path, log::Logger logger,
                                      std::shared_ptr<const Clock> clock) {
  return std::make_shared<JSONFile>(std::move(path), std::move(logger), std::move(clock));
}

// ---- CSV ----

Error csvReader::parseError(size_t line, size_t column, std::string_view what) const {
  return errors::make("parse error on line " + std::to_string(line) + ", column " +
                      std::to_string(column) + ": " + std::string(what));
}

Result<bool> csvReader::next(std::vector<std::string>& fields) {
  fields.clear();
  // Skip empty lines.
  for (;;) {
    if (pos_ >= in_.size()) return false;
    if (in_[pos_] == '\n') {
      ++pos_;
    } else if (in_[pos_] == '\r' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '\n') {
      pos_ += 2;
    } else {
      break;
    }
    ++line_;
    lineStart_ = pos_;
  }
  const size_t recordLine = line_;
  auto atLineEnd = [&](size_t p) {
    return p >= in_.size() || in_[p] == '\n' ||
           (in_[p] == '\r' && p + 1 < in_.size() && in_[p + 1] == '\n');
  };
  auto skipLineEnd = [&] {
    if (pos_ < in_.size()) {
      pos_ += in_[pos_] == '\r' ? 2 : 1;
      ++line_;
      lineStart_ = pos_;
    }
  };
  for (;;) {
    std::string field;
    if (pos_ < in_.size() && in_[pos_] == '"') {
      ++pos_;
      for (;;) {
        if (pos_ >= in_.size()) {
          return parseError(line_, pos_ - lineStart_ + 1,
                            "extraneous or missing \" in quoted-field");
        }
        const char c = in_[pos_];
        if (c == '"') {
          if (pos_ + 1 < in_.size() && in_[pos_ + 1] == '"') {
            field.push_back('"');
            pos_ += 2;
            continue;
          }
          ++pos_;
          if (pos_ < in_.size() && in_[pos_] != ',' && !atLineEnd(pos_)) {
            return parseError(line_, pos_ - lineStart_ + 1,
                              "extraneous or missing \" in quoted-field");
          }
          break;
        }
        if (c == '\r' && pos_ + 1 < in_.size() && in_[pos_ + 1] == '\n') {
          field.push_back('\n');
          pos_ += 2;
          ++line_;
          lineStart_ = pos_;
          continue;
        }
        if (c == '\n') {
          ++line_;
          lineStart_ = pos_ + 1;
        }
        field.push_back(c);
        ++pos_;
      }
    } else {
      const size_t start = pos_;
      while (pos_ < in_.size() && in_[pos_] != ',' && !atLineEnd(pos_)) {
        if (in_[pos_] == '"') {
          return parseError(line_, pos_ - lineStart_ + 1, "bare \" in non-quoted field");
        }
        ++pos_;
      }
      field.assign(in_.substr(start, pos_ - start));
    }
    fields.push_back(std::move(field));
    if (pos_ < in_.size() && in_[pos_] == ',') {
      ++pos_;
      continue;
    }
    skipLineEnd();
    break;
  }
  if (width_ < 0) {
    width_ = static_cast<int>(fields.size());
  } else if (static_cast<int>(fields.size()) != width_) {
    return errors::make("record on line " + std::to_string(recordLine) +
                        ": wrong number of fields");
  }
  return true;
}

namespace {

// How many rows a parse reads between looks at its context.
constexpr size_t kRowsBetweenChecks = 4096;

}  // namespace

parseFunc csvParser(std::string keyColumn) {
  return [keyColumn = std::move(keyColumn)](
             std::string_view contents,
             const RequestContext& ctx) -> Result<std::shared_ptr<const fileTable>> {
    csvReader reader(contents);
    std::vector<std::string> header;
    auto got = reader.next(header);
    if (!got.ok()) return errors::wrap("read all", got.error());
    if (!*got) return errors::wrap("index records", errNoRecords);
    size_t keyAt = header.size();
    for (size_t i = 0; i < header.size(); ++i) {
      if (header[i] == keyColumn) {
        keyAt = i;
        break;
      }
    }
    // Read every record before judging the header, as a reading error comes first.
    auto table = std::make_shared<fileTable>();
    // The field columns: the last column of each header name, other than the key column.
    std::vector<std::pair<size_t, uint32_t>> columns;
    for (size_t i = 0; i < header.size(); ++i) {
      if (i == keyAt) continue;
      bool later = false;
      for (size_t j = i + 1; j < header.size(); ++j) {
        if (j != keyAt && header[j] == header[i]) later = true;
      }
      if (!later) columns.emplace_back(i, table->fieldName(header[i]));
    }
    // About one record a line, and no more text than the file holds.
    const auto lines = static_cast<size_t>(std::count(contents.begin(), contents.end(), '\n')) + 1;
    table->reserve(lines, lines * columns.size(), contents.size());
    std::vector<std::string> record;
    for (size_t rows = 1;; ++rows) {
      if (rows % kRowsBetweenChecks == 0) {
        if (Error e = ctx.err()) return e;
      }
      auto more = reader.next(record);
      if (!more.ok()) return errors::wrap("read all", more.error());
      if (!*more) break;
      if (keyAt == header.size()) continue;  // reported below, after the whole read
      table->beginRow(record[keyAt]);
      for (const auto& [c, name] : columns) table->addField(name, record[c]);
      table->endRow();
    }
    if (keyAt == header.size()) {
      return errors::wrap("index records",
                          errors::wrap("find lookup index", errLookupColumnNotFound));
    }
    return std::shared_ptr<const fileTable>(std::move(table));
  };
}

// ---- JSON ----

namespace {

// The text of one inner member; false when the member is left out.
bool coerceJSONValue(const json::Value& v, std::string& out) {
  switch (v.kind) {
    case json::Value::Kind::Null:
      return false;
    case json::Value::Kind::String:
    case json::Value::Kind::Number:
      out = v.text;
      return true;
    case json::Value::Kind::Bool:
      out = v.boolean ? "true" : "false";
      return true;
    default:
      out = json::compact(v, json::Numbers::Literal);
      return true;
  }
}

}  // namespace

Result<std::shared_ptr<const fileTable>> parseJSONIndex(std::string_view contents,
                                                        const RequestContext& ctx) {
  size_t end = 0;
  auto doc = json::parseDocument(contents, &end);
  if (!doc.ok()) return errors::wrap("parse json", doc.error());
  if (doc->isNull()) return errors::make("parse json: top level must be an object, got null");
  if (!doc->isObject()) {
    return errors::make(
        "parse json: cannot unmarshal a non-object top level into the lookup table");
  }
  for (const auto& [key, entry] : doc->members) {
    if (!entry.isObject() && !entry.isNull()) {
      return errors::make("parse json: member \"" + key + "\" is neither an object nor null");
    }
  }
  if (!json::onlyBlanks(contents.substr(end))) {
    return errors::make("parse json: unexpected trailing data after top-level object");
  }
  auto table = std::make_shared<fileTable>();
  size_t fields = 0;
  for (const auto& [key, entry] : doc->members) fields += entry.members.size();
  table->reserve(doc->members.size(), fields, contents.size());
  size_t rows = 0;
  for (auto& [key, entry] : doc->members) {
    if (++rows % kRowsBetweenChecks == 0) {
      if (Error e = ctx.err()) return e;
    }
    // The last of a repeated inner name wins, also when it is a null that leaves the name out.
    std::vector<std::pair<std::string_view, const json::Value*>> members;
    members.reserve(entry.members.size());
    for (const auto& [name, value] : entry.members) members.emplace_back(name, &value);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    table->beginRow(key);
    std::string text;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      if (coerceJSONValue(*members[i].second, text)) {
        table->addField(table->fieldName(members[i].first), text);
      }
    }
    table->endRow();
  }
  return std::shared_ptr<const fileTable>(std::move(table));
}

}  // namespace morvex::components::lookupprocessor
