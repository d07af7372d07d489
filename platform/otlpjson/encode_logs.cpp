// OTLP/JSON encoder on the data model: the messages of the logs signal (the common part is
// encoder.h).
#include "platform/otlpjson/encoder.h"

namespace platform::otlpjson {

namespace detail {

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::logsData(const m::LogsData& d) {
  return document<"resourceLogs", "scopeLogs", "logRecords">(
      d, [&](const m::LogRecord& x) { return logRecord(x); });
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::logRecord(const m::LogRecord& r) {
  using M = pdata::gen::LogRecord;
  const size_t o = open();
  fields(3, [&](Cursor& c) {
    uint64<"timeUnixNano", fixed64(M::kTimeUnixNanoFieldNumber)>(c, r.time_unix_nano());
    uint64<"observedTimeUnixNano", fixed64(M::kObservedTimeUnixNanoFieldNumber)>(
        c, r.observed_time_unix_nano());
    int32<"severityNumber", varint(M::kSeverityNumberFieldNumber)>(c, r.severity_number());
  });
  string<"severityText", M::kSeverityTextFieldNumber>(r.severity_text());
  if (r.has_body()) {
    key<"body">();
    const Sized body = value(r.body(), 1);
    if (!body.ok) return failIn("body");
    count<delimited(M::kBodyFieldNumber)>(body.size);
  }
  if (!attributes<"attributes", M::kAttributesFieldNumber>(r.attributes())) return false;
  if (!fields(4, [&](Cursor& c) {
        uint32<"droppedAttributesCount", varint(M::kDroppedAttributesCountFieldNumber)>(
            c, r.dropped_attributes_count());
        uint32<"flags", fixed32(M::kFlagsFieldNumber)>(c, r.flags());
        return traceId<"traceId", M::kTraceIdFieldNumber>(c, r.trace_id()) &&
               spanId<"spanId", M::kSpanIdFieldNumber>(c, r.span_id());
      })) {
    return false;
  }
  string<"eventName", M::kEventNameFieldNumber>(r.event_name());
  close(o);
  return true;
}

}  // namespace detail

Result<std::string> encodeLogs(const pdata::model::LogsBatch& batch, size_t expectedSize) {
  return detail::encodeDocument(
      *batch, expectedSize, [](auto& e, const pdata::model::LogsData& d) { return e.logsData(d); });
}

Result<size_t> encodeLogsQuoted(const pdata::model::LogsBatch& batch, std::string& out,
                                size_t expectedSize) {
  return detail::encodeQuotedDocument(
      *batch, out, expectedSize,
      [](auto& e, const pdata::model::LogsData& d) { return e.logsData(d); });
}

}  // namespace platform::otlpjson
