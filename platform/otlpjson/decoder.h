// The walk of the OTLP/JSON decoder over the OTLP schema, filling model messages, over either of
// the two readers (json_readers.h), which accept, refuse and explain alike; and the decoding of a
// document with the on-demand reader. Included by decode.cpp and decode_sized.cpp only: the walk
// that sums the batch's size is instantiated in a unit of its own, so that the compiler's budget
// for inlining, which is the unit's, is not shared by the two walks.
#pragma once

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
#include <vector>

#include "platform/json/parser_pool.h"
#include "platform/otlpjson/json_readers.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/model/wire_size.h"

namespace platform::otlpjson::decoding {

namespace m = pdata::model;
namespace wire = pdata::model::wire;
namespace ondemand = simdjson::ondemand;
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

// With kSized, the decoder also sums the size of the batch's protobuf binary encoding as it reads
// it, as pdata::model::byteSize gives it: every message function gives its message's size in
// `*size` (the bytes of its fields; a field holding a message adds its tag and length). A message
// sums the fields it holds once it is read, from what it holds then, so that a key given twice
// counts as the value that stays; lists are summed as they are read, as a list given twice is
// appended to. A message field given twice (a record's body, a pair's value, a resource, a scope,
// a status, a point's buckets) would be read into what the first made: the decoder then gives no
// size (sized() is false) and the caller walks the batch for it. Without kSized, the sums are
// left out.
template <class Reader, bool kSized = false>
class Decoder : public Reader {
 public:
  using Reader::Reader;
  using Value = typename Reader::Value;
  using Key = typename Reader::Key;

  bool logsData(Value v, m::LogsData* out, size_t* size) {
    return document<Spelled("resourceLogs", "resource_logs"), Spelled("scopeLogs", "scope_logs"),
                    Spelled("logRecords", "log_records")>(
        v, out, into(*size),
        [&](Value r, m::LogRecord* rec, Out n = {}) { return logRecord(r, rec, n); });
  }

  bool tracesData(Value v, m::TracesData* out, size_t* size) {
    return document<Spelled("resourceSpans", "resource_spans"),
                    Spelled("scopeSpans", "scope_spans"), Spelled("spans", "spans")>(
        v, out, into(*size),
        [&](Value r, m::Span* span, Out n = {}) { return this->span(r, span, n); });
  }

  bool metricsData(Value v, m::MetricsData* out, size_t* size) {
    return document<Spelled("resourceMetrics", "resource_metrics"),
                    Spelled("scopeMetrics", "scope_metrics"), Spelled("metrics", "metrics")>(
        v, out, into(*size), [&](Value r, m::Metric* m, Out n = {}) { return metric(r, m, n); });
  }

  // Whether the sizes given are the batch's (no message field was given twice).
  bool sized() const { return kSized && !twice_; }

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

  // ---- sizes

  // Where a message function gives its message's size: nowhere without kSized, so that the walk
  // that does not sum passes and keeps nothing for it.
  struct Unsized {};
  using Out = std::conditional_t<kSized, size_t*, Unsized>;
  static Out into(size_t& n) {
    if constexpr (kSized) {
      return &n;
    } else {
      return {};
    }
  }
  // Sets `*size` to n, when sizes are summed.
  static void give(Out size, size_t n) {
    if constexpr (kSized) *size = n;
  }
  // The message field `present` is given again: no size.
  void again(bool present) {
    if constexpr (kSized) twice_ |= present;
  }
  // Reads the items of `v` into `list` by item(element, message, size), adding to `*sum` each
  // one's size as a field of its own.
  // Always inlined: it is only the call of `item` to the reader.
  template <class M, class F>
  [[gnu::always_inline]] bool eachSized(Value v, m::List<M>* list, Out sum, F&& item) {
    if constexpr (kSized) {
      return eachItem(
          v, list, [&](Value e, M * it) __attribute__((always_inline)) {
            size_t n = 0;
            if (!item(e, it, &n)) return false;
            *sum += wire::delimited(n);
            return true;
          });
    } else {
      // The item's size defaults to nowhere.
      return eachItem(v, list, item);
    }
  }

  // ---- common messages

