// The service's factory set: every registered component type, built once at start-up and shared
// read-only by all requests, and the creation of processors with the service's fixed settings.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/log/log.h"
#include "platform/otelcol/config.h"

namespace morvex::otelcomponent {

using platform::Error;
using platform::RequestContext;
using platform::Result;
namespace component = platform::component;

extern const Error ErrProcessorNotRegistered;  // "processor not registered"

class Factory {
 public:
  // Makes the factory maps that every request uses; the service hands in the registration table's
  // DefaultFactories, tests a table of their own. Error: "failed to get factories: %w".
  using FactoriesFunc = std::function<Result<platform::otelcol::ComponentFactories>()>;
  static Result<std::shared_ptr<const Factory>> NewFactory(const platform::log::Logger& logger,
                                                           const FactoriesFunc& defaultFactories);
  // A factory set over the given maps (used by tests with factories of their own).
  Factory(platform::otelcol::ComponentFactories factories, const platform::log::Logger& logger);

  const platform::otelcol::ComponentFactories& factories() const { return otelFactories_; }
  // The logger named "factory" that every processor receives.
  const platform::log::Logger& logger() const { return logger_; }

  // Looks the type (or an older alias) up and creates the processor of the signal of `Batch` with
  // the service's settings, logging to `logger` (a child of logger()).
  template <component::SignalBatch Batch>
  Result<std::shared_ptr<component::ProcessorOf<Batch>>> CreateProcessor(
      const RequestContext& ctx, std::string_view type, std::string_view name,
      const component::Config& cfg, std::shared_ptr<component::ConsumerOf<Batch>> next,
      const platform::log::Logger& logger) const {
    const auto* f = find(type);
    if (!f) return ErrProcessorNotRegistered;
    return f->second->template create<Batch>(ctx, settings(f->first, name, logger), cfg,
                                             std::move(next));
  }

  // Whether processors of the type may hand batches on after their consume call has returned
  // (component::ProcessorFactory::forwardsLater); false for a type that is not registered.
  bool forwardsLater(std::string_view type) const;

 private:
  using ProcessorEntry = decltype(platform::otelcol::ComponentFactories::processors)::value_type;
  // The map entry of `type` (or an older alias), null when there is none.
  const ProcessorEntry* find(std::string_view type) const;
  // The service's fixed settings for a processor of the type `type` found in the maps (the key it
  // was found under: the text the configuration used, an older alias staying an alias).
  component::ProcessorSettings settings(const component::ComponentType& type, std::string_view name,
                                        const platform::log::Logger& logger) const;

  platform::otelcol::ComponentFactories otelFactories_;
  platform::log::Logger logger_;
  // What every processor's settings share (the empty resource is shared too: it is read-only).
  component::ProcessorSettings fixedSettings_;
};

}  // namespace morvex::otelcomponent
