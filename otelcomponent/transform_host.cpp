#include "otelcomponent/transform_host.h"

namespace morvex::otelcomponent {

TransformHost::TransformHost(const platform::otelcol::ComponentFactories& factories,
                             const platform::log::Logger& logger)
    : factories_(factories), logger_(logger) {}

std::map<component::ComponentID, std::shared_ptr<component::Component>>
TransformHost::GetExtensions() const {
  return {};
}

std::map<component::Signal, std::map<component::ComponentID, std::shared_ptr<component::Component>>>
TransformHost::GetExporters() const {
  return {};
}

namespace {
template <class M>
std::shared_ptr<const component::Factory> lookup(const M& m, const component::ComponentType& type) {
  auto it = m.find(type);
  return it == m.end() ? nullptr : it->second;
}
}  // namespace

std::shared_ptr<const component::Factory> TransformHost::GetFactory(
    component::ComponentKind kind, const component::ComponentType& type) const {
  switch (kind) {
    case component::ComponentKind::Receiver:
      return lookup(factories_.receivers, type);
    case component::ComponentKind::Processor:
      return lookup(factories_.processors, type);
    case component::ComponentKind::Exporter:
      return lookup(factories_.exporters, type);
    default:
      return nullptr;
  }
}

void TransformHost::ReportFatalError(const platform::Error& err) const {
  // Named here, not at construction: every request makes a host, few report to it.
  logger_.named("host").error("Fatal error reported to host", {platform::log::err(err)});
}

}  // namespace morvex::otelcomponent
