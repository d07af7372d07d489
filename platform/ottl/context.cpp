#include "platform/ottl/context.h"

#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>
#include <absl/strings/strip.h>

#include <array>
#include <utility>

#include "platform/ottl/gotext.h"
#include "platform/strings/format.h"

namespace platform::ottl {

using pdata::ExponentialHistogramDataPoint;
using pdata::HistogramDataPoint;
using pdata::InstrumentationScope;
using pdata::LogRecord;
using pdata::Metric;
using pdata::NumberDataPoint;
using pdata::Resource;
using pdata::Span;
using pdata::SpanEvent;
using pdata::SummaryDataPoint;

std::string_view contextName(ContextKind k) {
  switch (k) {
    case ContextKind::Resource:
      return "resource";
    case ContextKind::Scope:
      return "scope";
    case ContextKind::Log:
      return "log";
    case ContextKind::Span:
      return "span";
    case ContextKind::SpanEvent:
      return "spanevent";
    case ContextKind::Metric:
      return "metric";
    case ContextKind::DataPoint:
      return "datapoint";
  }
  return "";
}

std::optional<ContextKind> contextFromName(std::string_view name) {
  for (ContextKind k :
       {ContextKind::Resource, ContextKind::Scope, ContextKind::Log, ContextKind::Span,
        ContextKind::SpanEvent, ContextKind::Metric, ContextKind::DataPoint}) {
    if (contextName(k) == name) return k;
  }
  return std::nullopt;
}

TransformContext TransformContext::forResource(Resource& resource) {
  TransformContext c;
  c.resource = &resource;
  return c;
}

TransformContext TransformContext::forScope(InstrumentationScope& scope, Resource& resource) {
  TransformContext c;
  c.scope = &scope;
  c.resource = &resource;
  return c;
}

TransformContext TransformContext::forLog(LogRecord& log, InstrumentationScope& scope,
                                          Resource& resource) {
  TransformContext c = forScope(scope, resource);
  c.log = &log;
  return c;
}

TransformContext TransformContext::forLog(pdata::ResourceLogs& rl, pdata::ScopeLogs& sl,
                                          LogRecord& log) {
  TransformContext c = forLog(log, *sl.mutable_scope(), *rl.mutable_resource());
  c.withSchemaUrls(rl.mutable_schema_url(), sl.mutable_schema_url());
  return c;
}

TransformContext TransformContext::forSpan(Span& span, InstrumentationScope& scope,
                                           Resource& resource) {
  TransformContext c = forScope(scope, resource);
  c.span = &span;
  return c;
}

TransformContext TransformContext::forSpan(pdata::ResourceSpans& rs, pdata::ScopeSpans& ss,
                                           Span& span) {
  TransformContext c = forSpan(span, *ss.mutable_scope(), *rs.mutable_resource());
  c.withSchemaUrls(rs.mutable_schema_url(), ss.mutable_schema_url());
  return c;
}

TransformContext TransformContext::forSpanEvent(SpanEvent& event, int64_t eventIndex, Span& span,
                                                InstrumentationScope& scope, Resource& resource) {
  TransformContext c = forSpan(span, scope, resource);
  c.spanEvent = &event;
  c.spanEventIndex = eventIndex;
  return c;
}

TransformContext TransformContext::forMetric(Metric& metric, InstrumentationScope& scope,
                                             Resource& resource) {
  TransformContext c = forScope(scope, resource);
  c.metric = &metric;
  return c;
}

TransformContext TransformContext::forMetric(pdata::ResourceMetrics& rm, pdata::ScopeMetrics& sm,
                                             Metric& metric) {
  TransformContext c = forMetric(metric, *sm.mutable_scope(), *rm.mutable_resource());
  c.withSchemaUrls(rm.mutable_schema_url(), sm.mutable_schema_url());
  return c;
}

TransformContext TransformContext::forDataPoint(DataPoint point, Metric& metric,
                                                InstrumentationScope& scope, Resource& resource) {
  TransformContext c = forMetric(metric, scope, resource);
  c.point = point;
  return c;
}

// ---------------------------------------------------------------------------------------------
// Keyed access into maps and values.

namespace {

// Upper bound for the slice that writing to `x[i]` of an empty value creates.
constexpr int64_t kMaxCreatedSliceLength = 10000;

struct KeyRef {
  bool isString = true;
  std::string_view s;
  int64_t i = 0;
};

Result<KeyRef> keyOf(const PathKey& k, TransformContext& ctx, std::string& scratch) {
  if (!k.expr) return KeyRef{k.isString, k.s, k.i};
  auto v = k.expr->get(ctx);
  if (!v.ok()) return v.error();
  if (v->isString()) {
    scratch = std::move(v->mutableString());
    return KeyRef{true, scratch, 0};
  }
  if (v->isInt()) return KeyRef{false, {}, v->asInt()};
  return errors::make("invalid key type: " + std::string(v->typeName()) +
                      " (a key must be a string or an int64)");
}

AnyValue* findKey(KeyValues* kvs, std::string_view key) {
  for (auto& kv : *kvs) {
    if (kv.key() == key) return kv.mutable_value();
  }
  return nullptr;
}

std::string_view anyTypeName(const AnyValue& v) { return pdata::kindName(pdata::kindOf(v)); }

// Reads v[keys[from]]...; a missing map key gives nil.
Result<Value> getIndexed(AnyValue* cur, const std::vector<PathKey>& keys, size_t from,
                         TransformContext& ctx) {
  std::string scratch;
  for (size_t i = from; i < keys.size(); ++i) {
    auto k = keyOf(keys[i], ctx, scratch);
    if (!k.ok()) return k.error();
    if (cur->has_kvlist_value()) {
      if (!k->isString) return errors::make("map values must be indexed by a string");
      cur = findKey(cur->mutable_kvlist_value()->mutable_values(), k->s);
      if (cur == nullptr) return Value();
    } else if (cur->has_array_value()) {
      if (k->isString) return errors::make("slice values must be indexed by an int64");
      auto* items = cur->mutable_array_value()->mutable_values();
      if (k->i < 0 || k->i >= items->size()) {
        return errors::make(absl::StrCat("index ", k->i, " out of bounds"));
      }
      cur = items->Mutable(static_cast<int>(k->i));
    } else {
      return errors::make(absl::StrCat("type ", av(anyTypeName(*cur)), " does not support ",
                                       k->isString ? "string" : "int", " indexing"));
    }
  }
  return fromAny(*cur);
}

// Finds or creates the slot that v[keys[from]]... names.
Result<AnyValue*> slotIndexed(AnyValue* cur, const std::vector<PathKey>& keys, size_t from,
                              TransformContext& ctx) {
  std::string scratch;
  for (size_t i = from; i < keys.size(); ++i) {
    auto k = keyOf(keys[i], ctx, scratch);
    if (!k.ok()) return k.error();
    if (cur->value_case() == AnyValue::VALUE_NOT_SET) {
      if (k->isString) {
        cur->mutable_kvlist_value();
      } else {
        if (k->i < 0 || k->i >= kMaxCreatedSliceLength) {
          return errors::make(absl::StrCat("index ", k->i, " out of bounds"));
        }
        auto* items = cur->mutable_array_value()->mutable_values();
        for (int64_t n = 0; n <= k->i; ++n) items->Add();
      }
    }
    if (cur->has_kvlist_value()) {
      if (!k->isString) return errors::make("map values must be indexed by a string");
      auto* kvs = cur->mutable_kvlist_value()->mutable_values();
      AnyValue* next = findKey(kvs, k->s);
      if (next == nullptr) {
        KeyValue* kv = kvs->Add();
        kv->set_key(std::string(k->s));
        next = kv->mutable_value();
      }
      cur = next;
    } else if (cur->has_array_value()) {
      if (k->isString) return errors::make("slice values must be indexed by an int64");
      auto* items = cur->mutable_array_value()->mutable_values();
      if (k->i < 0 || k->i >= items->size()) {
        return errors::make(absl::StrCat("index ", k->i, " out of bounds"));
      }
      cur = items->Mutable(static_cast<int>(k->i));
    } else {
      return errors::make(absl::StrCat("type ", av(anyTypeName(*cur)), " does not support ",
                                       k->isString ? "string" : "int", " indexing"));
    }
  }
  return cur;
}

Error storable(const Value& v) {
  if (v.isTime() || v.isDuration()) {
    return errors::make("cannot store a value of type " + std::string(v.typeName()));
  }
  return {};
}

using MapField = KeyValues* (*)(TransformContext&);
using AnyField = AnyValue* (*)(TransformContext&);

// A map-valued field (attributes, cache, metadata) with optional keys.
GetSetter mapPath(MapField field, std::vector<PathKey> keys) {
  auto shared = std::make_shared<std::vector<PathKey>>(std::move(keys));
  Getter get([field, shared](TransformContext& ctx) -> Result<Value> {
    KeyValues* kvs = field(ctx);
    if (kvs == nullptr) return Value();
    const auto& keys = *shared;
    if (keys.empty()) return Value::mapRef(kvs);
    std::string scratch;
    auto k = keyOf(keys[0], ctx, scratch);
    if (!k.ok()) return k.error();
    if (!k->isString) return errors::make("non-string indexing is not supported");
    AnyValue* v = findKey(kvs, k->s);
    if (v == nullptr) return Value();
    if (keys.size() == 1) return fromAny(*v);
    return getIndexed(v, keys, 1, ctx);
  });
  SetFunc set = [field, shared](TransformContext& ctx, const Value& val) -> Error {
    KeyValues* kvs = field(ctx);
    if (kvs == nullptr) return {};
    const auto& keys = *shared;
    if (keys.empty()) {
      if (!val.isMap()) return {};
      if (val.asMap() == kvs) return {};
      KeyValues copy = *val.asMap();
      kvs->Swap(&copy);
      return {};
    }
    if (Error e = storable(val)) return e;
    std::string scratch;
    auto k = keyOf(keys[0], ctx, scratch);
    if (!k.ok()) return k.error();
    if (!k->isString) return errors::make("non-string indexing is not supported");
    AnyValue* slot = findKey(kvs, k->s);
    if (slot == nullptr) {
      // Copy the value before the map grows: it may be this very map.
      AnyValue tmp;
      if (keys.size() == 1) {
        if (Error e = toAny(val, &tmp)) return e;
      }
      KeyValue* kv = kvs->Add();
      kv->set_key(std::string(k->s));
      if (keys.size() == 1) {
        kv->mutable_value()->Swap(&tmp);
        return {};
      }
      slot = kv->mutable_value();
    }
    if (keys.size() > 1) {
      auto deeper = slotIndexed(slot, keys, 1, ctx);
      if (!deeper.ok()) return deeper.error();
      slot = *deeper;
    }
    // Each key below the attribute goes one level down.
    return toAny(val, slot, static_cast<int>(keys.size()));
  };
  return {std::move(get), std::move(set)};
}

// An AnyValue-valued field (log body) with optional keys.
GetSetter anyPath(AnyField field, std::vector<PathKey> keys) {
  auto shared = std::make_shared<std::vector<PathKey>>(std::move(keys));
  Getter get([field, shared](TransformContext& ctx) -> Result<Value> {
    AnyValue* v = field(ctx);
    if (v == nullptr) return Value();
    if (shared->empty()) return fromAny(*v);
    return getIndexed(v, *shared, 0, ctx);
  });
  SetFunc set = [field, shared](TransformContext& ctx, const Value& val) -> Error {
    AnyValue* v = field(ctx);
    if (v == nullptr) return {};
    if (Error e = storable(val)) return e;
    if (!shared->empty()) {
      // Copy first: the value may live inside the slot's own tree.
      AnyValue tmp;
      if (Error e = toAny(val, &tmp, static_cast<int>(shared->size()) + 1)) return e;
      auto slot = slotIndexed(v, *shared, 0, ctx);
      if (!slot.ok()) return slot.error();
      (*slot)->Swap(&tmp);
      return {};
    }
    return toAny(val, v);
  };
  return {std::move(get), std::move(set)};
}

template <class Get, class Set>
GetSetter make(Get get, Set set) {
  return {Getter(ExprFunc(std::move(get))), SetFunc(std::move(set))};
}

// A string field: reading gives the string; writing takes strings and ignores other kinds.
template <class Field>
GetSetter stringPath(Field field) {
  return make(
      [field](TransformContext& ctx) -> Result<Value> {
        std::string* s = field(ctx);
        if (s == nullptr) return Value();
        return Value::ofString(*s);
      },
      [field](TransformContext& ctx, const Value& v) -> Error {
        std::string* s = field(ctx);
        if (s != nullptr && v.isString()) *s = v.asString();
        return {};
      });
}

// An integer field of a message: `get(msg)` and `set(msg, int64)`.
template <class Msg, class Get, class Set>
GetSetter intPath(Msg msg, Get get, Set set) {
  return make(
      [msg, get](TransformContext& ctx) -> Result<Value> {
        auto* m = msg(ctx);
        if (m == nullptr) return Value();
        return Value::ofInt(static_cast<int64_t>(get(*m)));
      },
      [msg, set](TransformContext& ctx, const Value& v) -> Error {
        auto* m = msg(ctx);
        if (m != nullptr && v.isInt()) set(*m, v.asInt());
        return {};
      });
}

template <class Msg, class Get, class Set>
GetSetter doublePath(Msg msg, Get get, Set set) {
  return make(
      [msg, get](TransformContext& ctx) -> Result<Value> {
        auto* m = msg(ctx);
        if (m == nullptr) return Value();
        return Value::ofDouble(get(*m));
      },
      [msg, set](TransformContext& ctx, const Value& v) -> Error {
        auto* m = msg(ctx);
        if (m != nullptr && v.isDouble()) set(*m, v.asDouble());
        return {};
      });
}

// A nanosecond timestamp field read as time.Time.
template <class Msg, class Get, class Set>
GetSetter timePath(Msg msg, Get get, Set set) {
  return make(
      [msg, get](TransformContext& ctx) -> Result<Value> {
        auto* m = msg(ctx);
        if (m == nullptr) return Value();
        return Value::ofTime(absl::FromUnixNanos(static_cast<int64_t>(get(*m))));
      },
      [msg, set](TransformContext& ctx, const Value& v) -> Error {
        auto* m = msg(ctx);
        if (m != nullptr && v.isTime()) set(*m, absl::ToUnixNanos(v.asTime()));
        return {};
      });
}

// Trace and span ids: bytes of a fixed width (all zeros when unset) and their hex text.
template <class Msg, class Get, class Mut>
GetSetter idPath(Msg msg, Get get, Mut mut, size_t width) {
  return make(
      [msg, get, width](TransformContext& ctx) -> Result<Value> {
        auto* m = msg(ctx);
        if (m == nullptr) return Value();
        const std::string& id = get(*m);
        if (id.size() != width) return Value::ofBytes(std::string(width, '\0'));
        return Value::ofBytes(id);
      },
      [msg, mut, width](TransformContext& ctx, const Value& v) -> Error {
        auto* m = msg(ctx);
        if (m == nullptr || !v.isBytes() || v.asBytes().size() != width) return {};
        if (v.asBytes() == std::string(width, '\0')) {
          mut(*m)->clear();
        } else {
          *mut(*m) = v.asBytes();
        }
        return {};
      });
}

template <class Msg, class Get, class Mut>
GetSetter idStringPath(Msg msg, Get get, Mut mut, size_t width) {
  return make(
      [msg, get, width](TransformContext& ctx) -> Result<Value> {
        auto* m = msg(ctx);
        if (m == nullptr) return Value();
        const std::string& id = get(*m);
        if (id.size() != width || id == std::string(width, '\0')) return Value::ofString("");
        return Value::ofString(absl::BytesToHexString(id));
      },
      [msg, mut, width](TransformContext& ctx, const Value& v) -> Error {
        auto* m = msg(ctx);
        if (m == nullptr || !v.isString()) return {};
        const std::string& hex = v.asString();
        bool ok = hex.size() == width * 2;
        for (char c : hex) {
          ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
        }
        if (!ok)
          return errors::make("invalid id " + strings::quote(hex) + ": expected " +
                              std::to_string(width * 2) + " hex digits");
        std::string bytes = absl::HexStringToBytes(hex);
        if (bytes == std::string(width, '\0')) bytes.clear();
        *mut(*m) = std::move(bytes);
        return {};
      });
}

// Slices of numbers (bucket counts, explicit bounds) read as owned slices.
template <class Field>
GetSetter uintSlicePath(Field field) {
  return make(
      [field](TransformContext& ctx) -> Result<Value> {
        auto* f = field(ctx);
        if (f == nullptr) return Value();
        Value out = Value::newSlice();
        out.asSlice()->Reserve(f->size());
        for (auto x : *f) out.asSlice()->Add()->set_int_value(static_cast<int64_t>(x));
        return out;
      },
      [field](TransformContext& ctx, const Value& v) -> Error {
        auto* f = field(ctx);
        if (f == nullptr || !v.isSlice()) return {};
        std::vector<uint64_t> vals;
        for (const auto& e : *v.asSlice()) {
          if (!e.has_int_value()) return {};
          vals.push_back(static_cast<uint64_t>(e.int_value()));
        }
        f->Clear();
        for (auto x : vals) f->Add(x);
        return {};
      });
}

template <class Field>
GetSetter doubleSlicePath(Field field) {
  return make(
      [field](TransformContext& ctx) -> Result<Value> {
        auto* f = field(ctx);
        if (f == nullptr) return Value();
        Value out = Value::newSlice();
        out.asSlice()->Reserve(f->size());
        for (double x : *f) out.asSlice()->Add()->set_double_value(x);
        return out;
      },
      [field](TransformContext& ctx, const Value& v) -> Error {
        auto* f = field(ctx);
        if (f == nullptr || !v.isSlice()) return {};
        std::vector<double> vals;
        for (const auto& e : *v.asSlice()) {
          if (!e.has_double_value()) return {};
          vals.push_back(e.double_value());
        }
        f->Clear();
        for (double x : vals) f->Add(x);
        return {};
      });
}

// ---------------------------------------------------------------------------------------------
// Path tables.

using Segments = std::vector<std::string>;

struct PathRequest {
  ContextKind kind;
  const Segments& all;
  size_t from;  // first segment this resolver looks at
  std::vector<PathKey>& keys;

