// The messages of the metrics signal: the five kinds of data with their points and exemplars. The
// design is described in model.h.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pdata/model/arena.h"
#include "platform/pdata/model/common.h"
#include "platform/pdata/model/envelope.h"

namespace platform::pdata::model {

enum AggregationTemporality : int32_t {
  AGGREGATION_TEMPORALITY_UNSPECIFIED = 0,
  AGGREGATION_TEMPORALITY_DELTA = 1,
  AGGREGATION_TEMPORALITY_CUMULATIVE = 2,
};
// The value a name ("AGGREGATION_TEMPORALITY_DELTA") stands for; false for a name that is not
// declared.
bool AggregationTemporality_Parse(std::string_view name, AggregationTemporality* out);

// The attributes and the two times every kind of point has.
class PointBase {
 public:
  explicit PointBase(Arena* arena) : attributes_(arena) {}
  Arena* GetArena() const { return attributes_.arena(); }
  void rehome(const Rehome& r) { r.list(attributes_); }

  const KeyValues& attributes() const { return attributes_; }
  const KeyValue& attributes(int i) const { return attributes_.Get(i); }
  int attributes_size() const { return attributes_.size(); }
  KeyValue* add_attributes() { return attributes_.Add(); }
  KeyValues* mutable_attributes() { return &attributes_; }
  KeyValue* mutable_attributes(int i) { return attributes_.Mutable(i); }
  void clear_attributes() { attributes_.Clear(); }
  uint64_t start_time_unix_nano() const { return start_time_unix_nano_; }
  uint64_t time_unix_nano() const { return time_unix_nano_; }
  void set_start_time_unix_nano(uint64_t t) { start_time_unix_nano_ = t; }
  void clear_start_time_unix_nano() { start_time_unix_nano_ = 0; }
  void set_time_unix_nano(uint64_t t) { time_unix_nano_ = t; }
  void clear_time_unix_nano() { time_unix_nano_ = 0; }
  uint32_t flags() const { return flags_; }
  void set_flags(uint32_t f) { flags_ = f; }

 private:
  KeyValues attributes_;
  uint64_t start_time_unix_nano_ = 0;
  uint64_t time_unix_nano_ = 0;
  uint32_t flags_ = 0;
};

// The as_double / as_int member of a number point or an exemplar.
class NumberValue {
 public:
  enum ValueCase : uint8_t { VALUE_NOT_SET = 0, kAsDouble = 4, kAsInt = 6 };

  ValueCase value_case() const { return case_; }
  bool has_as_double() const { return case_ == kAsDouble; }
  bool has_as_int() const { return case_ == kAsInt; }
  double as_double() const { return case_ == kAsDouble ? u_.d : 0; }
  int64_t as_int() const { return case_ == kAsInt ? u_.i : 0; }
  void set_as_double(double d) {
    case_ = kAsDouble;
    u_.d = d;
  }
  void set_as_int(int64_t i) {
    case_ = kAsInt;
    u_.i = i;
  }
  void clear_value() { case_ = VALUE_NOT_SET; }

 private:
  union {
    double d;
    int64_t i;
  } u_{};
  ValueCase case_ = VALUE_NOT_SET;
};

class Exemplar : public NumberValue, public Message<Exemplar> {
 public:
  explicit Exemplar(Arena* arena) : filtered_attributes_(arena) {}
  Arena* GetArena() const { return filtered_attributes_.arena(); }
  void rehome(const Rehome& r) { r.list(filtered_attributes_); }

