// Test support: one transform request through an endpoint of the service, in process, with the
// real registration table (or a given factory set).
#pragma once

#include <memory>
#include <string>

#include "api/transform.h"

namespace morvex::api::apitest {

struct Answer {
  int status = 0;
  std::string message;  // of an error answer
  std::string payload;  // the processed batch as OTLP/JSON
  std::string body;     // the whole answer
};

// Posts {"otlp_json_payload": otlpJson, "processors": processors} (the latter as JSON text) to the
// endpoint `API` (logsAPI, metricsAPI or traceAPI).
template <class API>
Answer transform(const std::string& otlpJson, const std::string& processors,
                 std::shared_ptr<const otelcomponent::Factory> factory = nullptr);

extern template Answer transform<logsAPI>(const std::string&, const std::string&,
                                          std::shared_ptr<const otelcomponent::Factory>);
extern template Answer transform<metricsAPI>(const std::string&, const std::string&,
                                             std::shared_ptr<const otelcomponent::Factory>);
extern template Answer transform<traceAPI>(const std::string&, const std::string&,
                                           std::shared_ptr<const otelcomponent::Factory>);

}  // namespace morvex::api::apitest