  size_t rest() const { return all.size() - from; }
  const std::string& at(size_t i) const { return all[from + i]; }
  bool is(std::initializer_list<std::string_view> names) const {
    if (rest() != names.size()) return false;
    size_t i = 0;
    for (auto n : names) {
      if (at(i++) != n) return false;
    }
    return true;
  }
};

std::string joined(const Segments& s) { return absl::StrJoin(s, "."); }

Error invalidPath(const PathRequest& r, std::string_view contextLabel) {
  const std::string segment = r.from < r.all.size() ? r.all[r.from] : r.all.back();
  return errors::make(absl::StrCat("segment ", strings::quote(segment), " from path ",
                                   strings::quote(joined(r.all)), " is not a valid path for the ",
                                   av(contextLabel), " context"));
}

Error noKeys(const PathRequest& r) {
  return errors::make("path " + strings::quote(joined(r.all)) + " does not support keys");
}

// Wraps a keyless path: refuses keys.
Result<GetSetter> plain(const PathRequest& r, GetSetter gs) {
  if (!r.keys.empty()) return noKeys(r);
  return gs;
}

KeyValues* cacheOf(TransformContext& c) { return &c.cache(); }

Result<GetSetter> resolveResource(PathRequest& r) {
  auto res = [](TransformContext& c) { return c.resource; };
  if (r.is({"attributes"})) {
    return mapPath(
        [](TransformContext& c) -> KeyValues* {
          return c.resource ? c.resource->mutable_attributes() : nullptr;
        },
        std::move(r.keys));
  }
  if (r.is({"dropped_attributes_count"})) {
    return plain(r, intPath(
                        res, [](const Resource& m) { return m.dropped_attributes_count(); },
                        [](Resource& m, int64_t v) {
                          m.set_dropped_attributes_count(static_cast<uint32_t>(v));
                        }));
  }
  if (r.is({"schema_url"})) {
    return plain(r, stringPath([](TransformContext& c) { return c.resourceSchemaUrl; }));
  }
  return invalidPath(r, "resource");
}

Result<GetSetter> resolveScope(PathRequest& r) {
  auto sc = [](TransformContext& c) { return c.scope; };
  if (r.is({"attributes"})) {
    return mapPath(
        [](TransformContext& c) -> KeyValues* {
          return c.scope ? c.scope->mutable_attributes() : nullptr;
        },
        std::move(r.keys));
  }
  if (r.is({"name"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.scope ? c.scope->mutable_name() : nullptr;
                 }));
  }
  if (r.is({"version"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.scope ? c.scope->mutable_version() : nullptr;
                 }));
  }
  if (r.is({"dropped_attributes_count"})) {
    return plain(r,
                 intPath(
                     sc, [](const InstrumentationScope& m) { return m.dropped_attributes_count(); },
                     [](InstrumentationScope& m, int64_t v) {
                       m.set_dropped_attributes_count(static_cast<uint32_t>(v));
                     }));
  }
  if (r.is({"schema_url"})) {
    return plain(r, stringPath([](TransformContext& c) { return c.scopeSchemaUrl; }));
  }
  return invalidPath(r, "instrumentation scope");
}

