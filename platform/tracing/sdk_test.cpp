#include "platform/tracing/sdk.h"

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace platform::tracing {
namespace {

using ::testing::ElementsAre;

// Keeps every ended span.
class Recorder : public SpanProcessor {
 public:
  void onEnd(SpanData span) override {
    std::lock_guard l(mu_);
    spans_.push_back(std::move(span));
  }
  Error forceFlush(const RequestContext&) override { return {}; }
  Error shutdown(const RequestContext&) override {
    ++shutdowns;
    return {};
  }
  std::vector<SpanData> spans() {
    std::lock_guard l(mu_);
    return spans_;
  }
  int shutdowns = 0;

 private:
  std::mutex mu_;
  std::vector<SpanData> spans_;
};

std::array<uint8_t, 16> traceIdFromHex(const std::string& hex) {
  const std::string bytes = absl::HexStringToBytes(hex);
  std::array<uint8_t, 16> id{};
  std::copy(bytes.begin(), bytes.end(), id.begin());
  return id;
}

RequestContext withRemoteParent(const std::string& traceHex, uint8_t flags) {
  SpanContext sc;
  sc.traceId = traceIdFromHex(traceHex);
  sc.spanId = {0, 0xf0, 0x67, 0xaa, 0x0b, 0xa9, 0x02, 0xb7};
  sc.traceFlags = flags;
  sc.traceState = "vendor=x";
  sc.remote = true;
  return contextWithSpan(RequestContext::background(), nonRecordingSpan(sc));
}

TEST(SdkTracer, RecordsSpanTreesWithTheirData) {
  auto rec = std::make_shared<Recorder>();
  SdkTracerProvider provider(
      {{{{"service.name", std::string("morvex")}}, "https://schema"}, nullptr, {rec}});
  auto tracer = provider.tracer("api");

  auto [rootCtx, root] = startSpan(*tracer, RequestContext::background(), "root",
                                   {SpanKind::Server, {{"a", int64_t{1}}}});
  auto [childCtx, child] = startSpan(*tracer, rootCtx, "child");
  EXPECT_TRUE(root->recording());
  child->setAttribute({"k", std::string("v1")});
  child->setAttribute({"k", std::string("v2")});  // same key: replaced
  child->addEvent("step", {{"n", true}});
  child->recordError(errors::make("it broke"));
  child->setStatus(StatusCode::Error, "bad");
  child->end();
  child->end();  // once only
  child->setAttribute({"late", true});
  EXPECT_FALSE(child->recording());
  root->end();

  const auto spans = rec->spans();
  ASSERT_EQ(spans.size(), 2u);
  const SpanData& c = spans[0];
  const SpanData& r = spans[1];
  EXPECT_EQ(r.name, "root");
  EXPECT_EQ(r.kind, SpanKind::Server);
  EXPECT_FALSE(r.hasParent());
  EXPECT_TRUE(r.context.valid());
  EXPECT_TRUE(r.context.sampled());
  EXPECT_THAT(r.attributes, ElementsAre(Attribute{"a", int64_t{1}}));
  EXPECT_LE(r.startTime, r.endTime);
  EXPECT_EQ(r.resource->attributes[0].key, "service.name");
  EXPECT_EQ(r.resource->schemaUrl, "https://schema");
  EXPECT_EQ(r.scope->name, "api");

  EXPECT_EQ(c.name, "child");
  EXPECT_EQ(c.kind, SpanKind::Internal);
  EXPECT_EQ(c.context.traceId, r.context.traceId);
  EXPECT_NE(c.context.spanId, r.context.spanId);
  EXPECT_EQ(c.parentSpanId, r.context.spanId);
  EXPECT_FALSE(c.parentRemote);
  EXPECT_THAT(c.attributes, ElementsAre(Attribute{"k", std::string("v2")}));
  ASSERT_EQ(c.events.size(), 2u);
  EXPECT_EQ(c.events[0].name, "step");
  EXPECT_EQ(c.events[1].name, "exception");
  EXPECT_THAT(c.events[1].attributes,
              ElementsAre(Attribute{"exception.message", std::string("it broke")}));
  EXPECT_EQ(c.status.code, StatusCode::Error);
  EXPECT_EQ(c.status.description, "bad");
}

TEST(SdkTracer, IdsAreRandomAndChildrenOfRemoteParentsKeepTheirTrace) {
  auto rec = std::make_shared<Recorder>();
  SdkTracerProvider provider({{}, nullptr, {rec}});
  auto tracer = provider.tracer("t");
  std::set<std::string> traces, spans;
  for (int i = 0; i < 100; ++i) {
    auto s = tracer->start(RequestContext::background(), "s");
    traces.insert(s->context().traceIdHex());
    spans.insert(s->context().spanIdHex());
  }
  EXPECT_EQ(traces.size(), 100u);
  EXPECT_EQ(spans.size(), 100u);

  auto parent = withRemoteParent("4bf92f3577b34da6a3ce929d0e0e4736", 1);
  auto s = tracer->start(parent, "child");
  s->end();
  const SpanData d = rec->spans().back();
  EXPECT_EQ(d.context.traceIdHex(), "4bf92f3577b34da6a3ce929d0e0e4736");
  SpanContext parentOnly;
  parentOnly.spanId = d.parentSpanId;
  EXPECT_EQ(parentOnly.spanIdHex(), "00f067aa0ba902b7");
  EXPECT_TRUE(d.parentRemote);
  EXPECT_EQ(d.context.traceState, "vendor=x");
}

TEST(SdkTracer, LimitsCountWhatTheyDrop) {
  auto rec = std::make_shared<Recorder>();
  SdkTracerProvider provider({{}, nullptr, {rec}});
  auto s = provider.tracer("t")->start(RequestContext::background(), "s");
  for (size_t i = 0; i < kMaxSpanAttributes + 3; ++i) s->setAttribute({absl::StrCat("k", i), true});
  for (size_t i = 0; i < kMaxSpanEvents + 2; ++i) s->addEvent("e");
  s->end();
  const SpanData d = rec->spans().at(0);
  EXPECT_EQ(d.attributes.size(), kMaxSpanAttributes);
  EXPECT_EQ(d.droppedAttributes, 3u);
  EXPECT_EQ(d.events.size(), kMaxSpanEvents);
  EXPECT_EQ(d.droppedEvents, 2u);
}

TEST(SdkTracer, StatusFollowsTheUsualPrecedence) {
  struct Case {
    std::vector<std::pair<StatusCode, std::string>> calls;
    StatusCode code;
    std::string description;
  };
  const std::vector<Case> cases = {
      {{}, StatusCode::Unset, ""},
      {{{StatusCode::Error, "e"}}, StatusCode::Error, "e"},
      {{{StatusCode::Ok, "ignored"}}, StatusCode::Ok, ""},
      {{{StatusCode::Error, "e"}, {StatusCode::Unset, ""}}, StatusCode::Error, "e"},
      {{{StatusCode::Error, "e"}, {StatusCode::Ok, ""}}, StatusCode::Ok, ""},
      {{{StatusCode::Ok, ""}, {StatusCode::Error, "e"}}, StatusCode::Ok, ""},
  };
  for (const Case& c : cases) {
    auto rec = std::make_shared<Recorder>();
    SdkTracerProvider provider({{}, nullptr, {rec}});
    auto s = provider.tracer("t")->start(RequestContext::background(), "s");
    for (const auto& [code, desc] : c.calls) s->setStatus(code, desc);
    s->end();
    const SpanData d = rec->spans().at(0);
    EXPECT_EQ(d.status.code, c.code);
    EXPECT_EQ(d.status.description, c.description);
  }
}

TEST(TraceIdRatioSampler, DecidesByTraceIdAloneWhateverTheParentSays) {
  struct Case {
    double rate;
    std::string traceId;
    uint8_t parentFlags;  // the parent's trace flags, or 2 for no parent
    bool sampled;
  };
  const std::string low = "4bf92f3577b34da60000000000000000";
  const std::string high = "4bf92f3577b34da6ffffffffffffffff";
  const Case cases[] = {
      {0.5, low, 0, true},
      {0.5, low, 1, true},
      {0.5, high, 1, false},
      {0.5, high, 0, false},
      {0.5, low, 2, true},
      {0.5, high, 2, false},
      {1, high, 0, true},
      {5, high, 0, true},
      {0, low, 1, false},
      {-1, low, 1, false},
      {std::nan(""), low, 1, false},
      // 0x3fff... >> 1 is just below 0.25 * 2^63; 0x4000... >> 1 is exactly at it.
      {0.25, "00000000000000003fffffffffffffff", 2, true},
      {0.25, "00000000000000004000000000000000", 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " " + c.traceId + " " + std::to_string(c.parentFlags));
    auto sampler = traceIdRatioSampler(c.rate);
    SpanContext parent;
    if (c.parentFlags != 2) {
      parent.traceId = traceIdFromHex(c.traceId);
      parent.spanId = {1, 2, 3, 4, 5, 6, 7, 8};
      parent.traceFlags = c.parentFlags;
    }
    EXPECT_EQ(sampler->shouldSample(parent, traceIdFromHex(c.traceId), "s", SpanKind::Server, {}),
              c.sampled);
  }
}

TEST(SdkTracer, UnsampledSpansRecordNothingButPropagate) {
  auto rec = std::make_shared<Recorder>();
  SdkTracerProvider provider({{}, traceIdRatioSampler(0.5), {rec}});
  auto tracer = provider.tracer("t");
  auto parent = withRemoteParent("4bf92f3577b34da6ffffffffffffffff", 1);
  auto [ctx, s] = startSpan(*tracer, parent, "dropped");
  EXPECT_FALSE(s->recording());
  EXPECT_TRUE(s->context().valid());
  EXPECT_FALSE(s->context().sampled());
  EXPECT_EQ(s->context().traceIdHex(), "4bf92f3577b34da6ffffffffffffffff");
  EXPECT_NE(s->context().spanIdHex(), "00f067aa0ba902b7");
  auto child = tracer->start(ctx, "child of dropped");
  EXPECT_EQ(child->context().traceId, s->context().traceId);
  child->end();
  s->end();
  EXPECT_TRUE(rec->spans().empty());
}

TEST(SdkTracer, ShutdownEndsRecordingAndShutsProcessorsDownOnce) {
  auto rec = std::make_shared<Recorder>();
  SdkTracerProvider provider({{}, nullptr, {rec}});
  auto tracer = provider.tracer("t");
  auto open = tracer->start(RequestContext::background(), "open");
  EXPECT_FALSE(provider.shutdown(RequestContext::background()));
  EXPECT_FALSE(provider.shutdown(RequestContext::background()));
  EXPECT_EQ(rec->shutdowns, 1);
  auto parent = withRemoteParent("4bf92f3577b34da6a3ce929d0e0e4736", 1);
  auto late = tracer->start(parent, "late");
  EXPECT_FALSE(late->recording());
  EXPECT_EQ(late->context().traceIdHex(), "4bf92f3577b34da6a3ce929d0e0e4736");
}

TEST(GlobalTracerProvider, TracersTakenEarlyForwardToTheProviderInstalledLater) {
  auto early = globalTracerProvider()->tracer("pipeline");
  auto before = early->start(RequestContext::background(), "before");
  EXPECT_FALSE(before->recording());
  before->end();

  auto rec = std::make_shared<Recorder>();
  auto provider =
      std::make_shared<SdkTracerProvider>(SdkTracerProvider::Options{{}, nullptr, {rec}});
  setGlobalTracerProvider(provider);
  auto after = early->start(RequestContext::background(), "NewPipeline");
  EXPECT_TRUE(after->recording());
  after->end();
  setGlobalTracerProvider(nullptr);
  early->start(RequestContext::background(), "again")->end();

  const auto spans = rec->spans();
  ASSERT_EQ(spans.size(), 1u);
  EXPECT_EQ(spans[0].name, "NewPipeline");
  EXPECT_EQ(spans[0].scope->name, "pipeline");
}

TEST(NoopTracer, ChildrenCarryTheirParentsContextAndEndNothingOfIt) {
  auto noop = noopTracerProvider()->tracer("api");
  // A parent that records nothing (here a caller's, read from headers) is its children's span, and
  // their context is the parent's.
  const RequestContext remote = withRemoteParent("4bf92f3577b34da6a3ce929d0e0e4736", 1);
  auto [ctx, span] = startSpan(*noop, remote, "child");
  EXPECT_FALSE(span->recording());
  EXPECT_EQ(span->context().traceIdHex(), "4bf92f3577b34da6a3ce929d0e0e4736");
  EXPECT_EQ(spanFromContext(ctx), spanFromContext(remote));
  auto [rootCtx, root] = startSpan(*noop, RequestContext::background(), "root");
  EXPECT_FALSE(root->recording());
  EXPECT_FALSE(spanFromContext(rootCtx)->context().valid());
  // A recording parent: the child is a span of its own with the parent's context, and ending it
  // ends nothing of the parent's.
  auto rec = std::make_shared<Recorder>();
  auto provider =
      std::make_shared<SdkTracerProvider>(SdkTracerProvider::Options{{}, nullptr, {rec}});
  auto [parentCtx, parent] = startSpan(*provider->tracer("sdk"), RequestContext::background(), "p");
  auto [childCtx, child] = startSpan(*noop, parentCtx, "c");
  EXPECT_NE(child, parent);
  EXPECT_FALSE(child->recording());
  EXPECT_EQ(child->context().spanId, parent->context().spanId);
  EXPECT_EQ(spanFromContext(childCtx), child);
  child->end();
  EXPECT_TRUE(rec->spans().empty());
  parent->end();
  EXPECT_EQ(rec->spans().size(), 1u);
}

// Spans start on many threads while providers come and go: each start finds a live tracer, and
// once a provider stays installed every span goes to it.
TEST(GlobalTracerProvider, SpansStartOnManyThreadsWhileProvidersChange) {
  auto early = globalTracerProvider()->tracer("api");
  std::atomic<bool> stop{false};
  std::vector<std::thread> starters;
  for (int i = 0; i < 8; ++i) {
    starters.emplace_back([&] {
      while (!stop.load()) early->start(RequestContext::background(), "busy")->end();
    });
  }
  for (int i = 0; i < 50; ++i) {
    setGlobalTracerProvider(std::make_shared<SdkTracerProvider>(
        SdkTracerProvider::Options{{}, nullptr, {std::make_shared<Recorder>()}}));
    setGlobalTracerProvider(nullptr);
  }
  auto rec = std::make_shared<Recorder>();
  setGlobalTracerProvider(
      std::make_shared<SdkTracerProvider>(SdkTracerProvider::Options{{}, nullptr, {rec}}));
  const size_t before = rec->spans().size();
  early->start(RequestContext::background(), "last")->end();
  stop = true;
  for (auto& t : starters) t.join();
  setGlobalTracerProvider(nullptr);
  const auto spans = rec->spans();
  ASSERT_GT(spans.size(), before);
  EXPECT_EQ(spans[before].scope->name, "api");
}

// An exporter that keeps batches and can be held back.
class FakeExporter : public SpanExporter {
 public:
  Error exportSpans(const RequestContext& ctx, const std::vector<SpanData>& spans) override {
    std::unique_lock l(mu_);
    ++calls_;
    lastHadDeadline_ = ctx.deadline().has_value();
    cv_.notify_all();
    // Held back until released or (unless stubborn) the context ends.
    while (hold_ && (stubborn_ || !ctx.done())) cv_.wait_for(l, std::chrono::milliseconds(5));
    ++returned_;
    cv_.notify_all();
    if (!stubborn_ && ctx.done()) return ctx.err();
    batches_.push_back(spans.size());
    cv_.notify_all();
    return failWith_;
  }
  Error shutdown(const RequestContext&) override {
    std::lock_guard l(mu_);
    ++shutdowns_;
    return {};
  }
  void hold(bool h, bool stubborn = false) {
    std::lock_guard l(mu_);
    hold_ = h;
    stubborn_ = stubborn;
    cv_.notify_all();
  }
  void failWith(Error e) {
    std::lock_guard l(mu_);
    failWith_ = std::move(e);
  }
  // Waits (generously) until `n` spans have been exported in total.
  bool waitForSpans(size_t n) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(20), [&] { return total() >= n; });
  }
  bool waitForReturns(int n) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(20), [&] { return returned_ >= n; });
  }
  bool waitForCalls(int n) {
    std::unique_lock l(mu_);
    return cv_.wait_for(l, std::chrono::seconds(20), [&] { return calls_ >= n; });
  }
  std::vector<size_t> batches() {
    std::lock_guard l(mu_);
    return batches_;
  }
  int shutdowns() {
    std::lock_guard l(mu_);
    return shutdowns_;
  }
  bool lastHadDeadline() {
    std::lock_guard l(mu_);
    return lastHadDeadline_;
  }

 private:
  size_t total() const {
    size_t t = 0;
    for (size_t b : batches_) t += b;
    return t;
  }
  std::mutex mu_;
  std::condition_variable cv_;
  bool hold_ = false;
  bool stubborn_ = false;
  int calls_ = 0;
  int returned_ = 0;
  int shutdowns_ = 0;
  bool lastHadDeadline_ = false;
  Error failWith_;
  std::vector<size_t> batches_;
};

