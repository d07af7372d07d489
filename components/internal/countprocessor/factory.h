// The factory every count type makes the same way: one signal at Alpha, no change to the batches,
// the instance built with its next consumer and the process's route table.
#pragma once

#include <memory>
#include <string_view>

#include "components/internal/countprocessor/processor.h"
#include "components/receiver/routereceiver/routes.h"
#include "platform/component/processor_kit.h"

namespace morvex::components::countprocessor {

// The factory of the count type `type` with the record `Config`, whose instances are `Processor`
// (a countProcessor of the type's traits), and its paragraph `doc` and example request's batch and
// chain for docs/settings.md.
template <class Config, class Processor>
std::shared_ptr<const component::ProcessorFactory> makeFactory(std::string_view type,
                                                              std::string_view doc,
                                                              std::string_view examplePayload,
                                                              std::string_view exampleChain) {
  using Batch = typename Processor::Batch;
  return component::makeProcessorFactory<Config>(
      {.type = type,
       .signals = {{component::SignalOf<Batch>::signal, component::Stability::Alpha}},
       .capabilities = {.MutatesData = false},
       .doc = doc,
       .example = {.signal = component::SignalOf<Batch>::signal,
                   .payload = examplePayload,
                   .chain = exampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<typename Processor::Consumer> next) {
        return Processor::create(set, cfg, routereceiver::routes(), std::move(next));
      });
}

}  // namespace morvex::components::countprocessor
