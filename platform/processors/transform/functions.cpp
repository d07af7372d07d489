#include "platform/pdata/slices.h"
#include "platform/processors/transform/functions.h"

#include <absl/strings/str_cat.h>
#include <absl/strings/str_format.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <type_traits>
#include <unordered_set>

#include "platform/ottl/function_util.h"
#include "platform/ottl/functions.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/walk.h"
#include "platform/processors/shared/points.h"
#include "platform/processors/transform/aggregate.h"
#include "platform/processors/transform/log_functions.h"
#include "platform/processors/transform/span_functions.h"
#include "platform/random/random.h"

namespace platform::processors::transform {

namespace fn = ottl::fn;
using ottl::Args;
using ottl::ExprFunc;
using ottl::TransformContext;
using ottl::Value;

namespace {

thread_local pdata::ScopeMetrics* currentScope = nullptr;

using Temporality = pdata::AggregationTemporality;

Result<Temporality> temporalityOf(const std::string& text) {
  if (text == "cumulative") return pdata::AGGREGATION_TEMPORALITY_CUMULATIVE;
  if (text == "delta") return pdata::AGGREGATION_TEMPORALITY_DELTA;
  return errors::make("unknown aggregation temporality: " + text);
}

std::string_view typeName(const pdata::Metric& m) {
  return pdata::metricKindName(pdata::metricKind(m));
}

// An editor of the metric context: f(metric) changes the context's metric.
template <class F>
Result<ExprFunc> onMetric(F f) {
  return ExprFunc([f](TransformContext& ctx) -> Result<Value> {
    if (ctx.metric == nullptr) return Value();
    if (Error e = f(*ctx.metric, ctx)) return e;
    return Value();
  });
}

// A metric built apart, in the arena of the metric it is made from.
using NewMetric = pdata::Scratch<pdata::Metric>;

// Appends a metric to the scope of the metric being transformed.
Error appendMetric(NewMetric& metric) {
  if (currentScope == nullptr) return errors::make("no scope to add the metric to");
  pdata::moveInto(*currentScope->add_metrics(), *metric.get());
  return {};
}

// A new metric named after `from` with the suffix, with its description (and unit when asked).
NewMetric derivedMetric(const pdata::Metric& from, const std::string& suffix, bool unit) {
  NewMetric m(from.GetArena());
  m->set_name(std::string(from.name()) + suffix);
  m->set_description(from.description());
  if (unit) m->set_unit(from.unit());
  return m;
}

template <class P>
void copyPointFrame(const P& from, pdata::NumberDataPoint* to) {
  to->set_start_time_unix_nano(from.start_time_unix_nano());
  to->set_time_unix_nano(from.time_unix_nano());
  to->mutable_attributes()->CopyFrom(from.attributes());
}

Temporality temporalityOfMetric(const pdata::Metric& m) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Histogram:
      return m.histogram().aggregation_temporality();
    case pdata::MetricKind::ExponentialHistogram:
      return m.exponential_histogram().aggregation_temporality();
    case pdata::MetricKind::Sum:
      return m.sum().aggregation_temporality();
    case pdata::MetricKind::Summary:
      // Summaries carry no temporality; they are cumulative by nature.
      return pdata::AGGREGATION_TEMPORALITY_CUMULATIVE;
    default:
      return pdata::AGGREGATION_TEMPORALITY_UNSPECIFIED;
  }
}

