#include "platform/metrics/sdk.h"

#include <absl/strings/ascii.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <optional>
#include <type_traits>

#include "platform/memory/unrefused.h"

namespace platform::metrics {

const std::vector<double>& defaultBucketBounds() {
  static const std::vector<double> bounds = {0,   5,   10,   25,   50,   75,   100,  250,
                                             500, 750, 1000, 2500, 5000, 7500, 10000};
  return bounds;
}

namespace {

// Sorted by key; of repeated keys the last value wins.
Attributes canonical(const Attributes& attrs) {
  Attributes sorted = attrs;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Attribute& a, const Attribute& b) { return a.key < b.key; });
  Attributes out;
  out.reserve(sorted.size());
  for (size_t i = 0; i < sorted.size(); ++i) {
    if (i + 1 < sorted.size() && sorted[i + 1].key == sorted[i].key) continue;
    out.push_back(std::move(sorted[i]));
  }
  return out;
}

void appendSized(std::string& out, std::string_view s) {
  const uint64_t n = s.size();
  out.append(reinterpret_cast<const char*>(&n), sizeof(n));
  out.append(s);
}

// An unambiguous byte key of a canonical attribute set.
std::string seriesKey(const Attributes& attrs) {
  std::string key;
  for (const Attribute& a : attrs) {
    appendSized(key, a.key);
    key.push_back(static_cast<char>('0' + a.value.index()));
    std::visit(
        [&key](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, std::string>) {
            appendSized(key, v);
          } else {
            key.append(reinterpret_cast<const char*>(&v), sizeof(v));
          }
        },
        a.value);
  }
  return key;
}

int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t r;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// The aggregates of one instrument, one series per attribute set.
class Storage {
 public:
  Storage(InstrumentKind kind, bool integer, std::vector<double> bounds, size_t limit,
          std::shared_ptr<const std::atomic<bool>> stopped)
      : kind_(kind),
        integer_(integer),
        bounds_(std::move(bounds)),
        limit_(limit),
        stopped_(std::move(stopped)) {}

  template <class T>
  void record(T value, const Attributes& attrs) {
    if (stopped_->load(std::memory_order_relaxed)) return;
    if constexpr (std::is_floating_point_v<T>) {
      if (std::isnan(value)) return;
    }
    if (kind_ == InstrumentKind::Counter && value < 0) return;  // counters only grow
    Attributes canon = canonical(attrs);
    std::string key = seriesKey(canon);
    std::lock_guard lock(mu_);
    Series& s = find(std::move(key), std::move(canon));
    switch (kind_) {
      case InstrumentKind::Counter:
      case InstrumentKind::UpDownCounter:
        if constexpr (std::is_integral_v<T>) {
          s.intValue = saturatingAdd(s.intValue, value);
        } else {
          s.doubleValue += value;
        }
        break;
      case InstrumentKind::Gauge:
        if constexpr (std::is_integral_v<T>) {
          s.intValue = value;
        } else {
          s.doubleValue = value;
        }
        break;
      case InstrumentKind::Histogram: {
        const double v = static_cast<double>(value);
        const size_t bucket = std::lower_bound(bounds_.begin(), bounds_.end(), v) - bounds_.begin();
        ++s.histogram.bucketCounts[bucket];
        s.histogram.sum += v;
        ++s.histogram.count;
        break;
      }
    }
  }

  std::vector<DataPoint> snapshot() const {
    std::vector<std::pair<std::string, DataPoint>> keyed;
    std::optional<DataPoint> overflow;
    {
      std::lock_guard lock(mu_);
      keyed.reserve(series_.size());
      for (const auto& [key, s] : series_) keyed.emplace_back(key, s);
      if (overflow_) overflow = *overflow_;
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<DataPoint> out;
    out.reserve(keyed.size() + 1);
    for (auto& [key, p] : keyed) out.push_back(std::move(p));
    if (overflow) out.push_back(std::move(*overflow));
    return out;
  }

  InstrumentKind kind() const { return kind_; }
  bool integer() const { return integer_; }
  const std::vector<double>& bounds() const { return bounds_; }

 private:
  using Series = DataPoint;

  Series& find(std::string key, Attributes canon) {
    auto it = series_.find(key);
    if (it != series_.end()) return it->second;
    if (limit_ == 0 || series_.size() < limit_) {
      Series& s = series_[std::move(key)];
      s.attributes = std::move(canon);
      s.histogram.bucketCounts.assign(bounds_.size() + 1, 0);
      return s;
    }
    if (!overflow_) {
      overflow_.emplace();
      overflow_->attributes = {Attribute{std::string(kOverflowAttribute), true}};
      overflow_->histogram.bucketCounts.assign(bounds_.size() + 1, 0);
    }
    return *overflow_;
  }

  const InstrumentKind kind_;
  const bool integer_;
  const std::vector<double> bounds_;
  const size_t limit_;
  const std::shared_ptr<const std::atomic<bool>> stopped_;
  mutable std::mutex mu_;
  platform::memory::FlatHashMap<std::string, Series> series_;  // guarded by mu_
  std::optional<Series> overflow_;                   // guarded by mu_
};

template <class T>
class CounterImpl : public Counter<T> {
 public:
  explicit CounterImpl(std::shared_ptr<Storage> s) : s_(std::move(s)) {}
  void add(T value, const Attributes& attrs) override { s_->record(value, attrs); }

