#include "platform/tracing/sdk.h"

#include <absl/time/clock.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>

#include "platform/random/random.h"

namespace platform::tracing {

bool SpanData::hasParent() const {
  for (uint8_t b : parentSpanId) {
    if (b != 0) return true;
  }
  return false;
}

namespace {

std::mt19937_64& randomSource() { return random::generator(); }

template <size_t N>
std::array<uint8_t, N> randomId() {
  std::array<uint8_t, N> id{};
  for (;;) {
    for (size_t i = 0; i < N; i += 8) {
      uint64_t r = randomSource()();
      for (size_t k = 0; k < 8 && i + k < N; ++k) id[i + k] = static_cast<uint8_t>(r >> (8 * k));
    }
    for (uint8_t b : id) {
      if (b != 0) return id;  // all-zero ids are invalid
    }
  }
}

class RatioSampler : public Sampler {
 public:
  explicit RatioSampler(double fraction) {
    if (std::isnan(fraction) || fraction <= 0) {
      all_ = false;
      bound_ = 0;
    } else if (fraction >= 1) {
      all_ = true;
    } else {
      bound_ = static_cast<uint64_t>(fraction * 9223372036854775808.0);  // 2^63
    }
  }

  bool shouldSample(const SpanContext&, const std::array<uint8_t, 16>& traceId, std::string_view,
                    SpanKind, const Attributes&) const override {
    if (all_) return true;
    uint64_t x = 0;
    for (size_t i = 8; i < 16; ++i) x = (x << 8) | traceId[i];
    return (x >> 1) < bound_;
  }

 private:
  bool all_ = false;
  uint64_t bound_ = 0;
};

// Sets `attr` in `attrs`, replacing a value of the same key; false when the limit keeps it out.
bool putAttribute(Attributes& attrs, Attribute attr, size_t limit) {
  for (Attribute& a : attrs) {
    if (a.key == attr.key) {
      a.value = std::move(attr.value);
      return true;
    }
  }
  if (attrs.size() >= limit) return false;
  attrs.push_back(std::move(attr));
  return true;
}

}  // namespace

std::shared_ptr<Sampler> traceIdRatioSampler(double fraction) {
  return std::make_shared<RatioSampler>(fraction);
}

struct SdkTracerProvider::State {
  std::shared_ptr<const Resource> resource;
  std::shared_ptr<Sampler> sampler;
  std::vector<std::shared_ptr<SpanProcessor>> processors;
  std::atomic<bool> stopped{false};
};

namespace {

class SdkSpan : public Span {
 public:
  SdkSpan(std::shared_ptr<SdkTracerProvider::State> provider, SpanData data)
      : provider_(std::move(provider)), context_(data.context), data_(std::move(data)) {}

  ~SdkSpan() override = default;

  const SpanContext& context() const override { return context_; }

  bool recording() const override {
    std::lock_guard lock(mu_);
    return !ended_;
  }

  void setAttribute(Attribute attr) override {
    std::lock_guard lock(mu_);
    if (ended_) return;
    if (!putAttribute(data_.attributes, std::move(attr), kMaxSpanAttributes)) {
      ++data_.droppedAttributes;
    }
  }

  void addEvent(std::string_view name, Attributes attrs) override {
    SpanEvent e{std::string(name), absl::Now(), {}};
    for (Attribute& a : attrs) putAttribute(e.attributes, std::move(a), kMaxEventAttributes);
    std::lock_guard lock(mu_);
    if (ended_) return;
    if (data_.events.size() >= kMaxSpanEvents) {
      ++data_.droppedEvents;
      return;
    }
    data_.events.push_back(std::move(e));
  }

  void recordError(const Error& err) override {
    if (!err) return;
    addEvent("exception", {{"exception.message", err.text()}});
  }

  void setStatus(StatusCode code, std::string_view description) override {
    std::lock_guard lock(mu_);
    if (ended_) return;
    // Ok is final; Unset never replaces anything.
    if (data_.status.code == StatusCode::Ok || code == StatusCode::Unset) return;
    data_.status.code = code;
    data_.status.description = code == StatusCode::Error ? std::string(description) : "";
  }

