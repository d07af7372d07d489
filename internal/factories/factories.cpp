#include "internal/factories/factories.h"

#include "components/processor/lookupprocessor/factory.h"
#include "components/processor/maskprocessor/factory.h"
#include "components/processor/ocsfstandardizationprocessor/factory.h"
#include "components/processor/removeemptyvaluesprocessor/factory.h"
#include "components/processor/threatenrichmentprocessor/factory.h"
#include "platform/otelcol/nop.h"
#include "platform/processors/nop/factory.h"

namespace morvex::internal::factories {

ReceiverList defaultReceivers() { return {platform::otelcol::NewNopReceiverFactory()}; }

ExporterList defaultExporters() { return {platform::otelcol::NewNopExporterFactory()}; }

// The processor types in table order. A type whose component is not built yet is absent, so a
// request naming it is refused as an unregistered type.
ProcessorList defaultProcessors() {
  return {
      // 1 asim_standardization, 2 attributes, 3 batch
      platform::processors::nop::NewFactory(),  // 4
      // 5 cumulative_to_delta, 6 delta_to_cumulative, 7 datapointcount, 8 delta_to_rate, 9 drain,
      // 10 filter, 11 gen_ai_normalizer, 12 groupbyattrs, 13 groupbytrace, 14 interval,
      // 15 k8s_attributes, 16 logcount, 17 log_dedup, 18 logstransform,
      morvex::components::lookupprocessor::NewFactory(),  // 19
      morvex::components::maskprocessor::NewFactory(),    // 20
      // 21 memory_limiter, 22 metricextract,
      morvex::components::ocsfstandardizationprocessor::NewFactory(),  // 23
      // 24 metricsgeneration,
      // 25 metricstats, 26 metrics_transform, 27 probabilistic_sampler, 28 redaction,
      // 29 randomfailure,
      morvex::components::removeemptyvaluesprocessor::NewFactory(),  // 30
      // 31 resourceattributetransposer, 32 resource_detection, 33 resource, 34 sampling,
      // 35 spancount, 36 span,
      morvex::components::threatenrichmentprocessor::NewFactory(),  // 37
      // 38 throughputmeasurement, 39 tail_sampling, 40 topology,
      // 41 transform, 42 unroll, 43 metric_start_time, 44 log_type_detection
  };
}

Result<ComponentFactories> DefaultFactories() {
  return platform::otelcol::makeFactories(defaultReceivers(), defaultProcessors(),
                                          defaultExporters());
}

}  // namespace morvex::internal::factories
