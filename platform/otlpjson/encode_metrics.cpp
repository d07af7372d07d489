// OTLP/JSON encoder on the data model: the messages of the metrics signal (the common part is
// encoder.h).
#include "platform/otlpjson/encoder.h"

namespace platform::otlpjson {

namespace detail {

// The generated class of a model message, whose field numbers the encoder writes.
template <class M>
struct ProtoOf;
template <>
struct ProtoOf<m::NumberDataPoint> {
  using type = pdata::gen::NumberDataPoint;
};
template <>
struct ProtoOf<m::HistogramDataPoint> {
  using type = pdata::gen::HistogramDataPoint;
};
template <>
struct ProtoOf<m::ExponentialHistogramDataPoint> {
  using type = pdata::gen::ExponentialHistogramDataPoint;
};
template <>
struct ProtoOf<m::SummaryDataPoint> {
  using type = pdata::gen::SummaryDataPoint;
};
template <>
struct ProtoOf<m::Exemplar> {
  using type = pdata::gen::Exemplar;
};
template <>
struct ProtoOf<m::Gauge> {
  using type = pdata::gen::Gauge;
};
template <>
struct ProtoOf<m::Sum> {
  using type = pdata::gen::Sum;
};
template <class M>
using Pb = typename ProtoOf<M>::type;

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::metricsData(const m::MetricsData& d) {
  return document<"resourceMetrics", "scopeMetrics", "metrics">(
      d, [&](const m::Metric& x) { return metric(x); });
}

// The data of a metric: the message of field kNumber, as an object under key K holding the data
// points written by write() and the members after them written by rest(); write()'s failure is
// reported under K.
template <bool kInString, bool kMeasured>
template <Literal K, int kNumber, class W, class R>
bool Encoder<kInString, kMeasured>::metricData(W&& write, R&& rest) {
  key<K>();
  const size_t o = open();
  const size_t m = mark();
  if (!write()) return failIn(K.view());
  rest();
  message<kNumber>(m);
  close(o);
  return true;
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::metric(const m::Metric& m) {
  using M = pdata::gen::Metric;
  const size_t o = open();
  string<"name", M::kNameFieldNumber>(m.name());
  string<"description", M::kDescriptionFieldNumber>(m.description());
  string<"unit", M::kUnitFieldNumber>(m.unit());
  bool ok = true;
  switch (m.data_case()) {
    case m::Metric::kGauge:
      ok =
          metricData<"gauge", M::kGaugeFieldNumber>([&] { return numberPoints(m.gauge()); }, [] {});
      break;
    case m::Metric::kSum: {
      using S = pdata::gen::Sum;
      ok = metricData<"sum", M::kSumFieldNumber>(
          [&] { return numberPoints(m.sum()); },
          [&] {
            fields(2, [&](Cursor& c) {
              int32<"aggregationTemporality", varint(S::kAggregationTemporalityFieldNumber)>(
                  c, m.sum().aggregation_temporality());
              boolean<"isMonotonic", S::kIsMonotonicFieldNumber>(c, m.sum().is_monotonic());
            });
          });
      break;
    }
    case m::Metric::kHistogram: {
      using H = pdata::gen::Histogram;
      ok = metricData<"histogram", M::kHistogramFieldNumber>(
          [&] {
            return list<"dataPoints", H::kDataPointsFieldNumber>(
                m.histogram().data_points(),
                [&](const m::HistogramDataPoint& p) { return histogramPoint(p); });
          },
          [&] {
            int32<"aggregationTemporality", varint(H::kAggregationTemporalityFieldNumber)>(
                m.histogram().aggregation_temporality());
          });
      break;
    }
    case m::Metric::kExponentialHistogram: {
      using H = pdata::gen::ExponentialHistogram;
      ok = metricData<"exponentialHistogram", M::kExponentialHistogramFieldNumber>(
          [&] {
            return list<"dataPoints", H::kDataPointsFieldNumber>(
                m.exponential_histogram().data_points(),
                [&](const m::ExponentialHistogramDataPoint& p) { return exponentialPoint(p); });
          },
          [&] {
            int32<"aggregationTemporality", varint(H::kAggregationTemporalityFieldNumber)>(
                m.exponential_histogram().aggregation_temporality());
          });
      break;
    }
    case m::Metric::kSummary:
      ok = metricData<"summary", M::kSummaryFieldNumber>(
          [&] {
            return list<"dataPoints", pdata::gen::Summary::kDataPointsFieldNumber>(
                m.summary().data_points(),
                [&](const m::SummaryDataPoint& p) { return summaryPoint(p); });
          },
          [] {});
      break;
    case m::Metric::DATA_NOT_SET:
      break;
  }
  if (!ok) return false;
  if (!attributes<"metadata", M::kMetadataFieldNumber>(m.metadata())) return false;
  close(o);
  return true;
}

// A data point of any kind: its attributes; in one reservation of room for `n` fields its two
// times and the kind's scalars that follow them (`scalars(cursor)`); then the kind's other fields
// (`rest()`, false on failure).
template <bool kInString, bool kMeasured>
template <class P, class Scalars, class Rest>
bool Encoder<kInString, kMeasured>::point(const P& p, size_t n, Scalars&& scalars, Rest&& rest) {
  const size_t o = open();
  if (!attributes<"attributes", Pb<P>::kAttributesFieldNumber>(p.attributes())) return false;
  fields(n, [&](Cursor& c) {
    uint64<"startTimeUnixNano", fixed64(Pb<P>::kStartTimeUnixNanoFieldNumber)>(
        c, p.start_time_unix_nano());
    uint64<"timeUnixNano", fixed64(Pb<P>::kTimeUnixNanoFieldNumber)>(c, p.time_unix_nano());
    scalars(c);
  });
  if (!rest()) return false;
  close(o);
  return true;
}

// The count and sum of a histogram point of either form (its sum optional) or a summary point.
template <bool kInString, bool kMeasured>
template <class P>
void Encoder<kInString, kMeasured>::countAndSum(Cursor& c, const P& p) {
  uint64<"count", fixed64(Pb<P>::kCountFieldNumber)>(c, p.count());
  if constexpr (requires { p.has_sum(); }) {
    optionalNumber<"sum", Pb<P>::kSumFieldNumber>(c, p.has_sum(), p.sum());
  } else {
    number<"sum", Pb<P>::kSumFieldNumber>(c, p.sum());
  }
}

// The min and max of a histogram point of either form.
template <bool kInString, bool kMeasured>
template <class P>
void Encoder<kInString, kMeasured>::minMax(Cursor& c, const P& p) {
  optionalNumber<"min", Pb<P>::kMinFieldNumber>(c, p.has_min(), p.min());
  optionalNumber<"max", Pb<P>::kMaxFieldNumber>(c, p.has_max(), p.max());
}

// The value of a number data point or an exemplar.
template <bool kInString, bool kMeasured>
template <class P>
void Encoder<kInString, kMeasured>::numberValue(Cursor& c, const P& p) {
  if (p.value_case() == P::kAsDouble) {
    count<fixed64(Pb<P>::kAsDoubleFieldNumber)>(c, p.as_double());
    key<"asDouble">(c);
    writeDouble(c, p.as_double());
  } else if (p.value_case() == P::kAsInt) {
    count<fixed64(Pb<P>::kAsIntFieldNumber)>(c, p.as_int());  // sfixed64
    key<"asInt", '"'>(c);
    integerThenQuote(c, p.as_int());
  }
}

// The points of a gauge or a sum.
template <bool kInString, bool kMeasured>
template <class D>
bool Encoder<kInString, kMeasured>::numberPoints(const D& data) {
  return list<"dataPoints", Pb<D>::kDataPointsFieldNumber>(
      data.data_points(), [&](const m::NumberDataPoint& p) { return numberPoint(p); });
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::numberPoint(const m::NumberDataPoint& p) {
  using M = pdata::gen::NumberDataPoint;
  return point(
      p, 3, [&](Cursor& c) { numberValue(c, p); },
      [&] {
        if (!exemplars<M::kExemplarsFieldNumber>(p.exemplars())) return false;
        uint32<"flags", varint(M::kFlagsFieldNumber)>(p.flags());
        return true;
      });
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::histogramPoint(const m::HistogramDataPoint& p) {
  using M = pdata::gen::HistogramDataPoint;
  return point(
      p, 4, [&](Cursor& c) { countAndSum(c, p); },
      [&] {
        scalars<"bucketCounts", fixed64(M::kBucketCountsFieldNumber)>(p.bucket_counts(),
                                                                      quotedInteger<uint64_t>);
        repeatedScalars<"explicitBounds", fixed64(M::kExplicitBoundsFieldNumber)>(
            p.explicit_bounds(), writeDouble, bounds_);
        if (!exemplars<M::kExemplarsFieldNumber>(p.exemplars())) return false;
        fields(3, [&](Cursor& c) {
          uint32<"flags", varint(M::kFlagsFieldNumber)>(c, p.flags());
          minMax(c, p);
        });
        return true;
      });
}

template <bool kInString, bool kMeasured>
template <Literal K, int kNumber>
void Encoder<kInString, kMeasured>::buckets(const m::ExponentialHistogramDataPoint::Buckets& b) {
  using M = pdata::gen::ExponentialHistogramDataPoint::Buckets;
  key<K>();
  const size_t o = open();
  const size_t m = mark();
  int32<"offset", zigzag(M::kOffsetFieldNumber)>(b.offset());
  scalars<"bucketCounts", varint(M::kBucketCountsFieldNumber)>(b.bucket_counts(),
                                                               quotedInteger<uint64_t>);
  message<kNumber>(m);
  close(o);
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::exponentialPoint(const m::ExponentialHistogramDataPoint& p) {
  using M = pdata::gen::ExponentialHistogramDataPoint;
  return point(
      p, 6,
      [&](Cursor& c) {
        countAndSum(c, p);
        int32<"scale", zigzag(M::kScaleFieldNumber)>(c, p.scale());
        uint64<"zeroCount", fixed64(M::kZeroCountFieldNumber)>(c, p.zero_count());
      },
      [&] {
        if (p.has_positive()) buckets<"positive", M::kPositiveFieldNumber>(p.positive());
        if (p.has_negative()) buckets<"negative", M::kNegativeFieldNumber>(p.negative());
        uint32<"flags", varint(M::kFlagsFieldNumber)>(p.flags());
        if (!exemplars<M::kExemplarsFieldNumber>(p.exemplars())) return false;
        fields(3, [&](Cursor& c) {
          minMax(c, p);
          number<"zeroThreshold", M::kZeroThresholdFieldNumber>(c, p.zero_threshold());
        });
        return true;
      });
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::summaryPoint(const m::SummaryDataPoint& p) {
  using M = pdata::gen::SummaryDataPoint;
  using Q = pdata::gen::SummaryDataPoint::ValueAtQuantile;
  return point(
      p, 4, [&](Cursor& c) { countAndSum(c, p); },
      [&] {
        list<"quantileValues", M::kQuantileValuesFieldNumber>(
            p.quantile_values(), [&](const m::SummaryDataPoint::ValueAtQuantile& q) {
              const size_t qo = open();
              fields(2, [&](Cursor& c) {
                number<"quantile", Q::kQuantileFieldNumber>(c, q.quantile());
                number<"value", Q::kValueFieldNumber>(c, q.value());
              });
              close(qo);
              return true;
            });
        uint32<"flags", varint(M::kFlagsFieldNumber)>(p.flags());
        return true;
      });
}

template <bool kInString, bool kMeasured>
template <int kNumber>
bool Encoder<kInString, kMeasured>::exemplars(const m::List<m::Exemplar>& es) {
  return list<"exemplars", kNumber>(es, [&](const m::Exemplar& e) { return exemplar(e); });
}

template <bool kInString, bool kMeasured>
bool Encoder<kInString, kMeasured>::exemplar(const m::Exemplar& e) {
  using M = pdata::gen::Exemplar;
  const size_t o = open();
  if (!attributes<"filteredAttributes", M::kFilteredAttributesFieldNumber>(
          e.filtered_attributes())) {
    return false;
  }
  if (!fields(4, [&](Cursor& c) {
        uint64<"timeUnixNano", fixed64(M::kTimeUnixNanoFieldNumber)>(c, e.time_unix_nano());
        numberValue(c, e);
        return spanId<"spanId", M::kSpanIdFieldNumber>(c, e.span_id()) &&
               traceId<"traceId", M::kTraceIdFieldNumber>(c, e.trace_id());
      })) {
    return false;
  }
  close(o);
  return true;
}

}  // namespace detail

Result<std::string> encodeMetrics(const pdata::model::MetricsBatch& batch, size_t expectedSize) {
  return detail::encodeDocument(
      *batch, expectedSize,
      [](auto& e, const pdata::model::MetricsData& d) { return e.metricsData(d); });
}

Result<size_t> encodeMetricsQuoted(const pdata::model::MetricsBatch& batch, std::string& out,
                                   size_t expectedSize) {
  return detail::encodeQuotedDocument(
      *batch, out, expectedSize,
      [](auto& e, const pdata::model::MetricsData& d) { return e.metricsData(d); });
}

}  // namespace platform::otlpjson