// extract_sum_metric and extract_count_metric: a Sum from the sums or counts of a histogram,
// exponential histogram or summary.
Result<ExprFunc> extractPart(const std::string& name, bool sum, const Args& args) {
  const bool monotonic = args.boolean(0);
  const std::string suffix = args.has(1) ? args.str(1) : (sum ? "_sum" : "_count");
  return onMetric([=](pdata::Metric& m, TransformContext&) -> Error {
    const auto kind = pdata::metricKind(m);
    if (kind != pdata::MetricKind::Histogram && kind != pdata::MetricKind::ExponentialHistogram &&
        kind != pdata::MetricKind::Summary) {
      return errors::make(name +
                          " requires an input metric of type Histogram, ExponentialHistogram or "
                          "Summary, got " +
                          std::string(typeName(m)));
    }
    NewMetric out = derivedMetric(m, suffix, sum);
    if (!sum) out->set_unit("1");
    auto* s = out->mutable_sum();
    s->set_aggregation_temporality(temporalityOfMetric(m));
    s->set_is_monotonic(monotonic);
    auto add = [&](const auto& p, bool hasSum, double sumValue, uint64_t count) {
      if (sum && !hasSum) return;
      auto* dp = s->add_data_points();
      copyPointFrame(p, dp);
      if (sum) {
        dp->set_as_double(sumValue);
      } else {
        dp->set_as_int(static_cast<int64_t>(count));
      }
    };
    pdata::withDataPoints(static_cast<const pdata::Metric&>(m), [&](const auto& points) {
      using Point = std::remove_cvref_t<decltype(*points.begin())>;
      if constexpr (!std::is_same_v<Point, pdata::NumberDataPoint>) {
        for (const auto& p : points) {
          if constexpr (std::is_same_v<Point, pdata::SummaryDataPoint>) {
            add(p, true, p.sum(), p.count());  // a summary always has its sum
          } else {
            add(p, p.has_sum(), p.sum(), p.count());
          }
        }
      }
    });
    if (s->data_points_size() == 0) return {};
    return appendMetric(out);
  });
}

// convert_summary_sum_val_to_sum and convert_summary_count_val_to_sum.
Result<ExprFunc> summaryPart(bool sum, const Args& args) {
  auto temporality = temporalityOf(args.str(0));
  if (!temporality.ok()) return temporality.error();
  const bool monotonic = args.boolean(1);
  const std::string suffix = args.has(2) ? args.str(2) : (sum ? "_sum" : "_count");
  const Temporality t = *temporality;
  return onMetric([=](pdata::Metric& m, TransformContext&) -> Error {
    if (pdata::metricKind(m) != pdata::MetricKind::Summary) return {};
    NewMetric out = derivedMetric(m, suffix, false);
    auto* s = out->mutable_sum();
    s->set_aggregation_temporality(t);
    s->set_is_monotonic(monotonic);
    for (const auto& p : m.summary().data_points()) {
      auto* dp = s->add_data_points();
      copyPointFrame(p, dp);
      if (sum) {
        dp->set_as_double(p.sum());
      } else {
        dp->set_as_int(static_cast<int64_t>(p.count()));
      }
    }
    return appendMetric(out);
  });
}

Result<std::optional<std::string>> optionalText(const Args& args, size_t i, TransformContext& ctx) {
  if (!args.has(i)) return std::optional<std::string>();
  auto s = fn::getString(args.getter(i), ctx);
  if (!s.ok()) return s.error();
  return std::optional<std::string>(std::move(*s));
}

// The bucket of explicit bounds a value falls in: the first bound at or above it, else the last.
size_t bucketOf(const std::vector<double>& bounds, double v) {
  for (size_t i = 0; i < bounds.size(); ++i) {
    if (v <= bounds[i]) return i;
  }
  return bounds.size();
}

enum class Distribution { Upper, Midpoint, Uniform, Random };

// Spreads `count` values of the exponential bucket (lower, upper] over the explicit buckets.
void distribute(Distribution d, const std::vector<double>& bounds, double lower, double upper,
                uint64_t count, std::vector<uint64_t>& out, std::mt19937_64& rng) {
  if (d == Distribution::Upper) {
    out[bucketOf(bounds, upper)] += count;
    return;
  }
  if (d == Distribution::Midpoint) {
    out[bucketOf(bounds, (lower + upper) / 2)] += count;
    return;
  }
  std::vector<size_t> hits;
  for (size_t i = 0; i < bounds.size(); ++i) {
    if (bounds[i] >= lower && bounds[i] <= upper) hits.push_back(i);
  }
  if (hits.empty()) {
    out[bucketOf(bounds, upper)] += count;
    return;
  }
  if (d == Distribution::Uniform) {
    const uint64_t each = count / hits.size();
    uint64_t rest = count % hits.size();
    for (size_t h : hits) {
      out[h] += each + (rest > 0 ? 1 : 0);
      if (rest > 0) --rest;
    }
    return;
  }
  // Each value to a bucket of the hits picked at random: the shares follow a multinomial law, drawn
  // as one binomial per bucket (the rest of the count over the buckets left), so that the work is
  // one draw per bucket whatever the count, which the caller gives (up to 2^64).
  uint64_t rest = count;
  for (size_t i = 0; i + 1 < hits.size() && rest > 0; ++i) {
    std::binomial_distribution<uint64_t> share(rest, 1.0 / static_cast<double>(hits.size() - i));
    const uint64_t n = std::min(share(rng), rest);
    out[hits[i]] += n;
    rest -= n;
  }
  out[hits.back()] += rest;
}

