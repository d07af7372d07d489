// Running statistics over the numeric data points of one series: "min", "max", "avg", "first" and
// "last". A statistic is integer or double after the value of the point it is built from; later
// points are read in that kind (a double read by an integer statistic is truncated toward zero, an
// integer read by a double statistic is converted).
#pragma once

#include <memory>
#include <string>

#include "platform/errors/errors.h"
#include "platform/pdata/batch.h"

namespace morvex::components::metricstatsprocessor::stats {

using platform::Error;
using platform::Result;
namespace pdata = platform::pdata;

// A statistic's name.
using StatType = std::string;

// One running statistic.
class Statistic {
 public:
  virtual ~Statistic() = default;
  // Takes one more data point of the series (one that holds a value).
  virtual void AddDatapoint(const pdata::NumberDataPoint& p) = 0;
  // Writes the current result as the value of `out`, integer or double after the statistic.
  virtual void SetDatapointValue(pdata::NumberDataPoint& out) const = 0;
};

// Whether the name is one of the statistics.
bool Valid(const StatType& t);

// The statistic `t` built from the series' first point. Errors: "invalid statistic type: %s";
// "cannot create <t> statistic from empty datapoint" for a point without a value.
Result<std::unique_ptr<Statistic>> New(const StatType& t, const pdata::NumberDataPoint& first);

}  // namespace morvex::components::metricstatsprocessor::stats
