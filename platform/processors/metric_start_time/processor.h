// The metric_start_time processor: gives cumulative points without a start time one.
//
// Cumulative sums, histograms and exponential histograms and summaries are handled; gauges, delta
// metrics, points that already have a start time and points flagged as holding no value pass
// unchanged. Strategies:
// - true_reset_point: a stream's first point starts at its own time (a true reset point) and later
//   points keep that start. A value (of a monotonic sum) or count smaller than the one before is a
//   reset: that point and the ones after it start one millisecond before it.
// - subtract_initial_point: a stream's first point is dropped; later points carry the difference to
//   it and start at its time. After a reset the points are kept as they are and start one
//   millisecond before the reset point.
// - start_time_metric: every point of a resource starts at the value (in seconds) of the resource's
//   start time metric (start_time_metric_regex, else process_start_time(_seconds)); a resource
//   without one starts at the service's start.
// - start_time_attribute: the points of a resource that names a pod (k8s.pod.name with
//   k8s.namespace.name, else k8s.pod.uid, else k8s.pod.ip) start at the pod's start time, which
//   the processor reads from the Kubernetes API when it starts (the pods attributes_filters
//   selects); a stream's later points keep it until a reset, as with true_reset_point. Existing
//   start times are replaced unless skip_if_ct_exists is set; resources of no known pod pass
//   unchanged.
#pragma once

#include <absl/time/time.h>
#include <re2/re2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/kube/kube.h"
#include "platform/processors/metric_start_time/config.h"
#include "platform/processors/shared/matcher.h"
#include "platform/processors/shared/streams.h"

namespace platform::processors::metric_start_time {

class metricStartTimeProcessor {
 public:
  // `kubeAPI`: how the start_time_attribute strategy reaches the Kubernetes API.
  static Result<std::shared_ptr<metricStartTimeProcessor>> create(const Config& cfg,
                                                                  absl::Time serviceStart,
                                                                  const kube::APIConfig& kubeAPI);
  // start_time_attribute: lists the pods and keeps their start times.
  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md);

  enum class Strategy { TrueResetPoint, SubtractInitialPoint, StartTimeMetric, StartTimeAttribute };

 private:
  struct State {
    uint64_t start = 0;             // the start given to the stream's points
    double last = 0;                // the last value or count seen, to find resets
    bool subtracting = false;       // subtract_initial_point: `initial` is subtracted
    // subtract_initial_point: the initial point, a message of its own (of the metric's kind)
    std::shared_ptr<pdata::NumberDataPoint> number;
    std::shared_ptr<pdata::HistogramDataPoint> histogram;
    std::shared_ptr<pdata::ExponentialHistogramDataPoint> exponential;
    std::shared_ptr<pdata::SummaryDataPoint> summary;
  };

  // The searches of metric names too long for the request's deadline are not run
  // (strings::checkSearch): the request is ended, and the name does not match.
  bool selected(const pdata::Metric& m, const RequestContext& request) const;
  template <class Points>
  void adjust(Points* points);
  std::optional<uint64_t> resourceStart(const pdata::ResourceMetrics& rm,
                                        const RequestContext& request) const;
  std::optional<uint64_t> podStart(const pdata::Resource& r) const;

  Strategy strategy_ = Strategy::TrueResetPoint;
  std::optional<shared::NameFilter> include_, exclude_;
  std::shared_ptr<const re2::RE2> startMetric_;
  uint64_t serviceStart_ = 0;
  bool resets_ = true;  // whether the metric being adjusted can restart (a fall means a reset)

  // start_time_attribute
  std::optional<kube::Client> client_;
  std::string podsPath_;  // the listing of the pods attributes_filters selects
  bool skipIfCTExists_ = false;
  // Pod start times in nanoseconds by "name:<namespace>/<name>", "uid:<uid>" and "ip:<address>".
  std::map<std::string, uint64_t> podStarts_;
  uint64_t podStart_ = 0;  // that of the resource being adjusted

  shared::StreamTable<State> streams_;
};

}  // namespace platform::processors::metric_start_time
