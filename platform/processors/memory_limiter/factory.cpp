#include "platform/processors/memory_limiter/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/memory/memory.h"
#include "platform/processors/memory_limiter/processor.h"

namespace platform::processors::memory_limiter {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "memory_limiter",
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Metrics, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Beta}},
       .capabilities = {.MutatesData = false},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<memoryLimiter>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        return memoryLimiter::create(cfg, memory::residentBytes, totalMemoryBytes);
      });
}

}  // namespace platform::processors::memory_limiter
