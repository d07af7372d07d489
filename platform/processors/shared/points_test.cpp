#include "platform/processors/shared/points.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/memory/budget.h"
#include "platform/pdata/scratch.h"

namespace platform::processors::shared {
namespace {

void put(pdata::KeyValues* kvs, const char* k, const char* v) {
  auto* kv = kvs->Add();
  kv->set_key(k);
  kv->mutable_value()->set_string_value(v);
}

TEST(Points, AttributeSetsAreEqualWhateverTheirOrder) {
  pdata::Scratch<pdata::KeyValues> aHeld, bHeld, cHeld;
  auto& a = *aHeld;
  auto& b = *bHeld;
  auto& c = *cHeld;
  put(&a, "x", "1");
  put(&a, "y", "2");
  put(&b, "y", "2");
  put(&b, "x", "1");
  put(&c, "x", "1");
  put(&c, "y", "3");
  EXPECT_EQ(attributeIdentity(a), attributeIdentity(b));
  EXPECT_NE(attributeIdentity(a), attributeIdentity(c));
  // Keys and values cannot run into each other.
  pdata::Scratch<pdata::KeyValues> dHeld, eHeld;
  auto& d = *dHeld;
  auto& e = *eHeld;
  put(&d, "ab", "c");
  put(&e, "a", "bc");
  EXPECT_NE(attributeIdentity(d), attributeIdentity(e));
}

TEST(Points, GroupsKeepTheOrderOfFirstAppearance) {
  pdata::Scratch<pdata::List<pdata::NumberDataPoint>> pointsHeld;
  auto& points = *pointsHeld;
  for (const char* v : {"b", "a", "b"}) put(points.Add()->mutable_attributes(), "k", v);
  auto groups = groupPointsByAttributes(&points);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].size(), 2u);
  EXPECT_EQ(groups[0][1], points.Mutable(2));
  EXPECT_EQ(groups[1][0], points.Mutable(1));
}

TEST(Points, HistogramsMergeOnlyWithEqualBounds) {
  pdata::Scratch<pdata::HistogramDataPoint> aHeld, bHeld;
  auto& a = *aHeld;
  auto& b = *bHeld;
  for (auto* p : {&a, &b}) {
    p->add_explicit_bounds(1);
    p->add_bucket_counts(1);
    p->add_bucket_counts(2);
    p->set_count(3);
    p->set_sum(4);
  }
  b.set_min(0.5);
  ASSERT_TRUE(mergeHistogramPoint(&a, b));
  EXPECT_EQ(a.count(), 6u);
  EXPECT_EQ(a.sum(), 8);
  EXPECT_EQ(a.min(), 0.5);
  EXPECT_EQ(a.bucket_counts(1), 4u);
  b.set_explicit_bounds(0, 2);
  EXPECT_FALSE(mergeHistogramPoint(&a, b));
  EXPECT_EQ(a.count(), 6u);
}

TEST(Points, ExponentialBucketsMergeAcrossOffsets) {
  pdata::Scratch<pdata::ExponentialHistogramDataPoint> aHeld, bHeld;
  auto& a = *aHeld;
  auto& b = *bHeld;
  a.mutable_positive()->set_offset(2);
  a.mutable_positive()->add_bucket_counts(1);
  b.mutable_positive()->set_offset(0);
  b.mutable_positive()->add_bucket_counts(5);
  b.set_zero_count(1);
  ASSERT_TRUE(mergeExponentialHistogramPoint(&a, b));
  EXPECT_EQ(a.positive().offset(), 0);
  ASSERT_EQ(a.positive().bucket_counts_size(), 3);
  EXPECT_EQ(a.positive().bucket_counts(0), 5u);
  EXPECT_EQ(a.positive().bucket_counts(2), 1u);
  EXPECT_EQ(a.zero_count(), 1u);
  // Another scale, or buckets too far apart for one dense list, do not merge.
  b.set_scale(1);
  EXPECT_FALSE(mergeExponentialHistogramPoint(&a, b));
  b.set_scale(0);
  b.mutable_positive()->set_offset(2000000000);
  EXPECT_FALSE(mergeExponentialHistogramPoint(&a, b));
  EXPECT_EQ(a.positive().bucket_counts_size(), 3);
}