 private:
  std::shared_ptr<Storage> s_;
};

template <class T>
class UpDownCounterImpl : public UpDownCounter<T> {
 public:
  explicit UpDownCounterImpl(std::shared_ptr<Storage> s) : s_(std::move(s)) {}
  void add(T value, const Attributes& attrs) override { s_->record(value, attrs); }

 private:
  std::shared_ptr<Storage> s_;
};

template <class T>
class HistogramImpl : public Histogram<T> {
 public:
  explicit HistogramImpl(std::shared_ptr<Storage> s) : s_(std::move(s)) {}
  void record(T value, const Attributes& attrs) override { s_->record(value, attrs); }

 private:
  std::shared_ptr<Storage> s_;
};

template <class T>
class GaugeImpl : public Gauge<T> {
 public:
  explicit GaugeImpl(std::shared_ptr<Storage> s) : s_(std::move(s)) {}
  void record(T value, const Attributes& attrs) override { s_->record(value, attrs); }

 private:
  std::shared_ptr<Storage> s_;
};

// Instrument names: a letter, then up to 254 letters, digits, "_", ".", "/" or "-".
bool validInstrumentName(std::string_view name) {
  if (name.empty() || name.size() > 255 ||
      !absl::ascii_isalpha(static_cast<unsigned char>(name[0])))
    return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return absl::ascii_isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.' || c == '/' ||
           c == '-';
  });
}

bool validBounds(const std::vector<double>& b) {
  for (size_t i = 0; i < b.size(); ++i) {
    if (!std::isfinite(b[i])) return false;
    if (i > 0 && !(b[i - 1] < b[i])) return false;
  }
  return true;
}

const char* kindName(InstrumentKind k) {
  switch (k) {
    case InstrumentKind::Counter:
      return "counter";
    case InstrumentKind::UpDownCounter:
      return "up-down counter";
    case InstrumentKind::Histogram:
      return "histogram";
    case InstrumentKind::Gauge:
      return "gauge";
  }
  return "instrument";
}

class MeterImpl : public Meter {
 public:
  MeterImpl(std::string name, std::string version, size_t limit,
            std::shared_ptr<const std::atomic<bool>> stopped)
      : name_(std::move(name)),
        version_(std::move(version)),
        limit_(limit),
        stopped_(std::move(stopped)) {}

  const std::string& name() const { return name_; }
  const std::string& version() const { return version_; }

  Result<std::shared_ptr<Counter<int64_t>>> int64Counter(std::string_view n,
                                                         const InstrumentOptions& o) override {
    return make<Counter<int64_t>, CounterImpl<int64_t>>(n, o, InstrumentKind::Counter, true);
  }
  Result<std::shared_ptr<Counter<double>>> float64Counter(std::string_view n,
                                                          const InstrumentOptions& o) override {
    return make<Counter<double>, CounterImpl<double>>(n, o, InstrumentKind::Counter, false);
  }
  Result<std::shared_ptr<UpDownCounter<int64_t>>> int64UpDownCounter(
      std::string_view n, const InstrumentOptions& o) override {
    return make<UpDownCounter<int64_t>, UpDownCounterImpl<int64_t>>(
        n, o, InstrumentKind::UpDownCounter, true);
  }
  Result<std::shared_ptr<Histogram<int64_t>>> int64Histogram(std::string_view n,
                                                             const InstrumentOptions& o) override {
    return make<Histogram<int64_t>, HistogramImpl<int64_t>>(n, o, InstrumentKind::Histogram, true);
  }
  Result<std::shared_ptr<Histogram<double>>> float64Histogram(std::string_view n,
                                                              const InstrumentOptions& o) override {
    return make<Histogram<double>, HistogramImpl<double>>(n, o, InstrumentKind::Histogram, false);
  }
  Result<std::shared_ptr<Gauge<int64_t>>> int64Gauge(std::string_view n,
                                                     const InstrumentOptions& o) override {
    return make<Gauge<int64_t>, GaugeImpl<int64_t>>(n, o, InstrumentKind::Gauge, true);
  }
  Result<std::shared_ptr<Gauge<double>>> float64Gauge(std::string_view n,
                                                      const InstrumentOptions& o) override {
    return make<Gauge<double>, GaugeImpl<double>>(n, o, InstrumentKind::Gauge, false);
  }

