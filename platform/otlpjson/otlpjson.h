// The OTLP/JSON encoding of the three signals.
//
// Encoder: keys in lowerCamelCase, in the declaration order of the message; zero values (0, "",
// false, empty lists, unset messages) left out, while a set oneof member, an `optional` field that
// is present and a present message are always written; trace and span ids as lowercase hex; enums
// as integers; 64-bit integers as decimal strings; doubles as numbers, with NaN and the infinities
// as "NaN", "Infinity" and "-Infinity"; bytes as standard base64. An empty batch is `{}`.
//
// Decoder: accepts both the lowerCamelCase and the snake_case key of every field, ignores unknown
// keys, reads `null` as an absent field, ids as hex in either case, enums as integers or value
// names, 64-bit integers as strings or numbers, 32-bit integers as numbers or numeric strings,
// doubles as numbers or strings, bytes as standard or URL-safe base64 with or without padding.
// Every failure is an error value naming the field, e.g.
//   resourceLogs[0].scopeLogs[1].logRecords[3].timeUnixNano: expected a 64-bit unsigned integer
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/nesting.h"

namespace platform::otlpjson {

// AnyValue nesting (array and key-value list values inside each other) deeper than the data
// model's one limit (platform/pdata/nesting.h) is refused by the decoder and the encoder alike.
using pdata::kMaxValueDepth;

// Sizes of the ids in bytes.
inline constexpr size_t kTraceIdSize = 16;
inline constexpr size_t kSpanIdSize = 8;

// Bytes past the end of a document that let the decoder read it where it lies.
inline constexpr size_t kDocumentPadding = 64;

// Decodes one OTLP/JSON document into a batch allocated on `arena`. `readable` is how many bytes
// from json.data() may be read (of any value): with kDocumentPadding of them past the document's
// end it is parsed in place, otherwise (and without it) the parser copies it first.
Result<pdata::LogsData> decodeLogs(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                   size_t readable);
Result<pdata::MetricsData> decodeMetrics(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                         size_t readable);
Result<pdata::TracesData> decodeTraces(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                       size_t readable);
inline Result<pdata::LogsData> decodeLogs(std::string_view json,
                                          std::shared_ptr<pdata::Arena> arena) {
  return decodeLogs(json, std::move(arena), 0);
}
inline Result<pdata::MetricsData> decodeMetrics(std::string_view json,
                                                std::shared_ptr<pdata::Arena> arena) {
  return decodeMetrics(json, std::move(arena), 0);
}
inline Result<pdata::TracesData> decodeTraces(std::string_view json,
                                              std::shared_ptr<pdata::Arena> arena) {
  return decodeTraces(json, std::move(arena), 0);
}

// As above, and the batch's size in the protobuf binary encoding (pdata::OTLPSize(batch)) in
// `*otlpSize`, summed as the batch is read, so that a caller that wants it does not walk the batch
// for it. It is nullopt where the decoder does not know it: when a message field is given twice
// in an object (a record's body, a pair's value, a resource, a scope, a span's status, a point's
// buckets), and when the document is one the decoder reads with its second JSON reader (one with
// numbers beyond 64 bits, or text it is not sure of: see json_readers.h); the caller then asks
// OTLPSize. Summing costs the decoder a little: with a null `otlpSize` these are the forms above.
Result<pdata::LogsData> decodeLogs(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                   size_t readable, std::optional<size_t>* otlpSize);
Result<pdata::MetricsData> decodeMetrics(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                         size_t readable, std::optional<size_t>* otlpSize);
Result<pdata::TracesData> decodeTraces(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                       size_t readable, std::optional<size_t>* otlpSize);

// Encodes a batch. Fails only for data that has no OTLP/JSON form: a trace id that is not 16 bytes
// or a span id that is not 8 bytes (an empty id is fine), or values nested deeper than
// kMaxValueDepth.
// `expectedSize`, when known (e.g. the size of the text the batch was read from), sizes the output
// up front so that it seldom grows.
Result<std::string> encodeLogs(const pdata::LogsData& batch, size_t expectedSize);
Result<std::string> encodeMetrics(const pdata::MetricsData& batch, size_t expectedSize);
Result<std::string> encodeTraces(const pdata::TracesData& batch, size_t expectedSize);
inline Result<std::string> encodeLogs(const pdata::LogsData& batch) { return encodeLogs(batch, 0); }
inline Result<std::string> encodeMetrics(const pdata::MetricsData& batch) {
  return encodeMetrics(batch, 0);
}
inline Result<std::string> encodeTraces(const pdata::TracesData& batch) {
  return encodeTraces(batch, 0);
}

// The quoted forms: append to `out` exactly what json::appendString(out, *encodeX(batch)) would
// append (the document as a JSON string, its quotes included) without making the document first,
// and give the batch's size in the protobuf binary encoding (pdata::OTLPSize(batch)), summed as
// its fields are written.
// `expectedSize` (e.g. the escaped length of the text the batch was read from) sizes the room
// taken after what `out` holds, as for encodeX: expectedSize + expectedSize / 8 and a little (64
// KiB when it is 0), unless `out` has room for expectedSize and a little already, which is then
// written first (so an answer can be written into the storage of the request it answers). When
// the text will not fit there (projected from the records, spans or metrics written so far, once a
// sixty-fourth of them are), `out` takes room for the projected text early, and beyond that it
// grows to the projection again; it is cut to the written text at the end. They refuse what
// encodeX refuses, with the same error; `out` then holds what it held before the call (its capacity
// may have grown).
Result<size_t> encodeLogsQuoted(const pdata::LogsData& batch, std::string& out,
                                size_t expectedSize);
Result<size_t> encodeMetricsQuoted(const pdata::MetricsData& batch, std::string& out,
                                   size_t expectedSize);
Result<size_t> encodeTracesQuoted(const pdata::TracesData& batch, std::string& out,
                                  size_t expectedSize);

// The decoder and the encoders by batch type, for code written once over the signals.
template <class Batch>
Result<Batch> decode(std::string_view json, std::shared_ptr<pdata::Arena> arena, size_t readable) {
  if constexpr (std::is_same_v<Batch, pdata::LogsData>) {
    return decodeLogs(json, std::move(arena), readable);
  } else if constexpr (std::is_same_v<Batch, pdata::MetricsData>) {
    return decodeMetrics(json, std::move(arena), readable);
  } else {
    static_assert(std::is_same_v<Batch, pdata::TracesData>, "a signal's batch type");
    return decodeTraces(json, std::move(arena), readable);
  }
}
template <class Batch>
Result<Batch> decode(std::string_view json, std::shared_ptr<pdata::Arena> arena, size_t readable,
                     std::optional<size_t>* otlpSize) {
  if constexpr (std::is_same_v<Batch, pdata::LogsData>) {
    return decodeLogs(json, std::move(arena), readable, otlpSize);
  } else if constexpr (std::is_same_v<Batch, pdata::MetricsData>) {
    return decodeMetrics(json, std::move(arena), readable, otlpSize);
  } else {
    static_assert(std::is_same_v<Batch, pdata::TracesData>, "a signal's batch type");
    return decodeTraces(json, std::move(arena), readable, otlpSize);
  }
}
inline Result<std::string> encode(const pdata::LogsData& batch) { return encodeLogs(batch); }
inline Result<std::string> encode(const pdata::MetricsData& batch) { return encodeMetrics(batch); }
inline Result<std::string> encode(const pdata::TracesData& batch) { return encodeTraces(batch); }
inline Result<size_t> encodeQuoted(const pdata::LogsData& batch, std::string& out,
                                   size_t expectedSize) {
  return encodeLogsQuoted(batch, out, expectedSize);
}
inline Result<size_t> encodeQuoted(const pdata::MetricsData& batch, std::string& out,
                                   size_t expectedSize) {
  return encodeMetricsQuoted(batch, out, expectedSize);
}
inline Result<size_t> encodeQuoted(const pdata::TracesData& batch, std::string& out,
                                   size_t expectedSize) {
  return encodeTracesQuoted(batch, out, expectedSize);
}

}  // namespace platform::otlpjson
