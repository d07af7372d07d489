// The decoder's walk (decoder_walk.h) over a metric: its data of each kind, their points,
// buckets and exemplars.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/otlpjson/decoder_walk.h"

namespace platform::otlpjson::decoding {

template <class Reader, bool kSized>
template <class Set>
inline bool Decoder<Reader, kSized>::temporality(Value v, Set&& set) {
  return enumeration(v, "AggregationTemporality", &m::AggregationTemporality_Parse, set);
}

// A histogram's or an exponential histogram's data: its points, each read by `point`, and their
// temporality; with sizes summed, the data member's encoded size into `data`.
template <class Reader, bool kSized>
template <class H, class Point>
inline bool Decoder<Reader, kSized>::histogramData(Value x, H* h, size_t& data, Point point) {
  size_t points = 0;
  const bool read = eachField(x, [&](Key k, Value x2) {
    if (named(k, "dataPoints", "data_points")) {
      return eachSized(x2, h->mutable_data_points(), into(points), point);
    }
    if (named(k, "aggregationTemporality", "aggregation_temporality")) {
      return temporality(x2,
                         [&](m::AggregationTemporality t) { h->set_aggregation_temporality(t); });
    }
    return unknownKey();
  });
  if constexpr (kSized)
    data = wire::delimited(points + wire::enumSize(h->aggregation_temporality()));
  return read;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::metric(Value v, m::Metric* out, Out size) {
  Key taken;
  size_t metadata = 0;
  size_t data = 0;  // the data member's field, tag and length included
  const bool ok = eachField(v, [&](Key k, Value x) {
    if (named(k, "name")) {
      return string(x, [&](std::string_view s) { out->set_name(s); });
    }
    if (named(k, "description")) {
      return string(x, [&](std::string_view s) { out->set_description(s); });
    }
    if (named(k, "unit")) {
      return string(x, [&](std::string_view s) { out->set_unit(s); });
    }
    if (named(k, "gauge")) {
      if (!oneof("data", k, &taken)) return false;
      m::Gauge* g = out->mutable_gauge();
      size_t points = 0;
      const bool read = eachField(x, [&](Key k2, Value x2) {
        if (named(k2, "dataPoints", "data_points"))
          return numberPoints(x2, g->mutable_data_points(), into(points));
        return unknownKey();
      });
      if constexpr (kSized) data = wire::delimited(points);
      return read;
    }
    if (named(k, "sum")) {
      if (!oneof("data", k, &taken)) return false;
      m::Sum* s = out->mutable_sum();
      size_t points = 0;
      const bool read = eachField(x, [&](Key k2, Value x2) {
        if (named(k2, "dataPoints", "data_points"))
          return numberPoints(x2, s->mutable_data_points(), into(points));
        if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
          return temporality(
              x2, [&](m::AggregationTemporality t) { s->set_aggregation_temporality(t); });
        }
        if (named(k2, "isMonotonic", "is_monotonic")) {
          return boolean(x2, [&](bool b) { s->set_is_monotonic(b); });
        }
        return unknownKey();
      });
      if constexpr (kSized)
        data = wire::delimited(points + wire::enumSize(s->aggregation_temporality()) +
                               (s->is_monotonic() ? 2 : 0));
      return read;
    }
    if (named(k, "histogram")) {
      if (!oneof("data", k, &taken)) return false;
      return histogramData(
          x, out->mutable_histogram(), data,
          [&](Value e, m::HistogramDataPoint* p, Out n = {}) { return histogramPoint(e, p, n); });
    }
    if (named(k, "exponentialHistogram", "exponential_histogram")) {
      if (!oneof("data", k, &taken)) return false;
      return histogramData(x, out->mutable_exponential_histogram(), data,
                           [&](Value e, m::ExponentialHistogramDataPoint* p, Out n = {}) {
                             return exponentialPoint(e, p, n);
                           });
    }
    if (named(k, "summary")) {
      if (!oneof("data", k, &taken)) return false;
      m::Summary* s = out->mutable_summary();
      size_t points = 0;
      const bool read = eachField(x, [&](Key k2, Value x2) {
        if (named(k2, "dataPoints", "data_points")) {
          return eachSized(
              x2, s->mutable_data_points(), into(points),
              [&](Value e, m::SummaryDataPoint* p, Out n = {}) { return summaryPoint(e, p, n); });
        }
        return unknownKey();
      });
      if constexpr (kSized) data = wire::delimited(points);
      return read;
    }
    if (named(k, "metadata")) return attributes(x, out->mutable_metadata(), into(metadata));
    return unknownKey();
  });
  if constexpr (kSized) {
    *size = wire::text(out->name()) + wire::text(out->description()) + wire::text(out->unit()) +
            data + metadata;
  }
  return ok;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::numberPoints(Value v, m::List<m::NumberDataPoint>* out,
                                                  Out sum) {
  return eachSized(v, out, sum, [&](Value e, m::NumberDataPoint* p, Out n = {}) {
    return numberPoint(e, p, n);
  });
}

// The fields the point kinds share: attributes, the two times and flags in every kind, exemplars
// in all but summaries, count and sum in all but number points, min and max in histograms of
// both forms. `own(key, value)` reads the kind's other fields. A histogram's sum, min and max
// have a presence of their own (each a oneof of one member, "_sum", "_min", "_max"): given
// again they would replace what was read, so they are refused as a oneof's second member is.
// `*lists` takes the sizes of the attributes and exemplars read.
template <class Reader, bool kSized>
template <class P, class F>
inline bool Decoder<Reader, kSized>::point(Value v, P* out, Out lists, F&& own) {
  return eachField(v, [&](Key k, Value x) {
    if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), lists);
    if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
      return this->template integer<uint64_t>(
          x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
    }
    if (named(k, "timeUnixNano", "time_unix_nano")) {
      return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
    }
    if constexpr (requires { out->set_count(0); }) {
      if (named(k, "count"))
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_count(n); });
      if (named(k, "sum")) {
        if constexpr (requires { out->has_sum(); }) {
          if (out->has_sum()) [[unlikely]]
            return alreadySet("_sum", k);
        }
        return number(x, [&](double d) { out->set_sum(d); });
      }
    }
    if constexpr (requires { out->mutable_exemplars(); }) {
      if (named(k, "exemplars")) return exemplars(x, out->mutable_exemplars(), lists);
    }
    if (named(k, "flags"))
      return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
    if constexpr (requires { out->set_min(0); }) {
      if (named(k, "min")) {
        if (out->has_min()) [[unlikely]]
          return alreadySet("_min", k);
        return number(x, [&](double d) { out->set_min(d); });
      }
      if (named(k, "max")) {
        if (out->has_max()) [[unlikely]]
          return alreadySet("_max", k);
        return number(x, [&](double d) { out->set_max(d); });
      }
    }
    return own(k, x);
  });
}
// The sizes of the fields every point kind has (but its lists), and of count, sum, min and max
// in histograms.
template <class Reader, bool kSized>
template <class P>
inline size_t Decoder<Reader, kSized>::timesSize(const P& p) {
  return wire::fixedSize(p.start_time_unix_nano()) + wire::fixedSize(p.time_unix_nano()) +
         wire::number(p.flags());
}
template <class Reader, bool kSized>
template <class P>
inline size_t Decoder<Reader, kSized>::countSumMinMaxSize(const P& p) {
  return wire::fixedSize(p.count()) + (p.has_sum() ? 9 : 0) + (p.has_min() ? 9 : 0) +
         (p.has_max() ? 9 : 0);
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::numberPoint(Value v, m::NumberDataPoint* out, Out size) {
  Key taken;
  size_t lists = 0;
  const bool ok = point(v, out, into(lists), [&](Key k, Value x) {
    if (named(k, "asDouble", "as_double")) {
      if (!oneof("value", k, &taken)) return false;
      return number(x, [&](double d) { out->set_as_double(d); });
    }
    if (named(k, "asInt", "as_int")) {
      if (!oneof("value", k, &taken)) return false;
      return this->template integer<int64_t>(x, [&](int64_t n) { out->set_as_int(n); });
    }
    return unknownKey();
  });
  if constexpr (kSized) {
    *size =
        timesSize(*out) + (out->value_case() != m::NumberDataPoint::VALUE_NOT_SET ? 9 : 0) + lists;
  }
  return ok;
}

// A list of numbers appended to `out` in one growth: `readOne(element, add)` reads an element
// and hands its value to `add`. The values are gathered first, so that the field is not regrown
// (and its old storage left on the arena) as it fills.
template <class Reader, bool kSized>
template <class T, class ReadOne>
inline bool Decoder<Reader, kSized>::numberList(Value v, m::Values<T>* out, ReadOne&& readOne) {
  constexpr size_t kLocal = 64;
  T local[kLocal];
  size_t n = 0;
  std::vector<T> more;
  auto add = [&](T x) {
    if (n < kLocal) {
      local[n++] = x;
    } else {
      more.push_back(x);
    }
  };
  if (!eachElement(v, [&](Value e) { return readOne(e, add); })) return false;
  out->Reserve(out->size() + static_cast<int>(n + more.size()));
  for (size_t i = 0; i < n; ++i) out->Add(local[i]);
  for (const T x : more) out->Add(x);
  return true;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::counts(Value v, m::Values<uint64_t>* out) {
  return numberList(v, out,
                    [&](Value e, auto&& add) { return this->template integer<uint64_t>(e, add); });
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::histogramPoint(Value v, m::HistogramDataPoint* out, Out size) {
  size_t lists = 0;
  const bool ok = point(v, out, into(lists), [&](Key k, Value x) {
    if (named(k, "bucketCounts", "bucket_counts")) return counts(x, out->mutable_bucket_counts());
    if (named(k, "explicitBounds", "explicit_bounds")) {
      return numberList(x, out->mutable_explicit_bounds(),
                        [&](Value e, auto&& add) { return this->number(e, add); });
    }
    return unknownKey();
  });
  if constexpr (kSized) {
    *size = timesSize(*out) + countSumMinMaxSize(*out) +
            wire::packedFixed64Size(out->bucket_counts()) +
            wire::packedFixed64Size(out->explicit_bounds()) + lists;
  }
  return ok;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::buckets(Value v,
                                             m::ExponentialHistogramDataPoint::Buckets* out,
                                             Out size) {
  const bool ok = eachField(v, [&](Key k, Value x) {
    if (named(k, "offset"))
      return this->template integer<int32_t>(x, [&](int32_t n) { out->set_offset(n); });
    if (named(k, "bucketCounts", "bucket_counts")) return counts(x, out->mutable_bucket_counts());
    return unknownKey();
  });
  if constexpr (kSized) {
    *size = wire::sint32Size(out->offset()) + wire::packedVarintSize(out->bucket_counts());
  }
  return ok;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::exponentialPoint(Value v,
                                                      m::ExponentialHistogramDataPoint* out,
                                                      Out size) {
  size_t lists = 0;
  size_t positive = 0;
  size_t negative = 0;
  const bool ok = point(v, out, into(lists), [&](Key k, Value x) {
    if (named(k, "scale"))
      return this->template integer<int32_t>(x, [&](int32_t n) { out->set_scale(n); });
    if (named(k, "zeroCount", "zero_count")) {
      return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_zero_count(n); });
    }
    if (named(k, "positive")) {
      again(out->has_positive());
      return buckets(x, out->mutable_positive(), into(positive));
    }
    if (named(k, "negative")) {
      again(out->has_negative());
      return buckets(x, out->mutable_negative(), into(negative));
    }
    if (named(k, "zeroThreshold", "zero_threshold")) {
      return number(x, [&](double d) { out->set_zero_threshold(d); });
    }
    return unknownKey();
  });
  if constexpr (kSized) {
    *size = timesSize(*out) + countSumMinMaxSize(*out) + wire::sint32Size(out->scale()) +
            wire::fixedSize(out->zero_count()) + wire::realSize(out->zero_threshold()) +
            (out->has_positive() ? wire::delimited(positive) : 0) +
            (out->has_negative() ? wire::delimited(negative) : 0) + lists;
  }
  return ok;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::summaryPoint(Value v, m::SummaryDataPoint* out, Out size) {
  size_t lists = 0;
  const bool ok = point(v, out, into(lists), [&](Key k, Value x) {
    if (named(k, "quantileValues", "quantile_values")) {
      return eachSized(x, out->mutable_quantile_values(), into(lists),
                       [&](Value e, m::SummaryDataPoint::ValueAtQuantile* q, Out n = {}) {
                         const bool read = eachField(e, [&](Key k2, Value x2) {
                           if (named(k2, "quantile")) {
                             return number(x2, [&](double d) { q->set_quantile(d); });
                           }
                           if (named(k2, "value")) {
                             return number(x2, [&](double d) { q->set_value(d); });
                           }
                           return unknownKey();
                         });
                         give(n, wire::realSize(q->quantile()) + wire::realSize(q->value()));
                         return read;
                       });
    }
    return unknownKey();
  });
  if constexpr (kSized) {
    *size = timesSize(*out) + wire::fixedSize(out->count()) + wire::realSize(out->sum()) + lists;
  }
  return ok;
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::exemplars(Value v, m::List<m::Exemplar>* out, Out sum) {
  return eachSized(v, out, sum,
                   [&](Value e, m::Exemplar* ex, Out n = {}) { return exemplar(e, ex, n); });
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::exemplar(Value v, m::Exemplar* out, Out size) {
  Key taken;
  size_t attrs = 0;
  const bool ok = eachField(v, [&](Key k, Value x) {
    if (named(k, "filteredAttributes", "filtered_attributes")) {
      return attributes(x, out->mutable_filtered_attributes(), into(attrs));
    }
    if (named(k, "timeUnixNano", "time_unix_nano")) {
      return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
    }
    if (named(k, "asDouble", "as_double")) {
      if (!oneof("value", k, &taken)) return false;
      return number(x, [&](double d) { out->set_as_double(d); });
    }
    if (named(k, "asInt", "as_int")) {
      if (!oneof("value", k, &taken)) return false;
      return this->template integer<int64_t>(x, [&](int64_t n) { out->set_as_int(n); });
    }
    if (named(k, "spanId", "span_id")) {
      return spanId(x, [&](std::string_view b) { out->set_span_id(b); });
    }
    if (named(k, "traceId", "trace_id")) {
      return traceId(x, [&](std::string_view b) { out->set_trace_id(b); });
    }
    return unknownKey();
  });
  if constexpr (kSized) {
    *size = wire::fixedSize(out->time_unix_nano()) +
            (out->value_case() != m::Exemplar::VALUE_NOT_SET ? 9 : 0) +
            (out->span_id().empty() ? 0 : 10) + (out->trace_id().empty() ? 0 : 18) + attrs;
  }
  return ok;
}

}  // namespace platform::otlpjson::decoding
