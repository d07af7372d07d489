// Converters between the data model and the protobuf generated classes, both ways, for the edges
// that speak protobuf (the OTLP/gRPC trace exporter), the tests that hold the model's protobuf
// encoding to the generated classes' and the benchmarks' protobuf baseline.
#pragma once

#include <memory>

#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"
#include "platform/pdata/generated.h"
#include "platform/pdata/model/model.h"

namespace platform::pdata::model {

// The message rebuilt in the model, in `arena`. Fails for an id that is neither empty nor of its
// size (16 bytes for trace ids, 8 for span ids), which the model cannot hold, e.g.
//   resourceLogs[0].scopeLogs[0].logRecords[2].traceId: trace id must be 16 bytes, got 5
Result<LogsBatch> fromProto(const otlplogs::LogsData& in, std::shared_ptr<Arena> arena);

Result<MetricsBatch> fromProto(const otlpmetrics::MetricsData& in, std::shared_ptr<Arena> arena);
Result<TracesBatch> fromProto(const otlptrace::TracesData& in, std::shared_ptr<Arena> arena);

// The batch rebuilt as generated messages; `out` is cleared first.
void toProto(const LogsData& in, otlplogs::LogsData* out);
void toProto(const MetricsData& in, otlpmetrics::MetricsData* out);
void toProto(const TracesData& in, otlptrace::TracesData* out);

}  // namespace platform::pdata::model
