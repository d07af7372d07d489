// TransformHost: the ComponentHost a request's processors see at start. It offers no extensions
// and no exporters, so a processor configured to use an extension takes its not-found path.
#pragma once

#include <map>
#include <memory>

#include "platform/log/log.h"
#include "platform/otelcol/config.h"

namespace morvex::otelcomponent {

namespace component = platform::component;

class TransformHost : public component::ComponentHost {
 public:
  TransformHost(const platform::otelcol::ComponentFactories& factories,
                const platform::log::Logger& logger);

  std::map<component::ComponentID, std::shared_ptr<component::Component>> GetExtensions()
      const override;
  std::map<component::Signal,
           std::map<component::ComponentID, std::shared_ptr<component::Component>>>
  GetExporters() const;
  // The factory of `type` for the kinds Receiver, Processor and Exporter; null otherwise.
  std::shared_ptr<const component::Factory> GetFactory(component::ComponentKind kind,
                                                       const component::ComponentType& type) const;
  // Logs "Fatal error reported to host" with the error.
  void ReportFatalError(const platform::Error& err) const;

 private:
  const platform::otelcol::ComponentFactories& factories_;
  platform::log::Logger logger_;  // the factory's; a report is logged under its child "host"
};

}  // namespace morvex::otelcomponent
