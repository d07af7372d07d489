// The decoder's walk (decoder_walk.h) over a span, its events, links and status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/otlpjson/decoder_walk.h"

namespace platform::otlpjson::decoding {

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::span(Value v, m::Span* out, Out size) {
  size_t lists = 0;
  size_t status = 0;
  const bool ok = eachField(v, [&](Key k, Value x) {
    if (named(k, "traceId", "trace_id")) {
      return traceId(x, [&](std::string_view b) { out->set_trace_id(b); });
    }
    if (named(k, "spanId", "span_id")) {
      return spanId(x, [&](std::string_view b) { out->set_span_id(b); });
    }
    if (named(k, "traceState", "trace_state")) {
      return string(x, [&](std::string_view s) { out->set_trace_state(s); });
    }
    if (named(k, "parentSpanId", "parent_span_id")) {
      return spanId(x, [&](std::string_view b) { out->set_parent_span_id(b); });
    }
    if (named(k, "flags"))
      return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
    if (named(k, "name")) {
      return string(x, [&](std::string_view s) { out->set_name(s); });
    }
    if (named(k, "kind")) {
      return enumeration(x, "SpanKind", &m::Span::SpanKind_Parse,
                         [&](m::Span::SpanKind n) { out->set_kind(n); });
    }
    if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
      return this->template integer<uint64_t>(
          x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
    }
    if (named(k, "endTimeUnixNano", "end_time_unix_nano")) {
      return this->template integer<uint64_t>(x,
                                              [&](uint64_t n) { out->set_end_time_unix_nano(n); });
    }
    if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(lists));
    if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
      return this->template integer<uint32_t>(
          x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
    }
    if (named(k, "events")) {
      return eachSized(x, out->mutable_events(), into(lists),
                       [&](Value e, m::SpanEvent* ev, Out n = {}) { return event(e, ev, n); });
    }
    if (named(k, "droppedEventsCount", "dropped_events_count")) {
      return this->template integer<uint32_t>(
          x, [&](uint32_t n) { out->set_dropped_events_count(n); });
    }
    if (named(k, "links")) {
      return eachSized(x, out->mutable_links(), into(lists),
                       [&](Value e, m::SpanLink* l, Out n = {}) { return link(e, l, n); });
    }
    if (named(k, "droppedLinksCount", "dropped_links_count")) {
      return this->template integer<uint32_t>(x,
                                              [&](uint32_t n) { out->set_dropped_links_count(n); });
    }
    if (named(k, "status")) {
      again(out->has_status());
      return this->status(x, out->mutable_status(), into(status));
    }
    return unknownKey();
  });
  if constexpr (kSized) {
    const m::Span& sp = *out;
    // Field 16 (flags) has a two-byte tag.
    *size = (sp.trace_id().empty() ? 0 : 18) + (sp.span_id().empty() ? 0 : 10) +
            (sp.parent_span_id().empty() ? 0 : 10) + wire::text(sp.trace_state()) +
            wire::text(sp.name()) + wire::enumSize(sp.kind()) +
            wire::fixedSize(sp.start_time_unix_nano()) + wire::fixedSize(sp.end_time_unix_nano()) +
            lists + wire::number(sp.dropped_attributes_count()) +
            wire::number(sp.dropped_events_count()) + wire::number(sp.dropped_links_count()) +
            (sp.has_status() ? wire::delimited(status) : 0) + (sp.flags() != 0 ? 6 : 0);
  }
  return ok;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::event(Value v, m::SpanEvent* out, Out size) {
  size_t attrs = 0;
  const bool ok = eachField(v, [&](Key k, Value x) {
    if (named(k, "timeUnixNano", "time_unix_nano")) {
      return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
    }
    if (named(k, "name")) {
      return string(x, [&](std::string_view s) { out->set_name(s); });
    }
    if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(attrs));
    if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
      return this->template integer<uint32_t>(
          x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
    }
    return unknownKey();
  });
  if constexpr (kSized) {
    *size = wire::fixedSize(out->time_unix_nano()) + wire::text(out->name()) + attrs +
            wire::number(out->dropped_attributes_count());
  }
  return ok;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::link(Value v, m::SpanLink* out, Out size) {
  size_t attrs = 0;
  const bool ok = eachField(v, [&](Key k, Value x) {
    if (named(k, "traceId", "trace_id")) {
      return traceId(x, [&](std::string_view b) { out->set_trace_id(b); });
    }
    if (named(k, "spanId", "span_id")) {
      return spanId(x, [&](std::string_view b) { out->set_span_id(b); });
    }
    if (named(k, "traceState", "trace_state")) {
      return string(x, [&](std::string_view s) { out->set_trace_state(s); });
    }
    if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(attrs));
    if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
      return this->template integer<uint32_t>(
          x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
    }
    if (named(k, "flags"))
      return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
    return unknownKey();
  });
  if constexpr (kSized) {
    *size = (out->trace_id().empty() ? 0 : 18) + (out->span_id().empty() ? 0 : 10) +
            wire::text(out->trace_state()) + attrs + wire::number(out->dropped_attributes_count()) +
            (out->flags() != 0 ? 5 : 0);
  }
  return ok;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::status(Value v, m::Status* out, Out size) {
  const bool ok = eachField(v, [&](Key k, Value x) {
    if (named(k, "message")) {
      return string(x, [&](std::string_view s) { out->set_message(s); });
    }
    if (named(k, "code")) {
      return enumeration(x, "StatusCode", &m::Status::StatusCode_Parse,
                         [&](m::Status::StatusCode n) { out->set_code(n); });
    }
    return unknownKey();
  });
  give(size, wire::text(out->message()) + wire::enumSize(out->code()));
  return ok;
}

}  // namespace platform::otlpjson::decoding
