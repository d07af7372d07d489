// The encoding: one walk over the messages, run by two sinks: the Sizer adds up the bytes of every
// field and notes the size of each nested message as it closes it, in the order the messages open;
// the Writer then writes the fields and takes each nested message's length from those notes, so the
// encoding costs one walk to measure and one to write. The size alone (byteSize) has functions of
// its own.
//
// Fields are written in the order of their numbers; a field holding its zero value is left out,
// except a set member of a oneof and a present message, which are always written.
#include "platform/pdata/model/wire.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pdata/model/wire_size.h"

namespace platform::pdata::model {

namespace {

enum WireType : uint32_t { kVarint = 0, kFixed64 = 1, kDelimited = 2, kFixed32 = 5 };

using wire::delimited;
using wire::enumSize;
using wire::fixedSize;
using wire::number;
using wire::packedFixed64Size;
using wire::packedVarintSize;
using wire::realSize;
using wire::sint32Size;
using wire::text;
using wire::varintSize;
constexpr uint64_t tag(int number, WireType type) {
  return (static_cast<uint64_t>(number) << 3) | type;
}

class Sizer {
 public:
  explicit Sizer(std::vector<uint32_t>* notes) : notes_(notes) {}
  // The notes are taken as they are made; the Writer reads them in that order.
  size_t total() const { return total_; }

  void varint(int n, uint64_t v) { total_ += varintSize(tag(n, kVarint)) + varintSize(v); }
  void fixed64(int n, uint64_t) { total_ += varintSize(tag(n, kFixed64)) + 8; }
  void fixed32(int n, uint32_t) { total_ += varintSize(tag(n, kFixed32)) + 4; }
  void bytes(int n, std::string_view s) {
    total_ += varintSize(tag(n, kDelimited)) + varintSize(s.size()) + s.size();
  }
  template <class T>
  void packedFixed64(int n, const Values<T>& v) {
    if (!v.empty())
      total_ += varintSize(tag(n, kDelimited)) + varintSize(8 * v.size()) + 8 * v.size();
  }
  void packedVarint(int n, const Values<uint64_t>& v) {
    if (v.empty()) return;
    size_t len = 0;
    for (uint64_t x : v) len += varintSize(x);
    total_ += varintSize(tag(n, kDelimited)) + varintSize(len) + len;
  }
  template <class F>
  void message(int n, F&& body) {
    const size_t at = notes_->size();
    notes_->push_back(0);
    const size_t start = total_;
    body();
    const size_t len = total_ - start;
    (*notes_)[at] = static_cast<uint32_t>(len);
    total_ += varintSize(tag(n, kDelimited)) + varintSize(len);
  }

 private:
  std::vector<uint32_t>* notes_;
  size_t total_ = 0;
};

class Writer {
 public:
  Writer(const std::vector<uint32_t>& notes, char* out) : notes_(notes), p_(out) {}
  char* end() const { return p_; }

  void varint(int n, uint64_t v) {
    put(tag(n, kVarint));
    put(v);
  }
  void fixed64(int n, uint64_t v) {
    put(tag(n, kFixed64));
    raw64(v);
  }
  void fixed32(int n, uint32_t v) {
    put(tag(n, kFixed32));
    for (int i = 0; i < 4; ++i) *p_++ = static_cast<char>(v >> (8 * i));
  }
  void bytes(int n, std::string_view s) {
    put(tag(n, kDelimited));
    put(s.size());
    if (!s.empty()) std::memcpy(p_, s.data(), s.size());
    p_ += s.size();
  }
  template <class T>
  void packedFixed64(int n, const Values<T>& v) {
    if (v.empty()) return;
    put(tag(n, kDelimited));
    put(8 * static_cast<uint64_t>(v.size()));
    for (T x : v) raw64(std::bit_cast<uint64_t>(x));
  }
  void packedVarint(int n, const Values<uint64_t>& v) {
    if (v.empty()) return;
    size_t len = 0;
    for (uint64_t x : v) len += varintSize(x);
    put(tag(n, kDelimited));
    put(len);
    for (uint64_t x : v) put(x);
  }
  template <class F>
  void message(int n, F&& body) {
    put(tag(n, kDelimited));
    put(notes_[next_++]);
    body();
  }

