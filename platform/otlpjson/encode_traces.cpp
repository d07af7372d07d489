// OTLP/JSON encoder on the data model: the messages of the traces signal (the common part is
// encoder.h).
#include "platform/otlpjson/encoder.h"

namespace platform::otlpjson {

namespace detail {

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::tracesData(const m::TracesData& d) {
  return document<"resourceSpans", "scopeSpans", "spans">(
      d, [&](const m::Span& x) { return span(x); });
}

// A span's or a link's leading "traceId" and "spanId"; P is the generated class.
template <bool kInString, bool kMeasured>
template <class P, class M>
bool Encoder<kInString, kMeasured>::traceAndSpanIds(const M& msg) {
  return fields(2, [&](Cursor& c) {
    return traceId<"traceId", P::kTraceIdFieldNumber>(c, msg.trace_id()) &&
           spanId<"spanId", P::kSpanIdFieldNumber>(c, msg.span_id());
  });
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::span(const m::Span& s) {
  using M = pdata::gen::Span;
  const size_t o = open();
  if (!traceAndSpanIds<M>(s)) return false;
  string<"traceState", M::kTraceStateFieldNumber>(s.trace_state());
  if (!fields(2, [&](Cursor& c) {
        if (!spanId<"parentSpanId", M::kParentSpanIdFieldNumber>(c, s.parent_span_id())) {
          return false;
        }
        uint32<"flags", fixed32(M::kFlagsFieldNumber)>(c, s.flags());
        return true;
      })) {
    return false;
  }
  string<"name", M::kNameFieldNumber>(s.name());
  fields(3, [&](Cursor& c) {
    int32<"kind", varint(M::kKindFieldNumber)>(c, s.kind());
    uint64<"startTimeUnixNano", fixed64(M::kStartTimeUnixNanoFieldNumber)>(
        c, s.start_time_unix_nano());
    uint64<"endTimeUnixNano", fixed64(M::kEndTimeUnixNanoFieldNumber)>(c, s.end_time_unix_nano());
  });
  if (!attributes<"attributes", M::kAttributesFieldNumber>(s.attributes())) return false;
  uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
      s.dropped_attributes_count());
  if (!list<"events", M::kEventsFieldNumber>(s.events(),
                                             [&](const m::SpanEvent& e) { return event(e); })) {
    return false;
  }
  uint32<"droppedEventsCount", varint(M::kDroppedEventsCountFieldNumber)>(s.dropped_events_count());
  if (!list<"links", M::kLinksFieldNumber>(s.links(),
                                           [&](const m::SpanLink& l) { return link(l); })) {
    return false;
  }
  uint32<"droppedLinksCount", varint(M::kDroppedLinksCountFieldNumber)>(s.dropped_links_count());
  if (s.has_status()) {
    using S = pdata::gen::Status;
    key<"status">();
    const size_t st = open();
    const size_t m = mark();
    string<"message", S::kMessageFieldNumber>(s.status().message());
    int32<"code", varint(S::kCodeFieldNumber)>(s.status().code());
    message<M::kStatusFieldNumber>(m);
    close(st);
  }
  close(o);
  return true;
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::event(const m::SpanEvent& e) {
  using M = pdata::gen::SpanEvent;
  const size_t o = open();
  fields(1, [&](Cursor& c) {
    uint64<"timeUnixNano", fixed64(M::kTimeUnixNanoFieldNumber)>(c, e.time_unix_nano());
  });
  string<"name", M::kNameFieldNumber>(e.name());
  if (!attributes<"attributes", M::kAttributesFieldNumber>(e.attributes())) return false;
  uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
      e.dropped_attributes_count());
  close(o);
  return true;
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::link(const m::SpanLink& l) {
  using M = pdata::gen::SpanLink;
  const size_t o = open();
  if (!traceAndSpanIds<M>(l)) return false;
  string<"traceState", M::kTraceStateFieldNumber>(l.trace_state());
  if (!attributes<"attributes", M::kAttributesFieldNumber>(l.attributes())) return false;
  fields(2, [&](Cursor& c) {
    uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
        c, l.dropped_attributes_count());
    uint32<"flags", fixed32(M::kFlagsFieldNumber)>(c, l.flags());
  });
  close(o);
  return true;
}

}  // namespace detail

Result<std::string> encodeTraces(const pdata::model::TracesBatch& batch, size_t expectedSize) {
  return detail::encodeDocument(
      *batch, expectedSize,
      [](auto& e, const pdata::model::TracesData& d) { return e.tracesData(d); });
}

Result<size_t> encodeTracesQuoted(const pdata::model::TracesBatch& batch, std::string& out,
                                  size_t expectedSize) {
  return detail::encodeQuotedDocument(
      *batch, out, expectedSize,
      [](auto& e, const pdata::model::TracesData& d) { return e.tracesData(d); });
}

}  // namespace platform::otlpjson
