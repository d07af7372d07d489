// The messages of the traces signal. The design is described in model.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pdata/model/arena.h"
#include "platform/pdata/model/common.h"
#include "platform/pdata/model/envelope.h"

namespace platform::pdata::model {

class Status : public Message<Status> {
 public:
  enum StatusCode : int32_t {
    STATUS_CODE_UNSET = 0,
    STATUS_CODE_OK = 1,
    STATUS_CODE_ERROR = 2,
  };
  // The value a name ("STATUS_CODE_OK") stands for; false for a name that is not declared.
  static bool StatusCode_Parse(std::string_view name, StatusCode* out);

  explicit Status(Arena* arena) : arena_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    message_ = r.text(message_);
  }

  std::string_view message() const { return message_; }
  StatusCode code() const { return code_; }
  void set_message(std::string_view s) { message_ = arena_->copy(s); }
  void set_code(StatusCode c) { code_ = c; }

 private:
  Arena* arena_;
  std::string_view message_;
  StatusCode code_ = STATUS_CODE_UNSET;
};

class SpanEvent : public Message<SpanEvent> {
 public:
  explicit SpanEvent(Arena* arena) : arena_(arena), attributes_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    name_ = r.text(name_);
    r.list(attributes_);
  }

  uint64_t time_unix_nano() const { return time_unix_nano_; }
  std::string_view name() const { return name_; }
  const KeyValues& attributes() const { return attributes_; }
  const KeyValue& attributes(int i) const { return attributes_.Get(i); }
  int attributes_size() const { return attributes_.size(); }
  uint32_t dropped_attributes_count() const { return dropped_attributes_count_; }

  void set_time_unix_nano(uint64_t t) { time_unix_nano_ = t; }
  void clear_time_unix_nano() { time_unix_nano_ = 0; }
  void set_name(std::string_view s) { name_ = arena_->copy(s); }
  KeyValue* add_attributes() { return attributes_.Add(); }
  KeyValues* mutable_attributes() { return &attributes_; }
  KeyValue* mutable_attributes(int i) { return attributes_.Mutable(i); }
  void clear_attributes() { attributes_.Clear(); }
  void set_dropped_attributes_count(uint32_t n) { dropped_attributes_count_ = n; }

 private:
  Arena* arena_;
  uint64_t time_unix_nano_ = 0;
  std::string_view name_;
  KeyValues attributes_;
  uint32_t dropped_attributes_count_ = 0;
};

class SpanLink : public Message<SpanLink> {
 public:
  explicit SpanLink(Arena* arena) : arena_(arena), attributes_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    trace_state_ = r.text(trace_state_);
    r.list(attributes_);
  }

  std::string_view trace_id() const { return trace_id_.view(); }
  std::string_view span_id() const { return span_id_.view(); }
  std::string_view trace_state() const { return trace_state_; }
  const KeyValues& attributes() const { return attributes_; }
  const KeyValue& attributes(int i) const { return attributes_.Get(i); }
  int attributes_size() const { return attributes_.size(); }
  uint32_t dropped_attributes_count() const { return dropped_attributes_count_; }
  uint32_t flags() const { return flags_; }

  // False, leaving the id as it was, for bytes that are neither empty nor 16 (8) long.
  bool set_trace_id(std::string_view b) { return trace_id_.assign(b); }
  bool set_span_id(std::string_view b) { return span_id_.assign(b); }
  void set_trace_state(std::string_view s) { trace_state_ = arena_->copy(s); }
  KeyValue* add_attributes() { return attributes_.Add(); }
  KeyValues* mutable_attributes() { return &attributes_; }
  KeyValue* mutable_attributes(int i) { return attributes_.Mutable(i); }
  void clear_attributes() { attributes_.Clear(); }
  void set_dropped_attributes_count(uint32_t n) { dropped_attributes_count_ = n; }
  void set_flags(uint32_t f) { flags_ = f; }

 private:
  Arena* arena_;
  std::string_view trace_state_;
  KeyValues attributes_;
  uint32_t dropped_attributes_count_ = 0;
  uint32_t flags_ = 0;
  TraceId trace_id_;
  SpanId span_id_;
};

class Span : public Message<Span> {
 public:
  using Event = SpanEvent;
  using Link = SpanLink;
  enum SpanKind : int32_t {
    SPAN_KIND_UNSPECIFIED = 0,
    SPAN_KIND_INTERNAL = 1,
    SPAN_KIND_SERVER = 2,
    SPAN_KIND_CLIENT = 3,
    SPAN_KIND_PRODUCER = 4,
    SPAN_KIND_CONSUMER = 5,
  };
  // The value a name ("SPAN_KIND_SERVER") stands for; false for a name that is not declared.
  static bool SpanKind_Parse(std::string_view name, SpanKind* out);