SpanData span(std::string name) {
  SpanData d;
  d.name = std::move(name);
  return d;
}

TEST(BatchSpanProcessor, DefaultsAreTheUsualOnes) {
  BatchSpanProcessor::Options o;
  EXPECT_EQ(o.maxQueueSize, 2048u);
  EXPECT_EQ(o.maxExportBatchSize, 512u);
  EXPECT_EQ(o.scheduleDelay, absl::Seconds(5));
  EXPECT_EQ(o.exportTimeout, absl::Seconds(30));
}

TEST(BatchSpanProcessor, ExportsOnScheduleAndWhenABatchIsFull) {
  auto exporter = std::make_shared<FakeExporter>();
  {
    BatchSpanProcessor::Options o;
    o.scheduleDelay = absl::Milliseconds(10);
    BatchSpanProcessor bsp(exporter, o);
    bsp.onEnd(span("a"));
    EXPECT_TRUE(exporter->waitForSpans(1));
    EXPECT_TRUE(exporter->lastHadDeadline());  // the export timeout
  }
  auto full = std::make_shared<FakeExporter>();
  BatchSpanProcessor::Options o;
  o.scheduleDelay = absl::Hours(1);
  o.maxExportBatchSize = 4;
  BatchSpanProcessor bsp(full, o);
  for (int i = 0; i < 9; ++i) bsp.onEnd(span("s"));
  EXPECT_TRUE(full->waitForSpans(8));
  EXPECT_THAT(full->batches(), ElementsAre(4, 4));
  EXPECT_FALSE(bsp.forceFlush(RequestContext::background()));
  EXPECT_THAT(full->batches(), ElementsAre(4, 4, 1));
}

