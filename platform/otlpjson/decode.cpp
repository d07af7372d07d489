// OTLP/JSON decoder on the data model: a walk over the OTLP schema filling model messages, over
// the two readers (json_readers.h), which accept, refuse and explain alike.
#include <simdjson.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <type_traits>

#include "platform/json/numbers.h"
#include "platform/json/parser_pool.h"
#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/json_readers.h"
#include "platform/otlpjson/otlpjson.h"

namespace platform::otlpjson {

using detail::Readers;

namespace {

namespace m = pdata::model;
namespace dom = simdjson::dom;
namespace ondemand = simdjson::ondemand;
using dom::element;
using dom::element_type;
using readers::describe;
using readers::DomReader;
using readers::named;
using readers::OnDemandReader;
using readers::quote;

// A key in both its spellings (camel and snake case), as a template argument.
template <size_t N, size_t M>
struct Spelled {
  constexpr Spelled(const char (&c)[N], const char (&s)[M]) {
    std::copy_n(c, N, camel);
    std::copy_n(s, M, snake);
  }
  bool is(std::string_view key) const { return named(key, camel, snake); }
  char camel[N];
  char snake[M];
};

template <class Reader>
class Decoder : public Reader {
 public:
  using Reader::Reader;
  using Value = typename Reader::Value;
  using Key = typename Reader::Key;

  bool logsData(Value v, m::LogsData* out) {
    return document<Spelled("resourceLogs", "resource_logs"), Spelled("scopeLogs", "scope_logs"),
                    Spelled("logRecords", "log_records")>(
        v, out, [&](Value r, m::LogRecord* rec) { return logRecord(r, rec); });
  }

  bool tracesData(Value v, m::TracesData* out) {
    return document<Spelled("resourceSpans", "resource_spans"),
                    Spelled("scopeSpans", "scope_spans"), Spelled("spans", "spans")>(
        v, out, [&](Value r, m::Span* span) { return this->span(r, span); });
  }

  bool metricsData(Value v, m::MetricsData* out) {
    return document<Spelled("resourceMetrics", "resource_metrics"),
                    Spelled("scopeMetrics", "scope_metrics"), Spelled("metrics", "metrics")>(
        v, out, [&](Value r, m::Metric* m) { return metric(r, m); });
  }

 private:
  using Reader::base64;
  using Reader::boolean;
  using Reader::eachElement;
  using Reader::eachField;
  using Reader::eachItem;
  using Reader::enumeration;
  using Reader::fail;
  using Reader::id;
  using Reader::number;
  using Reader::string;
  using Reader::unknownKey;

  // Whether a and b hold the same bytes; short texts compared in two loads each.
  static bool sameText(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    const auto load = [](const char* p, auto word) {
      std::memcpy(&word, p, sizeof word);
      return word;
    };
    if (n >= 8 && n <= 16) {
      return ((load(a.data(), uint64_t{}) ^ load(b.data(), uint64_t{})) |
              (load(a.data() + n - 8, uint64_t{}) ^ load(b.data() + n - 8, uint64_t{}))) == 0;
    }
    if (n >= 4 && n < 8) {
      return ((load(a.data(), uint32_t{}) ^ load(b.data(), uint32_t{})) |
              (load(a.data() + n - 4, uint32_t{}) ^ load(b.data() + n - 4, uint32_t{}))) == 0;
    }
    return n == 0 || std::memcmp(a.data(), b.data(), n) == 0;
  }

  // The key `s` in `arena`: the copy made for an earlier pair when one of the last keys read was
  // the same (a batch's records mostly repeat their keys), a new copy otherwise.
  std::string_view key(std::string_view s, m::Arena* arena) {
    if (s.empty()) return {};
    const auto byte = [&](size_t i) {
      return static_cast<size_t>(static_cast<unsigned char>(s[i]));
    };
    std::string_view& seen =
        keys_[(s.size() * 7 + byte(0) + byte(s.size() / 2) * 3 + byte(s.size() - 1) * 5) % kKeys];
    if (!sameText(seen, s) || arena != keysArena_) {
      if (arena != keysArena_) {
        std::fill(std::begin(keys_), std::end(keys_), std::string_view());
        keysArena_ = arena;
      }
      seen = arena->copy(s);
    }
    return seen;
  }

