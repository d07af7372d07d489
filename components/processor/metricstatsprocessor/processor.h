// The metric statistics processor: absorbs the numeric data points of the selected gauges and
// cumulative sums, keeps per series (resource, metric name, data-point attributes) the configured
// statistics, forwards what remains of each batch, and on every tick of its flush task emits one
// metric per source metric and statistic ("<name>.<statistic>") with one point per series, then
// starts a new period. Statistics held at shutdown are dropped. After a consume call that left
// statistics held it tells its next consumer that they go on at the next tick, and after a flush
// that nothing is held (platform/component/hand_on.h), armed for the interval.
//
// Series are told apart exactly: resources and attribute sets are keyed by a typed canonical
// encoding of their attributes (keys sorted at every level), so two different series never share
// a record.
#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/time/time.h>
#include <re2/re2.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/processor/metricstatsprocessor/config.h"
#include "components/processor/metricstatsprocessor/internal/stats/stats.h"
#include "platform/clock/clock.h"
#include "platform/component/component.h"
#include "platform/component/hand_on.h"
#include "platform/log/log.h"
#include "platform/memory/unrefused.h"
#include "platform/pdata/attributes.h"
#include "platform/task/periodic_task.h"

namespace morvex::components::metricstatsprocessor {

namespace component = platform::component;
namespace pdata = platform::pdata;
using platform::RequestContext;
using platform::Result;

// Appends the exact key of an attribute list: a typed encoding with the keys of every map sorted
// (the first entry of a repeated key counts).
void appendAttributesKey(std::string& out, const pdata::KeyValues& attrs);

class metricstatsProcessor {
 public:
  metricstatsProcessor(const Config& cfg, platform::log::Logger logger,
                       std::shared_ptr<const re2::RE2> includeRegex,
                       std::shared_ptr<const platform::clock::Clock> clock,
                       std::shared_ptr<component::MetricsConsumer> nextConsumer);

  // Absorbs the batch; the remains, or errSkipProcessingData when nothing remains.
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md);
  // Starts the flush task.
  Error start(const RequestContext& ctx, component::ComponentHost& host);
  // Stops the flush task and waits for it; no flush.
  Error shutdown(const RequestContext& ctx);

  // One flush: the statistics go to the next consumer (when they hold a point) and a new period
  // starts.
  void flush();

 private:
  struct datapointMetadata {
    pdata::KeyValues* attributes = nullptr;  // on `arena`
    // One statistic per kind, in the order of the configured types (a type named twice has one).
    absl::InlinedVector<stats::Statistic, 3> statistics;
    const stats::Statistic* find(stats::Kind kind) const {
      for (const auto& s : statistics) {
        if (s.kind() == kind) return &s;
      }
      return nullptr;
    }
  };
  struct metricMetadata {
    std::string name;
    std::string desc;
    std::string unit;
    pdata::MetricKind metricType;
    bool monotonic = false;
    // By series key, in no order: a flush writes them in the order of their keys.
    platform::memory::FlatHashMap<std::string, datapointMetadata> datapoints;
  };
  struct resourceMetadata {
    pdata::KeyValues* resource = nullptr;  // on `arena`
    std::map<std::string, metricMetadata> metrics;
  };

  // Whether the metric's stats are kept: a gauge or a cumulative sum whose name `include` finds.
  // A name's search too long for the request's deadline is not run (strings::checkSearch): the
  // request is ended, and the metric is not kept.
  bool canAddMetricToStats(const RequestContext& request, const pdata::Metric& m) const;
  void addMetricsToCalculations(const RequestContext& request, pdata::MetricsData& md);
  void addDatapointToStats(metricMetadata& meta, const pdata::NumberDataPoint& p);

  platform::log::Logger logger;
  std::mutex mux;
  std::shared_ptr<const platform::clock::Clock> clock;
  std::shared_ptr<const re2::RE2> includeRegex;
  absl::Duration flushInterval;
  std::vector<stats::StatType> statTypes;
  // The statistic each configured type names, or why it names none.
  std::vector<Result<stats::Kind>> statKinds;
  std::shared_ptr<component::MetricsConsumer> nextConsumer;
  absl::Time calcPeriodStart;  // guarded by mux
  // Holds the attributes of the period's series; a new one with every period. Guarded by mux.
  std::shared_ptr<pdata::Arena> arena;
  std::map<std::string, resourceMetadata> statMap;  // guarded by mux
  std::string keyScratch;                           // guarded by mux; a series key being built
  platform::task::PeriodicTask flushTask;           // last: stopped before the rest goes
};

}  // namespace morvex::components::metricstatsprocessor
