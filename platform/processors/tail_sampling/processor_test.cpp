#include "platform/processors/tail_sampling/processor.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/clock/clocktest/fake_clock.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/component/hand_on.h"
#include "platform/pdata/attributes.h"
#include "platform/testenv/slow_search.h"

namespace platform::processors::tail_sampling {
namespace {

using D = Decision;
using clock::clocktest::FakeClock;

TEST(TailSampling, FinalDecision) {
  struct Row {
    std::vector<D> decisions;
    bool sampled;
  };
  const Row rows[] = {
      {{}, false},
      {{D::Sampled}, true},
      {{D::NotSampled}, false},
      {{D::Sampled, D::NotSampled}, true},
      {{D::Sampled, D::Dropped}, false},
      {{D::Sampled, D::InvertNotSampled}, false},
      {{D::InvertSampled}, true},
      {{D::InvertSampled, D::NotSampled}, false},
      {{D::InvertSampled, D::NotSampled, D::Sampled}, true},
      {{D::Unspecified}, false},
  };
  for (const auto& r : rows) {
    std::string text;
    for (D d : r.decisions) text += std::to_string(static_cast<int>(d)) + " ";
    EXPECT_EQ(finalSampled(r.decisions), r.sampled) << text;
  }
}

TEST(TailSampling, HashIsFnv1a64OverSaltAndTraceId) {
  EXPECT_EQ(traceHash("", ""), 14695981039346656037ull);
  EXPECT_EQ(traceHash("default-hash-seed", std::string(16, '\x01')), 4058558143015274573ull);
}

pdata::TracesData spans(const std::string& traceId, int n, bool root) {
  pdata::TracesData td;
  auto* ss = td->add_resource_spans()->add_scope_spans();
  for (int i = 0; i < n; ++i) {
    auto* s = ss->add_spans();
    s->set_trace_id(traceId);
    s->set_span_id(std::string(7, '\0') + static_cast<char>(i + 1));
    if (!root || i > 0) s->set_parent_span_id(std::string(8, '\x09'));
  }
  return td;
}

std::vector<tailSamplingProcessor::NamedPolicy> keepWhere(const std::string& type,
                                                          const std::string& codes = "") {
  PolicyCfg p;
  p.name = "p";
  p.type = type;
  if (!codes.empty()) p.status_code.status_codes = {codes};
  auto e = buildPolicy(p);
  EXPECT_TRUE(e.ok());
  std::vector<tailSamplingProcessor::NamedPolicy> out;
  out.push_back({"p", std::move(*e)});
  return out;
}

size_t spanCount(const std::vector<pdata::TracesData>& batches) {
  size_t n = 0;
  for (const auto& b : batches) n += pdata::spanCount(b);
  return n;
}

TEST(TailSampling, LateSpansFollowTheDecisionAtOnce) {
  Config cfg;
  cfg.decision_wait = absl::Hours(1);  // decided by hand below
  auto rec = std::make_shared<component::componenttest::Recorder>();
  auto clock = std::make_shared<FakeClock>();
  tailSamplingProcessor p(cfg, keepWhere("always_sample"), clock);
  p.forwardTo(rec);
  const std::string id(16, '\x07');
  ASSERT_TRUE(p.consumeTraces(RequestContext::background(), spans(id, 2, true)).ok());
  clock->advance(absl::Minutes(59));
  p.decideDue(clock->now());  // not yet due
  EXPECT_TRUE(rec->traces.empty());
  clock->advance(absl::Minutes(1));
  p.decideDue(clock->now());
  ASSERT_EQ(rec->traces.size(), 1u);
  EXPECT_EQ(spanCount(rec->traces), 2u);
  // A late span of the kept trace goes on inside the call.
  ASSERT_TRUE(p.consumeTraces(RequestContext::background(), spans(id, 1, false)).ok());
  ASSERT_EQ(rec->traces.size(), 2u);
  EXPECT_EQ(spanCount(rec->traces), 3u);
}

// A next consumer that hears when the next decision is due.
struct Listener : component::componenttest::Recorder, component::HandOnListener {
  void nextHandOn(const component::HandOn& h) override { told.emplace_back(h.in, h.armedFor); }
  std::vector<std::pair<absl::Duration, absl::Duration>> told;
};

TEST(TailSampling, TellsWhenTheNextDecisionIsDue) {
  Config cfg;
  cfg.decision_wait = absl::Seconds(10);
  cfg.decision_wait_after_root_received = absl::Seconds(1);
  auto next = std::make_shared<Listener>();
  auto clock = std::make_shared<FakeClock>();
  tailSamplingProcessor p(cfg, keepWhere("status_code", "ERROR"), clock);
  p.forwardTo(next);
  ASSERT_TRUE(
      p.consumeTraces(RequestContext::background(), spans(std::string(16, '\x01'), 1, false)).ok());
  clock->advance(absl::Seconds(4));
  ASSERT_TRUE(
      p.consumeTraces(RequestContext::background(), spans(std::string(16, '\x02'), 1, false)).ok());
  // Its root makes the third trace's decision due first, a second after it came.
  clock->advance(absl::Seconds(1));
  ASSERT_TRUE(
      p.consumeTraces(RequestContext::background(), spans(std::string(16, '\x03'), 1, true)).ok());
  using Told = std::vector<std::pair<absl::Duration, absl::Duration>>;
  const absl::Duration inf = absl::InfiniteDuration();
  EXPECT_EQ(next->told, (Told{{absl::Seconds(10), absl::Seconds(10)},
                              {absl::Seconds(6), absl::Seconds(10)},
                              {absl::Seconds(1), absl::Seconds(1)}}));
  clock->advance(absl::Seconds(1));
  p.decideDue(clock->now());  // the third trace is dropped; the first is due in 4 s
  clock->advance(absl::Seconds(4));
  p.decideDue(clock->now());  // the first is dropped; the second is due in 4 s
  clock->advance(absl::Seconds(4));
  p.decideDue(clock->now());  // nothing pending: nothing more comes
  EXPECT_TRUE(next->traces.empty());
  EXPECT_EQ(next->told, (Told{{absl::Seconds(10), absl::Seconds(10)},
                              {absl::Seconds(6), absl::Seconds(10)},
                              {absl::Seconds(1), absl::Seconds(1)},
                              {absl::Seconds(4), absl::Seconds(10)},
                              {absl::Seconds(4), absl::Seconds(10)},
                              {inf, inf}}));
}

TEST(TailSampling, LateSpansOfADroppedTraceAreDroppedAndTheCacheOutlivesTheTable) {
  Config cfg;
  cfg.decision_wait = absl::Hours(1);
  cfg.num_traces = 1;
  cfg.decision_cache.non_sampled_cache_size = 4;
  auto rec = std::make_shared<component::componenttest::Recorder>();
  auto clock = std::make_shared<FakeClock>();
  tailSamplingProcessor p(cfg, keepWhere("status_code", "ERROR"), clock);
  p.forwardTo(rec);
  const std::string a(16, '\x0a'), b(16, '\x0b');
  ASSERT_TRUE(p.consumeTraces(RequestContext::background(), spans(a, 1, true)).ok());
  clock->advance(absl::Hours(2));
  p.decideDue(clock->now());
  // b pushes a out of the table; the cache still knows a was dropped.
  ASSERT_TRUE(p.consumeTraces(RequestContext::background(), spans(b, 1, true)).ok());
  auto late = spans(a, 1, false);
  late->mutable_resource_spans(0)
      ->mutable_scope_spans(0)
      ->mutable_spans(0)
      ->mutable_status()
      ->set_code(pdata::Status::STATUS_CODE_ERROR);
  ASSERT_TRUE(p.consumeTraces(RequestContext::background(), std::move(late)).ok());
  clock->advance(absl::Hours(2));
  p.decideDue(clock->now());
  EXPECT_TRUE(rec->traces.empty());
}

// Settings at the ends of their ranges decide as the arithmetic without limits would: rates and
// shares saturate instead of wrapping around (which UBSan reports as signed overflow).
TEST(TailSampling, RatesAndSharesAtTheirLimits) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  const auto bytes = [](int64_t perSecond, int64_t burst) {
    PolicyCfg p;
    p.type = "bytes_limiting";
    p.bytes_limiting.bytes_per_second = perSecond;
    p.bytes_limiting.burst_capacity = burst;
    return p;
  };
  const auto rate = [](int64_t perSecond) {
    PolicyCfg p;
    p.type = "rate_limiting";
    p.rate_limiting.spans_per_second = perSecond;
    return p;
  };
  const auto probabilistic = [](double percent) {
    PolicyCfg p;
    p.type = "probabilistic";
    p.probabilistic.sampling_percentage = percent;
    return p;
  };
  // A composite of always-sampling policies "a", "b" (and "c", not given a share), in that order.
  const auto composite = [](int64_t total, std::vector<std::pair<std::string, int64_t>> shares) {
    PolicyCfg p;
    p.type = "composite";
    p.composite.max_total_spans_per_second = total;
    for (const char* name : {"a", "b", "c"}) {
      CompositeSubPolicyCfg sub;
      sub.name = name;
      sub.type = "always_sample";
      p.composite.composite_sub_policy.push_back(sub);
      p.composite.policy_order.push_back(name);
    }
    for (auto& [name, percent] : shares) p.composite.rate_allocation.push_back({name, percent});
    return p;
  };
  struct Row {
    const char* what;
    PolicyCfg policy;
    bool kept;
  };
  const Row rows[] = {
      {"bytes 2^62, burst twice that", bytes(int64_t{1} << 62, 0), true},
      {"bytes int64 max, burst twice that", bytes(kMax, 0), true},
      {"bytes int64 max, burst int64 max", bytes(kMax, kMax), true},
      {"bytes 1, burst twice that", bytes(1, 0), false},
      {"rate int64 max", rate(kMax), true},
      {"rate 0", rate(0), false},
      {"probabilistic 100%", probabilistic(100), true},
      {"probabilistic 0%", probabilistic(0), false},
      {"composite int64 max at 100% and 50%", composite(kMax, {{"a", 100}, {"b", 50}}), true},
      {"composite int64 max at 100% and 100%", composite(kMax, {{"a", 100}, {"b", 100}}), true},
      {"composite int64 max at int64 max percent", composite(kMax, {{"a", kMax}}), true},
      {"composite int64 max in equal shares", composite(kMax, {{"a", 0}, {"b", 0}}), true},
      {"composite at int64 min", composite(std::numeric_limits<int64_t>::min(), {{"a", 100}}),
       false},
      {"composite of nothing", composite(0, {{"a", 100}, {"b", 50}}), false},
  };
  for (const Row& r : rows) {
    PolicyCfg p = r.policy;
    p.name = "p";
    auto e = buildPolicy(p);
    ASSERT_TRUE(e.ok()) << r.what << ": " << e.error().text();
    std::vector<tailSamplingProcessor::NamedPolicy> policies;
    policies.push_back({"p", std::move(*e)});
    Config cfg;
    cfg.decision_wait = absl::Hours(1);  // decided by hand below
    auto rec = std::make_shared<component::componenttest::Recorder>();
    auto clock = std::make_shared<FakeClock>();
    tailSamplingProcessor ts(cfg, std::move(policies), clock);
    ts.forwardTo(rec);
    ASSERT_TRUE(
        ts.consumeTraces(RequestContext::background(), spans(std::string(16, '\x05'), 3, true))
            .ok());
    clock->advance(absl::Hours(2));
    ts.decideDue(clock->now());
    EXPECT_EQ(spanCount(rec->traces), r.kept ? 3u : 0u) << r.what;
  }
}

TEST(TailSampling, ShutdownHandsNothingOn) {
  Config cfg;
  cfg.decision_wait = absl::Milliseconds(1);
  auto rec = std::make_shared<component::componenttest::Recorder>();
  tailSamplingProcessor p(cfg, keepWhere("always_sample"));
  p.forwardTo(rec);
  ASSERT_TRUE(
      p.consumeTraces(RequestContext::background(), spans(std::string(16, '\x01'), 1, true)).ok());
  ASSERT_TRUE(p.shutdown(RequestContext::background()).ok());
  // Not started: no timer ran, and shutdown forwarded nothing.
  EXPECT_TRUE(rec->traces.empty());
}

// The policies' searches and conditions over a span's values are bounded by the deadline of the
// request the spans came with: one that cannot end in time is not run (the request is ended and
// the policy has no say: the trace is not sampled); one that can runs as before.
TEST(TailSampling, SearchesAndConditionsAreBoundedByTheRequestsDeadline) {
  PolicyCfg regex;
  regex.name = "regex";
  regex.type = "string_attribute";
  regex.string_attribute.key = "a";
  regex.string_attribute.values = {testenv::kSlowPattern};
  regex.string_attribute.enabled_regex_matching = true;
  PolicyCfg condition;
  condition.name = "condition";
  condition.type = "ottl_condition";
  condition.ottl_condition.span = {std::string(R"(IsMatch(attributes["a"], ")") +
                                   testenv::kSlowPattern + R"("))"};
  const std::string huge = testenv::slowSearchText();
  const std::string small = std::string(1001, 'a') + "c";
  for (const PolicyCfg& policy : {regex, condition}) {
    for (const std::string* value : {&huge, &small}) {
      const bool refused = value == &huge;
      const std::string what = policy.name + (refused ? ", huge value" : ", short value");
      auto built = buildPolicy(policy);
      ASSERT_TRUE(built.ok()) << what << ": " << built.error().text();
      std::vector<tailSamplingProcessor::NamedPolicy> policies;
      policies.push_back({policy.name, std::move(*built)});
      Config cfg;
      cfg.decision_wait = absl::Seconds(1);
      auto rec = std::make_shared<component::componenttest::Recorder>();
      auto clock = std::make_shared<FakeClock>();
      tailSamplingProcessor p(cfg, std::move(policies), clock);
      p.forwardTo(rec);
      pdata::TracesData td = spans(std::string(16, '\x05'), 1, true);
      pdata::AttributeMap(td->mutable_resource_spans(0)
                              ->mutable_scope_spans(0)
                              ->mutable_spans(0)
                              ->mutable_attributes())
          .putStr("a", *value);
      const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
      ASSERT_TRUE(p.consumeTraces(request, std::move(td)).ok()) << what;
      clock->advance(absl::Seconds(1));
      p.decideDue(clock->now());
      if (refused) {
        EXPECT_TRUE(errors::is(request.err(), context::errDeadlineExceeded)) << what;
        EXPECT_TRUE(rec->traces.empty()) << what;
      } else {
        EXPECT_FALSE(request.done()) << what;
        EXPECT_EQ(spanCount(rec->traces), 1u) << what;
      }
    }
  }
}

}  // namespace
}  // namespace platform::processors::tail_sampling
