// The interval processor. Delta metrics and non-monotonic sums (and gauges and summaries where
// pass_through says so) are handed on at once, inside the consume call, with the rest of the batch
// taken out; every other point is held per stream (resource, scope, metric name, unit, kind,
// temporality, monotonicity and point attributes), the latest by timestamp replacing an older one,
// and the held points are handed on every interval from the processor's timer, after which they
// are forgotten. Gauges and sums named in aggregate_to_histogram are held as well: their values
// are counted into a delta histogram "<name>_histogram" per stream.
//
// In this service a request's answer is the batch a processor hands on during its step, so the
// caller sees exactly the part that passes through at once; the held part is handed on by the
// timer after the step has ended and never reaches the caller.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/component/component.h"
#include "platform/pdata/string_keys.h"
#include "platform/processors/interval/config.h"
#include "platform/processors/shared/emitter.h"

namespace platform::processors::interval {

// The held points, by stream.
class StreamTable {
 public:
  // Holds the metric's points (a copy): each replaces a point of its stream that is not newer.
  void holdLatest(const pdata::Resource& r, std::string_view resourceSchema,
                  const pdata::InstrumentationScope& s, std::string_view scopeSchema,
                  const pdata::Metric& m);
  // Counts the values of a gauge or sum into the histogram of each stream with these bounds.
  void countInto(const pdata::Resource& r, std::string_view resourceSchema,
                 const pdata::InstrumentationScope& s, std::string_view scopeSchema,
                 const pdata::Metric& m, const std::vector<double>& bounds);
  bool empty() const { return resources_.empty(); }
  // The held points as a batch, in the order their streams first came; the table is emptied, also
  // when an allocation is refused part way.
  pdata::MetricsData take();
  // Gives up what is held (what it made stays in the arena until the next take()).
  void clear() noexcept;

 private:
  struct MetricSlot {
    pdata::Metric* metric;                        // its points: one per stream
    std::unordered_map<std::string, int> points;  // point attributes -> index in its points
  };
  struct ScopeSlot {
    pdata::ScopeMetrics* scope;  // scope and schema only; metrics live in `metrics`
    std::vector<MetricSlot> metrics;
    std::unordered_map<std::string, size_t> index;
  };
  struct ResourceSlot {
    pdata::ResourceMetrics* resource;  // resource and schema only
    std::vector<ScopeSlot> scopes;
    std::unordered_map<std::string, size_t> index;
  };
  MetricSlot& slot(const pdata::Resource& r, std::string_view resourceSchema,
                   const pdata::InstrumentationScope& s, std::string_view scopeSchema,
                   const pdata::Metric& shape, const std::string& metricKey);

  // The held resources, scopes and metrics live in arena_ until take() hands them on.
  std::shared_ptr<pdata::Arena> arena_ = pdata::newArena();
  std::vector<ResourceSlot> resources_;
  std::unordered_map<std::string, size_t> index_;
};

class intervalProcessor {
 public:
  intervalProcessor(const Config& cfg, std::shared_ptr<component::MetricsConsumer> next);

  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Error shutdown(const RequestContext& ctx);
  // Hands on what passes through and holds the rest.
  Error consumeMetrics(const RequestContext& ctx, pdata::MetricsData md);
  // What the timer hands on: the held points, taken out of the table.
  pdata::MetricsData takeHeld();

 private:
  void exportHeld();

  const Config cfg_;
  pdata::StringMap<std::vector<double>> histograms_;  // metric name -> bounds
  std::mutex mu_;
  StreamTable table_;  // guarded by mu_
  // Last, so that its timer thread is stopped before the table goes.
  shared::TimerEmitter<pdata::MetricsData> emitter_;
};

}  // namespace platform::processors::interval