// `body.string`: the body as text (reading); writing stores a string body.
GetSetter bodyString() {
  return make(
      [](TransformContext& c) -> Result<Value> {
        if (c.log == nullptr) return Value();
        return Value::ofString(pdata::asText(c.log->body()));
      },
      [](TransformContext& c, const Value& v) -> Error {
        if (c.log != nullptr && v.isString()) c.log->mutable_body()->set_string_value(v.asString());
        return {};
      });
}

Result<GetSetter> resolveLog(PathRequest& r) {
  auto log = [](TransformContext& c) { return c.log; };
  if (r.is({"attributes"})) {
    return mapPath(
        [](TransformContext& c) -> KeyValues* {
          return c.log ? c.log->mutable_attributes() : nullptr;
        },
        std::move(r.keys));
  }
  if (r.is({"cache"})) return mapPath(cacheOf, std::move(r.keys));
  if (r.is({"body"})) {
    return anyPath(
        [](TransformContext& c) -> AnyValue* { return c.log ? c.log->mutable_body() : nullptr; },
        std::move(r.keys));
  }
  if (r.is({"body", "string"})) return plain(r, bodyString());
  if (r.is({"severity_number"})) {
    return plain(r, intPath(
                        log, [](const LogRecord& m) { return m.severity_number(); },
                        [](LogRecord& m, int64_t v) {
                          m.set_severity_number(static_cast<pdata::SeverityNumber>(v));
                        }));
  }
  if (r.is({"severity_text"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.log ? c.log->mutable_severity_text() : nullptr;
                 }));
  }
  if (r.is({"event_name"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.log ? c.log->mutable_event_name() : nullptr;
                 }));
  }
  if (r.is({"time_unix_nano"})) {
    return plain(
        r, intPath(
               log, [](const LogRecord& m) { return m.time_unix_nano(); },
               [](LogRecord& m, int64_t v) { m.set_time_unix_nano(static_cast<uint64_t>(v)); }));
  }
  if (r.is({"observed_time_unix_nano"})) {
    return plain(r, intPath(
                        log, [](const LogRecord& m) { return m.observed_time_unix_nano(); },
                        [](LogRecord& m, int64_t v) {
                          m.set_observed_time_unix_nano(static_cast<uint64_t>(v));
                        }));
  }
  if (r.is({"time"})) {
    return plain(
        r, timePath(
               log, [](const LogRecord& m) { return m.time_unix_nano(); },
               [](LogRecord& m, int64_t v) { m.set_time_unix_nano(static_cast<uint64_t>(v)); }));
  }
  if (r.is({"observed_time"})) {
    return plain(r, timePath(
                        log, [](const LogRecord& m) { return m.observed_time_unix_nano(); },
                        [](LogRecord& m, int64_t v) {
                          m.set_observed_time_unix_nano(static_cast<uint64_t>(v));
                        }));
  }
  if (r.is({"flags"})) {
    return plain(r, intPath(
                        log, [](const LogRecord& m) { return m.flags(); },
                        [](LogRecord& m, int64_t v) { m.set_flags(static_cast<uint32_t>(v)); }));
  }
  if (r.is({"dropped_attributes_count"})) {
    return plain(r, intPath(
                        log, [](const LogRecord& m) { return m.dropped_attributes_count(); },
                        [](LogRecord& m, int64_t v) {
                          m.set_dropped_attributes_count(static_cast<uint32_t>(v));
                        }));
  }
  auto traceGet = [](const LogRecord& m) -> const std::string& { return m.trace_id(); };
  auto traceMut = [](LogRecord& m) { return m.mutable_trace_id(); };
  auto spanGet = [](const LogRecord& m) -> const std::string& { return m.span_id(); };
  auto spanMut = [](LogRecord& m) { return m.mutable_span_id(); };
  if (r.is({"trace_id"})) return plain(r, idPath(log, traceGet, traceMut, 16));
  if (r.is({"trace_id", "string"})) return plain(r, idStringPath(log, traceGet, traceMut, 16));
  if (r.is({"span_id"})) return plain(r, idPath(log, spanGet, spanMut, 8));
  if (r.is({"span_id", "string"})) return plain(r, idStringPath(log, spanGet, spanMut, 8));
  return invalidPath(r, "log");
}