 private:
  void raw64(uint64_t v) {
    for (int i = 0; i < 8; ++i) *p_++ = static_cast<char>(v >> (8 * i));
  }
  void put(uint64_t v) {
    while (v >= 0x80) {
      *p_++ = static_cast<char>(v | 0x80);
      v >>= 7;
    }
    *p_++ = static_cast<char>(v);
  }

  const std::vector<uint32_t>& notes_;
  size_t next_ = 0;
  char* p_;
};

// ---- the walk; each function writes the fields of one message.

template <class S>
void string(S& s, int n, std::string_view v) {
  if (!v.empty()) s.bytes(n, v);
}
template <class S>
void uint(S& s, int n, uint64_t v) {
  if (v != 0) s.varint(n, v);
}

template <class S>
void keyValues(S& s, int n, const KeyValues& kvs);

template <class S>
void anyValue(S& s, const AnyValue& v) {
  switch (v.value_case()) {
    case AnyValue::kStringValue:
      s.bytes(1, v.string_value());
      break;
    case AnyValue::kBoolValue:
      s.varint(2, v.bool_value() ? 1 : 0);
      break;
    case AnyValue::kIntValue:
      s.varint(3, static_cast<uint64_t>(v.int_value()));
      break;
    case AnyValue::kDoubleValue:
      s.fixed64(4, std::bit_cast<uint64_t>(v.double_value()));
      break;
    case AnyValue::kArrayValue:
      s.message(5, [&] {
        for (const AnyValue& item : v.array_value().values()) {
          s.message(1, [&] { anyValue(s, item); });
        }
      });
      break;
    case AnyValue::kKvlistValue:
      s.message(6, [&] { keyValues(s, 1, v.kvlist_value().values()); });
      break;
    case AnyValue::kBytesValue:
      s.bytes(7, v.bytes_value());
      break;
    case AnyValue::VALUE_NOT_SET:
      break;
  }
}

template <class S>
void keyValue(S& s, const KeyValue& kv) {
  string(s, 1, kv.key());
  if (kv.has_value()) s.message(2, [&] { anyValue(s, kv.value()); });
}

template <class S>
void keyValues(S& s, int n, const KeyValues& kvs) {
  for (const KeyValue& kv : kvs) s.message(n, [&] { keyValue(s, kv); });
}

template <class S>
void resource(S& s, const Resource& r) {
  keyValues(s, 1, r.attributes());
  uint(s, 2, r.dropped_attributes_count());
  for (const EntityRef& e : r.entity_refs()) {
    s.message(3, [&] {
      string(s, 1, e.schema_url());
      string(s, 2, e.type());
      // Repeated strings are written even when empty.
      for (std::string_view k : e.id_keys()) s.bytes(3, k);
      for (std::string_view k : e.description_keys()) s.bytes(4, k);
    });
  }
}

template <class S>
void scope(S& s, const InstrumentationScope& sc) {
  string(s, 1, sc.name());
  string(s, 2, sc.version());
  keyValues(s, 3, sc.attributes());
  uint(s, 4, sc.dropped_attributes_count());
}

template <class S>
void logRecord(S& s, const LogRecord& r) {
  if (r.time_unix_nano() != 0) s.fixed64(1, r.time_unix_nano());
  // An enum goes out as an int32: a negative one sign-extended to ten bytes.
  if (r.severity_number() != 0) {
    s.varint(2, static_cast<uint64_t>(static_cast<int64_t>(r.severity_number())));
  }
  string(s, 3, r.severity_text());
  if (r.has_body()) s.message(5, [&] { anyValue(s, r.body()); });
  keyValues(s, 6, r.attributes());
  uint(s, 7, r.dropped_attributes_count());
  if (r.flags() != 0) s.fixed32(8, r.flags());
  string(s, 9, r.trace_id());
  string(s, 10, r.span_id());
  if (r.observed_time_unix_nano() != 0) s.fixed64(11, r.observed_time_unix_nano());
  string(s, 12, r.event_name());
}

template <class S>
void fixed(S& s, int n, uint64_t v) {
  if (v != 0) s.fixed64(n, v);
}
// A double with implicit presence: left out only when it is +0.0 (a -0.0 is written).
template <class S>
void real(S& s, int n, double v) {
  if (std::bit_cast<uint64_t>(v) != 0) s.fixed64(n, std::bit_cast<uint64_t>(v));
}
template <class S>
void optionalReal(S& s, int n, bool present, double v) {
  if (present) s.fixed64(n, std::bit_cast<uint64_t>(v));
}
template <class S>
void sint32(S& s, int n, int32_t v) {
  const uint32_t z = (static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31);
  if (z != 0) s.varint(n, z);
}
template <class S>
void enumeration(S& s, int n, int32_t v) {
  if (v != 0) s.varint(n, static_cast<uint64_t>(static_cast<int64_t>(v)));
}

template <class S>
void exemplars(S& s, int n, const List<Exemplar>& es) {
  for (const Exemplar& e : es) {
    s.message(n, [&] {
      fixed(s, 2, e.time_unix_nano());
      if (e.value_case() == Exemplar::kAsDouble)
        s.fixed64(3, std::bit_cast<uint64_t>(e.as_double()));
      string(s, 4, e.span_id());
      string(s, 5, e.trace_id());
      if (e.value_case() == Exemplar::kAsInt) s.fixed64(6, static_cast<uint64_t>(e.as_int()));
      keyValues(s, 7, e.filtered_attributes());
    });
  }
}

template <class S>
void numberPoints(S& s, const List<NumberDataPoint>& ps) {
  for (const NumberDataPoint& p : ps) {
    s.message(1, [&] {
      fixed(s, 2, p.start_time_unix_nano());
      fixed(s, 3, p.time_unix_nano());
      if (p.value_case() == NumberDataPoint::kAsDouble) {
        s.fixed64(4, std::bit_cast<uint64_t>(p.as_double()));
      }
      exemplars(s, 5, p.exemplars());
      if (p.value_case() == NumberDataPoint::kAsInt)
        s.fixed64(6, static_cast<uint64_t>(p.as_int()));
      keyValues(s, 7, p.attributes());
      uint(s, 8, p.flags());
    });
  }
}

template <class S>
void buckets(S& s, int n, const ExponentialHistogramDataPoint::Buckets& b) {
  s.message(n, [&] {
    sint32(s, 1, b.offset());
    s.packedVarint(2, b.bucket_counts());
  });
}

template <class S>
void metric(S& s, const Metric& m) {
  string(s, 1, m.name());
  string(s, 2, m.description());
  string(s, 3, m.unit());
  switch (m.data_case()) {
    case Metric::kGauge:
      s.message(5, [&] { numberPoints(s, m.gauge().data_points()); });
      break;
    case Metric::kSum:
      s.message(7, [&] {
        numberPoints(s, m.sum().data_points());
        enumeration(s, 2, m.sum().aggregation_temporality());
        if (m.sum().is_monotonic()) s.varint(3, 1);
      });
      break;
    case Metric::kHistogram:
      s.message(9, [&] {
        for (const HistogramDataPoint& p : m.histogram().data_points()) {
          s.message(1, [&] {
            fixed(s, 2, p.start_time_unix_nano());
            fixed(s, 3, p.time_unix_nano());
            fixed(s, 4, p.count());
            optionalReal(s, 5, p.has_sum(), p.sum());
            s.packedFixed64(6, p.bucket_counts());
            s.packedFixed64(7, p.explicit_bounds());
            exemplars(s, 8, p.exemplars());
            keyValues(s, 9, p.attributes());
            uint(s, 10, p.flags());
            optionalReal(s, 11, p.has_min(), p.min());
            optionalReal(s, 12, p.has_max(), p.max());
          });
        }
        enumeration(s, 2, m.histogram().aggregation_temporality());
      });
      break;
    case Metric::kExponentialHistogram:
      s.message(10, [&] {
        for (const ExponentialHistogramDataPoint& p : m.exponential_histogram().data_points()) {
          s.message(1, [&] {
            keyValues(s, 1, p.attributes());
            fixed(s, 2, p.start_time_unix_nano());
            fixed(s, 3, p.time_unix_nano());
            fixed(s, 4, p.count());
            optionalReal(s, 5, p.has_sum(), p.sum());
            sint32(s, 6, p.scale());
            fixed(s, 7, p.zero_count());
            if (p.has_positive()) buckets(s, 8, p.positive());
            if (p.has_negative()) buckets(s, 9, p.negative());
            uint(s, 10, p.flags());
            exemplars(s, 11, p.exemplars());
            optionalReal(s, 12, p.has_min(), p.min());
            optionalReal(s, 13, p.has_max(), p.max());
            real(s, 14, p.zero_threshold());
          });
        }
        enumeration(s, 2, m.exponential_histogram().aggregation_temporality());
      });
      break;
    case Metric::kSummary:
      s.message(11, [&] {
        for (const SummaryDataPoint& p : m.summary().data_points()) {
          s.message(1, [&] {
            fixed(s, 2, p.start_time_unix_nano());
            fixed(s, 3, p.time_unix_nano());
            fixed(s, 4, p.count());
            real(s, 5, p.sum());
            for (const auto& q : p.quantile_values()) {
              s.message(6, [&] {
                real(s, 1, q.quantile());
                real(s, 2, q.value());
              });
            }
            keyValues(s, 7, p.attributes());
            uint(s, 8, p.flags());
          });
        }
      });
      break;
    case Metric::DATA_NOT_SET:
      break;
  }
  keyValues(s, 12, m.metadata());
}

template <class S>
void span(S& s, const Span& sp) {
  string(s, 1, sp.trace_id());
  string(s, 2, sp.span_id());
  string(s, 3, sp.trace_state());
  string(s, 4, sp.parent_span_id());
  string(s, 5, sp.name());
  if (sp.kind() != 0) s.varint(6, static_cast<uint64_t>(static_cast<int64_t>(sp.kind())));
  if (sp.start_time_unix_nano() != 0) s.fixed64(7, sp.start_time_unix_nano());
  if (sp.end_time_unix_nano() != 0) s.fixed64(8, sp.end_time_unix_nano());
  keyValues(s, 9, sp.attributes());
  uint(s, 10, sp.dropped_attributes_count());
  for (const SpanEvent& e : sp.events()) {
    s.message(11, [&] {
      if (e.time_unix_nano() != 0) s.fixed64(1, e.time_unix_nano());
      string(s, 2, e.name());
      keyValues(s, 3, e.attributes());
      uint(s, 4, e.dropped_attributes_count());
    });
  }
  uint(s, 12, sp.dropped_events_count());
  for (const SpanLink& l : sp.links()) {
    s.message(13, [&] {
      string(s, 1, l.trace_id());
      string(s, 2, l.span_id());
      string(s, 3, l.trace_state());
      keyValues(s, 4, l.attributes());
      uint(s, 5, l.dropped_attributes_count());
      if (l.flags() != 0) s.fixed32(6, l.flags());
    });
  }
  uint(s, 14, sp.dropped_links_count());
  if (sp.has_status()) {
    s.message(15, [&] {
      string(s, 2, sp.status().message());
      if (sp.status().code() != 0) {
        s.varint(3, static_cast<uint64_t>(static_cast<int64_t>(sp.status().code())));
      }
    });
  }
  if (sp.flags() != 0) s.fixed32(16, sp.flags());
}

// The envelopes and a batch's root: the head (field 1), the items (field 2) and the schema URL
// (field 3) of every signal's envelopes are numbered alike, and a root's envelopes are its field 1.
template <class S>
void part(S& s, const Resource& r) {
  resource(s, r);
}
template <class S>
void part(S& s, const InstrumentationScope& sc) {
  scope(s, sc);
}
template <class S>
void part(S& s, const LogRecord& r) {
  logRecord(s, r);
}
template <class S>
void part(S& s, const Metric& m) {
  metric(s, m);
}
template <class S>
void part(S& s, const Span& sp) {
  span(s, sp);
}
template <class S, class E, class H, class I>
void part(S& s, const Envelope<E, H, I>& e) {
  if (e.hasHead()) s.message(1, [&] { part(s, e.headMessage()); });
  for (const I& item : e.items()) s.message(2, [&] { part(s, item); });
  string(s, 3, e.schema_url());
}
template <class S, class R, class I>
void part(S& s, const Root<R, I>& d) {
  for (const I& item : d.items()) s.message(1, [&] { part(s, item); });
}

// ---- the size alone, in the same order, each function giving its message's bytes: sums kept in
// registers make it several times cheaper than the Sizer's running total.

size_t keyValuesSize(const KeyValues& kvs);

size_t anyValueSize(const AnyValue& v) {
  switch (v.value_case()) {
    case AnyValue::kStringValue:
      return delimited(v.string_value().size());
    case AnyValue::kBoolValue:
      return 2;
    case AnyValue::kIntValue:
      return 1 + varintSize(static_cast<uint64_t>(v.int_value()));
    case AnyValue::kDoubleValue:
      return 9;
    case AnyValue::kArrayValue: {
      size_t n = 0;
      for (const AnyValue& item : v.array_value().values()) n += delimited(anyValueSize(item));
      return delimited(n);
    }
    case AnyValue::kKvlistValue:
      return delimited(keyValuesSize(v.kvlist_value().values()));
    case AnyValue::kBytesValue:
      return delimited(v.bytes_value().size());
    case AnyValue::VALUE_NOT_SET:
      break;
  }
  return 0;
}

size_t keyValueSize(const KeyValue& kv) {
  size_t pair = text(kv.key());
  if (kv.has_value()) pair += delimited(anyValueSize(kv.value()));
  return pair;
}

// The pairs as a repeated field with a one-byte tag.
size_t keyValuesSize(const KeyValues& kvs) {
  size_t n = 0;
  for (const KeyValue& kv : kvs) n += delimited(keyValueSize(kv));
  return n;
}

size_t logRecordSize(const LogRecord& r) {
  size_t n = (r.time_unix_nano() != 0 ? 9 : 0) + (r.observed_time_unix_nano() != 0 ? 9 : 0) +
             (r.flags() != 0 ? 5 : 0);
  n += number(static_cast<uint64_t>(static_cast<int64_t>(r.severity_number())));
  n += text(r.severity_text());
  if (r.has_body()) n += delimited(anyValueSize(r.body()));
  n += keyValuesSize(r.attributes());
  n += number(r.dropped_attributes_count());
  n += r.trace_id().empty() ? 0 : 18;
  n += r.span_id().empty() ? 0 : 10;
  n += text(r.event_name());
  return n;
}

size_t spanSize(const Span& s) {
  size_t n = (s.trace_id().empty() ? 0 : 18) + (s.span_id().empty() ? 0 : 10) +
             (s.parent_span_id().empty() ? 0 : 10);
  n += text(s.trace_state()) + text(s.name());
  n += number(static_cast<uint64_t>(static_cast<int64_t>(s.kind())));
  n += (s.start_time_unix_nano() != 0 ? 9 : 0) + (s.end_time_unix_nano() != 0 ? 9 : 0);
  n += keyValuesSize(s.attributes()) + number(s.dropped_attributes_count());
  for (const SpanEvent& e : s.events()) {
    n += delimited((e.time_unix_nano() != 0 ? 9 : 0) + text(e.name()) +
                   keyValuesSize(e.attributes()) + number(e.dropped_attributes_count()));
  }
  n += number(s.dropped_events_count());
  for (const SpanLink& l : s.links()) {
    n += delimited((l.trace_id().empty() ? 0 : 18) + (l.span_id().empty() ? 0 : 10) +
                   text(l.trace_state()) + keyValuesSize(l.attributes()) +
                   number(l.dropped_attributes_count()) + (l.flags() != 0 ? 5 : 0));
  }
  n += number(s.dropped_links_count());
  if (s.has_status()) {
    n += delimited(text(s.status().message()) +
                   number(static_cast<uint64_t>(static_cast<int64_t>(s.status().code()))));
  }
  // Field 16 has a two-byte tag.
  n += s.flags() != 0 ? 6 : 0;
  return n;
}

size_t exemplarsSize(const List<Exemplar>& es) {
  size_t n = 0;
  for (const Exemplar& e : es) {
    n += delimited(fixedSize(e.time_unix_nano()) +
                   (e.value_case() != Exemplar::VALUE_NOT_SET ? 9 : 0) +
                   (e.span_id().empty() ? 0 : 10) + (e.trace_id().empty() ? 0 : 18) +
                   keyValuesSize(e.filtered_attributes()));
  }
  return n;
}

template <class P>
size_t timesSize(const P& p) {
  return fixedSize(p.start_time_unix_nano()) + fixedSize(p.time_unix_nano()) + number(p.flags()) +
         keyValuesSize(p.attributes());
}

size_t numberPointsSize(const List<NumberDataPoint>& ps) {
  size_t n = 0;
  for (const NumberDataPoint& p : ps) {
    n += delimited(timesSize(p) + (p.value_case() != NumberDataPoint::VALUE_NOT_SET ? 9 : 0) +
                   exemplarsSize(p.exemplars()));
  }
  return n;
}

template <class P>
size_t countSumMinMaxSize(const P& p) {
  return fixedSize(p.count()) + (p.has_sum() ? 9 : 0) + (p.has_min() ? 9 : 0) +
         (p.has_max() ? 9 : 0);
}

size_t bucketsSize(const ExponentialHistogramDataPoint::Buckets& b) {
  return delimited(sint32Size(b.offset()) + packedVarintSize(b.bucket_counts()));
}

size_t metricSize(const Metric& m) {
  size_t n = text(m.name()) + text(m.description()) + text(m.unit()) + keyValuesSize(m.metadata());
  switch (m.data_case()) {
    case Metric::kGauge:
      n += delimited(numberPointsSize(m.gauge().data_points()));
      break;
    case Metric::kSum:
      n +=
          delimited(numberPointsSize(m.sum().data_points()) +
                    enumSize(m.sum().aggregation_temporality()) + (m.sum().is_monotonic() ? 2 : 0));
      break;
    case Metric::kHistogram: {
      size_t h = enumSize(m.histogram().aggregation_temporality());
      for (const HistogramDataPoint& p : m.histogram().data_points()) {
        h += delimited(timesSize(p) + countSumMinMaxSize(p) + packedFixed64Size(p.bucket_counts()) +
                       packedFixed64Size(p.explicit_bounds()) + exemplarsSize(p.exemplars()));
      }
      n += delimited(h);
      break;
    }
    case Metric::kExponentialHistogram: {
      size_t h = enumSize(m.exponential_histogram().aggregation_temporality());
      for (const ExponentialHistogramDataPoint& p : m.exponential_histogram().data_points()) {
        h += delimited(timesSize(p) + countSumMinMaxSize(p) + sint32Size(p.scale()) +
                       fixedSize(p.zero_count()) + realSize(p.zero_threshold()) +
                       (p.has_positive() ? bucketsSize(p.positive()) : 0) +
                       (p.has_negative() ? bucketsSize(p.negative()) : 0) +
                       exemplarsSize(p.exemplars()));
      }
      n += delimited(h);
      break;
    }
    case Metric::kSummary: {
      size_t sum = 0;
      for (const SummaryDataPoint& p : m.summary().data_points()) {
        size_t point = timesSize(p) + fixedSize(p.count()) + realSize(p.sum());
        for (const auto& q : p.quantile_values()) {
          point += delimited(realSize(q.quantile()) + realSize(q.value()));
        }
        sum += delimited(point);
      }
      n += delimited(sum);
      break;
    }
    case Metric::DATA_NOT_SET:
      break;
  }
  return n;
}

size_t resourceSize(const Resource& r) {
  size_t n = keyValuesSize(r.attributes()) + number(r.dropped_attributes_count());
  for (const EntityRef& e : r.entity_refs()) {
    size_t ref = text(e.schema_url()) + text(e.type());
    for (std::string_view k : e.id_keys()) ref += delimited(k.size());
    for (std::string_view k : e.description_keys()) ref += delimited(k.size());
    n += delimited(ref);
  }
  return n;
}

size_t scopeSize(const InstrumentationScope& s) {
  return text(s.name()) + text(s.version()) + keyValuesSize(s.attributes()) +
         number(s.dropped_attributes_count());
}

// The envelopes and a batch's root, as part() walks them.
inline size_t partSize(const Resource& r) { return resourceSize(r); }
inline size_t partSize(const InstrumentationScope& s) { return scopeSize(s); }
inline size_t partSize(const LogRecord& r) { return logRecordSize(r); }
inline size_t partSize(const Metric& m) { return metricSize(m); }
inline size_t partSize(const Span& s) { return spanSize(s); }
template <class E, class H, class I>
size_t partSize(const Envelope<E, H, I>& e) {
  size_t n = text(e.schema_url());
  if (e.hasHead()) n += delimited(partSize(e.headMessage()));
  for (const I& item : e.items()) n += delimited(partSize(item));
  return n;
}
template <class R, class I>
size_t partSize(const Root<R, I>& d) {
  size_t total = 0;
  for (const I& item : d.items()) total += delimited(partSize(item));
  return total;
}

template <class M, class Walk>
void serializeWith(const M& m, std::string& out, Walk walk) {
  std::vector<uint32_t> notes;
  Sizer sizer(&notes);
  walk(sizer, m);
  const size_t start = out.size();
  out.resize(start + sizer.total());
  Writer writer(notes, out.data() + start);
  walk(writer, m);
}

}  // namespace

// Every tag is one byte (field numbers under 16) but a span's flags'.
#define MORVEX_MODEL_WIRE(M)                                        \
  size_t byteSize(const M& m) { return partSize(m); }               \
  void serialize(const M& m, std::string& out) {                    \
    serializeWith(m, out, [](auto& s, const M& x) { part(s, x); }); \
  }
MORVEX_MODEL_WIRE(LogsData)
MORVEX_MODEL_WIRE(MetricsData)
MORVEX_MODEL_WIRE(TracesData)
MORVEX_MODEL_WIRE(Resource)
MORVEX_MODEL_WIRE(InstrumentationScope)
MORVEX_MODEL_WIRE(LogRecord)
MORVEX_MODEL_WIRE(Metric)
MORVEX_MODEL_WIRE(Span)
MORVEX_MODEL_WIRE(ScopeLogs)
MORVEX_MODEL_WIRE(ScopeMetrics)
MORVEX_MODEL_WIRE(ScopeSpans)
MORVEX_MODEL_WIRE(ResourceLogs)
MORVEX_MODEL_WIRE(ResourceMetrics)
MORVEX_MODEL_WIRE(ResourceSpans)
#undef MORVEX_MODEL_WIRE

size_t byteSize(const AnyValue& m) { return anyValueSize(m); }
size_t byteSize(const KeyValue& m) { return keyValueSize(m); }
void serialize(const AnyValue& m, std::string& out) {
  serializeWith(m, out, [](auto& s, const AnyValue& v) { anyValue(s, v); });
}
void serialize(const KeyValue& m, std::string& out) {
  serializeWith(m, out, [](auto& s, const KeyValue& kv) { keyValue(s, kv); });
}

}  // namespace platform::pdata::model
