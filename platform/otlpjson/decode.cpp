// OTLP/JSON decoder on the data model: the walk (decoder.h) over the on-demand reader, and over the
// DOM reader where that one gives up.
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/json/numbers.h"
#include "platform/json/parser_pool.h"
#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/decoder.h"
#include "platform/otlpjson/json_readers.h"
#include "platform/otlpjson/otlpjson.h"

namespace platform::otlpjson {

using detail::Readers;

namespace {

namespace m = pdata::model;
namespace dom = simdjson::dom;
using decoding::Decoder;
using dom::element;
using dom::element_type;
using readers::describe;
using readers::DomReader;

// Parses `json` and runs fill(decoder, root, message, size) on a new batch allocated on `arena`,
// with the readers `readers` names. With `otlpSize`, the batch's size as the on-demand reader's
// decoder summed it goes there; nullopt when it did not (the DOM reader's does not sum it).
template <class B, class Fill>
Result<B> decodeDocument(std::string_view json, std::shared_ptr<m::Arena> arena, size_t readable,
                         Readers readers, std::optional<size_t>* otlpSize, Fill fill) {
  if (otlpSize != nullptr) otlpSize->reset();
  // Without the padding both parsers read a padded copy of the text.
  const bool padded = readable >= json.size() + kDocumentPadding;
  if (readers != Readers::Dom) {
    B batch(arena);
    const bool read = otlpSize != nullptr
                          ? decoding::decodeOnDemandSized(json, padded, batch.get(),
                                                          batch.arena().get(), otlpSize)
                          : decoding::decodeOnDemand<false>(json, padded, fill, batch.get(),
                                                            batch.arena().get(), nullptr);
    if (read) return batch;
    if (otlpSize != nullptr) otlpSize->reset();
    if (readers == Readers::OnDemand) return errors::make("the on-demand reader gave up");
    // What it built stays on the arena until the arena goes.
  }
  const auto parser = json::acquireParser(json.size());
  element root;
  auto err = parser->parse(json.data(), json.size(), !padded).get(root);
  std::optional<std::string> wide;
  if (err == simdjson::NUMBER_ERROR && (wide = platform::json::widenLongIntegers(json))) {
    // Whole numbers beyond 64 bits (as the encoder writes a double of 1e20 or more) read as
    // doubles; where an integer is expected they are then out of range.
    err = parser->parse(wide->data(), wide->size()).get(root);
  }
  // Memory the parser could not have is the service's failure, not the document's.
  if (err == simdjson::MEMALLOC) throw std::bad_alloc();
  if (err) {
    return errors::make(concat("malformed JSON: ", simdjson::error_message(err)));
  }
  if (root.type() != element_type::OBJECT) {
    return errors::make(concat("expected a JSON object, got ", describe(root)));
  }
  B batch(std::move(arena));
  Decoder<DomReader> decoder;
  if (wide) decoder.markRoundedLiterals(json, root);
  size_t size = 0;
  if (!fill(decoder, root, batch.get(), &size)) return decoder.error();
  return batch;
}

}  // namespace

namespace detail {

Result<m::LogsBatch> decodeLogs(std::string_view json, std::shared_ptr<m::Arena> arena,
                                size_t readable, Readers readers, std::optional<size_t>* otlpSize) {
  return decodeDocument<m::LogsBatch>(json, std::move(arena), readable, readers, otlpSize,
                                      [](auto& d, auto root, m::LogsData* out, size_t* size) {
                                        return d.logsData(root, out, size);
                                      });
}

Result<m::MetricsBatch> decodeMetrics(std::string_view json, std::shared_ptr<m::Arena> arena,
                                      size_t readable, Readers readers,
                                      std::optional<size_t>* otlpSize) {
  return decodeDocument<m::MetricsBatch>(json, std::move(arena), readable, readers, otlpSize,
                                         [](auto& d, auto root, m::MetricsData* out, size_t* size) {
                                           return d.metricsData(root, out, size);
                                         });
}

Result<m::TracesBatch> decodeTraces(std::string_view json, std::shared_ptr<m::Arena> arena,
                                    size_t readable, Readers readers,
                                    std::optional<size_t>* otlpSize) {
  return decodeDocument<m::TracesBatch>(json, std::move(arena), readable, readers, otlpSize,
                                        [](auto& d, auto root, m::TracesData* out, size_t* size) {
                                          return d.tracesData(root, out, size);
                                        });
}

}  // namespace detail

Result<m::LogsBatch> decodeLogs(std::string_view json, std::shared_ptr<m::Arena> arena,
                                size_t readable) {
  return detail::decodeLogs(json, std::move(arena), readable, Readers::Both);
}

Result<m::LogsBatch> decodeLogs(std::string_view json, std::shared_ptr<m::Arena> arena,
                                size_t readable, std::optional<size_t>* otlpSize) {
  return detail::decodeLogs(json, std::move(arena), readable, Readers::Both, otlpSize);
}

Result<m::MetricsBatch> decodeMetrics(std::string_view json, std::shared_ptr<m::Arena> arena,
                                      size_t readable) {
  return detail::decodeMetrics(json, std::move(arena), readable, Readers::Both);
}

Result<m::MetricsBatch> decodeMetrics(std::string_view json, std::shared_ptr<m::Arena> arena,
                                      size_t readable, std::optional<size_t>* otlpSize) {
  return detail::decodeMetrics(json, std::move(arena), readable, Readers::Both, otlpSize);
}

Result<m::TracesBatch> decodeTraces(std::string_view json, std::shared_ptr<m::Arena> arena,
                                    size_t readable) {
  return detail::decodeTraces(json, std::move(arena), readable, Readers::Both);
}

Result<m::TracesBatch> decodeTraces(std::string_view json, std::shared_ptr<m::Arena> arena,
                                    size_t readable, std::optional<size_t>* otlpSize) {
  return detail::decodeTraces(json, std::move(arena), readable, Readers::Both, otlpSize);
}

}  // namespace platform::otlpjson
