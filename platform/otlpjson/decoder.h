// The decoder's walk over the OTLP schema (decoder_walk.h, its message functions in
// decoder_common.h, decoder_logs.h, decoder_traces.h and decoder_metrics.h), and the decoding of a
// document with the on-demand reader. Included by decode.cpp and decode_sized.cpp only: the walk
// that sums the batch's size is instantiated in a unit of its own, so that the compiler's budget
// for inlining, which is the unit's, is not shared by the two walks.
#pragma once

#include <simdjson.h>

#include <cstddef>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

#include "platform/json/parser_pool.h"
#include "platform/otlpjson/decoder_common.h"
#include "platform/otlpjson/decoder_logs.h"
#include "platform/otlpjson/decoder_metrics.h"
#include "platform/otlpjson/decoder_traces.h"
#include "platform/otlpjson/decoder_walk.h"
#include "platform/otlpjson/json_readers.h"
#include "platform/otlpjson/otlpjson.h"

namespace platform::otlpjson::decoding {

namespace ondemand = simdjson::ondemand;
using readers::OnDemandReader;

// Decodes with the on-demand reader into `out`, made on `arena`, by fill(decoder, root, out,
// size); false when it gave up. With kSized, the decoder sums the batch's size into `*otlpSize`
// (left as it is when it could not).
template <bool kSized, class Fill, class M>
bool decodeOnDemand(std::string_view json, bool padded, Fill& fill, M* out, m::Arena* arena,
                    std::optional<size_t>* otlpSize) {
  const auto parser = json::acquireOnDemandParser(json.size());
  const std::string_view text = padded ? json : parser->padded(json);
  if (!parser->reserve(text.size())) throw std::bad_alloc();
  // The parser's first pass finds the tokens (and refuses text that is not UTF-8 or leaves a
  // string open); the reader walks them.
  ondemand::document doc;
  if (parser->parser().iterate(text.data(), text.size(), text.size() + kDocumentPadding).get(doc)) {
    return false;
  }
  const json::OnDemandParser::Tokens tokens = parser->tokens(text.size());
  if (tokens.count == 0) return false;
  // The walk goes forward only: the arena may build in the index behind it, and keeps the parser
  // once it has, whatever the walk's end.
  json::IndexBehind behind(*parser, text);
  struct Handover {
    const json::IndexBehind& behind;
    const std::shared_ptr<json::OnDemandParser>& parser;
    m::Arena* arena;
    ~Handover() {
      if (behind.gave()) arena->keep(parser);
    }
  } handover{behind, parser, arena};
  Decoder<OnDemandReader, kSized> decoder(text, tokens, &behind, arena);
  // Nothing may follow the root object.
  size_t size = 0;
  if (!fill(decoder, OnDemandReader::Value{0}, out, &size) || !decoder.finished()) return false;
  if (decoder.sized()) *otlpSize = size;
  return true;
}

// The on-demand decoding of a document with its size summed (decode_sized.cpp).
bool decodeOnDemandSized(std::string_view json, bool padded, m::LogsData* out, m::Arena* arena,
                         std::optional<size_t>* otlpSize);
bool decodeOnDemandSized(std::string_view json, bool padded, m::MetricsData* out, m::Arena* arena,
                         std::optional<size_t>* otlpSize);
bool decodeOnDemandSized(std::string_view json, bool padded, m::TracesData* out, m::Arena* arena,
                         std::optional<size_t>* otlpSize);

}  // namespace platform::otlpjson::decoding