Result<ExprFunc> expToHistogram(const Args& args) {
  const std::string& name = args.str(0);
  Distribution d;
  if (name == "upper") {
    d = Distribution::Upper;
  } else if (name == "midpoint") {
    d = Distribution::Midpoint;
  } else if (name == "uniform") {
    d = Distribution::Uniform;
  } else if (name == "random") {
    d = Distribution::Random;
  } else {
    return errors::make("invalid distribution: " + name +
                        " (valid values are upper, midpoint, uniform and random)");
  }
  std::vector<double> bounds;
  for (const auto& g : args.getters(1)) {
    const auto& lit = g.literal();
    if (!lit || !(lit->isDouble() || lit->isInt())) {
      return errors::make("explicit bounds must be a list of numbers");
    }
    bounds.push_back(lit->isDouble() ? lit->asDouble() : static_cast<double>(lit->asInt()));
  }
  if (bounds.empty()) return errors::make("explicit bounds cannot be empty");
  return onMetric([=](pdata::Metric& m, TransformContext&) -> Error {
    if (pdata::metricKind(m) != pdata::MetricKind::ExponentialHistogram) return {};
    std::mt19937_64& rng = random::generator();
    NewMetric out(m.GetArena());
    out->set_name(m.name());
    out->set_description(m.description());
    out->set_unit(m.unit());
    out->mutable_metadata()->CopyFrom(m.metadata());
    auto* h = out->mutable_histogram();
    h->set_aggregation_temporality(m.exponential_histogram().aggregation_temporality());
    for (const auto& p : m.exponential_histogram().data_points()) {
      auto* dp = h->add_data_points();
      dp->set_start_time_unix_nano(p.start_time_unix_nano());
      dp->set_time_unix_nano(p.time_unix_nano());
      dp->mutable_attributes()->CopyFrom(p.attributes());
      dp->set_count(p.count());
      if (p.has_sum()) dp->set_sum(p.sum());
      if (p.has_min()) dp->set_min(p.min());
      if (p.has_max()) dp->set_max(p.max());
      dp->set_flags(p.flags());
      for (double b : bounds) dp->add_explicit_bounds(b);
      std::vector<uint64_t> counts(bounds.size() + 1, 0);
      const double base = std::exp2(std::exp2(-static_cast<double>(p.scale())));
      for (int i = 0; i < p.positive().bucket_counts_size(); ++i) {
        const uint64_t c = p.positive().bucket_counts(i);
        if (c == 0) continue;
        const double index = static_cast<double>(p.positive().offset()) + i;
        distribute(d, bounds, std::pow(base, index), std::pow(base, index + 1), c, counts, rng);
      }
      // Zero counts go to the bucket of a zero bound only.
      for (size_t i = 0; i < bounds.size(); ++i) {
        if (bounds[i] == 0) {
          counts[i] += p.zero_count();
          break;
        }
      }
      for (uint64_t c : counts) dp->add_bucket_counts(c);
    }
    pdata::moveInto(m, *out.get());
    return {};
  });
}

