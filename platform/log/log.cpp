#include "platform/log/log.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include <absl/time/clock.h>

#include "platform/json/writer.h"

namespace platform::log {

std::string_view levelName(Level l) {
  switch (l) {
    case Level::Debug: return "debug";
    case Level::Info: return "info";
    case Level::Warn: return "warn";
    case Level::Error: return "error";
  }
  return "info";
}

namespace {

// `s` as a JSON string, cut to kMostValueBytes (at the start of a UTF-8 sequence) and then
// followed by how much was cut.
void appendCapped(std::string& out, std::string_view s) {
  if (s.size() <= kMostValueBytes) {
    json::appendString(out, s);
    return;
  }
  size_t keep = kMostValueBytes;
  while (keep > 0 && (static_cast<unsigned char>(s[keep]) & 0xC0) == 0x80) --keep;
  std::string cut(s.substr(0, keep));
  cut.append(" ...(").append(std::to_string(s.size() - keep)).append(" more bytes)");
  json::appendString(out, cut);
}

std::string quoted(std::string_view s) {
  std::string out;
  appendCapped(out, s);
  return out;
}

class StdoutSink : public Sink {
 public:
  void write(std::string_view line) override {
    std::lock_guard lock(mu_);
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
      const ssize_t n = ::write(STDOUT_FILENO, p, left);
      if (n < 0) {
        if (errno == EINTR) continue;
        const std::string msg = std::string("log write error: ") + std::strerror(errno) + "\n";
        (void)!::write(STDERR_FILENO, msg.data(), msg.size());
        return;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
  }

 private:
  std::mutex mu_;
};

}  // namespace

Field str(std::string_view key, std::string_view value) { return {std::string(key), quoted(value)}; }

Field int64(std::string_view key, int64_t value) {
  std::string j;
  json::appendInt(j, value);
  return {std::string(key), std::move(j)};
}

Field uint64(std::string_view key, uint64_t value) {
  std::string j;
  json::appendUint(j, value);
  return {std::string(key), std::move(j)};
}

Field dbl(std::string_view key, double value) {
  if (std::isnan(value)) return {std::string(key), "\"NaN\""};
  if (std::isinf(value)) return {std::string(key), value > 0 ? "\"+Inf\"" : "\"-Inf\""};
  std::string j;
  json::appendDouble(j, value);
  return {std::string(key), std::move(j)};
}

Field boolean(std::string_view key, bool value) {
  return {std::string(key), value ? "true" : "false"};
}

Field duration(std::string_view key, absl::Duration value) {
  return dbl(key, absl::ToDoubleSeconds(value));
}

Field strings(std::string_view key, const std::vector<std::string>& values) {
  std::string j = "[";
  for (size_t i = 0; i < values.size(); ++i) {
    if (i) j.push_back(',');
    json::appendString(j, values[i]);
  }
  j.push_back(']');
  return {std::string(key), std::move(j)};
}

Field err(const Error& e) { return namedErr("error", e); }

Field namedErr(std::string_view key, const Error& e) { return {std::string(key), quoted(e.text())}; }

Field rawJson(std::string_view key, std::string json) {
  if (json.size() > kMostValueBytes) return {std::string(key), quoted(json)};
  return {std::string(key), std::move(json)};
}

std::shared_ptr<Sink> stdoutSink() {
  static const std::shared_ptr<Sink> sink = std::make_shared<StdoutSink>();
  return sink;
}

void MemorySink::write(std::string_view line) {
  std::lock_guard lock(mu_);
  lines_.emplace_back(line);
}

std::vector<std::string> MemorySink::lines() const {
  std::lock_guard lock(mu_);
  return lines_;
}

void MemorySink::clear() {
  std::lock_guard lock(mu_);
  lines_.clear();
}

// The bytes one bounded logger and the loggers drawing on it have written, and the lines they
// held back once it was spent.
class Logger::Budget {
 public:
  Budget(std::shared_ptr<Core> core, std::string carried, size_t bytes, size_t reserved)
      : core_(std::move(core)),
        carried_(std::move(carried)),
        bytes_(bytes),
        sampledBytes_(bytes - std::min(bytes, reserved)) {}
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;
  ~Budget() { flush(); }

