// Running statistics over the numeric data points of one series: "min", "max", "avg", "first" and
// "last". A statistic is integer or double after the value of the point it is built from; later
// points are read in that kind (a double read by an integer statistic is truncated toward zero, an
// integer read by a double statistic is converted).
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"

namespace morvex::components::metricstatsprocessor::stats {

using platform::Error;
using platform::Result;
namespace pdata = platform::pdata;

// A statistic's name.
using StatType = std::string;

// Which statistic: a name resolved once.
enum class Kind : uint8_t { Min, Max, First, Last, Avg };

// One running statistic, held by value.
class Statistic {
 public:
  // Takes one more data point of the series (one that holds a value).
  void AddDatapoint(const pdata::NumberDataPoint& p);
  // Writes the current result as the value of `out`, integer or double after the statistic.
  void SetDatapointValue(pdata::NumberDataPoint& out) const;

  Kind kind() const { return kind_; }

 private:
  friend Result<Statistic> New(Kind k, const pdata::NumberDataPoint& first);
  Statistic(Kind k, const pdata::NumberDataPoint& first);

  // Replaces the held value with the point's, read in the statistic's kind.
  void take(const pdata::NumberDataPoint& p);

  Kind kind_;
  bool isInt_;
  int64_t valInt_;  // min, max, first, last: the value; avg: the total
  double valDouble_;
  uint64_t time_;      // first, last: the time of the point held
  int64_t count_ = 1;  // avg: the points taken
};

// Whether the name is one of the statistics.
bool Valid(const StatType& t);

// The statistic a name stands for. Error: "invalid statistic type: %s".
Result<Kind> KindOf(const StatType& t);

// The statistic of kind `k` built from the series' first point. Error: "cannot create <t>
// statistic from empty datapoint" for a point without a value.
Result<Statistic> New(Kind k, const pdata::NumberDataPoint& first);

// The statistic `t` built from the series' first point: KindOf's error, or New's.
Result<Statistic> New(const StatType& t, const pdata::NumberDataPoint& first);

}  // namespace morvex::components::metricstatsprocessor::stats
