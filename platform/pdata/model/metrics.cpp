#include "platform/pdata/model/metrics.h"

namespace platform::pdata::model {

bool AggregationTemporality_Parse(std::string_view name, AggregationTemporality* out) {
  const int i = enumIndex(name, "AGGREGATION_TEMPORALITY_", {"UNSPECIFIED", "DELTA", "CUMULATIVE"});
  if (i < 0) return false;
  *out = static_cast<AggregationTemporality>(i);
  return true;
}

}  // namespace platform::pdata::model
