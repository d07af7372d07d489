// The structured, levelled logger: JSON lines with the keys "level", "time" (local time, ISO 8601
// with milliseconds and a numeric zone offset, "Z" for UTC) and "message", then the logger's own
// fields, then the call's fields. Named children (the name is not printed), children that carry
// fields, typed fields. Each line is handed to the sink in one write; the sink's own failures go
// to standard error. A sampled logger (Logger::sampled) writes each message a bounded number of
// times and then counts the rest, so that a loop over a caller's items cannot fill the log; a
// bounded logger (Logger::bounded) gives all the loggers of one request a budget of bytes in all,
// so that a long chain of them cannot either.
#pragma once

#include <absl/time/time.h>

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::log {

enum class Level : int { Debug = -1, Info = 0, Warn = 1, Error = 2 };
std::string_view levelName(Level l);  // "debug", "info", "warn", "error"

// The most bytes of one text a line keeps (the message, a text field's value, an error's text,
// the JSON text of a raw field): a longer one is cut at a character boundary and ends in
// " ...(N more bytes)" (a raw field's text then becomes a text value), so that a caller's data
// inside an error does not make one line as long as the request.
inline constexpr size_t kMostValueBytes = 4096;

// A field whose value is already encoded as JSON text.
struct Field {
  std::string key;
  std::string json;
};

Field str(std::string_view key, std::string_view value);
Field int64(std::string_view key, int64_t value);
Field uint64(std::string_view key, uint64_t value);
Field dbl(std::string_view key, double value);  // NaN and infinities as "NaN", "+Inf", "-Inf"
Field boolean(std::string_view key, bool value);
Field duration(std::string_view key, absl::Duration value);  // seconds, as a float
Field strings(std::string_view key, const std::vector<std::string>& values);
Field err(const Error& e);  // key "error"
Field namedErr(std::string_view key, const Error& e);
// Any value already written as JSON text (an object, an array, ...).
Field rawJson(std::string_view key, std::string json);

// Where log lines go; write() receives one complete line with its line feed.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(std::string_view line) = 0;
};

// Standard output, one write(2) per line under a lock; failures are reported on standard error.
std::shared_ptr<Sink> stdoutSink();

// Keeps the lines in memory (for tests and diagnostics).
class MemorySink : public Sink {
 public:
  void write(std::string_view line) override;
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

// How many lines of one level and message a sampled logger writes before it counts the rest.
inline constexpr size_t kLinesPerMessage = 10;
// How many messages a sampled logger tells apart; lines of further messages share one count.
inline constexpr size_t kMessagesPerSampler = 64;

// The bytes of log lines one request writes at the most (Logger::bounded), and how many of them
// only its own lines may take: the lines of its sampled loggers (its processors') stop at the
// difference, so that the lines saying why a request failed still find room.
inline constexpr size_t kRequestLogBytes = 48 << 10;
inline constexpr size_t kRequestOwnLogBytes = 16 << 10;
// The message of the line that counts what a spent budget held back.
inline constexpr std::string_view kBudgetSpentMessage = "Request log budget spent";

class Logger {
 public:
  // A logger that writes nothing.
  Logger();
  // A logger at `level` writing to `sink`.
  static Logger create(Level level, std::shared_ptr<Sink> sink = stdoutSink());

  // A child; the name is kept for diagnostics only and never printed.
  Logger named(std::string_view name) const;
  // A child carrying `fields` on every line, after the parent's fields.
  Logger with(std::initializer_list<Field> fields) const;
  Logger with(const std::vector<Field>& fields) const;
  // A child with a log sampler of its own, shared by the loggers made from it: of each level and
  // message it writes the first `perMessage` lines as they come and counts the others. Lines of
  // messages past the first kMessagesPerSampler share one such count (the first of them names it).
  // flushSuppressed() writes, for each message with lines counted since the last flush, one line
  // of that level and message with the fields the logger of its first counted line carries and
  // the field "suppressed" (how many); the last copy of the limit going away does so too. Lines
  // below the limit are the parent's lines unchanged. A limit made from a logger with a budget
  // (bounded, drawingOn) spends it, its counts' lines included.
  Logger sampled(size_t perMessage = kLinesPerMessage) const;
  // A child with a budget of `bytes` of lines, shared by the loggers made from it and by those
  // drawing on it. A line is written whole or not at all: lines of sampled loggers while they fit
  // in `bytes` less `reserved`, the others (a request's own lines, written once each) while they
  // fit in `bytes`. Once a line does not fit, it and every later line of its kind are held back
  // and counted, a sampled logger's count line as the number of lines it counts. Lines written
  // before the budget is spent are the parent's lines unchanged. flushSuppressed() on this
  // logger writes one line that counts the lines held back since the last flush (none: no line):
  // at the highest level among them, the message kBudgetSpentMessage, this logger's fields and
  // "suppressed"; the last copy of the budget going away does so too.
  Logger bounded(size_t bytes = kRequestLogBytes, size_t reserved = kRequestOwnLogBytes) const;
  // A child of this logger that spends the budget of `other` (none when `other` has none).
  Logger drawingOn(const Logger& other) const;
  // Writes the counts of a sampled logger's held-back lines (above), or the count of a bounded
  // logger's budget when the logger is not sampled; nothing for another logger.
  void flushSuppressed() const;

  bool enabled(Level l) const;
  Level level() const;
  const std::string& name() const { return name_; }

  void log(Level l, std::string_view message, std::initializer_list<Field> fields = {}) const;
  void debug(std::string_view message, std::initializer_list<Field> fields = {}) const {
    log(Level::Debug, message, fields);
  }
  void info(std::string_view message, std::initializer_list<Field> fields = {}) const {
    log(Level::Info, message, fields);
  }
  void warn(std::string_view message, std::initializer_list<Field> fields = {}) const {
    log(Level::Warn, message, fields);
  }
  void error(std::string_view message, std::initializer_list<Field> fields = {}) const {
    log(Level::Error, message, fields);
  }

 private:
  struct Core {
    std::atomic<int> level;
    std::shared_ptr<Sink> sink;
  };
  class Sampler;
  class Budget;
  std::shared_ptr<Core> core_;
  std::shared_ptr<Sampler> sampler_;  // null: every enabled line is written
  std::shared_ptr<Budget> budget_;  // null: no budget of bytes
  std::string name_;
  std::string fields_;  // ",\"k\":v" for each carried field

  void appendFields(std::string& out, const Field* begin, const Field* end) const;
  // The line of `message` at `l` with the `carried` fields and then [begin, end).
  static std::string formatLine(Level l, std::string_view message, const std::string& carried,
                                const Field* begin, const Field* end);
  // Hands `line` (of level `l`, standing for `lines` lines) to the core's sink, unless `budget`
  // holds it back; `sampled` tells a sampled logger's line.
  static void writeLine(const Core& core, Budget* budget, bool sampled, Level l,
                        const std::string& line, uint64_t lines = 1);
};

// The line's "time" text: local time with milliseconds and a numeric zone offset, e.g.
// 2026-12-17T17:50:01.123+0100, or 2026-12-17T16:50:01.123Z in UTC.
std::string formatTime(absl::Time t, absl::TimeZone zone);

}  // namespace platform::log