Result<ExprFunc> mergeHistogramBuckets(const Args& args) {
  const double target = args.floating(0);
  const std::string method = args.has(1) ? args.str(1) : "remove_explicit_bound";
  if (method != "remove_explicit_bound" && method != "limit_buckets") {
    return errors::make("invalid method: " + method +
                        " (valid values are remove_explicit_bound and limit_buckets)");
  }
  if (method == "limit_buckets" && (target < 1 || target != std::floor(target))) {
    return errors::make("target_value must be a positive integer for limit_buckets");
  }
  return onMetric([=](pdata::Metric& m, TransformContext&) -> Error {
    if (pdata::metricKind(m) != pdata::MetricKind::Histogram) return {};
    for (auto& p : *m.mutable_histogram()->mutable_data_points()) {
      const int nb = p.explicit_bounds_size();
      if (nb == 0 || p.bucket_counts_size() != nb + 1) continue;
      std::vector<double> bounds(p.explicit_bounds().begin(), p.explicit_bounds().end());
      std::vector<uint64_t> counts(p.bucket_counts().begin(), p.bucket_counts().end());
      if (method == "remove_explicit_bound") {
        int at = -1;
        for (int i = 0; i < nb; ++i) {
          if (std::fabs(bounds[i] - target) <= 1e-12) {
            at = i;
            break;
          }
        }
        if (at < 0) continue;
        counts[at + 1] += counts[at];
        counts.erase(counts.begin() + at);
        bounds.erase(bounds.begin() + at);
      } else {
        const size_t limit = static_cast<size_t>(target);
        if (counts.size() <= limit || !std::is_sorted(bounds.begin(), bounds.end())) continue;
        const size_t k = (counts.size() + limit - 1) / limit;
        std::vector<uint64_t> merged;
        std::vector<double> kept;
        for (size_t i = 0; i < counts.size(); i += k) {
          const size_t end = std::min(i + k, counts.size());
          uint64_t c = 0;
          for (size_t j = i; j < end; ++j) c += counts[j];
          merged.push_back(c);
          if (end - 1 < bounds.size()) kept.push_back(bounds[end - 1]);
        }
        counts = std::move(merged);
        bounds = std::move(kept);
      }
      p.mutable_explicit_bounds()->Clear();
      for (double b : bounds) p.add_explicit_bounds(b);
      p.mutable_bucket_counts()->Clear();
      for (uint64_t c : counts) p.add_bucket_counts(c);
    }
    return {};
  });
}

// The percentile of an explicit-bucket histogram point: the bucket holding the ceil(p% of count)th
// value, interpolated linearly within it. The first bucket starts at the point's min, else at 0
// when its upper bound is not negative; the last one ends at the point's max, else the value is its
// lower bound.
std::optional<double> histogramPercentile(const pdata::HistogramDataPoint& p, double percentile) {
  const int n = p.bucket_counts_size();
  if (n == 0 || p.count() == 0) return std::nullopt;
  const double rank = std::ceil(percentile / 100 * static_cast<double>(p.count()));
  double cumulative = 0;
  int at = n - 1;
  for (int i = 0; i < n; ++i) {
    if (cumulative + static_cast<double>(p.bucket_counts(i)) >= rank) {
      at = i;
      break;
    }
    if (i < n - 1) cumulative += static_cast<double>(p.bucket_counts(i));
  }
  const int nb = p.explicit_bounds_size();
  const bool last = at >= nb;
  const double upperBound = last ? 0 : p.explicit_bounds(at);
  double lower;
  if (at == 0) {
    if (p.has_min()) {
      lower = p.min();
    } else if (!last && upperBound >= 0) {
      lower = 0;
    } else {
      return last ? 0 : upperBound;
    }
  } else {
    lower = p.explicit_bounds(std::min(at, nb) - 1);
  }
  double upper;
  if (last) {
    if (!p.has_max()) return lower;
    upper = p.max();
  } else {
    upper = upperBound;
  }
  const double inBucket = static_cast<double>(p.bucket_counts(at));
  if (inBucket == 0) return lower;
  return lower + (upper - lower) * (rank - cumulative) / inBucket;
}