TEST(Points, AccumulatedExponentialPointsMeetAtTheCoarserScale) {
  pdata::Scratch<pdata::ExponentialHistogramDataPoint> totalHeld, pHeld;
  auto& total = *totalHeld;
  auto& p = *pHeld;
  // Scale 1, buckets 4 and 5; scale 0, bucket 2 (the same range as buckets 4 and 5 at scale 1).
  total.set_scale(1);
  total.mutable_positive()->set_offset(4);
  total.mutable_positive()->add_bucket_counts(1);
  total.mutable_positive()->add_bucket_counts(2);
  total.set_count(3);
  total.set_zero_threshold(0.5);
  total.set_min(2);
  p.set_scale(0);
  p.mutable_positive()->set_offset(2);
  p.mutable_positive()->add_bucket_counts(4);
  p.set_count(4);
  p.set_sum(10);
  p.set_min(1);
  p.set_zero_count(1);
  accumulateExponentialHistogramPoint(&total, p);
  EXPECT_EQ(total.scale(), 0);
  EXPECT_EQ(total.positive().offset(), 2);
  ASSERT_EQ(total.positive().bucket_counts_size(), 1);
  EXPECT_EQ(total.positive().bucket_counts(0), 7u);
  EXPECT_EQ(total.count(), 7u);
  EXPECT_EQ(total.sum(), 10);
  EXPECT_EQ(total.min(), 1);
  EXPECT_EQ(total.zero_count(), 1u);
  EXPECT_EQ(total.zero_threshold(), 0.5);

  // Buckets far apart: the scale drops until both fit in 2^14 buckets, counts all kept.
  pdata::Scratch<pdata::ExponentialHistogramDataPoint> farHeld;
  auto& far = *farHeld;
  far.set_scale(0);
  far.mutable_positive()->set_offset(1000000);
  far.mutable_positive()->add_bucket_counts(5);
  far.mutable_negative()->set_offset(-3);
  far.mutable_negative()->add_bucket_counts(2);
  accumulateExponentialHistogramPoint(&total, far);
  EXPECT_LT(total.scale(), 0);
  EXPECT_LE(total.positive().bucket_counts_size(), 1 << 14);
  uint64_t positive = 0;
  for (uint64_t c : total.positive().bucket_counts()) positive += c;
  EXPECT_EQ(positive, 12u);
  EXPECT_EQ(total.negative().bucket_counts_size(), 1);
  EXPECT_EQ(total.negative().bucket_counts(0), 2u);
  EXPECT_EQ(total.count(), 7u);

  // Offsets at the ends of the int32 range still meet.
  pdata::Scratch<pdata::ExponentialHistogramDataPoint> loHeld, hiHeld;
  auto& lo = *loHeld;
  auto& hi = *hiHeld;
  lo.mutable_positive()->set_offset(std::numeric_limits<int32_t>::min());
  lo.mutable_positive()->add_bucket_counts(1);
  hi.mutable_positive()->set_offset(std::numeric_limits<int32_t>::max());
  hi.mutable_positive()->add_bucket_counts(1);
  accumulateExponentialHistogramPoint(&lo, hi);
  uint64_t both = 0;
  for (uint64_t c : lo.positive().bucket_counts()) both += c;
  EXPECT_EQ(both, 2u);
  EXPECT_LE(lo.positive().bucket_counts_size(), 1 << 14);
}

TEST(Points, ExponentialBucketsGainedDrawFromTheBudget) {
  pdata::Scratch<pdata::ExponentialHistogramDataPoint> aHeld, bHeld;
  auto& a = *aHeld;
  auto& b = *bHeld;
  a.mutable_positive()->add_bucket_counts(1);
  b.mutable_positive()->set_offset(999);
  b.mutable_positive()->add_bucket_counts(1);
  // A thousand buckets gained do not fit in 8000 bytes: the point is left out, and the budget
  // holds the refusal the request fails with.
  memory::Budget budget(8000);
  memory::BudgetScope scope(&budget);
  EXPECT_FALSE(mergeExponentialHistogramPoint(&a, b));
  EXPECT_EQ(a.positive().bucket_counts_size(), 1);
  EXPECT_TRUE(budget.refusal());
  memory::Budget enough(size_t{1} << 20);
  memory::BudgetScope more(&enough);
  ASSERT_TRUE(mergeExponentialHistogramPoint(&a, b));
  EXPECT_EQ(a.positive().bucket_counts_size(), 1000);
  EXPECT_GE(enough.used(), 999 * sizeof(uint64_t)) << "the buckets are counted";
}

TEST(PointSlot, PicksTheSlotOfThePointsKind) {
  pdata::Scratch<pdata::NumberDataPoint> nHeld;
  auto& n = *nHeld;
  pdata::Scratch<pdata::HistogramDataPoint> hHeld;
  auto& h = *hHeld;
  pdata::Scratch<pdata::ExponentialHistogramDataPoint> eHeld;
  auto& e = *eHeld;
  pdata::Scratch<pdata::SummaryDataPoint> sHeld;
  auto& s = *sHeld;
  EXPECT_EQ(&pointSlot<pdata::NumberDataPoint>(n, h, e, s), &n);
  EXPECT_EQ(&pointSlot<pdata::HistogramDataPoint>(n, h, e, s), &h);
  EXPECT_EQ(&pointSlot<pdata::ExponentialHistogramDataPoint>(n, h, e, s), &e);
  EXPECT_EQ(&pointSlot<pdata::SummaryDataPoint>(n, h, e, s), &s);
}

}  // namespace
}  // namespace platform::processors::shared
