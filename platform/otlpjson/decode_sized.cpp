// The on-demand decoding with the batch's size summed: the walk of decoder.h instantiated with
// kSized, in a unit of its own (see decoder.h).
#include <optional>
#include <string_view>

#include "platform/otlpjson/decoder.h"

namespace platform::otlpjson::decoding {

bool decodeOnDemandSized(std::string_view json, bool padded, m::LogsData* out, m::Arena* arena,
                         std::optional<size_t>* otlpSize) {
  auto fill = [](auto& d, auto root, m::LogsData* o, size_t* size) {
    return d.logsData(root, o, size);
  };
  return decodeOnDemand<true>(json, padded, fill, out, arena, otlpSize);
}

bool decodeOnDemandSized(std::string_view json, bool padded, m::MetricsData* out, m::Arena* arena,
                         std::optional<size_t>* otlpSize) {
  auto fill = [](auto& d, auto root, m::MetricsData* o, size_t* size) {
    return d.metricsData(root, o, size);
  };
  return decodeOnDemand<true>(json, padded, fill, out, arena, otlpSize);
}

bool decodeOnDemandSized(std::string_view json, bool padded, m::TracesData* out, m::Arena* arena,
                         std::optional<size_t>* otlpSize) {
  auto fill = [](auto& d, auto root, m::TracesData* o, size_t* size) {
    return d.tracesData(root, o, size);
  };
  return decodeOnDemand<true>(json, padded, fill, out, arena, otlpSize);
}

}  // namespace platform::otlpjson::decoding
