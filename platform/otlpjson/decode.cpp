// OTLP/JSON decoder: a simdjson DOM walk that fills the protobuf messages directly.
//
// Every reader returns false on failure after recording the message; each enclosing object field
// and array element then adds its segment to the path on the way out, so the success path never
// builds a path.
#include <simdjson.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <type_traits>
#include <vector>

#include "platform/json/numbers.h"
#include "platform/json/parser_pool.h"
#include "platform/json/writer.h"
#include "platform/otlpjson/binary_text.h"
#include "platform/otlpjson/error_trail.h"
#include "platform/otlpjson/otlpjson.h"

namespace platform::otlpjson {

namespace {

namespace dom = simdjson::dom;
using dom::element;
using dom::element_type;
using KeyValues = google::protobuf::RepeatedPtrField<pdata::KeyValue>;

static_assert(kDocumentPadding == simdjson::SIMDJSON_PADDING);
// Longest piece of an offending string quoted in an error text.
constexpr size_t kQuoteLimit = 64;

// Key comparisons against literals, so that the length is known and memcmp becomes a few loads.
template <size_t N>
inline bool named(std::string_view key, const char (&name)[N]) {
  return key.size() == N - 1 && std::memcmp(key.data(), name, N - 1) == 0;
}
template <size_t N, size_t M>
inline bool named(std::string_view key, const char (&camel)[N], const char (&snake)[M]) {
  return named(key, camel) || named(key, snake);
}

std::string quote(std::string_view s) {
  std::string out;
  if (s.size() > kQuoteLimit) {
    json::appendString(out, s.substr(0, kQuoteLimit));
    out.insert(out.size() - 1, "...");
  } else {
    json::appendString(out, s);
  }
  return out;
}

// A short description of a JSON value for error texts.
std::string describe(element v) {
  switch (v.type()) {
    case element_type::ARRAY:
      return "an array";
    case element_type::OBJECT:
      return "an object";
    case element_type::INT64:
      return concat(v.get_int64().value_unsafe());
    case element_type::UINT64:
      return concat(v.get_uint64().value_unsafe());
    case element_type::DOUBLE: {
      std::string out;
      json::appendDouble(out, v.get_double().value_unsafe());
      return out;
    }
    case element_type::STRING:
      return quote(v.get_string().value_unsafe());
    case element_type::BOOL:
      return v.get_bool().value_unsafe() ? "true" : "false";
    case element_type::NULL_VALUE:
      return "null";
  }
  return "a value";
}

template <class T>
constexpr std::string_view integerName() {
  if constexpr (std::is_same_v<T, uint64_t>) return "a 64-bit unsigned integer";
  if constexpr (std::is_same_v<T, int64_t>) return "a 64-bit integer";
  if constexpr (std::is_same_v<T, uint32_t>) return "a 32-bit unsigned integer";
  if constexpr (std::is_same_v<T, int32_t>) return "a 32-bit integer";
}

template <class T>
bool inRange(int64_t x) {
  if constexpr (std::is_unsigned_v<T>) {
    return x >= 0 && static_cast<uint64_t>(x) <= std::numeric_limits<T>::max();
  } else {
    return x >= std::numeric_limits<T>::min() && x <= std::numeric_limits<T>::max();
  }
}

// A double that is a whole number inside T's range.
template <class T>
bool doubleInRange(double d) {
  if (!(std::trunc(d) == d)) return false;  // also false for NaN
  // -2^63 and 2^63, 2^64 are exact doubles; the upper bounds are exclusive.
  if constexpr (std::is_same_v<T, uint64_t>) return d >= 0 && d < 18446744073709551616.0;
  if constexpr (std::is_same_v<T, int64_t>) {
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0;
  }
  if constexpr (sizeof(T) == 4) {
    return d >= static_cast<double>(std::numeric_limits<T>::min()) &&
           d <= static_cast<double>(std::numeric_limits<T>::max());
  }
}

template <class T>
bool parseInteger(std::string_view s, T* out) {
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

bool parseDouble(std::string_view s, double* out) {
  if (s == "NaN") {
    *out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (s == "Infinity") {
    *out = std::numeric_limits<double>::infinity();
    return true;
  }
  if (s == "-Infinity") {
    *out = -std::numeric_limits<double>::infinity();
    return true;
  }
  // Only number syntax: from_chars alone would also take "inf", "nan" and the like.
  if (s.empty() || s.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

class Decoder {
 public:
  Error error() const { return trail_.error(); }

  bool logsData(element v, pdata::otlplogs::LogsData* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "resourceLogs", "resource_logs")) {
        return eachItem(x, out->mutable_resource_logs(),
                        [&](element e, pdata::ResourceLogs* r) { return resourceLogs(e, r); });
      }
      return true;
    });
  }

  bool metricsData(element v, pdata::otlpmetrics::MetricsData* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "resourceMetrics", "resource_metrics")) {
        return eachItem(
            x, out->mutable_resource_metrics(),
            [&](element e, pdata::ResourceMetrics* r) { return resourceMetrics(e, r); });
      }
      return true;
    });
  }

  bool tracesData(element v, pdata::otlptrace::TracesData* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "resourceSpans", "resource_spans")) {
        return eachItem(x, out->mutable_resource_spans(),
                        [&](element e, pdata::ResourceSpans* r) { return resourceSpans(e, r); });
      }
      return true;
    });
  }

 private:
  // ---- failure and path bookkeeping

  bool fail(std::string msg) { return trail_.fail(std::move(msg)); }
  bool failExpected(std::string_view what, element v) {
    return fail(concat("expected ", what, ", got ", describe(v)));
  }

  // ---- structure

  // Calls f(key, value) for every field whose value is not null; f returns true for unknown keys.
  template <class F>
  bool eachField(element v, F&& f) {
    if (v.type() != element_type::OBJECT) return failExpected("an object", v);
    const dom::object obj = v.get_object().value_unsafe();
    for (dom::key_value_pair kv : obj) {
      if (kv.value.type() == element_type::NULL_VALUE) continue;
      if (!f(kv.key, kv.value)) {
        return trail_.inField(kv.key);
      }
    }
    return true;
  }

  // Calls f(element) for every element of an array.
  template <class F>
  bool eachElement(element v, F&& f) {
    if (v.type() != element_type::ARRAY) return failExpected("an array", v);
    size_t i = 0;
    const dom::array arr = v.get_array().value_unsafe();
    for (element e : arr) {
      if (!f(e)) {
        return trail_.inElement(i);
      }
      ++i;
    }
    return true;
  }

  // Decodes an array of messages with f(element, Message*), appending to `list`.
  template <class M, class F>
  bool eachItem(element v, google::protobuf::RepeatedPtrField<M>* list, F&& f) {
    if (v.type() == element_type::ARRAY) {
      const dom::array arr = v.get_array().value_unsafe();
      list->Reserve(list->size() + static_cast<int>(arr.size()));
    }
    return eachElement(v, [&](element e) { return f(e, list->Add()); });
  }

  // ---- scalars; each calls set(value) on success

  template <class Set>
  bool string(element v, Set&& set) {
    if (v.type() != element_type::STRING) return failExpected("a string", v);
    set(v.get_string().value_unsafe());
    return true;
  }

  template <class Set>
  bool boolean(element v, Set&& set) {
    if (v.type() != element_type::BOOL) return failExpected("a boolean", v);
    set(v.get_bool().value_unsafe());
    return true;
  }

  // An integer of type T from a JSON number that is a whole value in range or a decimal string.
  template <class T, class Set>
  bool integer(element v, Set&& set) {
    switch (v.type()) {
      case element_type::INT64: {
        const int64_t x = v.get_int64().value_unsafe();
        if (!inRange<T>(x)) break;
        set(static_cast<T>(x));
        return true;
      }
      case element_type::UINT64: {
        // Only values above INT64_MAX are typed UINT64.
        if constexpr (!std::is_same_v<T, uint64_t>) break;
        set(static_cast<T>(v.get_uint64().value_unsafe()));
        return true;
      }
      case element_type::DOUBLE: {
        const double d = v.get_double().value_unsafe();
        if (!doubleInRange<T>(d)) break;
        set(static_cast<T>(d));
        return true;
      }
      case element_type::STRING: {
        T x;
        if (!parseInteger(v.get_string().value_unsafe(), &x)) break;
        set(x);
        return true;
      }
      default:
        break;
    }
    return failExpected(integerName<T>(), v);
  }

  // A double from a JSON number or a string ("NaN", "Infinity", "-Infinity" or a number).
  template <class Set>
  bool number(element v, Set&& set) {
    switch (v.type()) {
      case element_type::INT64:
        set(static_cast<double>(v.get_int64().value_unsafe()));
        return true;
      case element_type::UINT64:
        set(static_cast<double>(v.get_uint64().value_unsafe()));
        return true;
      case element_type::DOUBLE:
        set(v.get_double().value_unsafe());
        return true;
      case element_type::STRING: {
        double d;
        if (!parseDouble(v.get_string().value_unsafe(), &d)) break;
        set(d);
        return true;
      }
      default:
        break;
    }
    return failExpected("a number", v);
  }

  // An enum value from an integer, a numeric string or a value name.
  template <class E, class Set>
  bool enumeration(element v, std::string_view typeName,
                   bool (*parse)(google::protobuf::ConstStringParam, E*), Set&& set) {
    if (v.type() == element_type::STRING) {
      const std::string_view s = v.get_string().value_unsafe();
      int32_t n;
      if (parseInteger(s, &n)) {
        set(static_cast<E>(n));
        return true;
      }
      E e;
      if (!parse(std::string(s), &e)) {
        return fail(concat("unknown ", typeName, " value ", quote(s)));
      }
      set(e);
      return true;
    }
    if (v.type() == element_type::OBJECT || v.type() == element_type::ARRAY ||
        v.type() == element_type::BOOL) {
      return failExpected(concat("a ", typeName, " name or number"), v);
    }
    return integer<int32_t>(v, [&](int32_t n) { set(static_cast<E>(n)); });
  }

  // Hex id of exactly `size` bytes; the empty string is an empty id.
  template <class Set>
  bool id(element v, size_t size, std::string_view what, Set&& set) {
    if (v.type() != element_type::STRING) return failExpected(concat("a hex ", what), v);
    const std::string_view s = v.get_string().value_unsafe();
    if (s.empty()) {
      set(std::string_view("", 0));
      return true;
    }
    if (s.size() != size * 2) {
      return fail(concat("invalid ", what, " ", quote(s), ": expected ", size * 2,
                         " hex digits, got ", s.size(), " characters"));
    }
    char buf[kTraceIdSize];
    if (!decodeHex(s, buf)) {
      return fail(concat("invalid ", what, " ", quote(s), ": not a hex text"));
    }
    set(std::string_view(buf, size));
    return true;
  }
  template <class Set>
  bool traceId(element v, Set&& set) {
    return id(v, kTraceIdSize, "trace id", set);
  }
  template <class Set>
  bool spanId(element v, Set&& set) {
    return id(v, kSpanIdSize, "span id", set);
  }

  bool base64(element v, std::string* out) {
    if (v.type() != element_type::STRING) return failExpected("a base64 string", v);
    const std::string_view s = v.get_string().value_unsafe();
    if (!decodeBase64(s, out)) return fail(concat("invalid base64 ", quote(s)));
    return true;
  }

  // ---- common messages

  bool anyValue(element v, pdata::AnyValue* out, int depth) {
    if (depth > kMaxValueDepth) {
      return fail(concat("values nested more than ", kMaxValueDepth, " levels deep"));
    }
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "stringValue", "string_value")) {
        return string(x, [&](std::string_view s) { out->set_string_value(s.data(), s.size()); });
      }
      if (named(k, "boolValue", "bool_value")) {
        return boolean(x, [&](bool b) { out->set_bool_value(b); });
      }
      if (named(k, "intValue", "int_value")) {
        return integer<int64_t>(x, [&](int64_t n) { out->set_int_value(n); });
      }
      if (named(k, "doubleValue", "double_value")) {
        return number(x, [&](double d) { out->set_double_value(d); });
      }
      if (named(k, "arrayValue", "array_value")) {
        pdata::ArrayValue* arr = out->mutable_array_value();
        return eachField(x, [&](std::string_view k2, element x2) {
          if (!named(k2, "values")) return true;
          return eachItem(x2, arr->mutable_values(), [&](element e, pdata::AnyValue* item) {
            return anyValue(e, item, depth + 1);
          });
        });
      }
      if (named(k, "kvlistValue", "kvlist_value")) {
        pdata::KeyValueList* list = out->mutable_kvlist_value();
        return eachField(x, [&](std::string_view k2, element x2) {
          if (!named(k2, "values")) return true;
          return eachItem(x2, list->mutable_values(), [&](element e, pdata::KeyValue* kv) {
            return keyValue(e, kv, depth + 1);
          });
        });
      }
      if (named(k, "bytesValue", "bytes_value")) return base64(x, out->mutable_bytes_value());
      return true;
    });
  }

  bool keyValue(element v, pdata::KeyValue* out, int depth) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "key")) {
        return string(x, [&](std::string_view s) { out->set_key(s.data(), s.size()); });
      }
      if (named(k, "value")) return anyValue(x, out->mutable_value(), depth);
      return true;
    });
  }

  bool attributes(element v, KeyValues* out) {
    return eachItem(v, out, [&](element e, pdata::KeyValue* kv) { return keyValue(e, kv, 1); });
  }

  template <class Set>
  bool strings(element v, Set&& add) {
    return eachElement(v, [&](element e) { return string(e, add); });
  }

  bool entityRef(element v, pdata::otlpcommon::EntityRef* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "schemaUrl", "schema_url")) {
        return string(x, [&](std::string_view s) { out->set_schema_url(s.data(), s.size()); });
      }
      if (named(k, "type")) {
        return string(x, [&](std::string_view s) { out->set_type(s.data(), s.size()); });
      }
      if (named(k, "idKeys", "id_keys")) {
        return strings(x, [&](std::string_view s) { out->add_id_keys(s.data(), s.size()); });
      }
      if (named(k, "descriptionKeys", "description_keys")) {
        return strings(x,
                       [&](std::string_view s) { out->add_description_keys(s.data(), s.size()); });
      }
      return true;
    });
  }

  bool resource(element v, pdata::Resource* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return integer<uint32_t>(x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "entityRefs", "entity_refs")) {
        return eachItem(
            x, out->mutable_entity_refs(),
            [&](element e, pdata::otlpcommon::EntityRef* r) { return entityRef(e, r); });
      }
      return true;
    });
  }

  bool scope(element v, pdata::InstrumentationScope* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(s.data(), s.size()); });
      }
      if (named(k, "version")) {
        return string(x, [&](std::string_view s) { out->set_version(s.data(), s.size()); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return integer<uint32_t>(x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      return true;
    });
  }

  // The resource / scope envelope shared by the three signals: `items` decodes the list under
  // the scope-level key (scopeLogs, scopeMetrics, scopeSpans) and the record list inside it.
  template <class R, class F>
  bool resourceEnvelope(element v, R* out, std::string_view camel, std::string_view snake,
                        F&& items) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "resource")) return resource(x, out->mutable_resource());
      if (k == camel || k == snake) return items(x);
      if (named(k, "schemaUrl", "schema_url")) {
        return string(x, [&](std::string_view s) { out->set_schema_url(s.data(), s.size()); });
      }
      return true;
    });
  }
  template <class S, class F>
  bool scopeEnvelope(element v, S* out, std::string_view camel, std::string_view snake, F&& items) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "scope")) return scope(x, out->mutable_scope());
      if (k == camel || k == snake) return items(x);
      if (named(k, "schemaUrl", "schema_url")) {
        return string(x, [&](std::string_view s) { out->set_schema_url(s.data(), s.size()); });
      }
      return true;
    });
  }

  // ---- logs

  bool resourceLogs(element v, pdata::ResourceLogs* out) {
    return resourceEnvelope(v, out, "scopeLogs", "scope_logs", [&](element x) {
      return eachItem(x, out->mutable_scope_logs(), [&](element e, pdata::ScopeLogs* sl) {
        return scopeEnvelope(e, sl, "logRecords", "log_records", [&](element y) {
          return eachItem(y, sl->mutable_log_records(),
                          [&](element r, pdata::LogRecord* rec) { return logRecord(r, rec); });
        });
      });
    });
  }

  bool logRecord(element v, pdata::LogRecord* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "observedTimeUnixNano", "observed_time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_observed_time_unix_nano(n); });
      }
      if (named(k, "severityNumber", "severity_number")) {
        return enumeration(x, "SeverityNumber", &pdata::otlplogs::SeverityNumber_Parse,
                           [&](pdata::SeverityNumber n) { out->set_severity_number(n); });
      }
      if (named(k, "severityText", "severity_text")) {
        return string(x, [&](std::string_view s) { out->set_severity_text(s.data(), s.size()); });
      }
      if (named(k, "body")) return anyValue(x, out->mutable_body(), 1);
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return integer<uint32_t>(x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "flags")) return integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(b.data(), b.size()); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(b.data(), b.size()); });
      }
      if (named(k, "eventName", "event_name")) {
        return string(x, [&](std::string_view s) { out->set_event_name(s.data(), s.size()); });
      }
      return true;
    });
  }

  // ---- traces

  bool resourceSpans(element v, pdata::ResourceSpans* out) {
    return resourceEnvelope(v, out, "scopeSpans", "scope_spans", [&](element x) {
      return eachItem(x, out->mutable_scope_spans(), [&](element e, pdata::ScopeSpans* ss) {
        return scopeEnvelope(e, ss, "spans", "spans", [&](element y) {
          return eachItem(y, ss->mutable_spans(),
                          [&](element r, pdata::Span* span) { return this->span(r, span); });
        });
      });
    });
  }

  bool span(element v, pdata::Span* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(b.data(), b.size()); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(b.data(), b.size()); });
      }
      if (named(k, "traceState", "trace_state")) {
        return string(x, [&](std::string_view s) { out->set_trace_state(s.data(), s.size()); });
      }
      if (named(k, "parentSpanId", "parent_span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_parent_span_id(b.data(), b.size()); });
      }
      if (named(k, "flags")) return integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(s.data(), s.size()); });
      }
      if (named(k, "kind")) {
        return enumeration(x, "SpanKind", &pdata::Span::SpanKind_Parse,
                           [&](pdata::SpanKind n) { out->set_kind(n); });
      }
      if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
      }
      if (named(k, "endTimeUnixNano", "end_time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_end_time_unix_nano(n); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return integer<uint32_t>(x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "events")) {
        return eachItem(x, out->mutable_events(),
                        [&](element e, pdata::SpanEvent* ev) { return event(e, ev); });
      }
      if (named(k, "droppedEventsCount", "dropped_events_count")) {
        return integer<uint32_t>(x, [&](uint32_t n) { out->set_dropped_events_count(n); });
      }
      if (named(k, "links")) {
        return eachItem(x, out->mutable_links(),
                        [&](element e, pdata::SpanLink* l) { return link(e, l); });
      }
      if (named(k, "droppedLinksCount", "dropped_links_count")) {
        return integer<uint32_t>(x, [&](uint32_t n) { out->set_dropped_links_count(n); });
      }
      if (named(k, "status")) return status(x, out->mutable_status());
      return true;
    });
  }

  bool event(element v, pdata::SpanEvent* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(s.data(), s.size()); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return integer<uint32_t>(x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      return true;
    });
  }

  bool link(element v, pdata::SpanLink* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(b.data(), b.size()); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(b.data(), b.size()); });
      }
      if (named(k, "traceState", "trace_state")) {
        return string(x, [&](std::string_view s) { out->set_trace_state(s.data(), s.size()); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return integer<uint32_t>(x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "flags")) return integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      return true;
    });
  }

  bool status(element v, pdata::Status* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "message")) {
        return string(x, [&](std::string_view s) { out->set_message(s.data(), s.size()); });
      }
      if (named(k, "code")) {
        return enumeration(x, "StatusCode", &pdata::Status::StatusCode_Parse,
                           [&](pdata::StatusCode n) { out->set_code(n); });
      }
      return true;
    });
  }

  // ---- metrics

  bool resourceMetrics(element v, pdata::ResourceMetrics* out) {
    return resourceEnvelope(v, out, "scopeMetrics", "scope_metrics", [&](element x) {
      return eachItem(x, out->mutable_scope_metrics(), [&](element e, pdata::ScopeMetrics* sm) {
        return scopeEnvelope(e, sm, "metrics", "metrics", [&](element y) {
          return eachItem(y, sm->mutable_metrics(),
                          [&](element r, pdata::Metric* m) { return metric(r, m); });
        });
      });
    });
  }

  template <class Set>
  bool temporality(element v, Set&& set) {
    return enumeration(v, "AggregationTemporality",
                       &pdata::otlpmetrics::AggregationTemporality_Parse, set);
  }

  bool metric(element v, pdata::Metric* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(s.data(), s.size()); });
      }
      if (named(k, "description")) {
        return string(x, [&](std::string_view s) { out->set_description(s.data(), s.size()); });
      }
      if (named(k, "unit")) {
        return string(x, [&](std::string_view s) { out->set_unit(s.data(), s.size()); });
      }
      if (named(k, "gauge")) {
        pdata::Gauge* g = out->mutable_gauge();
        return eachField(x, [&](std::string_view k2, element x2) {
          if (named(k2, "dataPoints", "data_points"))
            return numberPoints(x2, g->mutable_data_points());
          return true;
        });
      }
      if (named(k, "sum")) {
        pdata::Sum* s = out->mutable_sum();
        return eachField(x, [&](std::string_view k2, element x2) {
          if (named(k2, "dataPoints", "data_points"))
            return numberPoints(x2, s->mutable_data_points());
          if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
            return temporality(
                x2, [&](pdata::AggregationTemporality t) { s->set_aggregation_temporality(t); });
          }
          if (named(k2, "isMonotonic", "is_monotonic")) {
            return boolean(x2, [&](bool b) { s->set_is_monotonic(b); });
          }
          return true;
        });
      }
      if (named(k, "histogram")) {
        pdata::Histogram* h = out->mutable_histogram();
        return eachField(x, [&](std::string_view k2, element x2) {
          if (named(k2, "dataPoints", "data_points")) {
            return eachItem(
                x2, h->mutable_data_points(),
                [&](element e, pdata::HistogramDataPoint* p) { return histogramPoint(e, p); });
          }
          if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
            return temporality(
                x2, [&](pdata::AggregationTemporality t) { h->set_aggregation_temporality(t); });
          }
          return true;
        });
      }
      if (named(k, "exponentialHistogram", "exponential_histogram")) {
        pdata::ExponentialHistogram* h = out->mutable_exponential_histogram();
        return eachField(x, [&](std::string_view k2, element x2) {
          if (named(k2, "dataPoints", "data_points")) {
            return eachItem(x2, h->mutable_data_points(),
                            [&](element e, pdata::ExponentialHistogramDataPoint* p) {
                              return exponentialPoint(e, p);
                            });
          }
          if (named(k2, "aggregationTemporality", "aggregation_temporality")) {
            return temporality(
                x2, [&](pdata::AggregationTemporality t) { h->set_aggregation_temporality(t); });
          }
          return true;
        });
      }
      if (named(k, "summary")) {
        pdata::Summary* s = out->mutable_summary();
        return eachField(x, [&](std::string_view k2, element x2) {
          if (named(k2, "dataPoints", "data_points")) {
            return eachItem(
                x2, s->mutable_data_points(),
                [&](element e, pdata::SummaryDataPoint* p) { return summaryPoint(e, p); });
          }
          return true;
        });
      }
      if (named(k, "metadata")) return attributes(x, out->mutable_metadata());
      return true;
    });
  }

  bool numberPoints(element v, google::protobuf::RepeatedPtrField<pdata::NumberDataPoint>* out) {
    return eachItem(v, out,
                    [&](element e, pdata::NumberDataPoint* p) { return numberPoint(e, p); });
  }

  bool numberPoint(element v, pdata::NumberDataPoint* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
      }
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "asDouble", "as_double")) {
        return number(x, [&](double d) { out->set_as_double(d); });
      }
      if (named(k, "asInt", "as_int")) {
        return integer<int64_t>(x, [&](int64_t n) { out->set_as_int(n); });
      }
      if (named(k, "exemplars")) return exemplars(x, out->mutable_exemplars());
      if (named(k, "flags")) return integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      return true;
    });
  }

  bool histogramPoint(element v, pdata::HistogramDataPoint* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
      }
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "count")) return integer<uint64_t>(x, [&](uint64_t n) { out->set_count(n); });
      if (named(k, "sum")) return number(x, [&](double d) { out->set_sum(d); });
      if (named(k, "bucketCounts", "bucket_counts")) {
        return eachElement(x, [&](element e) {
          return integer<uint64_t>(e, [&](uint64_t n) { out->add_bucket_counts(n); });
        });
      }
      if (named(k, "explicitBounds", "explicit_bounds")) {
        return eachElement(x, [&](element e) {
          return number(e, [&](double d) { out->add_explicit_bounds(d); });
        });
      }
      if (named(k, "exemplars")) return exemplars(x, out->mutable_exemplars());
      if (named(k, "flags")) return integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      if (named(k, "min")) return number(x, [&](double d) { out->set_min(d); });
      if (named(k, "max")) return number(x, [&](double d) { out->set_max(d); });
      return true;
    });
  }

  bool buckets(element v, pdata::ExponentialHistogramDataPoint::Buckets* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "offset")) return integer<int32_t>(x, [&](int32_t n) { out->set_offset(n); });
      if (named(k, "bucketCounts", "bucket_counts")) {
        return eachElement(x, [&](element e) {
          return integer<uint64_t>(e, [&](uint64_t n) { out->add_bucket_counts(n); });
        });
      }
      return true;
    });
  }

  bool exponentialPoint(element v, pdata::ExponentialHistogramDataPoint* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
      }
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "count")) return integer<uint64_t>(x, [&](uint64_t n) { out->set_count(n); });
      if (named(k, "sum")) return number(x, [&](double d) { out->set_sum(d); });
      if (named(k, "scale")) return integer<int32_t>(x, [&](int32_t n) { out->set_scale(n); });
      if (named(k, "zeroCount", "zero_count")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_zero_count(n); });
      }
      if (named(k, "positive")) return buckets(x, out->mutable_positive());
      if (named(k, "negative")) return buckets(x, out->mutable_negative());
      if (named(k, "flags")) return integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      if (named(k, "exemplars")) return exemplars(x, out->mutable_exemplars());
      if (named(k, "min")) return number(x, [&](double d) { out->set_min(d); });
      if (named(k, "max")) return number(x, [&](double d) { out->set_max(d); });
      if (named(k, "zeroThreshold", "zero_threshold")) {
        return number(x, [&](double d) { out->set_zero_threshold(d); });
      }
      return true;
    });
  }

  bool summaryPoint(element v, pdata::SummaryDataPoint* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes());
      if (named(k, "startTimeUnixNano", "start_time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_start_time_unix_nano(n); });
      }
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "count")) return integer<uint64_t>(x, [&](uint64_t n) { out->set_count(n); });
      if (named(k, "sum")) return number(x, [&](double d) { out->set_sum(d); });
      if (named(k, "quantileValues", "quantile_values")) {
        return eachItem(x, out->mutable_quantile_values(),
                        [&](element e, pdata::SummaryDataPoint::ValueAtQuantile* q) {
                          return eachField(e, [&](std::string_view k2, element x2) {
                            if (named(k2, "quantile")) {
                              return number(x2, [&](double d) { q->set_quantile(d); });
                            }
                            if (named(k2, "value")) {
                              return number(x2, [&](double d) { q->set_value(d); });
                            }
                            return true;
                          });
                        });
      }
      if (named(k, "flags")) return integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      return true;
    });
  }

  bool exemplars(element v, google::protobuf::RepeatedPtrField<pdata::Exemplar>* out) {
    return eachItem(v, out, [&](element e, pdata::Exemplar* ex) { return exemplar(e, ex); });
  }

  bool exemplar(element v, pdata::Exemplar* out) {
    return eachField(v, [&](std::string_view k, element x) {
      if (named(k, "filteredAttributes", "filtered_attributes")) {
        return attributes(x, out->mutable_filtered_attributes());
      }
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "asDouble", "as_double")) {
        return number(x, [&](double d) { out->set_as_double(d); });
      }
      if (named(k, "asInt", "as_int")) {
        return integer<int64_t>(x, [&](int64_t n) { out->set_as_int(n); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(b.data(), b.size()); });
      }
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(b.data(), b.size()); });
      }
      return true;
    });
  }

  ErrorTrail trail_;
};