  const KeyValues& filtered_attributes() const { return filtered_attributes_; }
  const KeyValue& filtered_attributes(int i) const { return filtered_attributes_.Get(i); }
  int filtered_attributes_size() const { return filtered_attributes_.size(); }
  KeyValue* add_filtered_attributes() { return filtered_attributes_.Add(); }
  KeyValues* mutable_filtered_attributes() { return &filtered_attributes_; }
  KeyValue* mutable_filtered_attributes(int i) { return filtered_attributes_.Mutable(i); }
  void clear_filtered_attributes() { filtered_attributes_.Clear(); }
  uint64_t time_unix_nano() const { return time_unix_nano_; }
  void set_time_unix_nano(uint64_t t) { time_unix_nano_ = t; }
  void clear_time_unix_nano() { time_unix_nano_ = 0; }
  std::string_view trace_id() const { return trace_id_.view(); }
  std::string_view span_id() const { return span_id_.view(); }
  // False, leaving the id as it was, for bytes that are neither empty nor 16 (8) long.
  bool set_trace_id(std::string_view b) { return trace_id_.assign(b); }
  bool set_span_id(std::string_view b) { return span_id_.assign(b); }

 private:
  KeyValues filtered_attributes_;
  uint64_t time_unix_nano_ = 0;
  TraceId trace_id_;
  SpanId span_id_;
};

// The exemplars of the point kinds that have them.
class WithExemplars {
 public:
  explicit WithExemplars(Arena* arena) : exemplars_(arena) {}
  void rehome(const Rehome& r) { r.list(exemplars_); }
  const List<Exemplar>& exemplars() const { return exemplars_; }
  const Exemplar& exemplars(int i) const { return exemplars_.Get(i); }
  int exemplars_size() const { return exemplars_.size(); }
  Exemplar* add_exemplars() { return exemplars_.Add(); }
  List<Exemplar>* mutable_exemplars() { return &exemplars_; }
  Exemplar* mutable_exemplars(int i) { return exemplars_.Mutable(i); }
  void clear_exemplars() { exemplars_.Clear(); }

 private:
  List<Exemplar> exemplars_;
};

// An `optional double` field: present or not, whatever its value.
class OptionalDouble {
 public:
  bool has() const { return has_; }
  double get() const { return v_; }
  void set(double v) {
    v_ = v;
    has_ = true;
  }
  void clear() {
    v_ = 0;
    has_ = false;
  }

 private:
  double v_ = 0;
  bool has_ = false;
};

class NumberDataPoint : public PointBase,
                        public NumberValue,
                        public WithExemplars,
                        public Message<NumberDataPoint> {
 public:
  explicit NumberDataPoint(Arena* arena) : PointBase(arena), WithExemplars(arena) {}
  using PointBase::GetArena;
  void rehome(const Rehome& r) {
    PointBase::rehome(r);
    WithExemplars::rehome(r);
  }
};

// The count, sum, min and max of the histogram point kinds (sum, min and max optional).
class HistogramTotals {
 public:
  uint64_t count() const { return count_; }
  void set_count(uint64_t n) { count_ = n; }
  bool has_sum() const { return sum_.has(); }
  double sum() const { return sum_.get(); }
  void set_sum(double v) { sum_.set(v); }
  void clear_sum() { sum_.clear(); }
  bool has_min() const { return min_.has(); }
  double min() const { return min_.get(); }
  void set_min(double v) { min_.set(v); }
  void clear_min() { min_.clear(); }
  bool has_max() const { return max_.has(); }
  double max() const { return max_.get(); }
  void set_max(double v) { max_.set(v); }
  void clear_max() { max_.clear(); }

 private:
  uint64_t count_ = 0;
  OptionalDouble sum_;
  OptionalDouble min_;
  OptionalDouble max_;
};

// The bucket counts of the histogram point kinds and of an exponential histogram's buckets.
class WithBucketCounts {
 public:
  explicit WithBucketCounts(Arena* arena) : bucket_counts_(arena) {}
  void rehome(const Rehome& r) { r.values(bucket_counts_); }
  const Values<uint64_t>& bucket_counts() const { return bucket_counts_; }
  uint64_t bucket_counts(int i) const { return bucket_counts_.Get(i); }
  int bucket_counts_size() const { return bucket_counts_.size(); }
  void add_bucket_counts(uint64_t v) { bucket_counts_.Add(v); }
  void set_bucket_counts(int i, uint64_t v) { bucket_counts_.Set(i, v); }
  Values<uint64_t>* mutable_bucket_counts() { return &bucket_counts_; }
  void clear_bucket_counts() { bucket_counts_.Clear(); }

