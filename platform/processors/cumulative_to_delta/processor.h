// The cumulative_to_delta processor: turns monotonic cumulative sums and cumulative histograms into
// deltas against the previous point of the same stream.
//
// Each stream's first point only records the stream's state, unless initial_value lets it through
// (keep; or auto when the point's start time is set, later than the processor's start and not its
// own timestamp). A later point becomes the difference to the point before it, starting at that
// point's time; a point older than the one before it is dropped, a smaller count or value (a
// restart) records the new state and is dropped, a point flagged as holding no value is dropped and
// leaves the state alone. A NaN value passes as NaN and leaves the state alone. Metrics that lose
// all their points are removed, and so are scopes and resources left without metrics.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/component/component.h"
#include "platform/processors/cumulative_to_delta/config.h"
#include "platform/processors/shared/matcher.h"
#include "platform/processors/shared/streams.h"

namespace platform::processors::cumulative_to_delta {

// A compiled include or exclude section.
struct MetricFilter {
  std::optional<shared::NameFilter> names;
  bool sums = false, histograms = false;  // metric_types given: the kinds listed
  bool typed = false;
  bool set() const { return names.has_value() || typed; }
  // A name's search too long for the request's deadline counts as no match (NameFilter).
  bool matches(const pdata::Metric& m, const RequestContext& request) const;
};

class cumulativeToDeltaProcessor {
 public:
  // The start instant that keepFirst compares with is read from `clock` (the system's when null).
  static Result<std::shared_ptr<cumulativeToDeltaProcessor>> create(
      const Config& cfg, std::shared_ptr<const clock::Clock> clock = nullptr);

  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md);

 private:
  struct State {
    uint64_t time = 0;
    int64_t intValue = 0;
    double doubleValue = 0;
    uint64_t count = 0;
    bool hasSum = false;
    std::vector<uint64_t> buckets;
  };

  bool selected(const pdata::Metric& m, const RequestContext& request) const;
  bool keepFirst(uint64_t start, uint64_t time) const;
  void convertSum(pdata::Metric& m);
  void convertHistogram(pdata::Metric& m);

  MetricFilter include_, exclude_;
  InitialValue::Mode initial_ = InitialValue::Auto;
  bool deltaCount_ = true, deltaSum_ = true, deltaBuckets_ = true;
  std::shared_ptr<const clock::Clock> clock_;
  uint64_t startedAt_ = 0;  // Unix nanoseconds

  shared::StreamTable<State> streams_;
};

}  // namespace platform::processors::cumulative_to_delta