// The percentile of an exponential histogram point: negative buckets in index order, then the zero
// bucket, then the positive buckets; logarithmic interpolation within a bucket, linear within the
// zero bucket (which spans the zero threshold on the sides that have buckets).
std::optional<double> exponentialPercentile(const pdata::ExponentialHistogramDataPoint& p,
                                            double percentile) {
  if (p.count() == 0) return std::nullopt;
  const double rank = std::ceil(percentile / 100 * static_cast<double>(p.count()));
  const double base = std::exp2(std::exp2(-static_cast<double>(p.scale())));
  auto any = [](const pdata::ExponentialHistogramDataPoint::Buckets& b) {
    for (uint64_t c : b.bucket_counts()) {
      if (c != 0) return true;
    }
    return false;
  };
  double cumulative = 0;
  const auto& neg = p.negative();
  for (int i = 0; i < neg.bucket_counts_size(); ++i) {
    const double c = static_cast<double>(neg.bucket_counts(i));
    if (c > 0 && cumulative + c >= rank) {
      const double index = static_cast<double>(neg.offset()) + i;
      const double lower = std::pow(base, index), upper = std::pow(base, index + 1);
      return -(upper * std::pow(lower / upper, (rank - cumulative) / c));
    }
    cumulative += c;
  }
  const double zero = static_cast<double>(p.zero_count());
  if (zero > 0 && cumulative + zero >= rank) {
    const double lower = any(neg) ? -p.zero_threshold() : 0;
    const double upper = any(p.positive()) ? p.zero_threshold() : 0;
    return lower + (upper - lower) * (rank - cumulative) / zero;
  }
  cumulative += zero;
  const auto& pos = p.positive();
  for (int i = 0; i < pos.bucket_counts_size(); ++i) {
    const double c = static_cast<double>(pos.bucket_counts(i));
    if (c > 0 && (cumulative + c >= rank || i == pos.bucket_counts_size() - 1)) {
      const double index = static_cast<double>(pos.offset()) + i;
      const double lower = std::pow(base, index), upper = std::pow(base, index + 1);
      return lower * std::pow(upper / lower, std::min(1.0, (rank - cumulative) / c));
    }
    cumulative += c;
  }
  return std::nullopt;
}

Result<ExprFunc> extractPercentile(const Args& args) {
  const double percentile = args.floating(0);
  if (!(percentile > 0 && percentile < 100)) {
    return errors::make(
        absl::StrFormat("percentile must be between 0 and 100, got %f", percentile));
  }
  const std::string suffix = args.has(1) ? args.str(1) : absl::StrCat("_p", percentile);
  return onMetric([=](pdata::Metric& m, TransformContext&) -> Error {
    const auto kind = pdata::metricKind(m);
    if (kind != pdata::MetricKind::Histogram && kind != pdata::MetricKind::ExponentialHistogram) {
      return errors::make(
          "extract_percentile_metric requires an input metric of type Histogram or "
          "ExponentialHistogram, got " +
          std::string(typeName(m)));
    }
    NewMetric out = derivedMetric(m, suffix, true);
    auto* g = out->mutable_gauge();
    auto add = [&](const auto& p, std::optional<double> v) {
      if (!v) return;
      auto* dp = g->add_data_points();
      copyPointFrame(p, dp);
      dp->set_as_double(*v);
    };
    if (kind == pdata::MetricKind::Histogram) {
      for (const auto& p : m.histogram().data_points()) add(p, histogramPercentile(p, percentile));
    } else {
      for (const auto& p : m.exponential_histogram().data_points()) {
        add(p, exponentialPercentile(p, percentile));
      }
    }
    if (g->data_points_size() == 0) return {};
    return appendMetric(out);
  });
}

void scaleNumber(pdata::NumberDataPoint& p, double f) {
  if (p.value_case() == pdata::NumberDataPoint::kAsInt) {
    // Through a double as the published component scales; a product beyond the 64-bit range
    // gives the smallest integer, as its conversion does.
    p.set_as_int(shared::toInt64(static_cast<double>(p.as_int()) * f));
  } else {
    p.set_as_double(p.as_double() * f);
  }
}

