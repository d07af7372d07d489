// The messages of the logs signal. The design is described in model.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pdata/model/arena.h"
#include "platform/pdata/model/common.h"
#include "platform/pdata/model/envelope.h"

namespace platform::pdata::model {

enum SeverityNumber : int32_t {
  SEVERITY_NUMBER_UNSPECIFIED = 0,
  SEVERITY_NUMBER_TRACE = 1,
  SEVERITY_NUMBER_TRACE2 = 2,
  SEVERITY_NUMBER_TRACE3 = 3,
  SEVERITY_NUMBER_TRACE4 = 4,
  SEVERITY_NUMBER_DEBUG = 5,
  SEVERITY_NUMBER_DEBUG2 = 6,
  SEVERITY_NUMBER_DEBUG3 = 7,
  SEVERITY_NUMBER_DEBUG4 = 8,
  SEVERITY_NUMBER_INFO = 9,
  SEVERITY_NUMBER_INFO2 = 10,
  SEVERITY_NUMBER_INFO3 = 11,
  SEVERITY_NUMBER_INFO4 = 12,
  SEVERITY_NUMBER_WARN = 13,
  SEVERITY_NUMBER_WARN2 = 14,
  SEVERITY_NUMBER_WARN3 = 15,
  SEVERITY_NUMBER_WARN4 = 16,
  SEVERITY_NUMBER_ERROR = 17,
  SEVERITY_NUMBER_ERROR2 = 18,
  SEVERITY_NUMBER_ERROR3 = 19,
  SEVERITY_NUMBER_ERROR4 = 20,
  SEVERITY_NUMBER_FATAL = 21,
  SEVERITY_NUMBER_FATAL2 = 22,
  SEVERITY_NUMBER_FATAL3 = 23,
  SEVERITY_NUMBER_FATAL4 = 24,
};
// The value a name ("SEVERITY_NUMBER_INFO") stands for; false for a name that is not declared.
bool SeverityNumber_Parse(std::string_view name, SeverityNumber* out);

class LogRecord : public Message<LogRecord> {
 public:
  explicit LogRecord(Arena* arena) : body_(arena), attributes_(arena) {}
  // The record's arena is its body's.
  Arena* GetArena() const { return body_.arena(); }
  void rehome(const Rehome& r) {
    severity_text_ = r.text(severity_text_);
    event_name_ = r.text(event_name_);
    body_.rehome(r);
    r.list(attributes_);
  }

  uint64_t time_unix_nano() const { return time_unix_nano_; }
  uint64_t observed_time_unix_nano() const { return observed_time_unix_nano_; }
  SeverityNumber severity_number() const { return severity_number_; }
  std::string_view severity_text() const { return severity_text_; }
  bool has_body() const { return body_.in_pair_; }
  const AnyValue& body() const { return body_; }
  const KeyValues& attributes() const { return attributes_; }
  const KeyValue& attributes(int i) const { return attributes_.Get(i); }
  int attributes_size() const { return attributes_.size(); }
  uint32_t dropped_attributes_count() const { return dropped_attributes_count_; }
  uint32_t flags() const { return flags_; }
  std::string_view trace_id() const { return trace_id_.view(); }
  std::string_view span_id() const { return span_id_.view(); }
  std::string_view event_name() const { return event_name_; }

  void set_time_unix_nano(uint64_t t) { time_unix_nano_ = t; }
  void clear_time_unix_nano() { time_unix_nano_ = 0; }
  void set_observed_time_unix_nano(uint64_t t) { observed_time_unix_nano_ = t; }
  void clear_observed_time_unix_nano() { observed_time_unix_nano_ = 0; }
  void set_severity_number(SeverityNumber n) { severity_number_ = n; }
  void set_severity_text(std::string_view s) { severity_text_ = GetArena()->copy(s); }
  // `s` as the severity text without a copy: `s` must lie in this record's arena (another
  // record's text or key). Such texts are never written in place, so records may share one.
  void share_severity_text(std::string_view s) { severity_text_ = s; }
  AnyValue* mutable_body() {
    body_.in_pair_ = true;
    return &body_;
  }
  void clear_body() {
    body_.in_pair_ = false;
    body_.clear_value();
  }
  KeyValue* add_attributes() { return attributes_.Add(); }
  KeyValues* mutable_attributes() { return &attributes_; }
  KeyValue* mutable_attributes(int i) { return attributes_.Mutable(i); }
  void clear_attributes() { attributes_.Clear(); }
  void set_dropped_attributes_count(uint32_t n) { dropped_attributes_count_ = n; }
  void set_flags(uint32_t f) { flags_ = f; }
  // False, leaving the id as it was, for bytes that are neither empty nor 16 (8) long.
  bool set_trace_id(std::string_view b) { return trace_id_.assign(b); }
  bool set_span_id(std::string_view b) { return span_id_.assign(b); }
  void set_event_name(std::string_view s) { event_name_ = GetArena()->copy(s); }

 private:
  uint64_t time_unix_nano_ = 0;
  uint64_t observed_time_unix_nano_ = 0;
  std::string_view severity_text_;
  std::string_view event_name_;
  AnyValue body_;  // whether it is present: body_.in_pair_
  KeyValues attributes_;
  SeverityNumber severity_number_ = SEVERITY_NUMBER_UNSPECIFIED;
  uint32_t dropped_attributes_count_ = 0;
  uint32_t flags_ = 0;
  TraceId trace_id_;
  SpanId span_id_;
};

// ScopeLogs, ResourceLogs and LogsData.
MORVEX_MODEL_ENVELOPES(LogRecord, log_records, ScopeLogs, scope_logs, ResourceLogs, resource_logs,
                       LogsData);

}  // namespace platform::pdata::model