  // A value's one member is read once (a second is refused), so it is summed as it is read.
  bool anyValue(Value v, m::AnyValue* out, int depth, Out size) {
    if (depth > kMaxValueDepth) {
      return fail(concat("values nested more than ", kMaxValueDepth, " levels deep"));
    }
    Key taken;
    size_t n = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
      if (named(k, "stringValue", "string_value")) {
        if (!oneof("value", k, &taken)) return false;
        return string(x, [&](std::string_view s) {
          out->set_string_value(s);
          if constexpr (kSized) n = wire::delimited(s.size());
        });
      }
      if (named(k, "boolValue", "bool_value")) {
        if (!oneof("value", k, &taken)) return false;
        return boolean(x, [&](bool b) {
          out->set_bool_value(b);
          if constexpr (kSized) n = 2;
        });
      }
      if (named(k, "intValue", "int_value")) {
        if (!oneof("value", k, &taken)) return false;
        return this->template integer<int64_t>(x, [&](int64_t i) {
          out->set_int_value(i);
          if constexpr (kSized) n = 1 + wire::varintSize(static_cast<uint64_t>(i));
        });
      }
      if (named(k, "doubleValue", "double_value")) {
        if (!oneof("value", k, &taken)) return false;
        return number(x, [&](double d) {
          out->set_double_value(d);
          if constexpr (kSized) n = 9;
        });
      }
      if (named(k, "arrayValue", "array_value")) {
        if (!oneof("value", k, &taken)) return false;
        m::ArrayValue* arr = out->mutable_array_value();
        size_t items = 0;
        const bool read = eachField(x, [&](Key k2, Value x2) {
          if (!named(k2, "values")) return unknownKey();
          return eachSized(x2, arr->mutable_values(), into(items),
                           [&](Value e, m::AnyValue* item, Out s = {}) {
                             return anyValue(e, item, depth + 1, s);
                           });
        });
        if constexpr (kSized) n = wire::delimited(items);
        return read;
      }
      if (named(k, "kvlistValue", "kvlist_value")) {
        if (!oneof("value", k, &taken)) return false;
        m::KeyValueList* list = out->mutable_kvlist_value();
        size_t pairs = 0;
        const bool read = eachField(x, [&](Key k2, Value x2) {
          if (!named(k2, "values")) return unknownKey();
          return eachSized(
              x2, list->mutable_values(), into(pairs),
              [&](Value e, m::KeyValue* kv, Out s = {}) { return keyValue(e, kv, depth + 1, s); });
        });
        if constexpr (kSized) n = wire::delimited(pairs);
        return read;
      }
      if (named(k, "bytesValue", "bytes_value")) {
        if (!oneof("value", k, &taken)) return false;
        std::string bytes;
        if (!base64(x, &bytes)) return false;
        out->set_bytes_value(bytes);
        if constexpr (kSized) n = wire::delimited(bytes.size());
        return true;
      }
      return unknownKey();
    });
    give(size, n);
    return ok;
  }

  bool keyValue(Value v, m::KeyValue* out, int depth, Out size) {
    size_t value = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
      if (named(k, "key")) {
        return string(x, [&](std::string_view s) { out->share_key(key(s, out->GetArena())); });
      }
      if (named(k, "value")) {
        again(out->has_value());
        return anyValue(x, out->mutable_value(), depth, into(value));
      }
      return unknownKey();
    });
    if constexpr (kSized) {
      *size = wire::text(out->key()) + (out->has_value() ? wire::delimited(value) : 0);
    }
    return ok;
  }

  // An attribute list has room for one entry more than it holds (when its array was the last
  // thing made, as the on-demand reader makes it): a statement setting a new attribute on every
  // record then fills it instead of leaving each record's array behind for one twice as large.
  // The pairs' sizes are added to `*sum`.
  bool attributes(Value v, m::KeyValues* out, Out sum) {
    if (!eachSized(v, out, sum,
                   [&](Value e, m::KeyValue* kv, Out s = {}) { return keyValue(e, kv, 1, s); })) {
      return false;
    }
    if (!out->empty()) out->ReserveInPlace(out->size() + 1);
    return true;
  }

  template <class Set>
  bool strings(Value v, Set&& add) {
    return eachElement(v, [&](Value e) { return string(e, add); });
  }

  bool entityRef(Value v, m::EntityRef* out, Out size) {
    const bool ok = eachField(v, [&](Key k, Value x) {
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
    if constexpr (kSized) {
      // Repeated strings are written even when empty.
      size_t n = wire::text(out->schema_url()) + wire::text(out->type());
      for (std::string_view key : out->id_keys()) n += wire::delimited(key.size());
      for (std::string_view key : out->description_keys()) n += wire::delimited(key.size());
      *size = n;
    }
    return ok;
  }

  bool resource(Value v, m::Resource* out, Out size) {
    size_t lists = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(lists));
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "entityRefs", "entity_refs")) {
        return eachSized(x, out->mutable_entity_refs(), into(lists),
                         [&](Value e, m::EntityRef* r, Out n = {}) { return entityRef(e, r, n); });
      }
      return unknownKey();
    });
    give(size, lists + wire::number(out->dropped_attributes_count()));
    return ok;
  }

  bool scope(Value v, m::InstrumentationScope* out, Out size) {
    size_t attrs = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(s); });
      }
      if (named(k, "version")) {
        return string(x, [&](std::string_view s) { out->set_version(s); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(attrs));
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      return unknownKey();
    });
    if constexpr (kSized) {
      *size = wire::text(out->name()) + wire::text(out->version()) + attrs +
              wire::number(out->dropped_attributes_count());
    }
    return ok;
  }

  // A batch's document: its resource envelopes under kResources, each holding its scope envelopes
  // under kScopes, each holding its items under kItems, decoded by item(Value, Item*, size_t*).
  template <Spelled kResources, Spelled kScopes, Spelled kItems, class D, class F>
  bool document(Value v, D* out, Out size, F&& item) {
    size_t resources = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
      if (kResources.is(k)) {
        return eachSized(
            x, out->mutableItems(), into(resources), [&](Value e, auto* r, Out n = {}) {
              return envelope<kScopes>(e, r, n, [&](Value y, auto* scope, Out sn = {}) {
                return envelope<kItems>(y, scope, sn, item);
              });
            });
      }
      return unknownKey();
    });
    give(size, resources);
    return ok;
  }
  // An envelope: its head (the resource or the scope), its items under kItems, its schema URL.
  template <Spelled kItems, class E, class F>
  bool envelope(Value v, E* out, Out size, F&& item) {
    size_t head = 0;
    size_t items = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
      if constexpr (std::is_same_v<typename E::HeadType, m::Resource>) {
        if (named(k, "resource")) {
          again(out->hasHead());
          return resource(x, out->mutableHead(), into(head));
        }
      } else {
        if (named(k, "scope")) {
          again(out->hasHead());
          return scope(x, out->mutableHead(), into(head));
        }
      }
      if (kItems.is(k)) {
        return eachSized(x, out->mutableItems(), into(items), [&](Value e, auto* it, Out n = {}) {
          this->passed(e);
          return item(e, it, n);
        });
      }
      if (named(k, "schemaUrl", "schema_url")) {
        return string(x, [&](std::string_view s) { out->set_schema_url(s); });
      }
      return unknownKey();
    });
    if constexpr (kSized) {
      *size = wire::text(out->schema_url()) + (out->hasHead() ? wire::delimited(head) : 0) + items;
    }
    return ok;
  }

  // ---- logs

  bool logRecord(Value v, m::LogRecord* out, Out size) {
    size_t body = 0;
    size_t attrs = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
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
        return string(
            x, [&](std::string_view s) { out->share_severity_text(key(s, out->GetArena())); });
      }
      if (named(k, "body")) {
        again(out->has_body());
        return anyValue(x, out->mutable_body(), 1, into(body));
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(attrs));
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
    if constexpr (kSized) {
      const m::LogRecord& r = *out;
      *size = wire::fixedSize(r.time_unix_nano()) + wire::fixedSize(r.observed_time_unix_nano()) +
              (r.flags() != 0 ? 5 : 0) + wire::enumSize(r.severity_number()) +
              wire::text(r.severity_text()) + (r.has_body() ? wire::delimited(body) : 0) + attrs +
              wire::number(r.dropped_attributes_count()) + (r.trace_id().empty() ? 0 : 18) +
              (r.span_id().empty() ? 0 : 10) + wire::text(r.event_name());
    }
    return ok;
  }

  // ---- traces

  bool span(Value v, m::Span* out, Out size) {
    size_t lists = 0;
    size_t status = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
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
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(lists));
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "events")) {
        return eachSized(x, out->mutable_events(), into(lists),
                         [&](Value e, m::SpanEvent* ev, Out n = {}) { return event(e, ev, n); });
      }
      if (named(k, "droppedEventsCount", "dropped_events_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_events_count(n); });
      }
      if (named(k, "links")) {
        return eachSized(x, out->mutable_links(), into(lists),
                         [&](Value e, m::SpanLink* l, Out n = {}) { return link(e, l, n); });
      }
      if (named(k, "droppedLinksCount", "dropped_links_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_links_count(n); });
      }
      if (named(k, "status")) {
        again(out->has_status());
        return this->status(x, out->mutable_status(), into(status));
      }
      return unknownKey();
    });
    if constexpr (kSized) {
      const m::Span& sp = *out;
      // Field 16 (flags) has a two-byte tag.
      *size = (sp.trace_id().empty() ? 0 : 18) + (sp.span_id().empty() ? 0 : 10) +
              (sp.parent_span_id().empty() ? 0 : 10) + wire::text(sp.trace_state()) +
              wire::text(sp.name()) + wire::enumSize(sp.kind()) +
              wire::fixedSize(sp.start_time_unix_nano()) +
              wire::fixedSize(sp.end_time_unix_nano()) + lists +
              wire::number(sp.dropped_attributes_count()) +
              wire::number(sp.dropped_events_count()) + wire::number(sp.dropped_links_count()) +
              (sp.has_status() ? wire::delimited(status) : 0) + (sp.flags() != 0 ? 6 : 0);
    }
    return ok;
  }

  bool event(Value v, m::SpanEvent* out, Out size) {
    size_t attrs = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
      if (named(k, "timeUnixNano", "time_unix_nano")) {
        return this->template integer<uint64_t>(x, [&](uint64_t n) { out->set_time_unix_nano(n); });
      }
      if (named(k, "name")) {
        return string(x, [&](std::string_view s) { out->set_name(s); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(attrs));
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      return unknownKey();
    });
    if constexpr (kSized) {
      *size = wire::fixedSize(out->time_unix_nano()) + wire::text(out->name()) + attrs +
              wire::number(out->dropped_attributes_count());
    }
    return ok;
  }

  bool link(Value v, m::SpanLink* out, Out size) {
    size_t attrs = 0;
    const bool ok = eachField(v, [&](Key k, Value x) {
      if (named(k, "traceId", "trace_id")) {
        return traceId(x, [&](std::string_view b) { out->set_trace_id(b); });
      }
      if (named(k, "spanId", "span_id")) {
        return spanId(x, [&](std::string_view b) { out->set_span_id(b); });
      }
      if (named(k, "traceState", "trace_state")) {
        return string(x, [&](std::string_view s) { out->set_trace_state(s); });
      }
      if (named(k, "attributes")) return attributes(x, out->mutable_attributes(), into(attrs));
      if (named(k, "droppedAttributesCount", "dropped_attributes_count")) {
        return this->template integer<uint32_t>(
            x, [&](uint32_t n) { out->set_dropped_attributes_count(n); });
      }
      if (named(k, "flags"))
        return this->template integer<uint32_t>(x, [&](uint32_t n) { out->set_flags(n); });
      return unknownKey();
    });
    if constexpr (kSized) {
      *size = (out->trace_id().empty() ? 0 : 18) + (out->span_id().empty() ? 0 : 10) +
              wire::text(out->trace_state()) + attrs +
              wire::number(out->dropped_attributes_count()) + (out->flags() != 0 ? 5 : 0);
    }
    return ok;
  }

  bool status(Value v, m::Status* out, Out size) {
    const bool ok = eachField(v, [&](Key k, Value x) {
      if (named(k, "message")) {
        return string(x, [&](std::string_view s) { out->set_message(s); });
      }
      if (named(k, "code")) {
        return enumeration(x, "StatusCode", &m::Status::StatusCode_Parse,
                           [&](m::Status::StatusCode n) { out->set_code(n); });
      }
      return unknownKey();
    });
    give(size, wire::text(out->message()) + wire::enumSize(out->code()));
    return ok;
  }

  // ---- metrics

  template <class Set>
  bool temporality(Value v, Set&& set) {
    return enumeration(v, "AggregationTemporality", &m::AggregationTemporality_Parse, set);
  }

  // A histogram's or an exponential histogram's data: its points, each read by `point`, and their
  // temporality; with sizes summed, the data member's encoded size into `data`.
  template <class H, class Point>
  bool histogramData(Value x, H* h, size_t& data, Point point) {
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

  bool metric(Value v, m::Metric* out, Out size) {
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

  bool numberPoints(Value v, m::List<m::NumberDataPoint>* out, Out sum) {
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
  template <class P, class F>
  bool point(Value v, P* out, Out lists, F&& own) {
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
  template <class P>
  static size_t timesSize(const P& p) {
    return wire::fixedSize(p.start_time_unix_nano()) + wire::fixedSize(p.time_unix_nano()) +
           wire::number(p.flags());
  }
  template <class P>
  static size_t countSumMinMaxSize(const P& p) {
    return wire::fixedSize(p.count()) + (p.has_sum() ? 9 : 0) + (p.has_min() ? 9 : 0) +
           (p.has_max() ? 9 : 0);
  }

  bool numberPoint(Value v, m::NumberDataPoint* out, Out size) {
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
      *size = timesSize(*out) + (out->value_case() != m::NumberDataPoint::VALUE_NOT_SET ? 9 : 0) +
              lists;
    }
    return ok;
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

  bool histogramPoint(Value v, m::HistogramDataPoint* out, Out size) {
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

  bool buckets(Value v, m::ExponentialHistogramDataPoint::Buckets* out, Out size) {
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

  bool exponentialPoint(Value v, m::ExponentialHistogramDataPoint* out, Out size) {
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

  bool summaryPoint(Value v, m::SummaryDataPoint* out, Out size) {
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

  bool exemplars(Value v, m::List<m::Exemplar>* out, Out sum) {
    return eachSized(v, out, sum,
                     [&](Value e, m::Exemplar* ex, Out n = {}) { return exemplar(e, ex, n); });
  }

  bool exemplar(Value v, m::Exemplar* out, Out size) {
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

  // The keys read last, by a hash of their bytes, and the arena they were copied into.
  static constexpr size_t kKeys = 64;
  std::string_view keys_[kKeys];
  m::Arena* keysArena_ = nullptr;
  // Whether a message field was given twice (see sized()).
  bool twice_ = false;
};

// Decodes with the on-demand reader into `out`, made on `arena`, by fill(decoder, root, out,
// size); false when it gave up. With kSized, the decoder sums the batch's size into `*otlpSize`
// (left as it is when it could not).
template <bool kSized, class Fill, class M>
bool decodeOnDemand(std::string_view json, bool padded, Fill& fill, M* out, m::Arena* arena,
                    std::optional<size_t>* otlpSize) {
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
  Decoder<OnDemandReader, kSized> decoder(text, tokens, &behind, arena);
  // Nothing may follow the root object.
  size_t size = 0;
  if (!fill(decoder, OnDemandReader::Value{0}, out, &size) || !decoder.finished()) return false;
  if (decoder.sized()) *otlpSize = size;
  return true;
}

// The on-demand decoding of a document with its size summed (decode_sized.cpp).
bool decodeOnDemandSized(std::string_view json, bool padded, m::LogsData* out, m::Arena* arena,
                         std::optional<size_t>* otlpSize);
bool decodeOnDemandSized(std::string_view json, bool padded, m::MetricsData* out, m::Arena* arena,
                         std::optional<size_t>* otlpSize);
bool decodeOnDemandSized(std::string_view json, bool padded, m::TracesData* out, m::Arena* arena,
                         std::optional<size_t>* otlpSize);

}  // namespace platform::otlpjson::decoding