void addMetricFunctions(ottl::FunctionTable& t) {
  fn::define(t, "convert_sum_to_gauge", {}, [](const Args&) {
    return onMetric([](pdata::Metric& m, TransformContext&) -> Error {
      if (pdata::metricKind(m) != pdata::MetricKind::Sum) return {};
      pdata::List<pdata::NumberDataPoint> points(m.GetArena());
      points.Swap(m.mutable_sum()->mutable_data_points());
      m.mutable_gauge()->mutable_data_points()->Swap(&points);
      return {};
    });
  });
  fn::define(t, "convert_gauge_to_sum",
             {fn::str("string_agg_temp"), {"monotonic", ottl::ParamKind::Bool}},
             [](const Args& args) -> Result<ExprFunc> {
               auto temporality = temporalityOf(args.str(0));
               if (!temporality.ok()) return temporality.error();
               const Temporality tmp = *temporality;
               const bool monotonic = args.boolean(1);
               return onMetric([=](pdata::Metric& m, TransformContext&) -> Error {
                 if (pdata::metricKind(m) != pdata::MetricKind::Gauge) return {};
                 pdata::List<pdata::NumberDataPoint> points(m.GetArena());
                 points.Swap(m.mutable_gauge()->mutable_data_points());
                 auto* s = m.mutable_sum();
                 s->mutable_data_points()->Swap(&points);
                 s->set_aggregation_temporality(tmp);
                 s->set_is_monotonic(monotonic);
                 return {};
               });
             });
  fn::define(t, "extract_sum_metric", {{"monotonic", ottl::ParamKind::Bool}, fn::optStr("suffix")},
             [](const Args& args) { return extractPart("extract_sum_metric", true, args); });
  fn::define(t, "extract_count_metric",
             {{"monotonic", ottl::ParamKind::Bool}, fn::optStr("suffix")},
             [](const Args& args) { return extractPart("extract_count_metric", false, args); });
  fn::define(
      t, "convert_summary_sum_val_to_sum",
      {fn::str("string_agg_temp"), {"monotonic", ottl::ParamKind::Bool}, fn::optStr("suffix")},
      [](const Args& args) { return summaryPart(true, args); });
  fn::define(
      t, "convert_summary_count_val_to_sum",
      {fn::str("string_agg_temp"), {"monotonic", ottl::ParamKind::Bool}, fn::optStr("suffix")},
      [](const Args& args) { return summaryPart(false, args); });
  fn::define(t, "convert_summary_quantile_val_to_gauge",
             {fn::optStr("attribute_key"), fn::optStr("suffix")},
             [](const Args& args) -> Result<ExprFunc> {
               const std::string key = args.has(0) ? args.str(0) : "quantile";
               const std::string suffix = args.has(1) ? args.str(1) : ".quantiles";
               return onMetric([=](pdata::Metric& m, TransformContext&) -> Error {
                 if (pdata::metricKind(m) != pdata::MetricKind::Summary) return {};
                 NewMetric out = derivedMetric(m, suffix, true);
                 auto* g = out->mutable_gauge();
                 for (const auto& p : m.summary().data_points()) {
                   for (const auto& q : p.quantile_values()) {
                     auto* dp = g->add_data_points();
                     copyPointFrame(p, dp);
                     pdata::AttributeMap(dp->mutable_attributes()).putDouble(key, q.quantile());
                     dp->set_as_double(q.value());
                   }
                 }
                 return appendMetric(out);
               });
             });
  fn::define(t, "copy_metric",
             {fn::optGetter("name"), fn::optGetter("desc"), fn::optGetter("unit")},
             [](const Args& args) -> Result<ExprFunc> {
               return ExprFunc([args](TransformContext& ctx) -> Result<Value> {
                 if (ctx.metric == nullptr) return Value();
                 NewMetric copy(ctx.metric->GetArena());
                 copy->CopyFrom(*ctx.metric);
                 OTTL_ASSIGN(auto name, optionalText(args, 0, ctx));
                 OTTL_ASSIGN(auto desc, optionalText(args, 1, ctx));
                 OTTL_ASSIGN(auto unit, optionalText(args, 2, ctx));
                 if (name) copy->set_name(*name);
                 if (desc) copy->set_description(*desc);
                 if (unit) copy->set_unit(*unit);
                 if (Error e = appendMetric(copy)) return e;
                 return Value();
               });
             });
  fn::define(t, "scale_metric", {{"multiplier", ottl::ParamKind::Float}, fn::optGetter("unit")},
             [](const Args& args) -> Result<ExprFunc> {
               const double f = args.floating(0);
               return ExprFunc([args, f](TransformContext& ctx) -> Result<Value> {
                 if (ctx.metric == nullptr) return Value();
                 pdata::Metric& m = *ctx.metric;
                 OTTL_ASSIGN(auto unit, optionalText(args, 1, ctx));
                 if (pdata::metricKind(m) == pdata::MetricKind::ExponentialHistogram) {
                   return errors::make("unsupported metric type: ExponentialHistogram");
                 }
                 pdata::withDataPoints(m, [&](auto* points) {
                   using Point = std::remove_cvref_t<decltype(*points->begin())>;
                   for (auto& p : *points) {
                     if constexpr (std::is_same_v<Point, pdata::NumberDataPoint>) {
                       scaleNumber(p, f);
                     } else if constexpr (std::is_same_v<Point, pdata::HistogramDataPoint>) {
                       if (p.has_sum()) p.set_sum(p.sum() * f);
                       if (p.has_min()) p.set_min(p.min() * f);
                       if (p.has_max()) p.set_max(p.max() * f);
                       for (auto& b : *p.mutable_explicit_bounds()) b *= f;
                     } else if constexpr (std::is_same_v<Point, pdata::SummaryDataPoint>) {
                       p.set_sum(p.sum() * f);
                       for (auto& q : *p.mutable_quantile_values()) q.set_value(q.value() * f);
                     }
                   }
                 });
                 if (unit) m.set_unit(*unit);
                 return Value();
               });
             });
  fn::define(t, "aggregate_on_attributes",
             {fn::str("aggregation_function"), fn::optStrings("attributes")},
             [](const Args& args) -> Result<ExprFunc> {
               auto type = aggregationType(args.str(0));
               if (!type.ok()) return type.error();
               const AggregationType a = *type;
               const bool keepSome = args.has(1);
               const std::vector<std::string> keys =
                   keepSome ? args.strings(1) : std::vector<std::string>{};
               return onMetric([=](pdata::Metric& m, TransformContext&) -> Error {
                 if (pdata::metricKind(m) == pdata::MetricKind::Summary) {
                   return aggregateDataPoints(m, a, "aggregate_on_attributes");
                 }
                 if (keepSome) {
                   const std::unordered_set<std::string> keep(keys.begin(), keys.end());
                   pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) {
                     pdata::AttributeMap(attrs).removeIf(
                         [&](const pdata::KeyValue& kv) { return !keep.contains(std::string(kv.key())); });
                   });
                 }
                 return aggregateDataPoints(m, a, "aggregate_on_attributes");
               });
             });
  fn::define(t, "aggregate_on_attribute_value",
             {fn::str("aggregation_function"), fn::str("attribute"), fn::strings("values"),
              fn::str("new_value")},
             [](const Args& args) -> Result<ExprFunc> {
               auto type = aggregationType(args.str(0));
               if (!type.ok()) return type.error();
               const AggregationType a = *type;
               const std::string key = args.str(1);
               const std::vector<std::string> values = args.strings(2);
               const std::string newValue = args.str(3);
               return onMetric([=](pdata::Metric& m, TransformContext&) -> Error {
                 if (pdata::metricKind(m) == pdata::MetricKind::Summary) {
                   return aggregateDataPoints(m, a, "aggregate_on_attribute_value");
                 }
                 pdata::forEachDataPointAttributes(m, [&](pdata::KeyValues* attrs) {
                   const pdata::AnyValue* v = pdata::getAttribute(*attrs, key);
                   if (v == nullptr || v->value_case() != pdata::AnyValue::kStringValue) return;
                   for (const auto& want : values) {
                     if (v->string_value() == want) {
                       pdata::AttributeMap(attrs).putStr(key, newValue);
                       return;
                     }
                   }
                 });
                 return aggregateDataPoints(m, a, "aggregate_on_attribute_value");
               });
             });
  fn::define(t, "convert_exponential_histogram_to_histogram",
             {fn::str("distribution"), fn::getters("explicit_bounds")}, expToHistogram);
  fn::define(t, "extract_percentile_metric",
             {{"percentile", ottl::ParamKind::Float}, fn::optStr("suffix")}, extractPercentile);
  fn::define(t, "merge_histogram_buckets",
             {{"target_value", ottl::ParamKind::Float}, fn::optStr("method")},
             mergeHistogramBuckets);
}

}  // namespace

ottl::FunctionTable functionsFor(ottl::ContextKind kind) {
  ottl::FunctionTable t = ottl::standardFunctions(kind);
  if (kind == ottl::ContextKind::Metric) addMetricFunctions(t);
  if (kind == ottl::ContextKind::Log) addLogFunctions(t);
  if (kind == ottl::ContextKind::Span) addSpanFunctions(t);
  return t;
}

ScopeMetricsInUse::ScopeMetricsInUse(pdata::ScopeMetrics* sm) : previous_(currentScope) {
  currentScope = sm;
}
ScopeMetricsInUse::~ScopeMetricsInUse() { currentScope = previous_; }
pdata::ScopeMetrics* ScopeMetricsInUse::current() { return currentScope; }

}  // namespace platform::processors::transform