  std::vector<MetricData> collect() const {
    std::vector<Entry> entries;
    {
      std::lock_guard lock(mu_);
      entries = entries_;
    }
    std::vector<MetricData> out;
    out.reserve(entries.size());
    for (const Entry& e : entries) {
      MetricData m;
      m.name = e.name;
      m.description = e.description;
      m.unit = e.unit;
      m.kind = e.storage->kind();
      m.integer = e.storage->integer();
      m.bucketBounds = e.storage->bounds();
      m.points = e.storage->snapshot();
      out.push_back(std::move(m));
    }
    return out;
  }

 private:
  struct Entry {
    std::string name, lowerName, description, unit;
    std::shared_ptr<Storage> storage;
    std::shared_ptr<void> instrument;
  };

  template <class I, class Impl>
  Result<std::shared_ptr<I>> make(std::string_view name, const InstrumentOptions& o,
                                  InstrumentKind kind, bool integer) {
    const std::string n(name);
    if (!validInstrumentName(name)) {
      return errors::make("invalid instrument name: \"" + n + "\"");
    }
    std::vector<double> bounds;
    if (kind == InstrumentKind::Histogram) {
      bounds = o.bucketBounds.empty() ? defaultBucketBounds() : o.bucketBounds;
      if (!validBounds(bounds)) {
        return errors::make("invalid bucket bounds of histogram \"" + n +
                            "\": they must be finite and increasing");
      }
    }
    const std::string lower = absl::AsciiStrToLower(n);
    std::lock_guard lock(mu_);
    for (const Entry& e : entries_) {
      if (e.lowerName != lower) continue;
      if (e.storage->kind() == kind && e.storage->integer() == integer) {
        return std::static_pointer_cast<I>(e.instrument);
      }
      return errors::make("instrument \"" + n + "\" is already registered as a " +
                          (e.storage->integer() ? "64-bit integer " : "floating-point ") +
                          kindName(e.storage->kind()));
    }
    auto storage = std::make_shared<Storage>(kind, integer, std::move(bounds), limit_, stopped_);
    auto instrument = std::make_shared<Impl>(storage);
    entries_.push_back(Entry{n, lower, o.description, o.unit, storage, instrument});
    return std::shared_ptr<I>(std::move(instrument));
  }

  const std::string name_, version_;
  const size_t limit_;
  const std::shared_ptr<const std::atomic<bool>> stopped_;
  mutable std::mutex mu_;
  std::vector<Entry> entries_;  // guarded by mu_
};

}  // namespace

struct MetricReader::Source {
  Attributes resource;
  size_t limit = kDefaultCardinalityLimit;
  std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
  mutable std::mutex mu;
  std::vector<std::shared_ptr<MeterImpl>> meters;  // guarded by mu

  Result<ResourceMetrics> collect() const {
    if (stopped->load()) return errors::make("the meter provider is shut down");
    std::vector<std::shared_ptr<MeterImpl>> ms;
    {
      std::lock_guard lock(mu);
      ms = meters;
    }
    ResourceMetrics out;
    out.resource = resource;
    for (const auto& m : ms) {
      out.scopes.push_back(ScopeMetrics{m->name(), m->version(), m->collect()});
    }
    return out;
  }
};

Result<ResourceMetrics> MetricReader::collect() const {
  std::shared_ptr<const Source> source;
  {
    std::lock_guard lock(mu_);
    source = source_.lock();
  }
  if (!source) return errors::make("the metric reader is not registered with a meter provider");
  return source->collect();
}

SdkMeterProvider::SdkMeterProvider(Options options)
    : source_(std::make_shared<MetricReader::Source>()) {
  source_->resource = std::move(options.resource);
  source_->limit = options.cardinalityLimit;
  for (const auto& reader : options.readers) {
    if (!reader) continue;
    std::lock_guard lock(reader->mu_);
    reader->source_ = source_;
  }
}

SdkMeterProvider::~SdkMeterProvider() = default;

std::shared_ptr<Meter> SdkMeterProvider::meter(std::string_view scopeName,
                                               std::string_view version) {
  std::lock_guard lock(source_->mu);
  for (const auto& m : source_->meters) {
    if (m->name() == scopeName && m->version() == version) return m;
  }
  auto m = std::make_shared<MeterImpl>(std::string(scopeName), std::string(version), source_->limit,
                                       source_->stopped);
  source_->meters.push_back(m);
  return m;
}

Error SdkMeterProvider::shutdown(const RequestContext&) {
  if (source_->stopped->exchange(true)) {
    return errors::make("the meter provider is already shut down");
  }
  return {};
}

}  // namespace platform::metrics
