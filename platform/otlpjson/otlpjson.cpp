// The codec's entry points are the model's codec (platform/otlpjson/model).
#include "platform/otlpjson/otlpjson.h"

#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/model/codec.h"

namespace platform::otlpjson {

namespace detail {

Result<pdata::LogsData> decodeLogs(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                   size_t readable, Readers readers) {
  return model::decodeLogs(json, std::move(arena), readable, readers);
}
Result<pdata::MetricsData> decodeMetrics(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                         size_t readable, Readers readers) {
  return model::decodeMetrics(json, std::move(arena), readable, readers);
}
Result<pdata::TracesData> decodeTraces(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                       size_t readable, Readers readers) {
  return model::decodeTraces(json, std::move(arena), readable, readers);
}

}  // namespace detail

Result<pdata::LogsData> decodeLogs(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                   size_t readable) {
  return model::decodeLogs(json, std::move(arena), readable);
}
Result<pdata::MetricsData> decodeMetrics(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                         size_t readable) {
  return model::decodeMetrics(json, std::move(arena), readable);
}
Result<pdata::TracesData> decodeTraces(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                       size_t readable) {
  return model::decodeTraces(json, std::move(arena), readable);
}

Result<std::string> encodeLogs(const pdata::LogsData& batch, size_t expectedSize) {
  return model::encodeLogs(batch, expectedSize);
}
Result<std::string> encodeMetrics(const pdata::MetricsData& batch, size_t expectedSize) {
  return model::encodeMetrics(batch, expectedSize);
}
Result<std::string> encodeTraces(const pdata::TracesData& batch, size_t expectedSize) {
  return model::encodeTraces(batch, expectedSize);
}
Result<size_t> encodeLogsQuoted(const pdata::LogsData& batch, std::string& out,
                                size_t expectedSize) {
  return model::encodeLogsQuoted(batch, out, expectedSize);
}
Result<size_t> encodeMetricsQuoted(const pdata::MetricsData& batch, std::string& out,
                                   size_t expectedSize) {
  return model::encodeMetricsQuoted(batch, out, expectedSize);
}
Result<size_t> encodeTracesQuoted(const pdata::TracesData& batch, std::string& out,
                                  size_t expectedSize) {
  return model::encodeTracesQuoted(batch, out, expectedSize);
}

}  // namespace platform::otlpjson
