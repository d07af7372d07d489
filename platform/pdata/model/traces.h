// The messages of the traces signal. The design is described in model.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pdata/model/arena.h"
#include "platform/pdata/model/common.h"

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

class ScopeSpans : public Message<ScopeSpans> {
 public:
  explicit ScopeSpans(Arena* arena) : arena_(arena), scope_(arena), spans_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    scope_.rehome(r);
    r.list(spans_);
    schema_url_ = r.text(schema_url_);
  }

  bool has_scope() const { return has_scope_; }
  const InstrumentationScope& scope() const { return scope_; }
  InstrumentationScope* mutable_scope() {
    has_scope_ = true;
    return &scope_;
  }
  void clear_scope() {
    has_scope_ = false;
    scope_ = InstrumentationScope(arena_);
  }

  const List<Span>& spans() const { return spans_; }
  const Span& spans(int i) const { return spans_.Get(i); }
  int spans_size() const { return spans_.size(); }
  Span* add_spans() { return spans_.Add(); }
  Span* mutable_spans(int i) { return spans_.Mutable(i); }
  List<Span>* mutable_spans() { return &spans_; }
  void clear_spans() { spans_.Clear(); }

  std::string_view schema_url() const { return schema_url_; }
  void set_schema_url(std::string_view s) { schema_url_ = arena_->copy(s); }

 private:
  Arena* arena_;
  InstrumentationScope scope_;
  List<Span> spans_;
  std::string_view schema_url_;
  bool has_scope_ = false;
};

class ResourceSpans : public Message<ResourceSpans> {
 public:
  explicit ResourceSpans(Arena* arena) : arena_(arena), resource_(arena), scope_spans_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    resource_.rehome(r);
    r.list(scope_spans_);
    schema_url_ = r.text(schema_url_);
  }

  bool has_resource() const { return has_resource_; }
  const Resource& resource() const { return resource_; }
  Resource* mutable_resource() {
    has_resource_ = true;
    return &resource_;
  }
  void clear_resource() {
    has_resource_ = false;
    resource_ = Resource(arena_);
  }

  const List<ScopeSpans>& scope_spans() const { return scope_spans_; }
  const ScopeSpans& scope_spans(int i) const { return scope_spans_.Get(i); }
  int scope_spans_size() const { return scope_spans_.size(); }
  ScopeSpans* add_scope_spans() { return scope_spans_.Add(); }
  ScopeSpans* mutable_scope_spans(int i) { return scope_spans_.Mutable(i); }
  List<ScopeSpans>* mutable_scope_spans() { return &scope_spans_; }
  void clear_scope_spans() { scope_spans_.Clear(); }

  std::string_view schema_url() const { return schema_url_; }
  void set_schema_url(std::string_view s) { schema_url_ = arena_->copy(s); }

 private:
  Arena* arena_;
  Resource resource_;
  List<ScopeSpans> scope_spans_;
  std::string_view schema_url_;
  bool has_resource_ = false;
};

class TracesData : public Message<TracesData> {
 public:
  explicit TracesData(Arena* arena) : resource_spans_(arena) {}
  Arena* GetArena() const { return resource_spans_.arena(); }
  void rehome(const Rehome& r) { r.list(resource_spans_); }

  const List<ResourceSpans>& resource_spans() const { return resource_spans_; }
  const ResourceSpans& resource_spans(int i) const { return resource_spans_.Get(i); }
  int resource_spans_size() const { return resource_spans_.size(); }
  ResourceSpans* add_resource_spans() { return resource_spans_.Add(); }
  ResourceSpans* mutable_resource_spans(int i) { return resource_spans_.Mutable(i); }
  List<ResourceSpans>* mutable_resource_spans() { return &resource_spans_; }
  void clear_resource_spans() { resource_spans_.Clear(); }

 private:
  List<ResourceSpans> resource_spans_;
};

}  // namespace platform::pdata::model