  // Whether a line of `size` bytes at `l`, standing for `lines` lines, is written; when it is
  // not, its lines are counted.
  bool take(Level l, size_t size, bool sampled, uint64_t lines) {
    std::lock_guard lock(mu_);
    bool& spent = sampled ? sampledSpent_ : ownSpent_;
    if (!spent && used_ + size <= (sampled ? sampledBytes_ : bytes_)) {
      used_ += size;
      return true;
    }
    spent = true;
    if (held_ == 0 || static_cast<int>(l) > static_cast<int>(heldLevel_)) heldLevel_ = l;
    held_ += lines;
    return false;
  }

  // Writes the line that counts the lines held back since the last flush.
  void flush() {
    uint64_t held = 0;
    Level level = Level::Info;
    {
      std::lock_guard lock(mu_);
      std::swap(held, held_);
      level = heldLevel_;
    }
    if (held == 0) return;
    const Field count = uint64("suppressed", held);
    core_->sink->write(formatLine(level, kBudgetSpentMessage, carried_, &count, &count + 1));
  }

 private:
  const std::shared_ptr<Core> core_;
  const std::string carried_;  // the fields of the bounded logger
  const size_t bytes_;
  const size_t sampledBytes_;  // what sampled loggers' lines may take of bytes_
  std::mutex mu_;
  size_t used_ = 0;
  bool sampledSpent_ = false;
  bool ownSpent_ = false;
  uint64_t held_ = 0;
  Level heldLevel_ = Level::Info;  // the highest level among the lines held
};

// The count of one sampled logger. Its entries keep the order in which their messages first came,
// and so do the lines that report them.
class Logger::Sampler {
 public:
  Sampler(std::shared_ptr<Core> core, std::shared_ptr<Budget> budget, size_t perMessage)
      : core_(std::move(core)), budget_(std::move(budget)), perMessage_(perMessage) {}
  Sampler(const Sampler&) = delete;
  Sampler& operator=(const Sampler&) = delete;
  ~Sampler() { flush(); }

  // Whether the line of `message` at `l` from a logger carrying `carried` is written now; when it
  // is not, it is counted.
  bool admit(Level l, std::string_view message, const std::string& carried) {
    std::lock_guard lock(mu_);
    Entry* e = find(l, message);
    if (e == nullptr) {
      if (entries_.size() < kMessagesPerSampler) {
        e = &entries_.emplace_back(Entry{l, std::string(message), {}, 0, 0});
      } else {
        if (!overflow_) overflow_ = Entry{l, std::string(message), {}, 0, 0};
        e = &*overflow_;
      }
    }
    if (e->written < perMessage_) {
      ++e->written;
      return true;
    }
    if (e->suppressed++ == 0) e->carried = carried;
    return false;
  }

  // Writes one line for each entry with lines counted since the last flush.
  void flush() {
    std::vector<Entry> report;
    {
      std::lock_guard lock(mu_);
      const auto take = [&report](Entry& e) {
        if (e.suppressed == 0) return;
        report.push_back(Entry{e.level, e.message, std::move(e.carried), 0, e.suppressed});
        e.suppressed = 0;
        e.carried.clear();
      };
      for (Entry& e : entries_) take(e);
      if (overflow_) take(*overflow_);
    }
    for (const Entry& e : report) {
      const Field count = uint64("suppressed", e.suppressed);
      writeLine(*core_, budget_.get(), true, e.level,
                formatLine(e.level, e.message, e.carried, &count, &count + 1), e.suppressed);
    }
  }

 private:
  struct Entry {
    Level level;
    std::string message;
    std::string carried;  // the fields of the logger of the first line counted since the flush
    size_t written;
    uint64_t suppressed;
  };

  Entry* find(Level l, std::string_view message) {
    for (Entry& e : entries_) {
      if (e.level == l && e.message == message) return &e;
    }
    return nullptr;
  }

