// The OTLP span exporter over gRPC: each batch goes to the TraceService/Export call of an OTLP
// endpoint as one request, spans grouped by resource and instrumentation scope.
#pragma once

#include <absl/time/time.h>

#include <memory>
#include <string>
#include <vector>

#include "opentelemetry/proto/collector/trace/v1/trace_service.pb.h"
#include "platform/errors/errors.h"
#include "platform/tracing/sdk.h"

namespace platform::tracing::otlpgrpc {

struct Options {
  // "host:port" of the endpoint.
  std::string endpoint;
  // Plain text when true; otherwise TLS, verified against the system's trusted certificates.
  bool insecure = false;
  // The time limit of each export.
  absl::Duration timeout = absl::Seconds(10);
};

// An exporter for `options`. It connects when the first batch is sent, so making it succeeds even
// while the endpoint is down; a failed export is an error of that export only ("traces export:
// rpc error: code = Unavailable desc = ...").
Result<std::shared_ptr<SpanExporter>> makeSpanExporter(Options options);

using ExportTraceServiceRequest =
    opentelemetry::proto::collector::trace::v1::ExportTraceServiceRequest;

// The OTLP request of a batch: one resource entry per resource (with its schema URL), one scope
// entry per instrumentation scope, spans in batch order within them.
void toOtlp(const std::vector<SpanData>& spans, ExportTraceServiceRequest* out);

}  // namespace platform::tracing::otlpgrpc
