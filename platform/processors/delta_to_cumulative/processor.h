// The delta_to_cumulative processor: adds up the delta points of each stream into cumulative ones.
//
// Delta sums, histograms and exponential histograms (and summaries' count and sum when
// accumulate_summaries is set) are accumulated per stream; gauges and cumulative metrics pass. A
// stream's first point passes as it is and starts the stream's total; when it has a start time, a
// point of value zero at one nanosecond before that start follows the metric's points, marking
// where the stream begins. A later point adds to the total and is sent as the total since the
// stream's start, at its own time; a point not newer than the stream's last one is dropped. A
// histogram whose bounds change starts its total afresh; exponential histograms of different scales
// are added at the coarser one. Points of new streams beyond max_streams are dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/component/component.h"
#include "platform/pdata/compacted.h"
#include "platform/processors/delta_to_cumulative/config.h"
#include "platform/processors/shared/streams.h"

namespace platform::processors::delta_to_cumulative {

class deltaToCumulativeProcessor {
 public:
  explicit deltaToCumulativeProcessor(const Config& cfg);
  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md);
  // The bytes of storage the streams' totals take.
  size_t stateBytes() const;

 private:
  // The running total of one stream: the last point sent, held apart from the batches (only the
  // one of the metric's kind).
  struct State {
    pdata::Compacted<pdata::NumberDataPoint> number;
    pdata::Compacted<pdata::HistogramDataPoint> histogram;
    pdata::Compacted<pdata::ExponentialHistogramDataPoint> exponential;
    pdata::Compacted<pdata::SummaryDataPoint> summary;
  };

  template <class Points>
  void accumulate(Points* points);

  bool summaries_;
  shared::StreamTable<State> streams_;
};

}  // namespace platform::processors::delta_to_cumulative