  const std::shared_ptr<Core> core_;
  const std::shared_ptr<Budget> budget_;  // null: none
  const size_t perMessage_;
  std::mutex mu_;
  std::vector<Entry> entries_;
  std::optional<Entry> overflow_;  // the count of messages past the first kMessagesPerSampler
};

Logger::Logger() = default;

Logger Logger::create(Level level, std::shared_ptr<Sink> sink) {
  Logger l;
  l.core_ = std::make_shared<Core>();
  l.core_->level.store(static_cast<int>(level));
  l.core_->sink = std::move(sink);
  return l;
}

Logger Logger::named(std::string_view name) const {
  Logger l = *this;
  l.name_ = name_.empty() ? std::string(name) : name_ + "." + std::string(name);
  return l;
}

Logger Logger::sampled(size_t perMessage) const {
  Logger l = *this;
  if (core_) l.sampler_ = std::make_shared<Sampler>(core_, budget_, perMessage);
  return l;
}

Logger Logger::bounded(size_t bytes, size_t reserved) const {
  Logger l = *this;
  if (core_) l.budget_ = std::make_shared<Budget>(core_, fields_, bytes, reserved);
  return l;
}

Logger Logger::drawingOn(const Logger& other) const {
  Logger l = *this;
  l.budget_ = other.budget_;
  return l;
}

void Logger::flushSuppressed() const {
  if (sampler_) {
    sampler_->flush();
  } else if (budget_) {
    budget_->flush();
  }
}

Logger Logger::with(std::initializer_list<Field> fields) const {
  Logger l = *this;
  l.appendFields(l.fields_, fields.begin(), fields.end());
  return l;
}

Logger Logger::with(const std::vector<Field>& fields) const {
  Logger l = *this;
  l.appendFields(l.fields_, fields.data(), fields.data() + fields.size());
  return l;
}

bool Logger::enabled(Level l) const {
  return core_ && static_cast<int>(l) >= core_->level.load(std::memory_order_relaxed);
}

Level Logger::level() const {
  return core_ ? static_cast<Level>(core_->level.load(std::memory_order_relaxed)) : Level::Error;
}

namespace {

void appendFieldList(std::string& out, const Field* begin, const Field* end) {
  for (const Field* f = begin; f != end; ++f) {
    out.push_back(',');
    json::appendString(out, f->key);
    out.push_back(':');
    out.append(f->json);
  }
}

}  // namespace

void Logger::appendFields(std::string& out, const Field* begin, const Field* end) const {
  appendFieldList(out, begin, end);
}

std::string Logger::formatLine(Level l, std::string_view message, const std::string& carried,
                               const Field* begin, const Field* end) {
  std::string line;
  line.reserve(96 + message.size() + carried.size());
  line.append("{\"level\":\"").append(levelName(l)).append("\",\"time\":\"");
  line.append(formatTime(absl::Now(), absl::LocalTimeZone()));
  line.append("\",\"message\":");
  appendCapped(line, message);
  line.append(carried);
  appendFieldList(line, begin, end);
  line.append("}\n");
  return line;
}

void Logger::writeLine(const Core& core, Budget* budget, bool sampled, Level l,
                       const std::string& line, uint64_t lines) {
  if (budget && !budget->take(l, line.size(), sampled, lines)) return;
  core.sink->write(line);
}

void Logger::log(Level l, std::string_view message, std::initializer_list<Field> fields) const {
  if (!enabled(l)) return;
  if (sampler_ && !sampler_->admit(l, message, fields_)) return;
  writeLine(*core_, budget_.get(), sampler_ != nullptr, l,
            formatLine(l, message, fields_, fields.begin(), fields.end()));
}

std::string formatTime(absl::Time t, absl::TimeZone zone) {
  const absl::TimeZone::CivilInfo ci = zone.At(t);
  std::string out = absl::FormatTime("%Y-%m-%dT%H:%M:%E3S", t, zone);
  if (ci.offset == 0) {
    out.push_back('Z');
  } else {
    out.append(absl::FormatTime("%z", t, zone));
  }
  return out;
}

}  // namespace platform::log
