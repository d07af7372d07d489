#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "platform/metrics/metrics.h"

namespace platform::metrics {

namespace {

template <class T>
struct NoopCounter : Counter<T> {
  void add(T, const Attributes&) override {}
  bool enabled() override { return false; }
};
template <class T>
struct NoopUpDown : UpDownCounter<T> {
  void add(T, const Attributes&) override {}
  bool enabled() override { return false; }
};
template <class T>
struct NoopHistogram : Histogram<T> {
  void record(T, const Attributes&) override {}
  bool enabled() override { return false; }
};
template <class T>
struct NoopGauge : Gauge<T> {
  void record(T, const Attributes&) override {}
  bool enabled() override { return false; }
};

class NoopMeter : public Meter {
 public:
  Result<std::shared_ptr<Counter<int64_t>>> int64Counter(std::string_view,
                                                         const InstrumentOptions&) override {
    return std::shared_ptr<Counter<int64_t>>(std::make_shared<NoopCounter<int64_t>>());
  }
  Result<std::shared_ptr<Counter<double>>> float64Counter(std::string_view,
                                                          const InstrumentOptions&) override {
    return std::shared_ptr<Counter<double>>(std::make_shared<NoopCounter<double>>());
  }
  Result<std::shared_ptr<UpDownCounter<int64_t>>> int64UpDownCounter(
      std::string_view, const InstrumentOptions&) override {
    return std::shared_ptr<UpDownCounter<int64_t>>(std::make_shared<NoopUpDown<int64_t>>());
  }
  Result<std::shared_ptr<Histogram<int64_t>>> int64Histogram(std::string_view,
                                                             const InstrumentOptions&) override {
    return std::shared_ptr<Histogram<int64_t>>(std::make_shared<NoopHistogram<int64_t>>());
  }
  Result<std::shared_ptr<Histogram<double>>> float64Histogram(std::string_view,
                                                              const InstrumentOptions&) override {
    return std::shared_ptr<Histogram<double>>(std::make_shared<NoopHistogram<double>>());
  }
  Result<std::shared_ptr<Gauge<int64_t>>> int64Gauge(std::string_view,
                                                     const InstrumentOptions&) override {
    return std::shared_ptr<Gauge<int64_t>>(std::make_shared<NoopGauge<int64_t>>());
  }
  Result<std::shared_ptr<Gauge<double>>> float64Gauge(std::string_view,
                                                      const InstrumentOptions&) override {
    return std::shared_ptr<Gauge<double>>(std::make_shared<NoopGauge<double>>());
  }
};

class NoopMeterProvider : public MeterProvider {
 public:
  std::shared_ptr<Meter> meter(std::string_view, std::string_view) override { return meter_; }

 private:
  std::shared_ptr<Meter> meter_ = std::make_shared<NoopMeter>();
};

std::mutex globalMu;
std::shared_ptr<MeterProvider> installedProvider;  // guarded by globalMu
std::atomic<uint64_t> installGeneration{0};

// Resolves, and re-resolves after a new provider is installed, the real instrument behind a
// forwarding one. Instruments record on every request, on many cores at once: the one in use is
// read without a lock or a reference count, and the ones it replaced are kept until the forwarder
// goes, so that a value recorded while another provider is installed still has its instrument.
template <class I>
class Forward {
 public:
  using Make = std::function<std::shared_ptr<I>(Meter&)>;
  Forward(std::string scope, std::string version, Make make)
      : scope_(std::move(scope)), version_(std::move(version)), make_(std::move(make)) {}

  I* current() {
    const uint64_t gen = installGeneration.load(std::memory_order_acquire);
    if (gen == generation_.load(std::memory_order_acquire)) {
      if (I* d = delegate_.load(std::memory_order_acquire)) return d;
    }
    std::lock_guard lock(mu_);
    I* d = delegate_.load(std::memory_order_relaxed);
    if (d == nullptr || gen != generation_.load(std::memory_order_relaxed)) {
      std::shared_ptr<MeterProvider> provider;
      {
        std::lock_guard g(globalMu);
        provider = installedProvider;
      }
      if (!provider) provider = noopMeterProvider();
      std::shared_ptr<I> made = make_(*provider->meter(scope_, version_));
      if (!made) made = make_(*noopMeterProvider()->meter(scope_, version_));
      kept_.push_back(std::move(made));
      d = kept_.back().get();
      delegate_.store(d, std::memory_order_release);
      generation_.store(gen, std::memory_order_release);
    }
    return d;
  }

