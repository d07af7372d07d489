#include "internal/factories/factories.h"

#include "components/processor/maskprocessor/factory.h"
#include "components/processor/ocsfstandardizationprocessor/factory.h"
#include "components/processor/removeemptyvaluesprocessor/factory.h"
#include "components/processor/threatenrichmentprocessor/factory.h"
#include "platform/otelcol/nop.h"
#include "platform/processors/nop/factory.h"
#include "platform/strings/format.h"

namespace morvex::internal::factories {

namespace errors = platform::errors;
using platform::Error;
using platform::strings::quote;

namespace {

template <class F>
Error buildMap(const std::vector<std::shared_ptr<const F>>& list,
               std::map<platform::component::ComponentType, std::shared_ptr<const F>>& out) {
  for (const auto& f : list) {
    if (out.count(f->type()))
      return errors::make("duplicate component factory " + quote(f->type().str()));
    out[f->type()] = f;
    if (f->alias() && !f->alias()->empty()) {
      if (out.count(*f->alias())) {
        return errors::make("duplicate component factory " + quote(f->alias()->str()) +
                            " (alias of " + quote(f->type().str()) + ")");
      }
      out[*f->alias()] = f;
    }
  }
  return {};
}

}  // namespace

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
      // 15 k8s_attributes, 16 logcount, 17 log_dedup, 18 logstransform, 19 lookup,
      morvex::components::maskprocessor::NewFactory(),  // 20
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

Result<ComponentFactories> makeFactories(const ReceiverList& receivers,
                                         const ProcessorList& processors,
                                         const ExporterList& exporters) {
  ComponentFactories out;
  std::vector<Error> errs;
  if (Error e = buildMap(receivers, out.receivers)) errs.push_back(e);
  if (Error e = buildMap(processors, out.processors)) errs.push_back(e);
  if (Error e = buildMap(exporters, out.exporters)) errs.push_back(e);
  if (!errs.empty()) return errors::wrap("make factory maps", errors::join(errs, "; "));
  return out;
}

Result<ComponentFactories> DefaultFactories() {
  return makeFactories(defaultReceivers(), defaultProcessors(), defaultExporters());
}

}  // namespace morvex::internal::factories
