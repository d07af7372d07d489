#include "components/processor/lookupprocessor/filesource.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "components/processor/lookupprocessor/json.h"

namespace morvex::components::lookupprocessor {

namespace errors = platform::errors;
namespace log = platform::log;

namespace {

Error sysError(const std::string& op, const std::string& path, int err) {
  return errors::make(op + " " + path + ": " + std::strerror(err));
}

}  // namespace

Result<std::string> readRegularFile(const std::string& path, int64_t maxBytes) {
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
  if (st.st_size > maxBytes) {
    return errors::make(path + " is larger than " + std::to_string(maxBytes) + " bytes");
  }
  std::string out;
  out.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // The file may have grown since fstat: read on, within the limit.
      if (static_cast<int64_t>(out.size()) > maxBytes) {
        return errors::make(path + " is larger than " + std::to_string(maxBytes) + " bytes");
      }
      out.resize(std::max<size_t>(out.size() * 2, 4096));
    }
    const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return sysError("read", path, errno);
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  if (static_cast<int64_t>(got) > maxBytes) {
    return errors::make(path + " is larger than " + std::to_string(maxBytes) + " bytes");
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
      read_([](const std::string& p) { return readRegularFile(p, kMaxFileBytes); }) {}

Result<fileSource::fileStamp> fileSource::stat() const {
  struct stat st {};
  if (::stat(filepath.c_str(), &st) != 0) return sysError("stat", filepath, errno);
  return fileStamp{absl::TimeFromTimespec(st.st_mtim), static_cast<int64_t>(st.st_size)};
}

Result<std::shared_ptr<const index>> fileSource::read() const {
  auto contents = read_(filepath);
  if (!contents.ok()) return errors::wrap("read file", contents.error());
  return parse(*contents);
}

Error fileSource::Load() {
  auto first = stat();
  if (!first.ok()) return errors::wrap("stat file", first.error());
  if (data.load() != nullptr && stampSettled && *first == stamp) {
    logger.debug(name + " unchanged, skipping reload", {log::str("path", filepath)});
    return {};
  }
  auto table = read();
  if (!table.ok()) return table.error();
  auto second = stat();
  if (!second.ok()) return errors::wrap("re-stat file", second.error());
  if (!(*second == *first)) {
    logger.debug(name + " changed while being read, retrying", {log::str("path", filepath)});
    table = read();
    if (!table.ok()) return table.error();
  }
  data.store(*table);
  stamp = *second;
  stampSettled = clock->now() - stamp.modTime >= absl::Seconds(2);
  return {};
}

Result<FieldMapPtr> fileSource::Lookup(const RequestContext&, const std::string& key) const {
  std::shared_ptr<const index> table = data.load();
  if (!table) return errSourceNotLoaded;
  auto it = table->find(key);
  if (it == table->end()) return errKeyNotFound;
  // Shares the table's ownership, so the result outlives a swap.
  return FieldMapPtr(table, &it->second);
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

parseFunc csvParser(std::string keyColumn) {
  return [keyColumn = std::move(keyColumn)](
             std::string_view contents) -> Result<std::shared_ptr<const index>> {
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
    auto table = std::make_shared<index>();
    // About one record a line: one allocation of the buckets instead of a rehash per doubling.
    table->reserve(static_cast<size_t>(std::count(contents.begin(), contents.end(), '\n')));
    std::vector<std::string> record;
    // The field columns: the last column of each header name, other than the key column.
    std::vector<size_t> columns;
    for (size_t i = 0; i < header.size(); ++i) {
      if (i == keyAt) continue;
      bool later = false;
      for (size_t j = i + 1; j < header.size(); ++j) {
        if (j != keyAt && header[j] == header[i]) later = true;
      }
      if (!later) columns.push_back(i);
    }
    for (;;) {
      auto more = reader.next(record);
      if (!more.ok()) return errors::wrap("read all", more.error());
      if (!*more) break;
      if (keyAt == header.size()) continue;  // reported below, after the whole read
      FieldMap fields;
      fields.reserve(columns.size());
      for (size_t c : columns) fields.emplace_back(header[c], std::move(record[c]));
      (*table)[std::move(record[keyAt])] = std::move(fields);
    }
    if (keyAt == header.size()) {
      return errors::wrap("index records",
                          errors::wrap("find lookup index", errLookupColumnNotFound));
    }
    return std::shared_ptr<const index>(std::move(table));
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

Result<std::shared_ptr<const index>> parseJSONIndex(std::string_view contents) {
  size_t end = 0;
  auto doc = json::parse(contents, &end);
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
  auto table = std::make_shared<index>();
  table->reserve(doc->members.size());
  for (auto& [key, entry] : doc->members) {
    // The last of a repeated inner name wins, also when it is a null that leaves the name out.
    std::vector<std::pair<std::string_view, const json::Value*>> members;
    members.reserve(entry.members.size());
    for (const auto& [name, value] : entry.members) members.emplace_back(name, &value);
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    FieldMap fields;
    fields.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i + 1].first == members[i].first) continue;
      std::string text;
      if (coerceJSONValue(*members[i].second, text)) {
        fields.emplace_back(std::string(members[i].first), std::move(text));
      }
    }
    (*table)[key] = std::move(fields);
  }
  return std::shared_ptr<const index>(std::move(table));
}

}  // namespace morvex::components::lookupprocessor
