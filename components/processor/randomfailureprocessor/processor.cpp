#include "components/processor/randomfailureprocessor/processor.h"

namespace morvex::components::randomfailureprocessor {

template <class Batch>
Result<Batch> randomFailureProcessor::decide(Batch batch) const {
  if (randomChanceGenerator() < cfg.FailureRate) return platform::errors::make(cfg.ErrorMessage);
  return batch;
}

Result<pdata::MetricsData> randomFailureProcessor::processMetrics(const RequestContext&,
                                                                  pdata::MetricsData md) const {
  return decide(std::move(md));
}

Result<pdata::LogsData> randomFailureProcessor::processLogs(const RequestContext&,
                                                            pdata::LogsData ld) const {
  return decide(std::move(ld));
}

Result<pdata::TracesData> randomFailureProcessor::processTraces(const RequestContext&,
                                                                pdata::TracesData td) const {
  return decide(std::move(td));
}

}  // namespace morvex::components::randomfailureprocessor