const char* const kSpanKindNames[] = {"Unspecified", "Internal", "Server",
                                      "Client",      "Producer", "Consumer"};
const char* const kSpanKindSymbols[] = {"SPAN_KIND_UNSPECIFIED", "SPAN_KIND_INTERNAL",
                                        "SPAN_KIND_SERVER",      "SPAN_KIND_CLIENT",
                                        "SPAN_KIND_PRODUCER",    "SPAN_KIND_CONSUMER"};

GetSetter spanKindText(const char* const* names) {
  return make(
      [names](TransformContext& c) -> Result<Value> {
        if (c.span == nullptr) return Value();
        const int k = c.span->kind();
        if (k < 0 || k > 5) return Value::ofString("");
        return Value::ofString(names[k]);
      },
      [names](TransformContext& c, const Value& v) -> Error {
        if (c.span == nullptr || !v.isString()) return {};
        for (int k = 0; k <= 5; ++k) {
          if (v.asString() == names[k]) c.span->set_kind(static_cast<pdata::SpanKind>(k));
        }
        return {};
      });
}

// W3C trace state "k1=v1,k2=v2": the entry for one key.
GetSetter traceStateKey(std::vector<PathKey> keys) {
  auto shared = std::make_shared<std::vector<PathKey>>(std::move(keys));
  return make(
      [shared](TransformContext& c) -> Result<Value> {
        if (c.span == nullptr) return Value();
        std::string scratch;
        auto k = keyOf((*shared)[0], c, scratch);
        if (!k.ok()) return k.error();
        if (!k->isString) return errors::make("trace_state must be indexed by a string");
        for (absl::string_view entry : absl::StrSplit(c.span->trace_state(), ',')) {
          entry = absl::StripAsciiWhitespace(entry);
          const size_t eq = entry.find('=');
          if (eq != absl::string_view::npos && sv(entry.substr(0, eq)) == k->s) {
            return Value::ofString(std::string(entry.substr(eq + 1)));
          }
        }
        return Value();
      },
      [shared](TransformContext& c, const Value& v) -> Error {
        if (c.span == nullptr || !v.isString()) return {};
        std::string scratch;
        auto k = keyOf((*shared)[0], c, scratch);
        if (!k.ok()) return k.error();
        if (!k->isString) return errors::make("trace_state must be indexed by a string");
        std::vector<std::string> entries = {absl::StrCat(av(k->s), "=", v.asString())};
        for (absl::string_view entry : absl::StrSplit(c.span->trace_state(), ',')) {
          entry = absl::StripAsciiWhitespace(entry);
          if (entry.empty()) continue;
          const size_t eq = entry.find('=');
          if (eq != absl::string_view::npos && sv(entry.substr(0, eq)) == k->s) continue;
          entries.emplace_back(entry);
        }
        *c.span->mutable_trace_state() = absl::StrJoin(entries, ",");
        return {};
      });
}

