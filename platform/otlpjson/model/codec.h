// The OTLP/JSON codec on the data model (platform/pdata/model), for the three signals: the
// implementation of otlpjson.h's entry points (whose header comment describes the encoding), with
// a choice of JSON readers for tests.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/otlpjson/decode_readers.h"
#include "platform/pdata/model/model.h"

namespace platform::otlpjson::model {

using Readers = otlpjson::detail::Readers;

// Decodes one OTLP/JSON document into a batch in `arena`. `readable` is how many bytes from
// json.data() may be read: with kDocumentPadding of them past the document's end it is parsed in
// place, otherwise the parser copies it first. `readers` chooses the JSON readers, for tests.
Result<pdata::model::LogsBatch> decodeLogs(std::string_view json,
                                           std::shared_ptr<pdata::model::Arena> arena,
                                           size_t readable = 0, Readers readers = Readers::Both);
Result<pdata::model::MetricsBatch> decodeMetrics(std::string_view json,
                                                 std::shared_ptr<pdata::model::Arena> arena,
                                                 size_t readable = 0,
                                                 Readers readers = Readers::Both);
Result<pdata::model::TracesBatch> decodeTraces(std::string_view json,
                                               std::shared_ptr<pdata::model::Arena> arena,
                                               size_t readable = 0,
                                               Readers readers = Readers::Both);

// Encodes a batch; fails only for values nested deeper than kMaxValueDepth. `expectedSize` sizes
// the output up front, as for otlpjson::encodeLogs.
Result<std::string> encodeLogs(const pdata::model::LogsBatch& batch, size_t expectedSize = 0);
Result<std::string> encodeMetrics(const pdata::model::MetricsBatch& batch, size_t expectedSize = 0);
Result<std::string> encodeTraces(const pdata::model::TracesBatch& batch, size_t expectedSize = 0);

// The quoted form, as otlpjson::encodeLogsQuoted: appends the document as a JSON string to `out`
// and gives the batch's size in the protobuf binary encoding.
Result<size_t> encodeLogsQuoted(const pdata::model::LogsBatch& batch, std::string& out,
                                size_t expectedSize);
Result<size_t> encodeMetricsQuoted(const pdata::model::MetricsBatch& batch, std::string& out,
                                   size_t expectedSize);
Result<size_t> encodeTracesQuoted(const pdata::model::TracesBatch& batch, std::string& out,
                                  size_t expectedSize);

}  // namespace platform::otlpjson::model
