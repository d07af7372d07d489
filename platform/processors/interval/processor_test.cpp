#include "platform/processors/interval/processor.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "platform/memory/budget.h"
#include "platform/memory/injected.h"
#include "platform/otlpjson/otlpjson.h"

namespace platform::processors::interval {
namespace {

class Collect : public component::MetricsConsumer {
 public:
  component::ConsumerCapabilities Capabilities() const override { return {}; }
  Error ConsumeMetrics(const RequestContext&, pdata::MetricsData md) override {
    batches.push_back(std::move(md));
    return {};
  }
  std::vector<pdata::MetricsData> batches;
};

std::string canonical(std::string_view json) {
  auto md = otlpjson::decodeMetrics(json, pdata::newArena());
  if (!md.ok()) return "undecodable: " + md.error().text();
  return *otlpjson::encodeMetrics(*md);
}

std::string encoded(const pdata::MetricsData& md) { return *otlpjson::encodeMetrics(md); }

std::string point(const char* host, int t, int v) {
  return std::string(R"({"attributes":[{"key":"host","value":{"stringValue":")") + host +
         R"("}}],"timeUnixNano":")" + std::to_string(t) + R"(","asInt":")" + std::to_string(v) +
         R"("})";
}

TEST(IntervalProcessor, HoldsTheLatestPointOfEveryStreamUntilTaken) {
  Config cfg;
  cfg.aggregate_to_histogram = {{"request.size", {5000, 100, 1000, 500}}};
  auto sink = std::make_shared<Collect>();
  intervalProcessor p(cfg, sink);
  const std::string in =
      R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"scope":{"name":"lib"},"metrics":[)"
      R"({"name":"requests","sum":{"aggregationTemporality":2,"isMonotonic":true,"dataPoints":[)" +
      point("a", 2, 4) + "," + point("b", 3, 3) + "," + point("a", 6, 8) + "," + point("a", 4, 6) +
      R"(]}},{"name":"sent","sum":{"aggregationTemporality":1,"isMonotonic":true,"dataPoints":[)" +
      point("a", 2, 1) + R"(]}},{"name":"temperature","gauge":{"dataPoints":[)" +
      point("a", 5, 22) + "," + point("a", 2, 21) +
      R"(]}},{"name":"request.size","unit":"bytes","sum":{"aggregationTemporality":1,"dataPoints":[)" +
      point("a", 10, 100) + "," + point("a", 20, 500) + "," + point("a", 30, 1500) + "," +
      point("a", 40, 5000) + "," + point("a", 50, 250) + "]}}]}]}]}";
  auto md = otlpjson::decodeMetrics(in, pdata::newArena());
  ASSERT_TRUE(md.ok()) << md.error().text();
  ASSERT_TRUE(p.consumeMetrics(RequestContext::background(), std::move(*md)).ok());

  // At once: only the delta sum.
  ASSERT_EQ(sink->batches.size(), 1u);
  EXPECT_EQ(
      encoded(sink->batches[0]),
      canonical(
          R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"scope":{"name":"lib"},"metrics":[)"
          R"({"name":"sent","sum":{"aggregationTemporality":1,"isMonotonic":true,"dataPoints":[)" +
          point("a", 2, 1) + "]}}]}]}]}"));

  // For the interval: the newest point of each stream, and the values counted into a histogram.
  EXPECT_EQ(
      encoded(p.takeHeld()),
      canonical(
          R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"scope":{"name":"lib"},"metrics":[)"
          R"({"name":"requests","sum":{"aggregationTemporality":2,"isMonotonic":true,"dataPoints":[)" +
          point("a", 6, 8) + "," + point("b", 3, 3) +
          R"(]}},{"name":"temperature","gauge":{"dataPoints":[)" + point("a", 5, 22) +
          R"(]}},{"name":"request.size_histogram","unit":"bytes","histogram":{"aggregationTemporality":1,"dataPoints":[)"
          R"({"attributes":[{"key":"host","value":{"stringValue":"a"}}],"startTimeUnixNano":"10","timeUnixNano":"50",)"
          R"("count":"5","sum":7350,"min":100,"max":5000,"explicitBounds":[100,500,1000,5000],"bucketCounts":["1","2","0","2","0"]}]}}]}]}]})"));
  // Taken once: the next interval has nothing.
  EXPECT_EQ(encoded(p.takeHeld()), "{}");
}

TEST(IntervalProcessor, StreamsDifferByResourceScopeAndKind) {
  Config cfg;
  auto sink = std::make_shared<Collect>();
  intervalProcessor p(cfg, sink);
  const std::string gauge = R"({"name":"m","gauge":{"dataPoints":[{"asInt":"1"}]}})";
  const std::string sum =
      R"({"name":"m","sum":{"aggregationTemporality":2,"isMonotonic":true,"dataPoints":[{"asInt":"2"}]}})";
  const std::string in =
      R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"r","value":{"stringValue":"1"}}]},)"
      R"("scopeMetrics":[{"scope":{"name":"a"},"metrics":[)" +
      gauge + "," + sum + R"(]},{"scope":{"name":"b"},"metrics":[)" + gauge +
      R"(]}]},)"
      R"({"resource":{"attributes":[{"key":"r","value":{"stringValue":"2"}}]},"scopeMetrics":[{"scope":{"name":"a"},"metrics":[)" +
      gauge + "]}]}]}";
  auto md = otlpjson::decodeMetrics(in, pdata::newArena());
  ASSERT_TRUE(md.ok());
  ASSERT_TRUE(p.consumeMetrics(RequestContext::background(), std::move(*md)).ok());
  EXPECT_EQ(encoded(sink->batches.at(0)), "{}");
  EXPECT_EQ(encoded(p.takeHeld()), canonical(in));
}