 private:
  Values<uint64_t> bucket_counts_;
};

class HistogramDataPoint : public PointBase,
                           public WithExemplars,
                           public HistogramTotals,
                           public WithBucketCounts,
                           public Message<HistogramDataPoint> {
 public:
  explicit HistogramDataPoint(Arena* arena)
      : PointBase(arena), WithExemplars(arena), WithBucketCounts(arena), explicit_bounds_(arena) {}
  using PointBase::GetArena;
  void rehome(const Rehome& r) {
    PointBase::rehome(r);
    WithExemplars::rehome(r);
    WithBucketCounts::rehome(r);
    r.values(explicit_bounds_);
  }

  const Values<double>& explicit_bounds() const { return explicit_bounds_; }
  double explicit_bounds(int i) const { return explicit_bounds_.Get(i); }
  int explicit_bounds_size() const { return explicit_bounds_.size(); }
  void add_explicit_bounds(double v) { explicit_bounds_.Add(v); }
  void set_explicit_bounds(int i, double v) { explicit_bounds_.Set(i, v); }
  Values<double>* mutable_explicit_bounds() { return &explicit_bounds_; }
  void clear_explicit_bounds() { explicit_bounds_.Clear(); }

 private:
  Values<double> explicit_bounds_;
};

class ExponentialHistogramDataPoint : public PointBase,
                                      public WithExemplars,
                                      public HistogramTotals,
                                      public Message<ExponentialHistogramDataPoint> {
 public:
  class Buckets : public WithBucketCounts, public Message<Buckets> {
   public:
    explicit Buckets(Arena* arena) : WithBucketCounts(arena) {}
    Arena* GetArena() const { return bucket_counts().GetArena(); }
    using WithBucketCounts::rehome;
    int32_t offset() const { return offset_; }
    void set_offset(int32_t o) { offset_ = o; }

   private:
    int32_t offset_ = 0;
  };

  explicit ExponentialHistogramDataPoint(Arena* arena)
      : PointBase(arena), WithExemplars(arena), positive_(arena), negative_(arena) {}
  using PointBase::GetArena;
  void rehome(const Rehome& r) {
    PointBase::rehome(r);
    WithExemplars::rehome(r);
    positive_.rehome(r);
    negative_.rehome(r);
  }

  int32_t scale() const { return scale_; }
  void set_scale(int32_t s) { scale_ = s; }
  uint64_t zero_count() const { return zero_count_; }
  void set_zero_count(uint64_t n) { zero_count_ = n; }
  double zero_threshold() const { return zero_threshold_; }
  void set_zero_threshold(double t) { zero_threshold_ = t; }

  bool has_positive() const { return has_positive_; }
  const Buckets& positive() const { return positive_; }
  Buckets* mutable_positive() {
    has_positive_ = true;
    return &positive_;
  }
  bool has_negative() const { return has_negative_; }
  const Buckets& negative() const { return negative_; }
  Buckets* mutable_negative() {
    has_negative_ = true;
    return &negative_;
  }

 private:
  uint64_t zero_count_ = 0;
  double zero_threshold_ = 0;
  Buckets positive_;
  Buckets negative_;
  int32_t scale_ = 0;
  bool has_positive_ = false;
  bool has_negative_ = false;
};

class SummaryDataPoint : public PointBase, public Message<SummaryDataPoint> {
 public:
  class ValueAtQuantile : public Message<ValueAtQuantile> {
   public:
    explicit ValueAtQuantile(Arena*) {}
    // Numbers only: no arena of its own.
    Arena* GetArena() const { return nullptr; }
    void rehome(const Rehome&) {}
    double quantile() const { return quantile_; }
    double value() const { return value_; }
    void set_quantile(double q) { quantile_ = q; }
    void set_value(double v) { value_ = v; }