  explicit Span(Arena* arena)
      : arena_(arena), attributes_(arena), events_(arena), links_(arena), status_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    trace_state_ = r.text(trace_state_);
    name_ = r.text(name_);
    r.list(attributes_);
    r.list(events_);
    r.list(links_);
    status_.rehome(r);
  }

  std::string_view trace_id() const { return trace_id_.view(); }
  std::string_view span_id() const { return span_id_.view(); }
  std::string_view trace_state() const { return trace_state_; }
  std::string_view parent_span_id() const { return parent_span_id_.view(); }
  uint32_t flags() const { return flags_; }
  std::string_view name() const { return name_; }
  SpanKind kind() const { return kind_; }
  uint64_t start_time_unix_nano() const { return start_time_unix_nano_; }
  uint64_t end_time_unix_nano() const { return end_time_unix_nano_; }
  const KeyValues& attributes() const { return attributes_; }
  const KeyValue& attributes(int i) const { return attributes_.Get(i); }
  int attributes_size() const { return attributes_.size(); }
  uint32_t dropped_attributes_count() const { return dropped_attributes_count_; }
  const List<SpanEvent>& events() const { return events_; }
  const SpanEvent& events(int i) const { return events_.Get(i); }
  int events_size() const { return events_.size(); }
  uint32_t dropped_events_count() const { return dropped_events_count_; }
  const List<SpanLink>& links() const { return links_; }
  const SpanLink& links(int i) const { return links_.Get(i); }
  int links_size() const { return links_.size(); }
  uint32_t dropped_links_count() const { return dropped_links_count_; }
  bool has_status() const { return has_status_; }
  const Status& status() const { return status_; }

  // False, leaving the id as it was, for bytes that are neither empty nor 16 (8) long.
  bool set_trace_id(std::string_view b) { return trace_id_.assign(b); }
  bool set_span_id(std::string_view b) { return span_id_.assign(b); }
  bool set_parent_span_id(std::string_view b) { return parent_span_id_.assign(b); }
  void set_trace_state(std::string_view s) { trace_state_ = arena_->copy(s); }
  void set_flags(uint32_t f) { flags_ = f; }
  void set_name(std::string_view s) { name_ = arena_->copy(s); }
  void set_kind(SpanKind k) { kind_ = k; }
  void set_start_time_unix_nano(uint64_t t) { start_time_unix_nano_ = t; }
  void clear_start_time_unix_nano() { start_time_unix_nano_ = 0; }
  void set_end_time_unix_nano(uint64_t t) { end_time_unix_nano_ = t; }
  KeyValue* add_attributes() { return attributes_.Add(); }
  KeyValues* mutable_attributes() { return &attributes_; }
  KeyValue* mutable_attributes(int i) { return attributes_.Mutable(i); }
  void clear_attributes() { attributes_.Clear(); }
  void set_dropped_attributes_count(uint32_t n) { dropped_attributes_count_ = n; }
  SpanEvent* add_events() { return events_.Add(); }
  List<SpanEvent>* mutable_events() { return &events_; }
  SpanEvent* mutable_events(int i) { return events_.Mutable(i); }
  void clear_events() { events_.Clear(); }
  void set_dropped_events_count(uint32_t n) { dropped_events_count_ = n; }
  SpanLink* add_links() { return links_.Add(); }
  List<SpanLink>* mutable_links() { return &links_; }
  SpanLink* mutable_links(int i) { return links_.Mutable(i); }
  void clear_links() { links_.Clear(); }
  void set_dropped_links_count(uint32_t n) { dropped_links_count_ = n; }
  Status* mutable_status() {
    has_status_ = true;
    return &status_;
  }
  void clear_status() {
    has_status_ = false;
    status_ = Status(arena_);
  }

 private:
  Arena* arena_;
  uint64_t start_time_unix_nano_ = 0;
  uint64_t end_time_unix_nano_ = 0;
  std::string_view trace_state_;
  std::string_view name_;
  KeyValues attributes_;
  List<SpanEvent> events_;
  List<SpanLink> links_;
  Status status_;
  SpanKind kind_ = SPAN_KIND_UNSPECIFIED;
  uint32_t flags_ = 0;
  uint32_t dropped_attributes_count_ = 0;
  uint32_t dropped_events_count_ = 0;
  uint32_t dropped_links_count_ = 0;
  bool has_status_ = false;
  TraceId trace_id_;
  SpanId span_id_;
  SpanId parent_span_id_;
};

// ScopeSpans, ResourceSpans and TracesData.
MORVEX_MODEL_ENVELOPES(Span, spans, ScopeSpans, scope_spans, ResourceSpans, resource_spans,
                       TracesData);

}  // namespace platform::pdata::model
