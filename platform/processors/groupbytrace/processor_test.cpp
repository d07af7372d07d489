#include "platform/processors/groupbytrace/processor.h"

#include <gtest/gtest.h>

#include "platform/clock/clocktest/fake_clock.h"
#include "platform/component/componenttest/componenttest.h"

namespace platform::processors::groupbytrace {
namespace {

// One span of the trace `id` (one byte repeated), with the span id `span`.
pdata::TracesData span(char id, char span) {
  pdata::TracesData td;
  auto* s = td->add_resource_spans()->add_scope_spans()->add_spans();
  s->set_trace_id(std::string(16, id));
  s->set_span_id(std::string(8, span));
  return td;
}

// The trace id bytes of the spans of one batch, in order.
std::string traceIds(const pdata::TracesData& td) {
  std::string out;
  for (const auto& rs : td->resource_spans()) {
    for (const auto& ss : rs.scope_spans()) {
      for (const auto& s : ss.spans()) out.push_back(s.trace_id()[0]);
    }
  }
  return out;
}

TEST(GroupByTrace, ATraceIsReleasedWhenItsWaitFromTheFirstSpanHasPassed) {
  Config cfg;
  cfg.wait_duration = absl::Seconds(1);
  auto clock = std::make_shared<clock::clocktest::FakeClock>();
  auto rec = std::make_shared<component::componenttest::Recorder>();
  groupByTraceProcessor p(cfg, clock);
  p.forwardTo(rec);
  const auto bg = RequestContext::background();

  ASSERT_TRUE(p.consumeTraces(bg, span('a', 1)).ok());
  clock->advance(absl::Milliseconds(400));
  ASSERT_TRUE(p.consumeTraces(bg, span('b', 1)).ok());
  ASSERT_TRUE(p.consumeTraces(bg, span('a', 2)).ok());  // joins a; a's wait stays

  clock->advance(absl::Milliseconds(599));  // 999 ms after a's first span
  p.releaseDue(clock->now());
  EXPECT_TRUE(rec->traces.empty());
  clock->advance(absl::Milliseconds(1));
  p.releaseDue(clock->now());
  ASSERT_EQ(rec->traces.size(), 1u);
  EXPECT_EQ(traceIds(rec->traces[0]), "aa");
  // The trace came in two batches; what is handed on lives in the arena of the batch it is in,
  // which outlives the ones the spans came in.
  for (const auto& rs : rec->traces[0]->resource_spans()) {
    EXPECT_EQ(rs.GetArena(), rec->traces[0].arena().get());
  }
  clock->advance(absl::Milliseconds(400));
  p.releaseDue(clock->now());
  ASSERT_EQ(rec->traces.size(), 2u);
  EXPECT_EQ(traceIds(rec->traces[1]), "b");
}

}  // namespace
}  // namespace platform::processors::groupbytrace