  template <class Set>
  bool traceId(Value v, Set&& set) {
    return id(v, kTraceIdSize, "trace id", set);
  }
  template <class Set>
  bool spanId(Value v, Set&& set) {
    return id(v, kSpanIdSize, "span id", set);
  }

  // Takes the key `k` as the member of the oneof `name` read in this object, in `*taken` (empty
  // while none is). A second member, the same one again or its other spelling would replace what
  // was read, so it is refused, as protobuf refuses it.
  bool oneof(const char* name, Key k, Key* taken) {
    if (taken->data() != nullptr) [[unlikely]] {
      return alreadySet(name, *taken);
    }
    *taken = k;
    return true;
  }
  // Out of line, so that the walk's functions stay small enough to be inlined.
  [[gnu::cold, gnu::noinline]] bool alreadySet(const char* name, Key by) {
    return fail(concat("oneof field \"", name, "\" is already set by ", quote(by)));
  }

  // ---- common messages

  bool anyValue(Value v, m::AnyValue* out, int depth) {
    if (depth > kMaxValueDepth) {
      return fail(concat("values nested more than ", kMaxValueDepth, " levels deep"));
    }
    Key taken;
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "stringValue", "string_value")) {
        if (!oneof("value", k, &taken)) return false;
        return string(x, [&](std::string_view s) { out->set_string_value(s); });
      }
      if (named(k, "boolValue", "bool_value")) {
        if (!oneof("value", k, &taken)) return false;
        return boolean(x, [&](bool b) { out->set_bool_value(b); });
      }
      if (named(k, "intValue", "int_value")) {
        if (!oneof("value", k, &taken)) return false;
        return this->template integer<int64_t>(x, [&](int64_t n) { out->set_int_value(n); });
      }
      if (named(k, "doubleValue", "double_value")) {
        if (!oneof("value", k, &taken)) return false;
        return number(x, [&](double d) { out->set_double_value(d); });
      }
      if (named(k, "arrayValue", "array_value")) {
        if (!oneof("value", k, &taken)) return false;
        m::ArrayValue* arr = out->mutable_array_value();
        return eachField(x, [&](Key k2, Value x2) {
          if (!named(k2, "values")) return unknownKey();
          return eachItem(x2, arr->mutable_values(),
                          [&](Value e, m::AnyValue* item) { return anyValue(e, item, depth + 1); });
        });
      }
      if (named(k, "kvlistValue", "kvlist_value")) {
        if (!oneof("value", k, &taken)) return false;
        m::KeyValueList* list = out->mutable_kvlist_value();
        return eachField(x, [&](Key k2, Value x2) {
          if (!named(k2, "values")) return unknownKey();
          return eachItem(x2, list->mutable_values(),
                          [&](Value e, m::KeyValue* kv) { return keyValue(e, kv, depth + 1); });
        });
      }
      if (named(k, "bytesValue", "bytes_value")) {
        if (!oneof("value", k, &taken)) return false;
        std::string bytes;
        if (!base64(x, &bytes)) return false;
        out->set_bytes_value(bytes);
        return true;
      }
      return unknownKey();
    });
  }

  bool keyValue(Value v, m::KeyValue* out, int depth) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "key")) {
        return string(x, [&](std::string_view s) { out->share_key(key(s, out->GetArena())); });
      }
      if (named(k, "value")) return anyValue(x, out->mutable_value(), depth);
      return unknownKey();
    });
  }

  // An attribute list has room for one entry more than it holds (when its array was the last
  // thing made, as the on-demand reader makes it): a statement setting a new attribute on every
  // record then fills it instead of leaving each record's array behind for one twice as large.
  bool attributes(Value v, m::KeyValues* out) {
    if (!eachItem(v, out, [&](Value e, m::KeyValue* kv) { return keyValue(e, kv, 1); })) {
      return false;
    }
    if (!out->empty()) out->ReserveInPlace(out->size() + 1);
    return true;
  }

  template <class Set>
  bool strings(Value v, Set&& add) {
    return eachElement(v, [&](Value e) { return string(e, add); });
  }

  bool entityRef(Value v, m::EntityRef* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "schemaUrl", "schema_url")) {
        return string(x, [&](std::string_view s) { out->set_schema_url(s); });
      }
      if (named(k, "type")) {
        return string(x, [&](std::string_view s) { out->set_type(s); });
      }
      if (named(k, "idKeys", "id_keys")) {
        return strings(x, [&](std::string_view s) { out->add_id_keys(s); });
      }
      if (named(k, "descriptionKeys", "description_keys")) {
        return strings(x, [&](std::string_view s) { out->add_description_keys(s); });
      }
      return unknownKey();
    });
  }

  bool resource(Value v, m::Resource* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "entityRefs", "entity_refs")) {
        return eachItem(x, out->mutable_entity_refs(),
                        [&](Value e, m::EntityRef* r) { return entityRef(e, r); });
      }
      return unknownKey();
    });
  }

  bool scope(Value v, m::InstrumentationScope* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(s); });
      }
      if (named(k, "version")) {
        return string(x, [&](std::string_view s) { out->set_version(s); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      return unknownKey();
    });
  }

  // A batch's document: its resource envelopes under kResources, each holding its scope envelopes
  // under kScopes, each holding its items under kItems, decoded by item(Value, Item*).
  template <Spelled kResources, Spelled kScopes, Spelled kItems, class D, class F>
  bool document(Value v, D* out, F&& item) {
    return eachField(v, [&](Key k, Value x) {
      if (kResources.is(k)) {
        return eachItem(x, out->mutableItems(), [&](Value e, auto* r) {
          return envelope<kScopes>(
              e, r, [&](Value y, auto* scope) { return envelope<kItems>(y, scope, item); });
        });
      }
      return unknownKey();
    });
  }
  // An envelope: its head (the resource or the scope), its items under kItems, its schema URL.
  template <Spelled kItems, class E, class F>
  bool envelope(Value v, E* out, F&& item) {
    return eachField(v, [&](Key k, Value x) {
      if constexpr (std::is_same_v<typename E::HeadType, m::Resource>) {
        if (named(k, "resource")) return resource(x, out->mutableHead());
      } else {
        if (named(k, "scope")) return scope(x, out->mutableHead());
      }
      if (kItems.is(k)) {
        return eachItem(x, out->mutableItems(), [&](Value e, auto* it) {
          this->passed(e);
          return item(e, it);
        });
      }
      if (named(k, "schemaUrl", "schema_url")) {
        return string(x, [&](std::string_view s) { out->set_schema_url(s); });
      }
      return unknownKey();
    });
  }

  // ---- logs

  bool logRecord(Value v, m::LogRecord* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "observedTimeUnixNano", "observed_time_unix_nano")) {
        return this->template integer<uint64_t>(
            x, [&](uint64_t n) { out->set_observed_time_unix_nano(n); });
      }
      if (named(k, "severityNumber", "severity_number")) {
        return enumeration(x, "SeverityNumber", &m::SeverityNumber_Parse,
                           [&](m::SeverityNumber n) { out->set_severity_number(n); });
      }
      if (named(k, "severityText", "severity_text")) {
        // Records mostly repeat a few severity texts: one copy each, as for keys.
        return string(x, [&](std::string_view s) {
          out->share_severity_text(key(s, out->GetArena()));
        });
      }
      if (named(k, "body")) return anyValue(x, out->mutable_body(), 1);
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "flags"))
        return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(b); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(b); });
      }
      if (named(k, "eventName", "event_name")) {
        return string(x, [&](std::string_view s) { out->set_event_name(s); });
      }
      return unknownKey();
    });
  }

  // ---- traces

  bool span(Value v, m::Span* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(b); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(b); });
      }
      if (named(k, "traceState", "trace_state")) {
        return string(x, [&](std::string_view s) { out->set_trace_state(s); });
      }
      if (named(k, "parentSpanId", "parent_span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_parent_span_id(b); });
      }
      if (named(k, "flags"))
        return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(s); });
      }
      if (named(k, "kind")) {
        return enumeration(x, "SpanKind", &m::Span::SpanKind_Parse,
                           [&](m::Span::SpanKind n) { out->set_kind(n); });
      }
      if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
        return this->template integer<uint64_t>(
            x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
      }
      if (named(k, "endTimeUnixNano", "end_time_unix_nano")) {
        return this->template integer<uint64_t>(
            x, [&](uint64_t n) { out->set_end_time_unix_nano(n); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "events")) {
        return eachItem(x, out->mutable_events(),
                        [&](Value e, m::SpanEvent* ev) { return event(e, ev); });
      }
      if (named(k, "droppedEventsCount", "dropped_events_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_events_count(n); });
      }
      if (named(k, "links")) {
        return eachItem(x, out->mutable_links(),
                        [&](Value e, m::SpanLink* l) { return link(e, l); });
      }
      if (named(k, "droppedLinksCount", "dropped_links_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_links_count(n); });
      }
      if (named(k, "status")) return status(x, out->mutable_status());
      return unknownKey();
    });
  }

  bool event(Value v, m::SpanEvent* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(s); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      return unknownKey();
    });
  }

  bool link(Value v, m::SpanLink* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(b); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(b); });
      }
      if (named(k, "traceState", "trace_state")) {
        return string(x, [&](std::string_view s) { out->set_trace_state(s); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "flags"))
        return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      return unknownKey();
    });
  }

  bool status(Value v, m::Status* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "message")) {
        return string(x, [&](std::string_view s) { out->set_message(s); });
      }
      if (named(k, "code")) {
        return enumeration(x, "StatusCode", &m::Status::StatusCode_Parse,
                           [&](m::Status::StatusCode n) { out->set_code(n); });
      }
      return unknownKey();
    });
  }

  // ---- metrics

  template <class Set>
  bool temporality(Value v, Set&& set) {
    return enumeration(v, "AggregationTemporality", &m::AggregationTemporality_Parse, set);
  }

  bool metric(Value v, m::Metric* out) {
    Key taken;
    return eachField(v, [&](Key k, Value x) {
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
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points"))
            return numberPoints(x2, g->mutable_data_points());
          return unknownKey();
        });
      }
      if (named(k, "sum")) {
        if (!oneof("data", k, &taken)) return false;
        m::Sum* s = out->mutable_sum();
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points"))
            return numberPoints(x2, s->mutable_data_points());
          if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
            return temporality(
                x2, [&](m::AggregationTemporality t) { s->set_aggregation_temporality(t); });
          }
          if (named(k2, "isMonotonic", "is_monotonic")) {
            return boolean(x2, [&](bool b) { s->set_is_monotonic(b); });
          }
          return unknownKey();
        });
      }
      if (named(k, "histogram")) {
        if (!oneof("data", k, &taken)) return false;
        m::Histogram* h = out->mutable_histogram();
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points")) {
            return eachItem(x2, h->mutable_data_points(), [&](Value e, m::HistogramDataPoint* p) {
              return histogramPoint(e, p);
            });
          }
          if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
            return temporality(
                x2, [&](m::AggregationTemporality t) { h->set_aggregation_temporality(t); });
          }
          return unknownKey();
        });
      }
      if (named(k, "exponentialHistogram", "exponential_histogram")) {
        if (!oneof("data", k, &taken)) return false;
        m::ExponentialHistogram* h = out->mutable_exponential_histogram();
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points")) {
            return eachItem(x2, h->mutable_data_points(),
                            [&](Value e, m::ExponentialHistogramDataPoint* p) {
                              return exponentialPoint(e, p);
                            });
          }
          if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
            return temporality(
                x2, [&](m::AggregationTemporality t) { h->set_aggregation_temporality(t); });
          }
          return unknownKey();
        });
      }
      if (named(k, "summary")) {
        if (!oneof("data", k, &taken)) return false;
        m::Summary* s = out->mutable_summary();
        return eachField(x, [&](Key k2, Value x2) {
          if (named(k2, "dataPoints", "data_points")) {
            return eachItem(x2, s->mutable_data_points(),
                            [&](Value e, m::SummaryDataPoint* p) { return summaryPoint(e, p); });
          }
          return unknownKey();
        });
      }
      if (named(k, "metadata")) return attributes(x, out->mutable_metadata());
      return unknownKey();
    });
  }

  bool numberPoints(Value v, m::List<m::NumberDataPoint>* out) {
    return eachItem(v, out, [&](Value e, m::NumberDataPoint* p) { return numberPoint(e, p); });
  }

  // The fields the point kinds share: attributes, the two times and flags in every kind, exemplars
  // in all but summaries, count and sum in all but number points, min and max in histograms of
  // both forms. `own(key, value)` reads the kind's other fields. A histogram's sum, min and max
  // have a presence of their own (each a oneof of one member, "_sum", "_min", "_max"): given
  // again they would replace what was read, so they are refused as a oneof's second member is.
  template <class P, class F>
  bool point(Value v, P* out, F&& own) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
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
        if (named(k, "exemplars")) return exemplars(x, out->mutable_exemplars());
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

  bool numberPoint(Value v, m::NumberDataPoint* out) {
    Key taken;
    return point(v, out, [&](Key k, Value x) {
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
  }

  // A list of numbers appended to `out` in one growth: `readOne(element, add)` reads an element
  // and hands its value to `add`. The values are gathered first, so that the field is not regrown
  // (and its old storage left on the arena) as it fills.
  template <class T, class ReadOne>
  bool numberList(Value v, m::Values<T>* out, ReadOne&& readOne) {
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

  bool counts(Value v, m::Values<uint64_t>* out) {
    return numberList(
        v, out, [&](Value e, auto&& add) { return this->template integer<uint64_t>(e, add); });
  }

  bool histogramPoint(Value v, m::HistogramDataPoint* out) {
    return point(v, out, [&](Key k, Value x) {
      if (named(k, "bucketCounts", "bucket_counts")) return counts(x, out->mutable_bucket_counts());
      if (named(k, "explicitBounds", "explicit_bounds")) {
        return numberList(x, out->mutable_explicit_bounds(),
                          [&](Value e, auto&& add) { return this->number(e, add); });
      }
      return unknownKey();
    });
  }

  bool buckets(Value v, m::ExponentialHistogramDataPoint::Buckets* out) {
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "offset"))
        return this->template integer<int32_t>(x, [&](int32_t n) { out->set_offset(n); });
      if (named(k, "bucketCounts", "bucket_counts")) return counts(x, out->mutable_bucket_counts());
      return unknownKey();
    });
  }

  bool exponentialPoint(Value v, m::ExponentialHistogramDataPoint* out) {
    return point(v, out, [&](Key k, Value x) {
      if (named(k, "scale"))
        return this->template integer<int32_t>(x, [&](int32_t n) { out->set_scale(n); });
      if (named(k, "zeroCount", "zero_count")) {
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_zero_count(n); });
      }
      if (named(k, "positive")) return buckets(x, out->mutable_positive());
      if (named(k, "negative")) return buckets(x, out->mutable_negative());
      if (named(k, "zeroThreshold", "zero_threshold")) {
        return number(x, [&](double d) { out->set_zero_threshold(d); });
      }
      return unknownKey();
    });
  }

  bool summaryPoint(Value v, m::SummaryDataPoint* out) {
    return point(v, out, [&](Key k, Value x) {
      if (named(k, "quantileValues", "quantile_values")) {
        return eachItem(x, out->mutable_quantile_values(),
                        [&](Value e, m::SummaryDataPoint::ValueAtQuantile* q) {
                          return eachField(e, [&](Key k2, Value x2) {
                            if (named(k2, "quantile")) {
                              return number(x2, [&](double d) { q->set_quantile(d); });
                            }
                            if (named(k2, "value")) {
                              return number(x2, [&](double d) { q->set_value(d); });
                            }
                            return unknownKey();
                          });
                        });
      }
      return unknownKey();
    });
  }

  bool exemplars(Value v, m::List<m::Exemplar>* out) {
    return eachItem(v, out, [&](Value e, m::Exemplar* ex) { return exemplar(e, ex); });
  }

  bool exemplar(Value v, m::Exemplar* out) {
    Key taken;
    return eachField(v, [&](Key k, Value x) {
      if (named(k, "filteredAttributes", "filtered_attributes")) {
        return attributes(x, out->mutable_filtered_attributes());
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
  }

  // The keys read last, by a hash of their bytes, and the arena they were copied into.
  static constexpr size_t kKeys = 64;
  std::string_view keys_[kKeys];
  m::Arena* keysArena_ = nullptr;
};

// Decodes with the on-demand reader into `out`, made on `arena`; false when it gave up.
template <class Fill, class M>
bool decodeOnDemand(std::string_view json, bool padded, Fill& fill, M* out, m::Arena* arena) {
  const auto parser = json::acquireOnDemandParser(json.size());
  const std::string_view text = padded ? json : parser->padded(json);
  if (!parser->reserve(text.size())) throw std::bad_alloc();
  // The parser's first pass finds the tokens (and refuses text that is not UTF-8 or leaves a
  // string open); the reader walks them.
  ondemand::document doc;
  if (parser->parser().iterate(text.data(), text.size(), text.size() + kDocumentPadding).get(doc)) {
    return false;
  }
  const json::OnDemandParser::Tokens tokens = parser->tokens(text.size());
  if (tokens.count == 0) return false;
  // The walk goes forward only: the arena may build in the index behind it, and keeps the parser
  // once it has, whatever the walk's end.
  json::IndexBehind behind(*parser, text);
  struct Handover {
    const json::IndexBehind& behind;
    const std::shared_ptr<json::OnDemandParser>& parser;
    m::Arena* arena;
    ~Handover() {
      if (behind.gave()) arena->keep(parser);
    }
  } handover{behind, parser, arena};
  Decoder<OnDemandReader> decoder(text, tokens, &behind, arena);
  // Nothing may follow the root object.
  return fill(decoder, OnDemandReader::Value{0}, out) && decoder.finished();
}

// Parses `json` and runs fill(decoder, root, message) on a new batch allocated on `arena`, with
// the readers `readers` names.
template <class B, class Fill>
Result<B> decodeDocument(std::string_view json, std::shared_ptr<m::Arena> arena, size_t readable,
                         Readers readers, Fill fill) {
  // Without the padding both parsers read a padded copy of the text.
  const bool padded = readable >= json.size() + kDocumentPadding;
  if (readers != Readers::Dom) {
    B batch(arena);
    if (decodeOnDemand(json, padded, fill, batch.get(), batch.arena().get())) return batch;
    if (readers == Readers::OnDemand) return errors::make("the on-demand reader gave up");
    // What it built stays on the arena until the arena goes.
  }
  const auto parser = json::acquireParser(json.size());
  element root;
  auto err = parser->parse(json.data(), json.size(), !padded).get(root);
  std::optional<std::string> wide;
  if (err == simdjson::NUMBER_ERROR && (wide = platform::json::widenLongIntegers(json))) {
    // Whole numbers beyond 64 bits (as the encoder writes a double of 1e20 or more) read as
    // doubles; where an integer is expected they are then out of range.
    err = parser->parse(wide->data(), wide->size()).get(root);
  }
  // Memory the parser could not have is the service's failure, not the document's.
  if (err == simdjson::MEMALLOC) throw std::bad_alloc();
  if (err) {
    return errors::make(concat("malformed JSON: ", simdjson::error_message(err)));
  }
  if (root.type() != element_type::OBJECT) {
    return errors::make(concat("expected a JSON object, got ", describe(root)));
  }
  B batch(std::move(arena));
  Decoder<DomReader> decoder;
  if (wide) decoder.markRoundedLiterals(json, root);
  if (!fill(decoder, root, batch.get())) return decoder.error();
  return batch;
}

}  // namespace

namespace detail {

Result<m::LogsBatch> decodeLogs(std::string_view json, std::shared_ptr<m::Arena> arena,
                                size_t readable, Readers readers) {
  return decodeDocument<m::LogsBatch>(
      json, std::move(arena), readable, readers,
      [](auto& d, auto root, m::LogsData* out) { return d.logsData(root, out); });
}

Result<m::MetricsBatch> decodeMetrics(std::string_view json, std::shared_ptr<m::Arena> arena,
                                      size_t readable, Readers readers) {
  return decodeDocument<m::MetricsBatch>(
      json, std::move(arena), readable, readers,
      [](auto& d, auto root, m::MetricsData* out) { return d.metricsData(root, out); });
}

Result<m::TracesBatch> decodeTraces(std::string_view json, std::shared_ptr<m::Arena> arena,
                                    size_t readable, Readers readers) {
  return decodeDocument<m::TracesBatch>(
      json, std::move(arena), readable, readers,
      [](auto& d, auto root, m::TracesData* out) { return d.tracesData(root, out); });
}

}  // namespace detail

Result<m::LogsBatch> decodeLogs(std::string_view json, std::shared_ptr<m::Arena> arena,
                                size_t readable) {
  return detail::decodeLogs(json, std::move(arena), readable, Readers::Both);
}

Result<m::MetricsBatch> decodeMetrics(std::string_view json, std::shared_ptr<m::Arena> arena,
                                      size_t readable) {
  return detail::decodeMetrics(json, std::move(arena), readable, Readers::Both);
}

Result<m::TracesBatch> decodeTraces(std::string_view json, std::shared_ptr<m::Arena> arena,
                                    size_t readable) {
  return detail::decodeTraces(json, std::move(arena), readable, Readers::Both);
}

}  // namespace platform::otlpjson