   private:
    double quantile_ = 0;
    double value_ = 0;
  };

  explicit SummaryDataPoint(Arena* arena) : PointBase(arena), quantile_values_(arena) {}
  using PointBase::GetArena;
  void rehome(const Rehome& r) {
    PointBase::rehome(r);
    r.list(quantile_values_);
  }

  uint64_t count() const { return count_; }
  void set_count(uint64_t n) { count_ = n; }
  double sum() const { return sum_; }
  void set_sum(double v) { sum_ = v; }
  const List<ValueAtQuantile>& quantile_values() const { return quantile_values_; }
  const ValueAtQuantile& quantile_values(int i) const { return quantile_values_.Get(i); }
  int quantile_values_size() const { return quantile_values_.size(); }
  ValueAtQuantile* add_quantile_values() { return quantile_values_.Add(); }
  List<ValueAtQuantile>* mutable_quantile_values() { return &quantile_values_; }
  ValueAtQuantile* mutable_quantile_values(int i) { return quantile_values_.Mutable(i); }
  void clear_quantile_values() { quantile_values_.Clear(); }

 private:
  uint64_t count_ = 0;
  double sum_ = 0;
  List<ValueAtQuantile> quantile_values_;
};

// The data points of one kind, as Gauge and the others hold them.
template <class P>
class Points {
 public:
  explicit Points(Arena* arena) : data_points_(arena) {}
  Arena* GetArena() const { return data_points_.arena(); }
  void rehome(const Rehome& r) { r.list(data_points_); }
  const List<P>& data_points() const { return data_points_; }
  const P& data_points(int i) const { return data_points_.Get(i); }
  int data_points_size() const { return data_points_.size(); }
  P* add_data_points() { return data_points_.Add(); }
  P* mutable_data_points(int i) { return data_points_.Mutable(i); }
  List<P>* mutable_data_points() { return &data_points_; }
  void clear_data_points() { data_points_.Clear(); }

 private:
  List<P> data_points_;
};

// The temporality of the kinds that have one.
class WithTemporality {
 public:
  AggregationTemporality aggregation_temporality() const { return temporality_; }
  void set_aggregation_temporality(AggregationTemporality t) { temporality_ = t; }

 private:
  AggregationTemporality temporality_ = AGGREGATION_TEMPORALITY_UNSPECIFIED;
};

class Gauge : public Points<NumberDataPoint>, public Message<Gauge> {
 public:
  using Points::GetArena;
  using Points::Points;
  using Points::rehome;
};

class Sum : public Points<NumberDataPoint>, public WithTemporality, public Message<Sum> {
 public:
  using Points::GetArena;
  using Points::Points;
  using Points::rehome;
  bool is_monotonic() const { return is_monotonic_; }
  void set_is_monotonic(bool m) { is_monotonic_ = m; }

 private:
  bool is_monotonic_ = false;
};

class Histogram : public Points<HistogramDataPoint>,
                  public WithTemporality,
                  public Message<Histogram> {
 public:
  using Points::GetArena;
  using Points::Points;
  using Points::rehome;
};

class ExponentialHistogram : public Points<ExponentialHistogramDataPoint>,
                             public WithTemporality,
                             public Message<ExponentialHistogram> {
 public:
  using Points::GetArena;
  using Points::Points;
  using Points::rehome;
};

class Summary : public Points<SummaryDataPoint>, public Message<Summary> {
 public:
  using Points::GetArena;
  using Points::Points;
  using Points::rehome;
};

class Metric : public Message<Metric> {
 public:
  // The numbers are the fields' numbers, as in the generated class.
  enum DataCase : uint8_t {
    DATA_NOT_SET = 0,
    kGauge = 5,
    kSum = 7,
    kHistogram = 9,
    kExponentialHistogram = 10,
    kSummary = 11,
  };