 private:
  std::string scope_, version_;
  Make make_;
  std::atomic<I*> delegate_{nullptr};  // one of kept_
  std::atomic<uint64_t> generation_{0};
  std::mutex mu_;
  std::vector<std::shared_ptr<I>> kept_;  // guarded by mu_
};

template <class T>
struct FwdCounter : Counter<T> {
  FwdCounter(std::string s, std::string v, typename Forward<Counter<T>>::Make m) : f(std::move(s), std::move(v), std::move(m)) {}
  void add(T v, const Attributes& a) override { f.current()->add(v, a); }
  bool enabled() override { return f.current()->enabled(); }
  Forward<Counter<T>> f;
};
template <class T>
struct FwdUpDown : UpDownCounter<T> {
  FwdUpDown(std::string s, std::string v, typename Forward<UpDownCounter<T>>::Make m) : f(std::move(s), std::move(v), std::move(m)) {}
  void add(T v, const Attributes& a) override { f.current()->add(v, a); }
  bool enabled() override { return f.current()->enabled(); }
  Forward<UpDownCounter<T>> f;
};
template <class T>
struct FwdHistogram : Histogram<T> {
  FwdHistogram(std::string s, std::string v, typename Forward<Histogram<T>>::Make m) : f(std::move(s), std::move(v), std::move(m)) {}
  void record(T v, const Attributes& a) override { f.current()->record(v, a); }
  bool enabled() override { return f.current()->enabled(); }
  Forward<Histogram<T>> f;
};
template <class T>
struct FwdGauge : Gauge<T> {
  FwdGauge(std::string s, std::string v, typename Forward<Gauge<T>>::Make m) : f(std::move(s), std::move(v), std::move(m)) {}
  void record(T v, const Attributes& a) override { f.current()->record(v, a); }
  bool enabled() override { return f.current()->enabled(); }
  Forward<Gauge<T>> f;
};

// The placeholder meter: its instruments forward to the installed provider's instruments. An
// instrument the installed provider refuses records nothing.
class ForwardingMeter : public Meter {
 public:
  ForwardingMeter(std::string scope, std::string version)
      : scope_(std::move(scope)), version_(std::move(version)) {}

  template <class I, class W, class M>
  Result<std::shared_ptr<I>> make(std::string_view name, const InstrumentOptions& o, M method) {
    std::string n(name);
    auto resolve = [n, o, method](Meter& m) -> std::shared_ptr<I> {
      auto r = (m.*method)(n, o);
      return r.ok() ? *r : nullptr;
    };
    return std::shared_ptr<I>(std::make_shared<W>(scope_, version_, std::move(resolve)));
  }

  Result<std::shared_ptr<Counter<int64_t>>> int64Counter(std::string_view n,
                                                         const InstrumentOptions& o) override {
    return make<Counter<int64_t>, FwdCounter<int64_t>>(n, o, &Meter::int64Counter);
  }
  Result<std::shared_ptr<Counter<double>>> float64Counter(std::string_view n,
                                                          const InstrumentOptions& o) override {
    return make<Counter<double>, FwdCounter<double>>(n, o, &Meter::float64Counter);
  }
  Result<std::shared_ptr<UpDownCounter<int64_t>>> int64UpDownCounter(
      std::string_view n, const InstrumentOptions& o) override {
    return make<UpDownCounter<int64_t>, FwdUpDown<int64_t>>(n, o, &Meter::int64UpDownCounter);
  }
  Result<std::shared_ptr<Histogram<int64_t>>> int64Histogram(std::string_view n,
                                                             const InstrumentOptions& o) override {
    return make<Histogram<int64_t>, FwdHistogram<int64_t>>(n, o, &Meter::int64Histogram);
  }
  Result<std::shared_ptr<Histogram<double>>> float64Histogram(std::string_view n,
                                                              const InstrumentOptions& o) override {
    return make<Histogram<double>, FwdHistogram<double>>(n, o, &Meter::float64Histogram);
  }
  Result<std::shared_ptr<Gauge<int64_t>>> int64Gauge(std::string_view n,
                                                     const InstrumentOptions& o) override {
    return make<Gauge<int64_t>, FwdGauge<int64_t>>(n, o, &Meter::int64Gauge);
  }
  Result<std::shared_ptr<Gauge<double>>> float64Gauge(std::string_view n,
                                                      const InstrumentOptions& o) override {
    return make<Gauge<double>, FwdGauge<double>>(n, o, &Meter::float64Gauge);
  }

 private:
  std::string scope_, version_;
};

class ForwardingProvider : public MeterProvider {
 public:
  std::shared_ptr<Meter> meter(std::string_view scope, std::string_view version) override {
    return std::make_shared<ForwardingMeter>(std::string(scope), std::string(version));
  }
};

}  // namespace

std::shared_ptr<MeterProvider> noopMeterProvider() {
  static const auto p = std::make_shared<NoopMeterProvider>();
  return p;
}

std::shared_ptr<MeterProvider> globalMeterProvider() {
  static const auto p = std::make_shared<ForwardingProvider>();
  return p;
}

void setGlobalMeterProvider(std::shared_ptr<MeterProvider> provider) {
  {
    std::lock_guard lock(globalMu);
    installedProvider = std::move(provider);
  }
  installGeneration.fetch_add(1, std::memory_order_release);
}

}  // namespace platform::metrics
