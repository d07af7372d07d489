#include "platform/processors/tail_sampling/factory.h"

#include <absl/container/flat_hash_set.h>

#include "platform/component/processor_kit.h"
#include "platform/memory/unrefused.h"
#include "platform/processors/tail_sampling/processor.h"

namespace platform::processors::tail_sampling {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "tail_sampling",
       .signals = {{component::Signal::Traces, component::Stability::Beta}},
       .capabilities = {.MutatesData = false},
       .wrongConfig = component::refuseDescribing("invalid config type: "),
       .forwardsLater = true},
      [](const component::ProcessorSettings& set, const Config& cfg,
         std::shared_ptr<component::TracesConsumer> next)
          -> Result<std::shared_ptr<tailSamplingProcessor>> {
        std::vector<tailSamplingProcessor::NamedPolicy> policies;
        platform::memory::FlatHashSet<std::string> names;
        for (const auto& p : cfg.policies) {
          if (!names.insert(p.name).second) {
            return errors::make("duplicate policy name \"" + p.name + "\"");
          }
          auto e = buildPolicy(p);
          if (!e.ok()) return e.error();
          policies.push_back({p.name, std::move(*e)});
        }
        auto proc = std::make_shared<tailSamplingProcessor>(cfg, std::move(policies), set.clock);
        proc->forwardTo(std::move(next));
        return proc;
      });
}

}  // namespace platform::processors::tail_sampling