TEST(IntervalProcessor, ARefusedAllocationLeavesNothingHalfHeld) {
  // Refused at each allocation in turn of holding a batch and taking it: what was held is given up
  // whole or kept whole, and the processor holds and takes the same batch afterwards as if nothing
  // had come before.
  namespace memory = platform::memory;
  Config cfg;
  cfg.aggregate_to_histogram = {{"size", {10, 100}}};
  const auto sum = [](const char* name) {
    return std::string(R"({"name":")") + name +
           R"(","sum":{"aggregationTemporality":2,"isMonotonic":true,"dataPoints":[)" +
           point("a", 2, 4) + "," + point("b", 3, 3) + "]}}";
  };
  std::string in = R"({"resourceMetrics":[)";
  for (int r = 0; r < 3; ++r) {
    in += std::string(r ? "," : "") +
          R"({"resource":{"attributes":[{"key":"r","value":{"intValue":")" + std::to_string(r) +
          R"("}}]},"scopeMetrics":[{"scope":{"name":"a"},"metrics":[)" + sum("m") + "," + sum("n") +
          R"(,{"name":"size","gauge":{"dataPoints":[)" + point("a", 1, 50) + R"(]}}]}]})";
  }
  in += "]}";
  const auto holdAndTake = [&](intervalProcessor& p) {
    auto md = otlpjson::decodeMetrics(in, pdata::newArena());
    EXPECT_TRUE(md.ok());
    EXPECT_TRUE(p.consumeMetrics(RequestContext::background(), std::move(*md)).ok());
    return encoded(p.takeHeld());
  };
  std::string whole;
  uint64_t allocations = 0;
  {
    intervalProcessor p(cfg, std::make_shared<Collect>());
    whole = holdAndTake(p);
  }
  {
    intervalProcessor p(cfg, std::make_shared<Collect>());
    auto md = otlpjson::decodeMetrics(in, pdata::newArena());
    ASSERT_TRUE(md.ok());
    memory::InjectedRefusal counting(0);
    memory::Budget budget(size_t{1} << 30, {.cancels = {}, .hardStop = true});
    memory::BudgetScope scope(&budget);
    ASSERT_TRUE(p.consumeMetrics(RequestContext::background(), std::move(*md)).ok());
    (void)p.takeHeld();
    allocations = counting.allocations();
  }
  ASSERT_GT(allocations, 10u);
  for (uint64_t at = 1; at <= allocations; ++at) {
    SCOPED_TRACE(at);
    intervalProcessor p(cfg, std::make_shared<Collect>());
    auto md = otlpjson::decodeMetrics(in, pdata::newArena());
    ASSERT_TRUE(md.ok());
    bool refused = false;
    {
      memory::InjectedRefusal refusal(at);
      memory::Budget budget(size_t{1} << 30, {.cancels = {}, .hardStop = true});
      memory::BudgetScope scope(&budget);
      try {
        (void)p.consumeMetrics(RequestContext::background(), std::move(*md));
        (void)p.takeHeld();
      } catch (const std::bad_alloc&) {
        refused = true;
      }
    }
    EXPECT_TRUE(refused);
    // Given up, or whole where the refusal came after it was held (handing on what passes).
    const std::string left = encoded(p.takeHeld());
    EXPECT_TRUE(left == "{}" || left == whole) << left;
    EXPECT_EQ(holdAndTake(p), whole);
  }
}

TEST(IntervalProcessor, StreamsDifferByUnitAndTemporality) {
  Config cfg;
  auto sink = std::make_shared<Collect>();
  intervalProcessor p(cfg, sink);
  auto sum = [](const char* unit, int temporality, int v) {
    return std::string(R"({"name":"m","unit":")") + unit + R"(","sum":{"aggregationTemporality":)" +
           std::to_string(temporality) +
           R"(,"isMonotonic":true,"dataPoints":[{"timeUnixNano":"1","asInt":")" +
           std::to_string(v) + R"("}]}})";
  };
  auto hist = [](int temporality) {
    return std::string(R"({"name":"m","unit":"s","histogram":{"aggregationTemporality":)") +
           std::to_string(temporality) +
           R"(,"dataPoints":[{"timeUnixNano":"1","count":"1","bucketCounts":["1"]}]}})";
  };
  auto batch = [](const std::string& metrics) {
    return R"({"resourceMetrics":[{"resource":{},"scopeMetrics":[{"scope":{},"metrics":[)" +
           metrics + "]}]}]}";
  };
  const std::string held = sum("s", 2, 1) + "," + sum("ms", 2, 2) + "," + hist(2);
  auto md = otlpjson::decodeMetrics(batch(held + "," + sum("s", 1, 3) + "," + hist(1)),
                                    pdata::newArena());
  ASSERT_TRUE(md.ok());
  ASSERT_TRUE(p.consumeMetrics(RequestContext::background(), std::move(*md)).ok());
  EXPECT_EQ(encoded(sink->batches.at(0)), canonical(batch(sum("s", 1, 3) + "," + hist(1))));
  EXPECT_EQ(encoded(p.takeHeld()), canonical(batch(held)));
}

}  // namespace
}  // namespace platform::processors::interval
