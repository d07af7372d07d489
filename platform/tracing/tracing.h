// The tracing API: spans, tracers, tracer providers, the process-wide provider and the text-map
// propagator. The SDK (sampling, batching, export) implements these interfaces; everything here
// that records nothing is usable on its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/telemetry/attribute.h"

namespace platform::tracing {

using telemetry::Attribute;
using telemetry::Attributes;

struct SpanContext {
  std::array<uint8_t, 16> traceId{};
  std::array<uint8_t, 8> spanId{};
  uint8_t traceFlags = 0;  // bit 0: sampled
  std::string traceState;
  bool remote = false;

  bool valid() const;
  bool sampled() const { return traceFlags & 1; }
  std::string traceIdHex() const;
  std::string spanIdHex() const;
};

enum class SpanKind { Internal, Server, Client, Producer, Consumer };
enum class StatusCode { Unset, Ok, Error };

class Span {
 public:
  virtual ~Span() = default;
  virtual const SpanContext& context() const = 0;
  virtual bool recording() const = 0;
  virtual void setAttribute(Attribute attr) = 0;
  virtual void addEvent(std::string_view name, Attributes attrs = {}) = 0;
  // Records the error as an event (it does not change the status).
  virtual void recordError(const Error& err) = 0;
  virtual void setStatus(StatusCode code, std::string_view description = {}) = 0;
  virtual void end() = 0;
};

struct SpanStartOptions {
  SpanKind kind = SpanKind::Internal;
  Attributes attributes;
};

class Tracer {
 public:
  virtual ~Tracer() = default;
  // Starts a span whose parent is the span carried by `parent` (or a root span).
  virtual std::shared_ptr<Span> start(const RequestContext& parent, std::string_view name,
                                      const SpanStartOptions& options = {}) = 0;
};

class TracerProvider {
 public:
  virtual ~TracerProvider() = default;
  virtual std::shared_ptr<Tracer> tracer(std::string_view scopeName) = 0;
};

// A provider whose spans record nothing (they still carry the parent's span context): the span a
// context carries, when it records nothing itself, is the span its children get.
std::shared_ptr<TracerProvider> noopTracerProvider();

// The process-wide provider. Until setGlobalTracerProvider is called it is a forwarding
// placeholder: tracers taken from it early forward to the provider installed later.
std::shared_ptr<TracerProvider> globalTracerProvider();
void setGlobalTracerProvider(std::shared_ptr<TracerProvider> provider);

// A span that records nothing and carries `sc` (e.g. a caller's span context read from headers).
std::shared_ptr<Span> nonRecordingSpan(SpanContext sc);

// The span carried by a context, or a non-recording span with an invalid (or remote) context.
std::shared_ptr<Span> spanFromContext(const RequestContext& ctx);
RequestContext contextWithSpan(const RequestContext& ctx, std::shared_ptr<Span> span);

// Starts a span on `tracer` as a child of `ctx`'s span and returns it with a context carrying it
// (`ctx` itself when the tracer hands back the span `ctx` carries: a noop tracer does so for a
// parent that records nothing).
std::pair<RequestContext, std::shared_ptr<Span>> startSpan(Tracer& tracer, const RequestContext& ctx,
                                                           std::string_view name,
                                                           const SpanStartOptions& options = {});

// Reads and writes trace context in carriers such as HTTP headers.
class TextMapPropagator {
 public:
  using Getter = std::function<std::optional<std::string>(std::string_view key)>;
  using Setter = std::function<void(std::string_view key, std::string_view value)>;
  virtual ~TextMapPropagator() = default;
  // A context carrying the remote span context found in the carrier (ctx unchanged when none).
  virtual RequestContext extract(const RequestContext& ctx, const Getter& get) const = 0;
  virtual void inject(const RequestContext& ctx, const Setter& set) const = 0;
};

// The process-wide propagator; propagates nothing until one is installed.
std::shared_ptr<TextMapPropagator> globalPropagator();
void setGlobalPropagator(std::shared_ptr<TextMapPropagator> propagator);

}  // namespace platform::tracing
