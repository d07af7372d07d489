#include <absl/strings/escaping.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/tracing/tracing.h"

namespace platform::tracing {

bool SpanContext::valid() const {
  bool anyTrace = false, anySpan = false;
  for (auto b : traceId) anyTrace |= b != 0;
  for (auto b : spanId) anySpan |= b != 0;
  return anyTrace && anySpan;
}

std::string SpanContext::traceIdHex() const {
  return absl::BytesToHexString(
      std::string(reinterpret_cast<const char*>(traceId.data()), traceId.size()));
}

std::string SpanContext::spanIdHex() const {
  return absl::BytesToHexString(
      std::string(reinterpret_cast<const char*>(spanId.data()), spanId.size()));
}

namespace {

class NoopSpan : public Span {
 public:
  explicit NoopSpan(SpanContext sc) : sc_(std::move(sc)) {}
  const SpanContext& context() const override { return sc_; }
  bool recording() const override { return false; }
  void setAttribute(Attribute) override {}
  void addEvent(std::string_view, Attributes) override {}
  void recordError(const Error&) override {}
  void setStatus(StatusCode, std::string_view) override {}
  void end() override {}

 private:
  SpanContext sc_;
};

class NoopTracer : public Tracer {
 public:
  std::shared_ptr<Span> start(const RequestContext& parent, std::string_view,
                              const SpanStartOptions&) override {
    // Keeps the parent's context so that it still propagates: a parent that records nothing is
    // such a span already and is handed back; a recording one is not (its child must not end it).
    std::shared_ptr<Span> p = spanFromContext(parent);
    if (!p->recording()) return p;
    return std::make_shared<NoopSpan>(p->context());
  }
};

class NoopTracerProvider : public TracerProvider {
 public:
  std::shared_ptr<Tracer> tracer(std::string_view) override { return tracer_; }

 private:
  std::shared_ptr<Tracer> tracer_ = std::make_shared<NoopTracer>();
};

// The process-wide provider slot.
std::mutex globalMu;
std::shared_ptr<TracerProvider> installedProvider;  // guarded by globalMu
std::atomic<uint64_t> installGeneration{0};
std::shared_ptr<TextMapPropagator> installedPropagator;  // guarded by globalMu

std::shared_ptr<TracerProvider> installed() {
  std::lock_guard lock(globalMu);
  return installedProvider;
}

// Forwards to the tracer of the installed provider, or records nothing while there is none. Every
// span of every request starts here, on many cores at once: the tracer in use is read without a
// lock or a reference count, and the ones it replaced are kept until the forwarder goes, so that a
// span starting while another provider is installed still has its tracer.
class ForwardingTracer : public Tracer {
 public:
  explicit ForwardingTracer(std::string scope) : scope_(std::move(scope)) {}

  std::shared_ptr<Span> start(const RequestContext& parent, std::string_view name,
                              const SpanStartOptions& options) override {
    return current()->start(parent, name, options);
  }

 private:
  Tracer* current() {
    const uint64_t gen = installGeneration.load(std::memory_order_acquire);
    if (gen == generation_.load(std::memory_order_acquire)) {
      if (Tracer* t = delegate_.load(std::memory_order_acquire)) return t;
    }
    std::lock_guard lock(mu_);
    Tracer* t = delegate_.load(std::memory_order_relaxed);
    if (t == nullptr || gen != generation_.load(std::memory_order_relaxed)) {
      auto provider = installed();
      kept_.push_back(provider ? provider->tracer(scope_) : noopTracerProvider()->tracer(scope_));
      t = kept_.back().get();
      delegate_.store(t, std::memory_order_release);
      generation_.store(gen, std::memory_order_release);
    }
    return t;
  }

  std::string scope_;
  std::atomic<Tracer*> delegate_{nullptr};  // one of kept_
  std::atomic<uint64_t> generation_{0};
  std::mutex mu_;
  std::vector<std::shared_ptr<Tracer>> kept_;  // guarded by mu_
};

class ForwardingProvider : public TracerProvider {
 public:
  std::shared_ptr<Tracer> tracer(std::string_view scope) override {
    return std::make_shared<ForwardingTracer>(std::string(scope));
  }
};

class NoopPropagator : public TextMapPropagator {
 public:
  RequestContext extract(const RequestContext& ctx, const Getter&) const override { return ctx; }
  void inject(const RequestContext&, const Setter&) const override {}
};

struct ActiveSpan {
  std::shared_ptr<Span> span;
};

}  // namespace

std::shared_ptr<TracerProvider> noopTracerProvider() {
  static const auto p = std::make_shared<NoopTracerProvider>();
  return p;
}

std::shared_ptr<TracerProvider> globalTracerProvider() {
  static const auto p = std::make_shared<ForwardingProvider>();
  return p;
}

void setGlobalTracerProvider(std::shared_ptr<TracerProvider> provider) {
  {
    std::lock_guard lock(globalMu);
    installedProvider = std::move(provider);
  }
  installGeneration.fetch_add(1, std::memory_order_release);
}

std::shared_ptr<Span> nonRecordingSpan(SpanContext sc) {
  return std::make_shared<NoopSpan>(std::move(sc));
}

std::shared_ptr<Span> spanFromContext(const RequestContext& ctx) {
  if (auto a = ctx.value<ActiveSpan>()) return a->span;
  static const auto invalid = std::make_shared<NoopSpan>(SpanContext{});
  return invalid;
}

RequestContext contextWithSpan(const RequestContext& ctx, std::shared_ptr<Span> span) {
  return ctx.withValue<ActiveSpan>(std::make_shared<const ActiveSpan>(ActiveSpan{std::move(span)}));
}

std::pair<RequestContext, std::shared_ptr<Span>> startSpan(Tracer& tracer, const RequestContext& ctx,
                                                           std::string_view name,
                                                           const SpanStartOptions& options) {
  auto span = tracer.start(ctx, name, options);
  // The span the context carries already (a tracer that records nothing hands it back) leaves the
  // context as it is: a request without tracing makes nothing per span.
  if (span == spanFromContext(ctx)) return {ctx, std::move(span)};
  return {contextWithSpan(ctx, span), span};
}

std::shared_ptr<TextMapPropagator> globalPropagator() {
  std::lock_guard lock(globalMu);
  // One for the process, never destroyed (threads may still ask for it at exit).
  static const auto* noop =
      new std::shared_ptr<TextMapPropagator>(std::make_shared<NoopPropagator>());
  if (!installedPropagator) return *noop;
  return installedPropagator;
}

void setGlobalPropagator(std::shared_ptr<TextMapPropagator> propagator) {
  std::lock_guard lock(globalMu);
  installedPropagator = std::move(propagator);
}

}  // namespace platform::tracing
