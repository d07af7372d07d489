#include "configbuilder/builder.h"

#include "platform/otelcol/resolver.h"

namespace morvex::configbuilder {

namespace pd = platform::pdata;

const ComponentType& noopComponentType() {
  static const ComponentType t = *ComponentType::make("nop");
  return t;
}

const ComponentID& nopID() {
  static const ComponentID id(noopComponentType());
  return id;
}

namespace {

pd::DynamicValue section(const std::map<ComponentID, pd::DynamicValue>& entries) {
  pd::DynamicMap m;
  for (const auto& [id, settings] : entries) {
    m[id.str()] = settings.isNull() ? pd::DynamicValue::ofMap({}) : settings;
  }
  return pd::DynamicValue::ofMap(std::move(m));
}

pd::DynamicValue idList(const std::vector<ComponentID>& ids) {
  pd::DynamicList l;
  for (const auto& id : ids) l.push_back(pd::DynamicValue::ofString(id.str()));
  return pd::DynamicValue::ofList(std::move(l));
}

}  // namespace

pd::DynamicValue Builder::document() const {
  pd::DynamicMap pipes;
  for (const auto& [signal, lists] : pipelines) {
    pipes[std::string(platform::component::signalName(signal))] =
        pd::DynamicValue::ofMap({{"receivers", idList(lists.receivers)},
                                 {"processors", idList(lists.processors)},
                                 {"exporters", idList(lists.exporters)}});
  }
  return pd::DynamicValue::ofMap({
      {"receivers", section(receivers)},
      {"exporters", section(exporters)},
      {"processors", section(processors)},
      {"service",
       pd::DynamicValue::ofMap({{"pipelines", pd::DynamicValue::ofMap(std::move(pipes))}})},
  });
}

Result<platform::otelcol::CollectorConfig> Builder::Build(
    const platform::RequestContext&, const platform::otelcol::ComponentFactories& factories) const {
  auto cfg = platform::otelcol::resolve(document(), factories);
  if (!cfg.ok()) return platform::errors::wrap("failed to get create OTEL config", cfg.error());
  return cfg;
}

}  // namespace morvex::configbuilder
