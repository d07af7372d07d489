#include "platform/processors/shared/points.h"

#include <absl/container/inlined_vector.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>

#include "platform/memory/budget.h"
#include "platform/pdata/scratch.h"
#include "platform/processors/shared/streams.h"

namespace platform::processors::shared {

int64_t toInt64(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) {
    return std::numeric_limits<int64_t>::min();
  }
  return static_cast<int64_t>(d);
}

std::string attributeIdentity(const pdata::KeyValues& attrs) {
  std::string id;
  appendAttributes(id, attrs);
  return id;
}

namespace {

void widen(auto* into, const auto& p) {
  into->set_count(into->count() + p.count());
  if (p.has_sum()) into->set_sum(into->sum() + p.sum());
  if (p.has_min() && (!into->has_min() || p.min() < into->min())) into->set_min(p.min());
  if (p.has_max() && (!into->has_max() || p.max() > into->max())) into->set_max(p.max());
}

using Buckets = pdata::ExponentialHistogramDataPoint::Buckets;

constexpr int64_t kMaxDenseBuckets = int64_t{1} << 20;

// The number of buckets a list covering both would hold; 0 when either is empty.
int64_t span(const Buckets& a, const Buckets& b) {
  if (a.bucket_counts_size() == 0 || b.bucket_counts_size() == 0) return 0;
  const int64_t lo = std::min<int64_t>(a.offset(), b.offset());
  const int64_t hi = std::max<int64_t>(int64_t{a.offset()} + a.bucket_counts_size(),
                                       int64_t{b.offset()} + b.bucket_counts_size());
  return hi - lo;
}

// The number of buckets the two sides cover together (the other's size when one is empty).
int64_t spanTogether(const Buckets& a, const Buckets& b) {
  if (a.bucket_counts_size() == 0 || b.bucket_counts_size() == 0) {
    return std::max(a.bucket_counts_size(), b.bucket_counts_size());
  }
  return span(a, b);
}

// The most buckets an accumulated side may span; wider totals are kept at a coarser scale.
constexpr int64_t kMaxAccumulatedSpan = 1 << 14;

// Merges buckets `by` scale steps coarser: bucket i goes to bucket i >> by.
void downscale(Buckets* b, int64_t by) {
  if (by <= 0 || b->bucket_counts().empty()) return;
  by = std::min<int64_t>(by, 31);  // all of an int32 index range lands in one or two buckets
  const int64_t offset = b->offset();
  const int64_t newOffset = offset >> by;
  const int64_t last = (offset + b->bucket_counts_size() - 1) >> by;
  std::vector<uint64_t> counts(static_cast<size_t>(last - newOffset + 1), 0);
  for (int i = 0; i < b->bucket_counts_size(); ++i) {
    counts[static_cast<size_t>(((offset + i) >> by) - newOffset)] += b->bucket_counts(i);
  }
  b->set_offset(static_cast<int32_t>(newOffset));
  auto* out = b->mutable_bucket_counts();
  out->Clear();
  out->Reserve(static_cast<int>(counts.size()));
  for (const uint64_t c : counts) out->Add(c);
}

void addBuckets(Buckets* into, const Buckets& from) {
  if (from.bucket_counts_size() == 0) return;
  if (into->bucket_counts_size() == 0) {
    into->CopyFrom(from);
    return;
  }
  const int64_t lo = std::min<int64_t>(into->offset(), from.offset());
  std::vector<uint64_t> counts(static_cast<size_t>(span(*into, from)), 0);
  for (int i = 0; i < into->bucket_counts_size(); ++i) {
    counts[static_cast<size_t>(into->offset() - lo + i)] += into->bucket_counts(i);
  }
  for (int i = 0; i < from.bucket_counts_size(); ++i) {
    counts[static_cast<size_t>(from.offset() - lo + i)] += from.bucket_counts(i);
  }
  into->set_offset(static_cast<int32_t>(lo));
  into->clear_bucket_counts();
  for (uint64_t c : counts) into->add_bucket_counts(c);
}

}  // namespace

bool mergeHistogramPoint(pdata::HistogramDataPoint* into, const pdata::HistogramDataPoint& p) {
  if (p.explicit_bounds_size() != into->explicit_bounds_size() ||
      !std::equal(p.explicit_bounds().begin(), p.explicit_bounds().end(),
                  into->explicit_bounds().begin()) ||
      p.bucket_counts_size() != into->bucket_counts_size()) {
    return false;
  }
  widen(into, p);
  for (int b = 0; b < p.bucket_counts_size(); ++b) {
    into->set_bucket_counts(b, into->bucket_counts(b) + p.bucket_counts(b));
  }
  return true;
}

bool mergeExponentialHistogramPoint(pdata::ExponentialHistogramDataPoint* into,
                                    const pdata::ExponentialHistogramDataPoint& p) {
  const int64_t positive = span(into->positive(), p.positive());
  const int64_t negative = span(into->negative(), p.negative());
  if (p.scale() != into->scale() || positive > kMaxDenseBuckets || negative > kMaxDenseBuckets) {
    return false;
  }
  // The buckets the merged lists gain draw from the request's budget; a refusal leaves the point
  // out, and the request fails with it.
  const int64_t gained = std::max<int64_t>(positive - into->positive().bucket_counts_size(), 0) +
                         std::max<int64_t>(negative - into->negative().bucket_counts_size(), 0);
  if (memory::charge(static_cast<size_t>(gained) * 2 * sizeof(uint64_t), "histogram buckets")) {
    return false;
  }
  widen(into, p);
  into->set_zero_count(into->zero_count() + p.zero_count());
  addBuckets(into->mutable_positive(), p.positive());
  addBuckets(into->mutable_negative(), p.negative());
  return true;
}

void accumulateExponentialHistogramPoint(pdata::ExponentialHistogramDataPoint* into,
                                         const pdata::ExponentialHistogramDataPoint& point) {
  pdata::Scratch<pdata::ExponentialHistogramDataPoint> copy(into->GetArena());
  copy->CopyFrom(point);
  pdata::ExponentialHistogramDataPoint& p = *copy;
  auto scaleBoth = [&](int64_t intoBy, int64_t pointBy) {
    if (into->has_positive()) downscale(into->mutable_positive(), intoBy);
    if (into->has_negative()) downscale(into->mutable_negative(), intoBy);
    if (p.has_positive()) downscale(p.mutable_positive(), pointBy);
    if (p.has_negative()) downscale(p.mutable_negative(), pointBy);
  };
  int64_t scale = std::min(into->scale(), p.scale());
  scaleBoth(int64_t{into->scale()} - scale, int64_t{p.scale()} - scale);
  // Each step halves the span; 32 steps bring any two int32 offsets next to each other.
  for (int step = 0;
       step < 40 && std::max(spanTogether(into->positive(), p.positive()),
                             spanTogether(into->negative(), p.negative())) > kMaxAccumulatedSpan;
       ++step) {
    --scale;
    scaleBoth(1, 1);
  }
  scale = std::max<int64_t>(scale, std::numeric_limits<int32_t>::min());
  into->set_scale(static_cast<int32_t>(scale));
  widen(into, p);
  into->set_zero_count(into->zero_count() + p.zero_count());
  into->set_zero_threshold(std::max(into->zero_threshold(), p.zero_threshold()));
  if (p.has_positive()) addBuckets(into->mutable_positive(), p.positive());
  if (p.has_negative()) addBuckets(into->mutable_negative(), p.negative());
}

}  // namespace platform::processors::shared
