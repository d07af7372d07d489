// Random statements of the metric functions over random metrics whose numbers sit at the edges of
// their types (the extreme integers, NaN and infinities, far-apart bucket offsets, every scale):
// each run ends with a result or an error, never with a fault. Under the sanitizers this is what
// shows the integer paths defined.
#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/ottl/ottl.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/transform/functions.h"

namespace platform::processors::transform {
namespace {

// A message in an arena that lives as long as the test program, as a batch's messages live in
// theirs.
template <class M>
M& fresh() {
  static const auto arena = pdata::newArena();
  return *pdata::make<M>(arena.get());
}

constexpr int64_t kIntEdges[] = {
    std::numeric_limits<int64_t>::min(),     std::numeric_limits<int64_t>::min() + 1, -1, 0, 1,
    std::numeric_limits<int64_t>::max() - 1, std::numeric_limits<int64_t>::max()};
constexpr double kDoubleEdges[] = {0.0,
                                   -0.0,
                                   1.5,
                                   -2.5,
                                   9.3e18,
                                   -9.3e18,
                                   1e308,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()};
constexpr int32_t kOffsetEdges[] = {std::numeric_limits<int32_t>::min(),
                                    -1'000'000,
                                    -1,
                                    0,
                                    1,
                                    50'000'000,
                                    std::numeric_limits<int32_t>::max() - 2,
                                    std::numeric_limits<int32_t>::max()};

class MetricGenerator {
 public:
  explicit MetricGenerator(uint32_t seed) : rng_(seed) {}

  void fill(pdata::ScopeMetrics& sm) {
    const int metrics = 1 + pick(3);
    for (int i = 0; i < metrics; ++i) metric(*sm.add_metrics());
  }

  std::string statement() {
    static const char* kFunctions[] = {"sum", "mean", "median", "max", "min", "count"};
    const std::string fn = kFunctions[pick(6)];
    switch (pick(10)) {
      case 0:
        return "aggregate_on_attributes(\"" + fn + "\", [\"a\"])";
      case 1:
        return "aggregate_on_attributes(\"" + fn + "\")";
      case 2:
        return "aggregate_on_attribute_value(\"" + fn + "\", \"a\", [\"x\", \"y\"], \"z\")";
      case 3:
        return "scale_metric(" + number() + ")";
      case 4:
        return pick(2) ? "convert_sum_to_gauge()" : "convert_gauge_to_sum(\"cumulative\", true)";
      case 5:
        return pick(2) ? "extract_sum_metric(true)" : "extract_count_metric(false)";
      case 6:
        return absl::StrCat("extract_percentile_metric(", pick(101), ")");
      case 7:
        return "convert_exponential_histogram_to_histogram(\"upper\", [1.0, 10.0, 1000.0])";
      case 8:
        return "merge_histogram_buckets(" + number() + ")";
      default:
        return "copy_metric(name = \"copy\")";
    }
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  template <class T, size_t N>
  T edge(const T (&values)[N]) {
    return values[rng_() % N];
  }
  std::string number() {
    static const char* kNumbers[] = {"0",
                                     "-1",
                                     "2.5",
                                     "1000000000000000000000000.0",
                                     "-1000000000000000000000000.0",
                                     "9300000000000000000.0",
                                     "0.5"};
    return kNumbers[pick(7)];
  }

  void attributes(pdata::KeyValues* attrs) {
    pdata::AttributeMap m(attrs);
    if (pick(2)) m.putStr("a", pick(2) ? "x" : "y");
    if (pick(2)) m.putStr("b", "w");
  }

  void number(pdata::NumberDataPoint& p) {
    attributes(p.mutable_attributes());
    p.set_time_unix_nano(static_cast<uint64_t>(pick(3)));
    if (pick(2)) {
      p.set_as_int(edge(kIntEdges));
    } else {
      p.set_as_double(edge(kDoubleEdges));
    }
  }

  void buckets(pdata::ExponentialHistogramDataPoint::Buckets& b) {
    b.set_offset(edge(kOffsetEdges));
    const int n = pick(4);
    for (int i = 0; i < n; ++i) b.add_bucket_counts(pick(2) ? rng_() : UINT64_MAX);
  }

  void metric(pdata::Metric& m) {
    m.set_name(absl::StrCat("m", pick(3)));
    const int points = 1 + pick(4);
    switch (pick(5)) {
      case 0:
        for (int i = 0; i < points; ++i) number(*m.mutable_gauge()->add_data_points());
        break;
      case 1:
        m.mutable_sum()->set_is_monotonic(pick(2) == 0);
        m.mutable_sum()->set_aggregation_temporality(
            pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
        for (int i = 0; i < points; ++i) number(*m.mutable_sum()->add_data_points());
        break;
      case 2:
        for (int i = 0; i < points; ++i) {
          auto* p = m.mutable_histogram()->add_data_points();
          attributes(p->mutable_attributes());
          p->set_count(pick(2) ? UINT64_MAX : rng_());
          p->set_sum(edge(kDoubleEdges));
          p->add_explicit_bounds(1.0);
          p->add_explicit_bounds(edge(kDoubleEdges));
          for (int b = 0; b < 3; ++b) p->add_bucket_counts(pick(2) ? UINT64_MAX : rng_());
        }
        break;
      case 3:
        for (int i = 0; i < points; ++i) {
          auto* p = m.mutable_exponential_histogram()->add_data_points();
          attributes(p->mutable_attributes());
          p->set_scale(pick(2) ? pick(41) - 20 : (pick(2) ? INT32_MIN : INT32_MAX));
          p->set_count(pick(2) ? UINT64_MAX : rng_());
          p->set_zero_count(pick(2) ? UINT64_MAX : rng_());
          p->set_sum(edge(kDoubleEdges));
          buckets(*p->mutable_positive());
          buckets(*p->mutable_negative());
        }
        break;
      default:
        for (int i = 0; i < points; ++i) {
          auto* p = m.mutable_summary()->add_data_points();
          attributes(p->mutable_attributes());
          p->set_count(rng_());
          p->set_sum(edge(kDoubleEdges));
          auto* q = p->add_quantile_values();
          q->set_quantile(0.5);
          q->set_value(edge(kDoubleEdges));
        }
        break;
    }
  }

  std::mt19937 rng_;
};

TEST(MetricFunctionsFuzz, EdgeNumbersEndInAResultOrAnError) {
  auto parser =
      ottl::Parser::make(ottl::ContextKind::Metric, functionsFor(ottl::ContextKind::Metric));
  int ran = 0;
  for (uint32_t seed : {1u, 2u, 3u}) {
    MetricGenerator gen(seed);
    for (int i = 0; i < 400; ++i) {
      const std::string text = gen.statement();
      auto st = parser->parseStatement(text);
      ASSERT_TRUE(st.ok()) << text << ": " << st.error().text();
      auto& sm = fresh<pdata::ScopeMetrics>();
      gen.fill(sm);
      auto& resource = fresh<pdata::Resource>();
      ScopeMetricsInUse inUse(&sm);
      // The functions may add metrics to the scope: the first ones are run on by index.
      const int metrics = sm.metrics_size();
      for (int m = 0; m < metrics && m < sm.metrics_size(); ++m) {
        auto ctx = ottl::TransformContext::forMetric(*sm.mutable_metrics(m), *sm.mutable_scope(),
                                                     resource);
        (void)st->execute(ctx);
        ++ran;
      }
    }
  }
  EXPECT_GT(ran, 1000);
}

}  // namespace
}  // namespace platform::processors::transform