Result<GetSetter> resolveSpan(PathRequest& r) {
  auto span = [](TransformContext& c) { return c.span; };
  if (r.is({"attributes"})) {
    return mapPath(
        [](TransformContext& c) -> KeyValues* {
          return c.span ? c.span->mutable_attributes() : nullptr;
        },
        std::move(r.keys));
  }
  if (r.is({"cache"}) && r.kind == ContextKind::Span) return mapPath(cacheOf, std::move(r.keys));
  if (r.is({"name"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.span ? c.span->mutable_name() : nullptr;
                 }));
  }
  if (r.is({"kind"})) {
    return plain(r, intPath(
                        span, [](const Span& m) { return m.kind(); },
                        [](Span& m, int64_t v) { m.set_kind(static_cast<pdata::SpanKind>(v)); }));
  }
  if (r.is({"kind", "string"})) return plain(r, spanKindText(kSpanKindNames));
  if (r.is({"kind", "deprecated_string"})) return plain(r, spanKindText(kSpanKindSymbols));
  if (r.is({"trace_state"})) {
    if (!r.keys.empty()) {
      if (r.keys.size() != 1) return noKeys(r);
      return traceStateKey(std::move(r.keys));
    }
    return stringPath(
        [](TransformContext& c) { return c.span ? c.span->mutable_trace_state() : nullptr; });
  }
  if (r.is({"status", "code"})) {
    return plain(r, intPath(
                        span, [](const Span& m) { return m.status().code(); },
                        [](Span& m, int64_t v) {
                          m.mutable_status()->set_code(static_cast<pdata::StatusCode>(v));
                        }));
  }
  if (r.is({"status", "message"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.span ? c.span->mutable_status()->mutable_message() : nullptr;
                 }));
  }
  struct Num {
    const char* name;
    uint64_t (*get)(const Span&);
    void (*set)(Span&, int64_t);
  };
  static const Num nums[] = {
      {"start_time_unix_nano", [](const Span& m) -> uint64_t { return m.start_time_unix_nano(); },
       [](Span& m, int64_t v) { m.set_start_time_unix_nano(static_cast<uint64_t>(v)); }},
      {"end_time_unix_nano", [](const Span& m) -> uint64_t { return m.end_time_unix_nano(); },
       [](Span& m, int64_t v) { m.set_end_time_unix_nano(static_cast<uint64_t>(v)); }},
      {"dropped_attributes_count",
       [](const Span& m) -> uint64_t { return m.dropped_attributes_count(); },
       [](Span& m, int64_t v) { m.set_dropped_attributes_count(static_cast<uint32_t>(v)); }},
      {"dropped_events_count", [](const Span& m) -> uint64_t { return m.dropped_events_count(); },
       [](Span& m, int64_t v) { m.set_dropped_events_count(static_cast<uint32_t>(v)); }},
      {"dropped_links_count", [](const Span& m) -> uint64_t { return m.dropped_links_count(); },
       [](Span& m, int64_t v) { m.set_dropped_links_count(static_cast<uint32_t>(v)); }},
      {"flags", [](const Span& m) -> uint64_t { return m.flags(); },
       [](Span& m, int64_t v) { m.set_flags(static_cast<uint32_t>(v)); }},
  };
  for (const auto& n : nums) {
    if (r.is({n.name})) return plain(r, intPath(span, n.get, n.set));
  }
  if (r.is({"start_time"})) return plain(r, timePath(span, nums[0].get, nums[0].set));
  if (r.is({"end_time"})) return plain(r, timePath(span, nums[1].get, nums[1].set));
  auto traceGet = [](const Span& m) -> const std::string& { return m.trace_id(); };
  auto traceMut = [](Span& m) { return m.mutable_trace_id(); };
  auto spanGet = [](const Span& m) -> const std::string& { return m.span_id(); };
  auto spanMut = [](Span& m) { return m.mutable_span_id(); };
  auto parentGet = [](const Span& m) -> const std::string& { return m.parent_span_id(); };
  auto parentMut = [](Span& m) { return m.mutable_parent_span_id(); };
  if (r.is({"trace_id"})) return plain(r, idPath(span, traceGet, traceMut, 16));
  if (r.is({"trace_id", "string"})) return plain(r, idStringPath(span, traceGet, traceMut, 16));
  if (r.is({"span_id"})) return plain(r, idPath(span, spanGet, spanMut, 8));
  if (r.is({"span_id", "string"})) return plain(r, idStringPath(span, spanGet, spanMut, 8));
  if (r.is({"parent_span_id"})) return plain(r, idPath(span, parentGet, parentMut, 8));
  if (r.is({"parent_span_id", "string"})) {
    return plain(r, idStringPath(span, parentGet, parentMut, 8));
  }
  return invalidPath(r, "span");
}

