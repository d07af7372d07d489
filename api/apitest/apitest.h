// Test support: transform requests through the endpoints of the service, in process, with a
// registration table of the test's choosing.
#pragma once

#include <memory>
#include <string>

#include "api/transform.h"
#include "platform/log/log.h"
#include "platform/otelcol/factories.h"

namespace morvex::api::apitest {

// The smallest batch of each signal: one log record whose body is "x", one gauge "m" with the
// one point 1, one span "s".
inline constexpr const char* kOneLog =
    R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"x"}}]}]}]})";
inline constexpr const char* kOneMetric =
    R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","gauge":{"dataPoints":[{"asInt":"1"}]}}]}]}]})";
inline constexpr const char* kOneSpan =
    R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"0102030405060708090a0b0c0d0e0f10","spanId":"0102030405060708","name":"s"}]}]}]})";

struct Answer {
  int status = 0;
  std::string message;  // of an error answer
  std::string payload;  // the processed batch as OTLP/JSON
  std::string body;     // the whole answer
};

// Posts {"otlp_json_payload": otlpJson, "processors": processors} (the latter as JSON text) to the
// endpoint `API` (logsAPI, metricsAPI or traceAPI) of a service with the factory set `factory`,
// whose requests may be processed for `requestTimeout`.
template <class API>
Answer transform(const std::string& otlpJson, const std::string& processors,
                 std::shared_ptr<const otelcomponent::Factory> factory,
                 absl::Duration requestTimeout = kDefaultRequestTimeout);

// The transform road of a service that registers only `processors` (beside the no-op receiver and
// exporter); its processors log to `logger`.
class Road {
 public:
  explicit Road(platform::otelcol::ProcessorList processors, platform::log::Logger logger = {});

  template <class API>
  Answer transform(const std::string& otlpJson, const std::string& processors,
                   absl::Duration requestTimeout = kDefaultRequestTimeout) const {
    return apitest::transform<API>(otlpJson, processors, factory_, requestTimeout);
  }
  const std::shared_ptr<const otelcomponent::Factory>& factory() const { return factory_; }

 private:
  std::shared_ptr<const otelcomponent::Factory> factory_;
};

extern template Answer transform<logsAPI>(const std::string&, const std::string&,
                                          std::shared_ptr<const otelcomponent::Factory>,
                                          absl::Duration);
extern template Answer transform<metricsAPI>(const std::string&, const std::string&,
                                             std::shared_ptr<const otelcomponent::Factory>,
                                             absl::Duration);
extern template Answer transform<traceAPI>(const std::string&, const std::string&,
                                           std::shared_ptr<const otelcomponent::Factory>,
                                           absl::Duration);

// The road of a test program that registers the processor types of `NewFactory...`, made on
// first use and shared by its tests: `constexpr auto road = apitest::roadOf<mask::NewFactory>;`.
template <auto... NewFactory>
const Road& roadOf() {
  static const Road road({NewFactory()...});
  return road;
}

}  // namespace morvex::api::apitest