TEST(BatchSpanProcessor, DropsWhatDoesNotFitAndShutdownFlushesTheRest) {
  auto exporter = std::make_shared<FakeExporter>();
  std::vector<std::string> errors;
  BatchSpanProcessor::Options o;
  o.scheduleDelay = absl::Hours(1);
  o.maxQueueSize = 5;
  o.maxExportBatchSize = 2;
  o.onError = [&errors](const Error& e) { errors.push_back(e.text()); };
  BatchSpanProcessor bsp(exporter, o);
  exporter->hold(true);
  for (int i = 0; i < 2; ++i) bsp.onEnd(span("first"));
  ASSERT_TRUE(exporter->waitForCalls(1));  // the worker is now stuck in the first export
  for (int i = 0; i < 8; ++i) bsp.onEnd(span("queued"));
  EXPECT_EQ(bsp.droppedSpans(), 3u);
  exporter->failWith(errors::make("traces export: unavailable"));
  exporter->hold(false);
  EXPECT_FALSE(bsp.shutdown(RequestContext::background().withTimeout(absl::Seconds(30))));
  EXPECT_THAT(exporter->batches(), ElementsAre(2, 2, 2, 1));
  EXPECT_EQ(exporter->shutdowns(), 1);
  EXPECT_EQ(errors.size(), 4u);
  bsp.onEnd(span("after shutdown"));
  EXPECT_EQ(bsp.droppedSpans(), 4u);
  EXPECT_FALSE(bsp.shutdown(RequestContext::background()));
  EXPECT_EQ(exporter->shutdowns(), 1);
}

TEST(BatchSpanProcessor, ShutdownGivesUpAtItsDeadline) {
  auto exporter = std::make_shared<FakeExporter>();
  BatchSpanProcessor::Options o;
  o.scheduleDelay = absl::Hours(1);
  o.onError = [](const Error&) {};
  auto bsp = std::make_unique<BatchSpanProcessor>(exporter, o);
  exporter->hold(true, /*stubborn=*/true);  // an export that does not watch its context
  bsp->onEnd(span("stuck"));
  Error e = bsp->shutdown(RequestContext::background().withTimeout(absl::Milliseconds(50)));
  EXPECT_EQ(e.text(), "context deadline exceeded");
  EXPECT_EQ(exporter->shutdowns(), 1);
  exporter->hold(false);
  bsp.reset();  // the worker ends by itself once the export returns
  EXPECT_TRUE(exporter->waitForReturns(1));
}

}  // namespace
}  // namespace platform::tracing