  explicit Metric(Arena* arena) : arena_(arena), metadata_(arena) {}
  Arena* GetArena() const { return arena_; }
  void rehome(const Rehome& r) {
    arena_ = r.to;
    name_ = r.text(name_);
    description_ = r.text(description_);
    unit_ = r.text(unit_);
    switch (case_) {
      case kGauge:
        rehomeData<Gauge>(r);
        break;
      case kSum:
        rehomeData<Sum>(r);
        break;
      case kHistogram:
        rehomeData<Histogram>(r);
        break;
      case kExponentialHistogram:
        rehomeData<ExponentialHistogram>(r);
        break;
      case kSummary:
        rehomeData<Summary>(r);
        break;
      case DATA_NOT_SET:
        break;
    }
    r.list(metadata_);
  }

  std::string_view name() const { return name_; }
  std::string_view description() const { return description_; }
  std::string_view unit() const { return unit_; }
  void set_name(std::string_view s) { name_ = arena_->copy(s); }
  void set_description(std::string_view s) { description_ = arena_->copy(s); }
  void set_unit(std::string_view s) { unit_ = arena_->copy(s); }

  DataCase data_case() const { return case_; }
  bool has_gauge() const { return case_ == kGauge; }
  bool has_sum() const { return case_ == kSum; }
  bool has_histogram() const { return case_ == kHistogram; }
  bool has_exponential_histogram() const { return case_ == kExponentialHistogram; }
  bool has_summary() const { return case_ == kSummary; }
  // A kind that is not the one set reads as empty.
  const Gauge& gauge() const { return get<Gauge, kGauge>(); }
  const Sum& sum() const { return get<Sum, kSum>(); }
  const Histogram& histogram() const { return get<Histogram, kHistogram>(); }
  const ExponentialHistogram& exponential_histogram() const {
    return get<ExponentialHistogram, kExponentialHistogram>();
  }
  const Summary& summary() const { return get<Summary, kSummary>(); }
  // The data held, made empty first when another kind (or none) was set.
  Gauge* mutable_gauge() { return make<Gauge, kGauge>(); }
  Sum* mutable_sum() { return make<Sum, kSum>(); }
  Histogram* mutable_histogram() { return make<Histogram, kHistogram>(); }
  ExponentialHistogram* mutable_exponential_histogram() {
    return make<ExponentialHistogram, kExponentialHistogram>();
  }
  Summary* mutable_summary() { return make<Summary, kSummary>(); }
  void clear_data() { case_ = DATA_NOT_SET; }

  const KeyValues& metadata() const { return metadata_; }
  const KeyValue& metadata(int i) const { return metadata_.Get(i); }
  int metadata_size() const { return metadata_.size(); }
  KeyValue* add_metadata() { return metadata_.Add(); }
  KeyValues* mutable_metadata() { return &metadata_; }
  KeyValue* mutable_metadata(int i) { return metadata_.Mutable(i); }
  void clear_metadata() { metadata_.Clear(); }

 private:
  template <class D, DataCase kCase>
  const D& get() const {
    static const D kEmpty(nullptr);
    return case_ == kCase ? *static_cast<const D*>(data_) : kEmpty;
  }
  template <class D>
  void rehomeData(const Rehome& r) {
    D* d = r.to->make<D>(shallowCopy(*static_cast<const D*>(data_)));
    d->rehome(r);
    data_ = d;
  }
  template <class D, DataCase kCase>
  D* make() {
    if (case_ != kCase) {
      data_ = arena_->make<D>(arena_);
      case_ = kCase;
    }
    return static_cast<D*>(data_);
  }

  Arena* arena_;
  std::string_view name_;
  std::string_view description_;
  std::string_view unit_;
  void* data_ = nullptr;
  KeyValues metadata_;
  DataCase case_ = DATA_NOT_SET;
};

// ScopeMetrics, ResourceMetrics and MetricsData.
MORVEX_MODEL_ENVELOPES(Metric, metrics, ScopeMetrics, scope_metrics, ResourceMetrics,
                       resource_metrics, MetricsData);

}  // namespace platform::pdata::model
