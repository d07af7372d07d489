#include "platform/otelcol/resolver.h"

#include <array>
#include <vector>

#include "platform/confmap/expand.h"
#include "platform/pdata/nesting.h"
#include "platform/strings/format.h"

namespace platform::otelcol {

namespace {

using pdata::DynamicValue;
using Entries = std::map<ComponentID, DynamicValue>;

Error decodingFailed(std::string_view section, const Error& cause) {
  return errors::wrapText("decoding failed due to the following error(s):\n\nerror decoding '" +
                              std::string(section) + "': " + cause.text(),
                          cause);
}

template <class F>
std::vector<std::string> typeNames(const std::map<ComponentType, F>& m) {
  std::vector<std::string> out;
  for (const auto& [t, f] : m) out.push_back(t.str());
  return out;
}

// Decodes the entries of one section into records made by the factories; `settings` holds their
// expanded settings in the entries' order.
template <class F>
Error decodeSection(std::string_view name, const Entries& entries, const DynamicValue* settings,
                    const std::map<ComponentType, F>& factories,
                    std::map<ComponentID, std::shared_ptr<Config>>& out) {
  for (const auto& entry : entries) {
    const ComponentID& id = entry.first;
    const DynamicValue& s = *settings++;
    auto it = factories.find(id.type());
    if (it == factories.end()) {
      return decodingFailed(
          name, errors::make("unknown type: " + strings::quote(id.type().str()) +
                             " for id: " + strings::quote(id.str()) +
                             " (valid values: " + strings::formatList(typeNames(factories)) + ")"));
    }
    std::shared_ptr<Config> cfg = it->second->CreateDefaultConfig();
    auto conf = confmap::Conf::of(s);
    Error err = conf.ok() ? cfg->unmarshal(*conf) : conf.error();
    if (err) {
      return decodingFailed(
          name, errors::wrap("error reading configuration for " + strings::quote(id.str()), err));
    }
    out.emplace_hint(out.end(), id, std::move(cfg));
  }
  return {};
}

}  // namespace

Result<CollectorConfig> resolve(const ConfigDocument& document,
                                const ComponentFactories& factories) {
  // The sections in the order of their names. A section's identifiers are in the order of their
  // texts: "/" sorts before every character a type may hold.
  const std::array<const Entries*, 3> sections{&document.exporters, &document.processors,
                                               &document.receivers};
  std::vector<DynamicValue> settings;
  settings.reserve(document.exporters.size() + document.processors.size() +
                   document.receivers.size());
  for (const Entries* section : sections) {
    for (const auto& entry : *section) {
      auto expanded = confmap::expand(entry.second);
      if (!expanded.ok()) return errors::wrap("cannot resolve the configuration", expanded.error());
      settings.push_back(std::move(*expanded));
    }
  }
  // The settings map being level 1.
  size_t i = 0;
  for (const Entries* section : sections) {
    for (const auto& entry : *section) {
      if (pdata::valueDepth(settings[i++]) > pdata::kMaxValueDepth) {
        return errors::wrap("cannot resolve the configuration",
                            errors::make("settings of " + entry.first.str() + " nested more than " +
                                         std::to_string(pdata::kMaxValueDepth) + " levels deep"));
      }
    }
  }
  CollectorConfig cfg;
  const DynamicValue* next = settings.data();
  Error err =
      decodeSection("exporters", document.exporters, next, factories.exporters, cfg.exporters);
  next += document.exporters.size();
  if (!err) {
    err = decodeSection("processors", document.processors, next, factories.processors,
                        cfg.processors);
    next += document.processors.size();
  }
  if (!err) {
    err = decodeSection("receivers", document.receivers, next, factories.receivers, cfg.receivers);
  }
  if (err) return errors::wrap("cannot unmarshal the configuration", err);
  cfg.pipelines = document.pipelines;
  return cfg;
}

}  // namespace platform::otelcol