  void end() override {
    SpanData done;
    {
      std::lock_guard lock(mu_);
      if (ended_) return;
      ended_ = true;
      data_.endTime = absl::Now();
      done = std::move(data_);
    }
    const auto& processors = provider_->processors;
    for (size_t i = 0; i < processors.size(); ++i) {
      if (i + 1 == processors.size()) {
        processors[i]->onEnd(std::move(done));
      } else {
        processors[i]->onEnd(done);
      }
    }
  }

 private:
  const std::shared_ptr<SdkTracerProvider::State> provider_;
  const SpanContext context_;
  mutable std::mutex mu_;
  SpanData data_;       // guarded by mu_; handed to the processors at the end
  bool ended_ = false;  // guarded by mu_
};

class SdkTracer : public Tracer {
 public:
  SdkTracer(std::shared_ptr<SdkTracerProvider::State> provider,
            std::shared_ptr<const InstrumentationScope> scope)
      : provider_(std::move(provider)), scope_(std::move(scope)) {}

  std::shared_ptr<Span> start(const RequestContext& parent, std::string_view name,
                              const SpanStartOptions& options) override {
    const SpanContext parentContext = spanFromContext(parent)->context();
    if (provider_->stopped.load(std::memory_order_acquire)) return nonRecordingSpan(parentContext);
    const bool hasParent = parentContext.valid();
    SpanContext sc;
    sc.traceId = hasParent ? parentContext.traceId : randomId<16>();
    sc.spanId = randomId<8>();
    sc.traceState = hasParent ? parentContext.traceState : "";
    const bool sampled = provider_->sampler->shouldSample(parentContext, sc.traceId, name,
                                                          options.kind, options.attributes);
    sc.traceFlags = sampled ? 1 : 0;
    if (!sampled) return nonRecordingSpan(std::move(sc));

    SpanData data;
    data.name = std::string(name);
    data.context = std::move(sc);
    if (hasParent) {
      data.parentSpanId = parentContext.spanId;
      data.parentRemote = parentContext.remote;
    }
    data.kind = options.kind;
    data.startTime = absl::Now();
    for (const Attribute& a : options.attributes) {
      if (!putAttribute(data.attributes, a, kMaxSpanAttributes)) ++data.droppedAttributes;
    }
    data.resource = provider_->resource;
    data.scope = scope_;
    return std::make_shared<SdkSpan>(provider_, std::move(data));
  }

 private:
  const std::shared_ptr<SdkTracerProvider::State> provider_;
  const std::shared_ptr<const InstrumentationScope> scope_;
};

}  // namespace

SdkTracerProvider::SdkTracerProvider(Options options) : state_(std::make_shared<State>()) {
  state_->resource = std::make_shared<const Resource>(std::move(options.resource));
  state_->sampler = options.sampler ? std::move(options.sampler) : traceIdRatioSampler(1);
  for (auto& p : options.processors) {
    if (p) state_->processors.push_back(std::move(p));
  }
}

SdkTracerProvider::~SdkTracerProvider() = default;

std::shared_ptr<Tracer> SdkTracerProvider::tracer(std::string_view scopeName) {
  return std::make_shared<SdkTracer>(state_, std::make_shared<const InstrumentationScope>(
                                                 InstrumentationScope{std::string(scopeName), ""}));
}

Error SdkTracerProvider::forceFlush(const RequestContext& ctx) {
  std::vector<Error> errs;
  for (const auto& p : state_->processors) errs.push_back(p->forceFlush(ctx));
  for (const Error& e : errs) {
    if (e) return e;
  }
  return {};
}

Error SdkTracerProvider::shutdown(const RequestContext& ctx) {
  if (state_->stopped.exchange(true)) return {};
  Error first;
  for (const auto& p : state_->processors) {
    Error e = p->shutdown(ctx);
    if (e && !first) first = e;
  }
  return first;
}

}  // namespace platform::tracing
