#include "api/apitest/apitest.h"

#include <simdjson.h>

#include <stdexcept>

#include "platform/json/writer.h"
#include "platform/otelcol/nop.h"

namespace morvex::api::apitest {

template <class API>
Answer transform(const std::string& otlpJson, const std::string& processors,
                 std::shared_ptr<const otelcomponent::Factory> factory,
                 absl::Duration requestTimeout) {
  API endpoint(factory->logger(), factory, requestTimeout);
  std::string body = "{\"otlp_json_payload\":";
  platform::json::appendString(body, otlpJson);
  body += ",\"processors\":" + processors + "}";
  Request request{platform::RequestContext::background(), "req",
                  [](std::string_view) { return std::nullopt; }, body};
  Answer a;
  endpoint.transformHandler(request, [&](const payloads::Rendered& r) {
    a.status = r.status;
    a.body = r.body;
    simdjson::dom::parser parser;
    simdjson::dom::element doc;
    if (parser.parse(r.body).get(doc) != simdjson::SUCCESS) {
      a.message = "the answer is no JSON: " + r.body;
      return;
    }
    std::string_view s;
    if (doc["otlp_json_payload"].get_string().get(s) == simdjson::SUCCESS) a.payload = s;
    if (doc["message"].get_string().get(s) == simdjson::SUCCESS) a.message = s;
  });
  return a;
}

Road::Road(platform::otelcol::ProcessorList processors, platform::log::Logger logger) {
  auto made = otelcomponent::Factory::NewFactory(logger, [&] {
    return platform::otelcol::makeFactories({platform::otelcol::NewNopReceiverFactory()},
                                            processors,
                                            {platform::otelcol::NewNopExporterFactory()});
  });
  // A table that cannot be made is a fault of the test itself.
  if (!made.ok()) throw std::logic_error(made.error().text());
  factory_ = *made;
}

template Answer transform<logsAPI>(const std::string&, const std::string&,
                                   std::shared_ptr<const otelcomponent::Factory>, absl::Duration);
template Answer transform<metricsAPI>(const std::string&, const std::string&,
                                      std::shared_ptr<const otelcomponent::Factory>,
                                      absl::Duration);
template Answer transform<traceAPI>(const std::string&, const std::string&,
                                    std::shared_ptr<const otelcomponent::Factory>, absl::Duration);

}  // namespace morvex::api::apitest
