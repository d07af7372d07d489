// Paths and enums of the data point context. A data point is of one of four kinds; a path that
// its kind lacks reads as nil and ignores writes.
#include "platform/ottl/contexts/paths.h"

namespace platform::ottl::paths {

using pdata::ExponentialHistogramDataPoint;
using pdata::HistogramDataPoint;
using pdata::NumberDataPoint;
using pdata::SummaryDataPoint;

namespace {

using Number = PointOf<NumberDataPoint>;
using Histogram = PointOf<HistogramDataPoint>;
using Exponential = PointOf<ExponentialHistogramDataPoint>;
// The kinds that count their observations and sum them.
using Counted = PointOf<HistogramDataPoint, ExponentialHistogramDataPoint, SummaryDataPoint>;

// The positive or negative buckets of an exponential histogram.
template <bool Positive>
struct Buckets {
  template <class F>
  static bool visit(TransformContext& c, F&& f) {
    return Exponential::visit(c, [&](ExponentialHistogramDataPoint& p) {
      f(Positive ? *p.mutable_positive() : *p.mutable_negative());
    });
  }
};

template <bool Positive>
void addBuckets(PathTable& t, std::string_view side) {
  using B = pdata::ExponentialHistogramBuckets;
  Fields<Buckets<Positive>> f(t);
  f.object(side,
           [](B& b) { return messageObject("pmetric.ExponentialHistogramDataPointBuckets", &b); });
  f.integer(
      std::string(side) + ".offset", [](const B& b) { return b.offset(); },
      [](B& b, int64_t v) { b.set_offset(static_cast<int32_t>(v)); });
  f.uints(std::string(side) + ".bucket_counts", [](B& b) { return b.mutable_bucket_counts(); });
}

constexpr EnumSymbol kPointFlags[] = {{"FLAG_NONE", 0}, {"FLAG_NO_RECORDED_VALUE", 1}};

}  // namespace

const PathTable& dataPointPaths() {
  static const PathTable table("datapoint", [](PathTable& t) {
    Fields<AnyPoint> any(t);
    any.map("attributes", Attributes{});
    any.timestamp("start_time_unix_nano", "start_time", StartTimeUnixNano{});
    any.timestamp("time_unix_nano", "time", TimeUnixNano{});
    any.integer("flags", Flags{});

    Fields<Number> number(t);
    addNumber(number, "value_double", "value_int");

    Fields<PointOf<NumberDataPoint, HistogramDataPoint, ExponentialHistogramDataPoint>> sampled(t);
    sampled.object("exemplars", [](auto& p) {
      return listObject("pmetric.ExemplarSlice", p.mutable_exemplars());
    });

    Fields<PointOf<SummaryDataPoint>> summary(t);
    summary.object("quantile_values", [](SummaryDataPoint& p) {
      return listObject("pmetric.SummaryDataPointValueAtQuantileSlice",
                        p.mutable_quantile_values());
    });

    Fields<Counted> counted(t);
    counted.integer(
        "count", [](const auto& p) { return p.count(); },
        [](auto& p, int64_t v) { p.set_count(static_cast<uint64_t>(v)); });
    counted.real(
        "sum", [](const auto& p) { return p.sum(); }, [](auto& p, double v) { p.set_sum(v); });

    Fields<Histogram> histogram(t);
    histogram.uints("bucket_counts",
                    [](HistogramDataPoint& p) { return p.mutable_bucket_counts(); });
    histogram.doubles("explicit_bounds",
                      [](HistogramDataPoint& p) { return p.mutable_explicit_bounds(); });

    Fields<Exponential> exponential(t);
    exponential.integer(
        "scale", [](const ExponentialHistogramDataPoint& p) { return p.scale(); },
        [](ExponentialHistogramDataPoint& p, int64_t v) { p.set_scale(static_cast<int32_t>(v)); });
    exponential.integer(
        "zero_count", [](const ExponentialHistogramDataPoint& p) { return p.zero_count(); },
        [](ExponentialHistogramDataPoint& p, int64_t v) {
          p.set_zero_count(static_cast<uint64_t>(v));
        });
    addBuckets<true>(t, "positive");
    addBuckets<false>(t, "negative");
  });
  return table;
}

std::span<const EnumSymbol> dataPointEnums() { return kPointFlags; }

}  // namespace platform::ottl::paths