Result<GetSetter> resolveSpanEvent(PathRequest& r) {
  auto ev = [](TransformContext& c) { return c.spanEvent; };
  if (r.is({"attributes"})) {
    return mapPath(
        [](TransformContext& c) -> KeyValues* {
          return c.spanEvent ? c.spanEvent->mutable_attributes() : nullptr;
        },
        std::move(r.keys));
  }
  if (r.is({"cache"})) return mapPath(cacheOf, std::move(r.keys));
  if (r.is({"name"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.spanEvent ? c.spanEvent->mutable_name() : nullptr;
                 }));
  }
  auto tget = [](const SpanEvent& m) -> uint64_t { return m.time_unix_nano(); };
  auto tset = [](SpanEvent& m, int64_t v) { m.set_time_unix_nano(static_cast<uint64_t>(v)); };
  if (r.is({"time_unix_nano"})) return plain(r, intPath(ev, tget, tset));
  if (r.is({"time"})) return plain(r, timePath(ev, tget, tset));
  if (r.is({"dropped_attributes_count"})) {
    return plain(r, intPath(
                        ev, [](const SpanEvent& m) { return m.dropped_attributes_count(); },
                        [](SpanEvent& m, int64_t v) {
                          m.set_dropped_attributes_count(static_cast<uint32_t>(v));
                        }));
  }
  if (r.is({"event_index"})) {
    GetSetter gs;
    gs.getter = Getter([](TransformContext& c) -> Result<Value> {
      if (c.spanEvent == nullptr) return Value();
      return Value::ofInt(c.spanEventIndex);
    });
    return plain(r, std::move(gs));
  }
  return invalidPath(r, "span event");
}

int64_t metricType(const Metric& m) {
  switch (pdata::metricKind(m)) {
    case pdata::MetricKind::Empty:
      return 0;
    case pdata::MetricKind::Gauge:
      return 1;
    case pdata::MetricKind::Sum:
      return 2;
    case pdata::MetricKind::Histogram:
      return 3;
    case pdata::MetricKind::ExponentialHistogram:
      return 4;
    case pdata::MetricKind::Summary:
      return 5;
  }
  return 0;
}

Result<GetSetter> resolveMetric(PathRequest& r) {
  if (r.is({"cache"}) && r.kind == ContextKind::Metric) return mapPath(cacheOf, std::move(r.keys));
  if (r.is({"metadata"})) {
    return mapPath(
        [](TransformContext& c) -> KeyValues* {
          return c.metric ? c.metric->mutable_metadata() : nullptr;
        },
        std::move(r.keys));
  }
  if (r.is({"name"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.metric ? c.metric->mutable_name() : nullptr;
                 }));
  }
  if (r.is({"description"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.metric ? c.metric->mutable_description() : nullptr;
                 }));
  }
  if (r.is({"unit"})) {
    return plain(r, stringPath([](TransformContext& c) {
                   return c.metric ? c.metric->mutable_unit() : nullptr;
                 }));
  }
  if (r.is({"type"})) {
    // The data type follows from the data the metric holds; writing it changes nothing.
    return plain(r, make(
                        [](TransformContext& c) -> Result<Value> {
                          if (c.metric == nullptr) return Value();
                          return Value::ofInt(metricType(*c.metric));
                        },
                        [](TransformContext&, const Value&) -> Error { return {}; }));
  }
  if (r.is({"aggregation_temporality"})) {
    return plain(r,
                 make(
                     [](TransformContext& c) -> Result<Value> {
                       Metric* m = c.metric;
                       if (m == nullptr) return Value();
                       if (m->has_sum()) return Value::ofInt(m->sum().aggregation_temporality());
                       if (m->has_histogram()) {
                         return Value::ofInt(m->histogram().aggregation_temporality());
                       }
                       if (m->has_exponential_histogram()) {
                         return Value::ofInt(m->exponential_histogram().aggregation_temporality());
                       }
                       return Value();
                     },
                     [](TransformContext& c, const Value& v) -> Error {
                       Metric* m = c.metric;
                       if (m == nullptr || !v.isInt()) return {};
                       const auto t = static_cast<pdata::AggregationTemporality>(v.asInt());
                       if (m->has_sum()) m->mutable_sum()->set_aggregation_temporality(t);
                       if (m->has_histogram()) {
                         m->mutable_histogram()->set_aggregation_temporality(t);
                       }
                       if (m->has_exponential_histogram()) {
                         m->mutable_exponential_histogram()->set_aggregation_temporality(t);
                       }
                       return {};
                     }));
  }
  if (r.is({"is_monotonic"})) {
    return plain(r, make(
                        [](TransformContext& c) -> Result<Value> {
                          if (c.metric == nullptr || !c.metric->has_sum()) return Value();
                          return Value::ofBool(c.metric->sum().is_monotonic());
                        },
                        [](TransformContext& c, const Value& v) -> Error {
                          if (c.metric != nullptr && c.metric->has_sum() && v.isBool()) {
                            c.metric->mutable_sum()->set_is_monotonic(v.asBool());
                          }
                          return {};
                        }));
  }
  return invalidPath(r, "metric");
}

template <class T>
constexpr bool isNoPoint = std::is_same_v<std::decay_t<T>, std::monostate>;

KeyValues* pointAttributes(TransformContext& c) {
  return std::visit(
      [](auto& p) -> KeyValues* {
        if constexpr (isNoPoint<decltype(p)>) {
          return nullptr;
        } else {
          return p ? p->mutable_attributes() : nullptr;
        }
      },
      c.point);
}

