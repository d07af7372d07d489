#include "platform/processors/memory_limiter/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/memory/readings.h"
#include "platform/processors/memory_limiter/processor.h"

namespace platform::processors::memory_limiter {

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Measures the process's resident memory every `check_interval` (the first measurement comes one
interval after the processor starts) and, while the usage is above the soft limit (the hard
limit minus the spike limit), refuses every batch; otherwise batches pass unchanged. Main
settings: `check_interval` and `limit_mib` (or `limit_percentage`) with its spike limit. A
request that ends before the first measurement, as the example's does, passes whatever the usage.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{"resourceLogs": [{"scopeLogs": [{"logRecords": [{"body": {"stringValue": "x"}}]}]}]}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "memory_limiter",
  "params": {"check_interval": "1s", "limit_mib": 4000, "spike_limit_mib": 800}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "memory_limiter",
       .signals = component::everySignal(component::Stability::Beta),
       .capabilities = {.MutatesData = false},
       .validates = true,
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<memoryLimiter>> {
        return memoryLimiter::create(cfg, memory::residentBytes, totalMemoryBytes);
      });
}

}  // namespace platform::processors::memory_limiter
