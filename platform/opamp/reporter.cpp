#include "platform/opamp/reporter.h"

#include <chrono>
#include <future>

#include "platform/component/extensions.h"
#include "platform/strings/format.h"

namespace platform::opamp {

const Error errReportStopped = errors::make("report stopped before it was sent");

Result<std::shared_ptr<CustomMessageRegistry>> getCustomCapabilityRegistry(
    component::ComponentHost& host, const component::ComponentID& id) {
  auto found = component::findExtension<CustomMessageRegistry>(host, id);
  if (!found.found) {
    return errors::make("opamp extension " + strings::quote(id.str()) + " does not exist");
  }
  auto registry = std::move(found.ext);
  if (!registry) {
    return errors::make("extension " + strings::quote(id.str()) +
                        " is not an custom message registry");
  }
  return registry;
}

Error sendWhenFree(CustomMessageHandler& handler, const std::string& messageType,
                   const std::string& payload, std::stop_token stop) {
  for (;;) {
    SendResult r = handler.SendMessage(messageType, payload);
    if (!r.error) return {};
    if (!errors::is(r.error, MessagePending)) return r.error;
    // Wait for the earlier message to go out, looking at the stop request between short waits.
    if (r.sent.valid()) {
      while (r.sent.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
        if (stop.stop_requested()) return errReportStopped;
      }
    }
    if (stop.stop_requested()) return errReportStopped;
  }
}

}  // namespace platform::opamp