// A field every point kind has: start_time_unix_nano, time_unix_nano, flags.
template <class Get, class Set>
GetSetter commonPointInt(Get get, Set set, bool asTime) {
  ExprFunc g = [get, asTime](TransformContext& c) -> Result<Value> {
    return std::visit(
        [&](auto& p) -> Result<Value> {
          if constexpr (isNoPoint<decltype(p)>) {
            return Value();
          } else {
            if (p == nullptr) return Value();
            const int64_t v = static_cast<int64_t>(get(*p));
            return asTime ? Value::ofTime(absl::FromUnixNanos(v)) : Value::ofInt(v);
          }
        },
        c.point);
  };
  SetFunc s = [set, asTime](TransformContext& c, const Value& v) -> Error {
    if (asTime ? !v.isTime() : !v.isInt()) return {};
    const int64_t x = asTime ? absl::ToUnixNanos(v.asTime()) : v.asInt();
    std::visit(
        [&](auto& p) {
          if constexpr (!isNoPoint<decltype(p)>) {
            if (p != nullptr) set(*p, x);
          }
        },
        c.point);
    return {};
  };
  return {Getter(std::move(g)), std::move(s)};
}

struct StartTime {
  template <class P>
  uint64_t operator()(const P& p) const {
    return p.start_time_unix_nano();
  }
  template <class P>
  void operator()(P& p, int64_t v) const {
    p.set_start_time_unix_nano(static_cast<uint64_t>(v));
  }
};
struct PointTime {
  template <class P>
  uint64_t operator()(const P& p) const {
    return p.time_unix_nano();
  }
  template <class P>
  void operator()(P& p, int64_t v) const {
    p.set_time_unix_nano(static_cast<uint64_t>(v));
  }
};
struct Flags {
  template <class P>
  uint64_t operator()(const P& p) const {
    return p.flags();
  }
  template <class P>
  void operator()(P& p, int64_t v) const {
    p.set_flags(static_cast<uint32_t>(v));
  }
};

template <class P>
P* pointAs(TransformContext& c) {
  auto* pp = std::get_if<P*>(&c.point);
  return pp ? *pp : nullptr;
}

Result<GetSetter> resolveDataPoint(PathRequest& r) {
  if (r.is({"attributes"})) return mapPath(pointAttributes, std::move(r.keys));
  if (r.is({"cache"})) return mapPath(cacheOf, std::move(r.keys));
  if (r.is({"start_time_unix_nano"}))
    return plain(r, commonPointInt(StartTime{}, StartTime{}, false));
  if (r.is({"time_unix_nano"})) return plain(r, commonPointInt(PointTime{}, PointTime{}, false));
  if (r.is({"start_time"})) return plain(r, commonPointInt(StartTime{}, StartTime{}, true));
  if (r.is({"time"})) return plain(r, commonPointInt(PointTime{}, PointTime{}, true));
  if (r.is({"flags"})) return plain(r, commonPointInt(Flags{}, Flags{}, false));
  auto number = [](TransformContext& c) { return pointAs<NumberDataPoint>(c); };
  auto hist = [](TransformContext& c) { return pointAs<HistogramDataPoint>(c); };
  auto exph = [](TransformContext& c) { return pointAs<ExponentialHistogramDataPoint>(c); };
  auto summ = [](TransformContext& c) { return pointAs<SummaryDataPoint>(c); };
  if (r.is({"value_double"})) {
    return plain(r, doublePath(
                        number, [](const NumberDataPoint& p) { return p.as_double(); },
                        [](NumberDataPoint& p, double v) { p.set_as_double(v); }));
  }
  if (r.is({"value_int"})) {
    return plain(r, intPath(
                        number, [](const NumberDataPoint& p) { return p.as_int(); },
                        [](NumberDataPoint& p, int64_t v) { p.set_as_int(v); }));
  }
  if (r.is({"count"})) {
    return plain(r, make(
                        [=](TransformContext& c) -> Result<Value> {
                          if (auto* p = hist(c))
                            return Value::ofInt(static_cast<int64_t>(p->count()));
                          if (auto* p = exph(c))
                            return Value::ofInt(static_cast<int64_t>(p->count()));
                          if (auto* p = summ(c))
                            return Value::ofInt(static_cast<int64_t>(p->count()));
                          return Value();
                        },
                        [=](TransformContext& c, const Value& v) -> Error {
                          if (!v.isInt()) return {};
                          const auto x = static_cast<uint64_t>(v.asInt());
                          if (auto* p = hist(c)) p->set_count(x);
                          if (auto* p = exph(c)) p->set_count(x);
                          if (auto* p = summ(c)) p->set_count(x);
                          return {};
                        }));
  }
  if (r.is({"sum"})) {
    return plain(r, make(
                        [=](TransformContext& c) -> Result<Value> {
                          if (auto* p = hist(c)) return Value::ofDouble(p->sum());
                          if (auto* p = exph(c)) return Value::ofDouble(p->sum());
                          if (auto* p = summ(c)) return Value::ofDouble(p->sum());
                          return Value();
                        },
                        [=](TransformContext& c, const Value& v) -> Error {
                          if (!v.isDouble()) return {};
                          if (auto* p = hist(c)) p->set_sum(v.asDouble());
                          if (auto* p = exph(c)) p->set_sum(v.asDouble());
                          if (auto* p = summ(c)) p->set_sum(v.asDouble());
                          return {};
                        }));
  }
  if (r.is({"bucket_counts"})) {
    return plain(r, uintSlicePath([=](TransformContext& c) {
                   auto* p = hist(c);
                   return p ? p->mutable_bucket_counts() : nullptr;
                 }));
  }
  if (r.is({"explicit_bounds"})) {
    return plain(r, doubleSlicePath([=](TransformContext& c) {
                   auto* p = hist(c);
                   return p ? p->mutable_explicit_bounds() : nullptr;
                 }));
  }
  if (r.is({"scale"})) {
    return plain(r, intPath(
                        exph, [](const ExponentialHistogramDataPoint& p) { return p.scale(); },
                        [](ExponentialHistogramDataPoint& p, int64_t v) {
                          p.set_scale(static_cast<int32_t>(v));
                        }));
  }
  if (r.is({"zero_count"})) {
    return plain(r, intPath(
                        exph, [](const ExponentialHistogramDataPoint& p) { return p.zero_count(); },
                        [](ExponentialHistogramDataPoint& p, int64_t v) {
                          p.set_zero_count(static_cast<uint64_t>(v));
                        }));
  }
  for (const bool positive : {true, false}) {
    const char* side = positive ? "positive" : "negative";
    auto buckets = [=](TransformContext& c) {
      auto* p = exph(c);
      if (p == nullptr) return static_cast<ExponentialHistogramDataPoint::Buckets*>(nullptr);
      return positive ? p->mutable_positive() : p->mutable_negative();
    };
    if (r.is({side, "offset"})) {
      return plain(
          r,
          intPath(
              buckets, [](const ExponentialHistogramDataPoint::Buckets& b) { return b.offset(); },
              [](ExponentialHistogramDataPoint::Buckets& b, int64_t v) {
                b.set_offset(static_cast<int32_t>(v));
              }));
    }
    if (r.is({side, "bucket_counts"})) {
      return plain(r, uintSlicePath([=](TransformContext& c) {
                     auto* b = buckets(c);
                     return b ? b->mutable_bucket_counts() : nullptr;
                   }));
    }
  }
  return invalidPath(r, "datapoint");
}

