// The decoder with a choice of JSON readers, for tests that hold the two readers to the same
// results. Everything else calls the decoders in otlpjson.h, which use both. `otlpSize` as for
// those.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"

namespace platform::otlpjson::detail {

enum class Readers {
  Both,      // the on-demand reader, and the DOM reader where it gives up
  OnDemand,  // the on-demand reader alone; fails where it gives up
  Dom,       // the DOM reader alone
};

Result<pdata::LogsData> decodeLogs(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                   size_t readable, Readers readers,
                                   std::optional<size_t>* otlpSize = nullptr);
Result<pdata::MetricsData> decodeMetrics(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                         size_t readable, Readers readers,
                                         std::optional<size_t>* otlpSize = nullptr);
Result<pdata::TracesData> decodeTraces(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                       size_t readable, Readers readers,
                                       std::optional<size_t>* otlpSize = nullptr);

}  // namespace platform::otlpjson::detail
