// The lookup processor: in every map its context selects it reads the key attribute, asks the
// source for the key's fields and writes them into the same map as string attributes.
#pragma once

#include <absl/time/time.h>

#include <memory>
#include <string>

#include "components/processor/lookupprocessor/config.h"
#include "components/processor/lookupprocessor/source.h"
#include "platform/component/component.h"
#include "platform/log/log.h"
#include "platform/pdata/attributes.h"
#include "platform/task/periodic_task.h"

namespace morvex::components::lookupprocessor {

namespace pdata = platform::pdata;

class lookupProcessor {
 public:
  // The processor reads the time from `set.clock`.
  lookupProcessor(const component::ProcessorSettings& set, Config cfg, component::Signal signal);
  ~lookupProcessor();
  lookupProcessor(const lookupProcessor&) = delete;
  lookupProcessor& operator=(const lookupProcessor&) = delete;

  // Builds the source (wrapped in the result cache for network kinds), loads it once before
  // returning (a resident source's load is bounded by its own timeout, 10 s at most), and starts
  // the reload task, which loads it again every period.
  Error start(const RequestContext& ctx, component::ComponentHost& host);
  // Stops and joins the reload task, then closes the source.
  Error shutdown(const RequestContext& ctx);

  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld);
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md);
  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td);

  // Adds the values the source holds for the record's key; the context's error once it is done,
  // and an error when the answer does not fit in what the request's working-memory budget has
  // left.
  Error addLookupValues(const RequestContext& ctx, pdata::AttributeMap attrs) const;

  // The source in use (absent before a successful start).
  const std::shared_ptr<LookupSource>& currentSource() const { return source; }
  // The reload period.
  absl::Duration reloadPeriod() const;

 private:
  Result<std::shared_ptr<LookupSource>> buildSource() const;
  // "csv", "json", "puppetdb" or empty.
  std::string residentKind() const;
  // Runs one load and logs its outcome.
  void loadSource(const RequestContext& ctx) const;
  // How long start waits for the first load of a resident source.
  absl::Duration firstLoadBound() const;

  platform::log::Logger logger;
  std::shared_ptr<LookupSource> source;
  std::string context;
  std::string field;
  Config cfg;
  component::ComponentID componentID;
  std::string signal;
  std::shared_ptr<const Clock> clock;
  platform::task::PeriodicTask reload;  // the reload task, from start to shutdown
};

}  // namespace morvex::components::lookupprocessor
