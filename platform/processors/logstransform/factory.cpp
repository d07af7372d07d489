#include "platform/processors/logstransform/factory.h"

#include "platform/component/processor_kit.h"
#include "platform/processors/logstransform/processor.h"

namespace platform::processors::logstransform {

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "logstransform",
       .signals = {{component::Signal::Logs, component::Stability::Development}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&,
         const Config& cfg) -> Result<std::shared_ptr<logsTransformProcessor>> {
        if (Error e = cfg.Validate(); !e.ok()) return e;
        std::vector<pdata::DynamicMap> operators;
        operators.reserve(cfg.operators.size());
        for (const auto& op : cfg.operators) operators.push_back(op.settings);
        auto pipeline = internal::Pipeline::build(operators);
        if (!pipeline.ok()) return pipeline.error();
        return std::make_shared<logsTransformProcessor>(std::move(*pipeline));
      });
}

}  // namespace platform::processors::logstransform
