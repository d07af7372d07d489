// Data-point helpers that several metric processors share: the identity of an attribute set,
// points grouped by attribute set, and the merging of histogram and exponential histogram points.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/pdata/attributes.h"
#include "platform/pdata/batch.h"

namespace platform::processors::shared {

// The identity of an attribute set: equal for equal sets whatever the order of their entries.
std::string attributeIdentity(const pdata::KeyValues& attrs);

// The points grouped by attribute set, each group in point order, the groups in the order their
// set first appears.
template <class P>
std::vector<std::vector<P*>> groupPointsByAttributes(pdata::List<P>* points) {
  std::vector<std::vector<P*>> groups;
  std::unordered_map<std::string, size_t> index;
  for (auto& p : *points) {
    auto [it, added] = index.emplace(attributeIdentity(p.attributes()), groups.size());
    if (added) groups.emplace_back();
    groups[it->second].push_back(&p);
  }
  return groups;
}

// A double as an integer the way the published components convert one: cut towards zero; NaN and
// values beyond the 64-bit range give the smallest integer.
int64_t toInt64(double d);

// Of the four things a stream keeps, one for each kind of point (the points themselves, or what
// holds them), the one for points of the kind P (the slot of a metric whose points are P's).
template <class P, class N, class H, class E, class S>
auto& pointSlot(N& n, H& h, E& e, S& s) {
  if constexpr (std::is_same_v<P, pdata::NumberDataPoint>) {
    return n;
  } else if constexpr (std::is_same_v<P, pdata::HistogramDataPoint>) {
    return h;
  } else if constexpr (std::is_same_v<P, pdata::ExponentialHistogramDataPoint>) {
    return e;
  } else {
    static_assert(std::is_same_v<P, pdata::SummaryDataPoint>);
    return s;
  }
}

// Integers add with wrap-around on overflow, as the published components' integers do.
inline int64_t wrappingAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

// Adds `p` into `into`: counts, sums and buckets add up, min and max widen. False, and `into`
// unchanged, when their bucket bounds differ.
bool mergeHistogramPoint(pdata::HistogramDataPoint* into, const pdata::HistogramDataPoint& p);

// The same for exponential histogram points; false, and `into` unchanged, when their scales differ
// or their buckets lie so far apart (over 2^20 buckets) that a dense list of them would not do, or
// when the buckets gained do not fit in the request's working-memory budget (which then holds the
// refusal the request fails with).
bool mergeExponentialHistogramPoint(pdata::ExponentialHistogramDataPoint* into,
                                    const pdata::ExponentialHistogramDataPoint& p);

// Adds `p` into `into` whatever their scales, as a running total does: both go to the coarser
// scale, and coarser still while either side together would span over 2^14 buckets; counts, sums
// and buckets add up, min and max widen, the zero threshold is the larger.
void accumulateExponentialHistogramPoint(pdata::ExponentialHistogramDataPoint* into,
                                         const pdata::ExponentialHistogramDataPoint& p);

}  // namespace platform::processors::shared