// Parses `json` and runs fill(decoder, root, message) on a new batch allocated on `arena`.
template <class B, class Fill>
Result<B> decodeDocument(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                         size_t readable, Fill fill) {
  const auto parser = json::acquireParser();
  element root;
  // Without the padding the parser copies the text into its own padded buffer first.
  const bool padded = readable >= json.size() + kDocumentPadding;
  auto err = parser->parse(json.data(), json.size(), !padded).get(root);
  std::optional<std::string> wide;
  if (err == simdjson::NUMBER_ERROR && (wide = platform::json::widenLongIntegers(json))) {
    // Whole numbers beyond 64 bits (as the encoder writes a double of 1e20 or more) read as
    // doubles; where an integer is expected they are then out of range.
    err = parser->parse(wide->data(), wide->size()).get(root);
  }
  if (err) {
    return errors::make(concat("malformed JSON: ", simdjson::error_message(err)));
  }
  if (root.type() != element_type::OBJECT) {
    return errors::make(concat("expected a JSON object, got ", describe(root)));
  }
  B batch(std::move(arena));
  Decoder decoder;
  if (!fill(decoder, root, batch.get())) return decoder.error();
  return batch;
}

}  // namespace

Result<pdata::LogsData> decodeLogs(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                   size_t readable) {
  return decodeDocument<pdata::LogsData>(
      json, std::move(arena), readable,
      [](Decoder& d, element root, pdata::otlplogs::LogsData* out) {
        return d.logsData(root, out);
      });
}

Result<pdata::MetricsData> decodeMetrics(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                         size_t readable) {
  return decodeDocument<pdata::MetricsData>(
      json, std::move(arena), readable,
      [](Decoder& d, element root, pdata::otlpmetrics::MetricsData* out) {
        return d.metricsData(root, out);
      });
}

Result<pdata::TracesData> decodeTraces(std::string_view json, std::shared_ptr<pdata::Arena> arena,
                                       size_t readable) {
  return decodeDocument<pdata::TracesData>(
      json, std::move(arena), readable,
      [](Decoder& d, element root, pdata::otlptrace::TracesData* out) {
        return d.tracesData(root, out);
      });
}

}  // namespace platform::otlpjson