Result<GetSetter> resolveOwn(PathRequest& r) {
  switch (r.kind) {
    case ContextKind::Resource:
      if (r.is({"cache"})) return mapPath(cacheOf, std::move(r.keys));
      return resolveResource(r);
    case ContextKind::Scope:
      if (r.is({"cache"})) return mapPath(cacheOf, std::move(r.keys));
      return resolveScope(r);
    case ContextKind::Log:
      return resolveLog(r);
    case ContextKind::Span:
      return resolveSpan(r);
    case ContextKind::SpanEvent:
      return resolveSpanEvent(r);
    case ContextKind::Metric:
      return resolveMetric(r);
    case ContextKind::DataPoint:
      return resolveDataPoint(r);
  }
  return invalidPath(r, contextName(r.kind));
}

}  // namespace

Result<GetSetter> resolvePath(ContextKind kind, const std::vector<std::string>& segments,
                              std::vector<PathKey> keys) {
  if (segments.empty()) return errors::make("empty path");
  PathRequest r{kind, segments, 0, keys};
  const std::string& first = segments[0];
  const bool more = segments.size() > 1;
  const bool scopeName = first == "scope" || first == "instrumentation_scope";
  if (more && (first == contextName(kind) || (kind == ContextKind::Scope && scopeName))) {
    r.from = 1;
    return resolveOwn(r);
  }
  if (first == "resource" && kind != ContextKind::Resource) {
    if (!more) return invalidPath(r, contextName(kind));
    r.from = 1;
    return resolveResource(r);
  }
  if (scopeName && kind != ContextKind::Resource && kind != ContextKind::Scope) {
    if (!more) return invalidPath(r, contextName(kind));
    r.from = 1;
    return resolveScope(r);
  }
  if (first == "span" && kind == ContextKind::SpanEvent) {
    if (!more) return invalidPath(r, contextName(kind));
    r.from = 1;
    return resolveSpan(r);
  }
  if (first == "metric" && kind == ContextKind::DataPoint) {
    if (!more) return invalidPath(r, contextName(kind));
    r.from = 1;
    return resolveMetric(r);
  }
  return resolveOwn(r);
}

namespace {

struct EnumEntry {
  const char* name;
  int64_t value;
};

constexpr EnumEntry kSeverity[] = {
    {"SEVERITY_NUMBER_UNSPECIFIED", 0}, {"SEVERITY_NUMBER_TRACE", 1},
    {"SEVERITY_NUMBER_TRACE2", 2},      {"SEVERITY_NUMBER_TRACE3", 3},
    {"SEVERITY_NUMBER_TRACE4", 4},      {"SEVERITY_NUMBER_DEBUG", 5},
    {"SEVERITY_NUMBER_DEBUG2", 6},      {"SEVERITY_NUMBER_DEBUG3", 7},
    {"SEVERITY_NUMBER_DEBUG4", 8},      {"SEVERITY_NUMBER_INFO", 9},
    {"SEVERITY_NUMBER_INFO2", 10},      {"SEVERITY_NUMBER_INFO3", 11},
    {"SEVERITY_NUMBER_INFO4", 12},      {"SEVERITY_NUMBER_WARN", 13},
    {"SEVERITY_NUMBER_WARN2", 14},      {"SEVERITY_NUMBER_WARN3", 15},
    {"SEVERITY_NUMBER_WARN4", 16},      {"SEVERITY_NUMBER_ERROR", 17},
    {"SEVERITY_NUMBER_ERROR2", 18},     {"SEVERITY_NUMBER_ERROR3", 19},
    {"SEVERITY_NUMBER_ERROR4", 20},     {"SEVERITY_NUMBER_FATAL", 21},
    {"SEVERITY_NUMBER_FATAL2", 22},     {"SEVERITY_NUMBER_FATAL3", 23},
    {"SEVERITY_NUMBER_FATAL4", 24},
};
constexpr EnumEntry kSpan[] = {
    {"SPAN_KIND_UNSPECIFIED", 0}, {"SPAN_KIND_INTERNAL", 1}, {"SPAN_KIND_SERVER", 2},
    {"SPAN_KIND_CLIENT", 3},      {"SPAN_KIND_PRODUCER", 4}, {"SPAN_KIND_CONSUMER", 5},
    {"STATUS_CODE_UNSET", 0},     {"STATUS_CODE_OK", 1},     {"STATUS_CODE_ERROR", 2},
};
constexpr EnumEntry kMetric[] = {
    {"AGGREGATION_TEMPORALITY_UNSPECIFIED", 0},
    {"AGGREGATION_TEMPORALITY_DELTA", 1},
    {"AGGREGATION_TEMPORALITY_CUMULATIVE", 2},
    {"METRIC_DATA_TYPE_NONE", 0},
    {"METRIC_DATA_TYPE_GAUGE", 1},
    {"METRIC_DATA_TYPE_SUM", 2},
    {"METRIC_DATA_TYPE_HISTOGRAM", 3},
    {"METRIC_DATA_TYPE_EXPONENTIAL_HISTOGRAM", 4},
    {"METRIC_DATA_TYPE_SUMMARY", 5},
};
constexpr EnumEntry kPointFlags[] = {{"FLAG_NONE", 0}, {"FLAG_NO_RECORDED_VALUE", 1}};

template <size_t N>
std::optional<int64_t> find(const EnumEntry (&table)[N], std::string_view symbol) {
  for (const auto& e : table) {
    if (symbol == e.name) return e.value;
  }
  return std::nullopt;
}

}  // namespace

std::optional<int64_t> lookupEnum(ContextKind kind, std::string_view symbol) {
  switch (kind) {
    case ContextKind::Log:
      return find(kSeverity, symbol);
    case ContextKind::Span:
    case ContextKind::SpanEvent:
      return find(kSpan, symbol);
    case ContextKind::Metric:
      return find(kMetric, symbol);
    case ContextKind::DataPoint: {
      if (auto v = find(kMetric, symbol)) return v;
      return find(kPointFlags, symbol);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace platform::ottl
