// The example request of each processor type in docs/settings.md and the answer the service gives
// to it: the request body made from the type's example (its batch and chain), the answer got by
// sending that body through the service's transform road in process, and the masking of the
// values in an answer that differ from one run to the next.
#pragma once

#include <absl/time/time.h>

#include <memory>
#include <string>
#include <string_view>

#include "otelcomponent/factory.h"
#include "platform/component/component.h"

namespace morvex::internal::settingsref {

// The endpoint a signal's batches are posted to: "/logs", "/metrics" or "/traces".
std::string endpointOf(platform::component::Signal signal);

// The request body of an example: `{"otlp_json_payload": "<the batch>",` on its first line, the
// batch with the white space between its tokens left out and written as a JSON string, then
// ` "processors":` and the chain's lines, each indented by one space, and the closing `}`.
std::string exampleBody(const platform::component::ProcessorExample& example);

// The answer of the service to one request.
struct ExampleAnswer {
  int status = 0;
  std::string body;  // as the service writes it, ending in a line break
};

// Sends `body` to the endpoint of `signal` of a service built on `factory`, in process, along the
// road a request from the network takes (decoding, the chain's pipeline, encoding). Files the
// chain names are read relative to the current directory.
ExampleAnswer sendExample(const std::shared_ptr<const otelcomponent::Factory>& factory,
                          platform::component::Signal signal, const std::string& body);

// The service of the registered processor types, as the program starts it.
std::shared_ptr<const otelcomponent::Factory> registeredService();

// `answer` with the values that differ from one run to the next replaced by what stands for them
// in docs/settings.md (the list is in its preamble), `now` being the clock when the request was
// answered. Both the reference and the road test that sends its examples mask this way.
std::string maskVarying(std::string_view answer, absl::Time now);

}  // namespace morvex::internal::settingsref
