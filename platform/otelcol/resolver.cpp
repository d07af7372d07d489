#include "platform/otelcol/resolver.h"

#include "platform/confmap/expand.h"
#include "platform/pdata/nesting.h"
#include "platform/strings/format.h"

namespace platform::otelcol {

namespace {

using pdata::DynamicValue;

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

// Decodes one component section ("processors", ...) into records made by the factories.
template <class F>
Error decodeComponents(const DynamicValue& section, std::string_view name,
                       const std::map<ComponentType, F>& factories,
                       std::map<ComponentID, std::shared_ptr<component::Config>>& out) {
  if (section.isNull()) return {};
  if (!section.isMap()) {
    return decodingFailed(name,
                          errors::make("expected a map, got " + std::string(section.typeName())));
  }
  for (const auto& [key, settings] : section.asMap()) {
    auto id = ComponentID::parse(key);
    if (!id.ok()) return decodingFailed(name, id.error());
    auto it = factories.find(id->type());
    if (it == factories.end()) {
      return decodingFailed(
          name, errors::make("unknown type: " + strings::quote(id->type().str()) +
                             " for id: " + strings::quote(id->str()) +
                             " (valid values: " + strings::formatList(typeNames(factories)) + ")"));
    }
    std::shared_ptr<component::Config> cfg = it->second->CreateDefaultConfig();
    auto conf = confmap::Conf::of(settings);
    Error err = conf.ok() ? cfg->unmarshal(*conf) : conf.error();
    if (err) {
      return decodingFailed(
          name, errors::wrap("error reading configuration for " + strings::quote(id->str()), err));
    }
    out[*id] = std::move(cfg);
  }
  return {};
}

Result<std::vector<ComponentID>> decodeIDList(const DynamicValue& v, const std::string& path) {
  std::vector<ComponentID> out;
  if (v.isNull()) return out;
  if (!v.isList())
    return errors::make("'" + path + "' expected a list, got " + std::string(v.typeName()));
  for (const auto& e : v.asList()) {
    if (!e.isString()) {
      return errors::make("'" + path + "' expected a list of component ids, got " +
                          std::string(e.typeName()));
    }
    auto id = ComponentID::parse(e.asString());
    if (!id.ok()) return errors::wrap("'" + path + "'", id.error());
    out.push_back(*id);
  }
  return out;
}

Error decodeService(const DynamicValue& service, CollectorConfig& cfg) {
  if (service.isNull()) return {};
  if (!service.isMap()) return decodingFailed("service", errors::make("expected a map"));
  for (const auto& [key, value] : service.asMap()) {
    if (key == "telemetry" || key == "extensions") continue;
    if (key != "pipelines") {
      return decodingFailed("service", errors::make("'' has invalid keys: " + key));
    }
    if (value.isNull()) continue;
    if (!value.isMap())
      return decodingFailed("service", errors::make("'pipelines' expected a map"));
    for (const auto& [pkey, pvalue] : value.asMap()) {
      auto pid = ComponentID::parse(pkey);
      if (!pid.ok()) return decodingFailed("service", pid.error());
      const std::string& t = pid->type().str();
      if (t != "logs" && t != "metrics" && t != "traces") {
        return decodingFailed("service", errors::make("pipeline " + strings::quote(pkey) +
                                                      ": unknown signal " + strings::quote(t)));
      }
      PipelineConfig p;
      if (!pvalue.isNull()) {
        if (!pvalue.isMap()) {
          return decodingFailed("service", errors::make("'pipelines." + pkey + "' expected a map"));
        }
        for (const auto& [lkey, lvalue] : pvalue.asMap()) {
          std::vector<ComponentID>* list = lkey == "receivers"    ? &p.receivers
                                           : lkey == "processors" ? &p.processors
                                           : lkey == "exporters"  ? &p.exporters
                                                                  : nullptr;
          if (!list) {
            return decodingFailed(
                "service", errors::make("'pipelines." + pkey + "' has invalid keys: " + lkey));
          }
          auto ids = decodeIDList(lvalue, "pipelines." + pkey + "." + lkey);
          if (!ids.ok()) return decodingFailed("service", ids.error());
          *list = std::move(*ids);
        }
      }
      cfg.pipelines[*pid] = std::move(p);
    }
  }
  return {};
}

Error decodeDocument(const DynamicValue& doc, const ComponentFactories& factories,
                     CollectorConfig& cfg) {
  if (doc.isNull()) return {};
  if (!doc.isMap()) return errors::make("the configuration is not a map");
  const std::map<ComponentType, std::shared_ptr<const component::Factory>> none;
  for (const auto& [key, value] : doc.asMap()) {
    Error err;
    if (key == "receivers") {
      err = decodeComponents(value, key, factories.receivers, cfg.receivers);
    } else if (key == "processors") {
      err = decodeComponents(value, key, factories.processors, cfg.processors);
    } else if (key == "exporters") {
      err = decodeComponents(value, key, factories.exporters, cfg.exporters);
    } else if (key == "connectors" || key == "extensions") {
      std::map<ComponentID, std::shared_ptr<component::Config>> ignored;
      err = decodeComponents(value, key, none, ignored);
    } else if (key == "service") {
      err = decodeService(value, cfg);
    } else {
      err = errors::make("decoding failed due to the following error(s):\n\n'' has invalid keys: " +
                         key);
    }
    if (err) return err;
  }
  return {};
}

// The settings of every component, references expanded, keep to the nesting limit (the settings
// map being level 1): "settings of %s nested more than 128 levels deep".
Error checkNesting(const DynamicValue& document) {
  if (!document.isMap()) return {};
  for (const auto& [section, entries] : document.asMap()) {
    if (section == "service" || !entries.isMap()) continue;
    for (const auto& [id, settings] : entries.asMap()) {
      if (pdata::valueDepth(settings) > pdata::kMaxValueDepth) {
        return errors::make("settings of " + id + " nested more than " +
                            std::to_string(pdata::kMaxValueDepth) + " levels deep");
      }
    }
  }
  return {};
}

}  // namespace

Result<CollectorConfig> resolve(const pdata::DynamicValue& document,
                                const ComponentFactories& factories) {
  auto expanded = confmap::expand(document);
  if (!expanded.ok()) return errors::wrap("cannot resolve the configuration", expanded.error());
  if (Error err = checkNesting(*expanded)) {
    return errors::wrap("cannot resolve the configuration", err);
  }
  CollectorConfig cfg;
  if (Error err = decodeDocument(*expanded, factories, cfg)) {
    return errors::wrap("cannot unmarshal the configuration", err);
  }
  return cfg;
}

}  // namespace platform::otelcol
