// The decoder's walk (decoder_walk.h) over a log record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/otlpjson/decoder_walk.h"

namespace platform::otlpjson::decoding {

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::logRecord(Value v, m::LogRecord* out, Out size) {
  size_t body = 0;
  size_t attrs = 0;
  const bool ok = eachField(v, [&](Key k, Value x) {
    if (named(k, "timeUnixNano", "time_unix_nano")) {
      return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
    }
    if (named(k, "observedTimeUnixNano", "observed_time_unix_nano")) {
      return this->template integer<uint64_t>(
          x, [&](uint64_t n) { out->set_observed_time_unix_nano(n); });
    }
    if (named(k, "severityNumber", "severity_number")) {
      return enumeration(x, "SeverityNumber", &m::SeverityNumber_Parse,
                         [&](m::SeverityNumber n) { out->set_severity_number(n); });
    }
    if (named(k, "severityText", "severity_text")) {
      // Records mostly repeat a few severity texts: one copy each, as for keys.
      return string(x,
                    [&](std::string_view s) { out->share_severity_text(key(s, out->GetArena())); });
    }
    if (named(k, "body")) {
      again(out->has_body());
      return anyValue(x, out->mutable_body(), 1, into(body));
    }
    if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(attrs));
    if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
      return this->template integer<uint32_t>(
          x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
    }
    if (named(k, "flags"))
      return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
    if (named(k, "traceId", "trace_id")) {
      return traceId(x, [&](std::string_view b) { out->set_trace_id(b); });
    }
    if (named(k, "spanId", "span_id")) {
      return spanId(x, [&](std::string_view b) { out->set_span_id(b); });
    }
    if (named(k, "eventName", "event_name")) {
      return string(x, [&](std::string_view s) { out->set_event_name(s); });
    }
    return unknownKey();
  });
  if constexpr (kSized) {
    const m::LogRecord& r = *out;
    *size = wire::fixedSize(r.time_unix_nano()) + wire::fixedSize(r.observed_time_unix_nano()) +
            (r.flags() != 0 ? 5 : 0) + wire::enumSize(r.severity_number()) +
            wire::text(r.severity_text()) + (r.has_body() ? wire::delimited(body) : 0) + attrs +
            wire::number(r.dropped_attributes_count()) + (r.trace_id().empty() ? 0 : 18) +
            (r.span_id().empty() ? 0 : 10) + wire::text(r.event_name());
  }
  return ok;
}

}  // namespace platform::otlpjson::decoding
