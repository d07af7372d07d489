// The Prometheus text exposition (format 0.0.4) of a meter provider's instruments, named by the
// OpenTelemetry rules for Prometheus: sanitized names with unit suffixes ("_bytes", "_seconds",
// ...) and "_total" for counters, the instrumentation scope as the labels otel_scope_name and
// otel_scope_version, the resource as the "target_info" metric, and the standard process
// metrics read from /proc.
#pragma once

#include <string>
#include <string_view>

#include "platform/metrics/sdk.h"

namespace platform::metrics {

// The content type of the exposition text.
inline constexpr std::string_view kPrometheusContentType =
    "text/plain; version=0.0.4; charset=utf-8";

// A reader whose text is gathered at each scrape.
class PrometheusExporter : public MetricReader {
 public:
  struct Options {
    // Adds process_cpu_seconds_total, process_open_fds, process_max_fds,
    // process_virtual_memory_bytes, process_resident_memory_bytes and
    // process_start_time_seconds.
    bool processMetrics = true;
  };

  PrometheusExporter() : PrometheusExporter(Options{}) {}
  explicit PrometheusExporter(Options options) : options_(options) {}

  // The exposition text of the provider's instruments as they are now (none before registration
  // or after the provider's shutdown) and of the process metrics.
  std::string render() const;

 private:
  Options options_;
};

// The exposition text of `metrics`, families sorted by name.
std::string renderPrometheusText(const ResourceMetrics& metrics);

// The family name of an instrument: "kvj_requests" counting "1" gives "kvj_requests_total",
// "kvj_payload_size" histogram in "By" gives "kvj_payload_size_bytes".
std::string prometheusMetricName(std::string_view name, std::string_view unit, InstrumentKind kind);

// A number as the exposition writes it: the shortest digits that read back to the same value, in
// exponent form when the decimal exponent is below -4 or at least 6 ("100000", "1e+06",
// "2.5e-05", "0.005", "+Inf", "NaN").
std::string formatPrometheusValue(double v);

}  // namespace platform::metrics
