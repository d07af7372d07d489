// The tracing SDK: a tracer provider with a resource, a sampler and span processors; recorded spans
// as plain data; the batching span processor that hands them to an exporter on a thread of its
// own.
#pragma once

#include <absl/time/time.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/tracing/tracing.h"

namespace platform::tracing {

struct Resource {
  Attributes attributes;
  std::string schemaUrl;
};

struct InstrumentationScope {
  std::string name;
  std::string version;
};

struct SpanEvent {
  std::string name;
  absl::Time time;
  Attributes attributes;
};

struct SpanStatus {
  StatusCode code = StatusCode::Unset;
  std::string description;  // kept for Error only
};

// Everything recorded about one ended span.
struct SpanData {
  std::string name;
  SpanContext context;
  std::array<uint8_t, 8> parentSpanId{};  // all zero for a root span
  bool parentRemote = false;              // the parent came from another process
  SpanKind kind = SpanKind::Internal;
  absl::Time startTime;
  absl::Time endTime;
  Attributes attributes;
  std::vector<SpanEvent> events;
  SpanStatus status;
  uint32_t droppedAttributes = 0;
  uint32_t droppedEvents = 0;
  std::shared_ptr<const Resource> resource;
  std::shared_ptr<const InstrumentationScope> scope;

  bool hasParent() const;
};

// Limits per span (the SDK defaults); what goes beyond is counted as dropped.
inline constexpr size_t kMaxSpanAttributes = 128;
inline constexpr size_t kMaxSpanEvents = 128;
inline constexpr size_t kMaxEventAttributes = 128;

// Sends finished spans somewhere. Calls come from one thread at a time.
class SpanExporter {
 public:
  virtual ~SpanExporter() = default;
  // Sends one batch, giving up when ctx is done.
  virtual Error exportSpans(const RequestContext& ctx, const std::vector<SpanData>& spans) = 0;
  // Releases the exporter; exports fail afterwards.
  virtual Error shutdown(const RequestContext& ctx) = 0;
};

// Receives every sampled span when it ends.
class SpanProcessor {
 public:
  virtual ~SpanProcessor() = default;
  virtual void onEnd(SpanData span) = 0;
  // Exports everything held so far, within ctx.
  virtual Error forceFlush(const RequestContext& ctx) = 0;
  // Exports everything held, then shuts the exporter down, within ctx; spans that end later are
  // dropped.
  virtual Error shutdown(const RequestContext& ctx) = 0;
};

// Queues ended spans and exports them in batches on a thread of its own: when a batch is full,
// when the schedule delay has passed since the last export, on forceFlush and on shutdown. A
// span that finds the queue full is dropped.
class BatchSpanProcessor : public SpanProcessor {
 public:
  struct Options {
    size_t maxQueueSize = 2048;
    size_t maxExportBatchSize = 512;
    absl::Duration scheduleDelay = absl::Seconds(5);
    absl::Duration exportTimeout = absl::Seconds(30);
    // Where failed exports are reported; standard error when unset.
    std::function<void(const Error&)> onError;
  };

  explicit BatchSpanProcessor(std::shared_ptr<SpanExporter> exporter);
  BatchSpanProcessor(std::shared_ptr<SpanExporter> exporter, Options options);
  // Stops at once: what is still queued is dropped.
  ~BatchSpanProcessor() override;

  void onEnd(SpanData span) override;
  Error forceFlush(const RequestContext& ctx) override;
  Error shutdown(const RequestContext& ctx) override;

  // Spans dropped so far because the queue was full or the processor shut down.
  uint64_t droppedSpans() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Decides whether a new span is recorded (and exported).
class Sampler {
 public:
  virtual ~Sampler() = default;
  virtual bool shouldSample(const SpanContext& parent, const std::array<uint8_t, 16>& traceId,
                            std::string_view name, SpanKind kind,
                            const Attributes& attributes) const = 0;
};

// Samples by trace id alone, whatever the parent decided: a span is recorded when the last eight
// bytes of its trace id, read big-endian and shifted right by one, are below fraction * 2^63. A
// fraction of 1 or more samples everything; 0, less, or NaN nothing.
std::shared_ptr<Sampler> traceIdRatioSampler(double fraction);

class SdkTracerProvider : public TracerProvider {
 public:
  struct Options {
    Resource resource;
    // Every span when unset.
    std::shared_ptr<Sampler> sampler;
    std::vector<std::shared_ptr<SpanProcessor>> processors;
  };

  explicit SdkTracerProvider(Options options);
  ~SdkTracerProvider() override;

  // The tracer of a scope. A span it starts is a child of the context's span (local or remote) or
  // a root with a new random trace id; every span gets a new random span id. Unsampled spans, and
  // all spans after shutdown, record nothing but still carry their span context.
  std::shared_ptr<Tracer> tracer(std::string_view scopeName) override;

  Error forceFlush(const RequestContext& ctx);
  // Shuts every processor down within ctx (they export what they hold); the first error, or none.
  // A second call does nothing.
  Error shutdown(const RequestContext& ctx);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::tracing
