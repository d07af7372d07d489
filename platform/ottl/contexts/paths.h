// What the context files share: the table each context declares its paths in, how a path reaches
// the item it reads, the accessors of each kind of field, and the fields several items have.
//
// A context file fills one PathTable through Fields<Reach>, one line per path:
//
//   static const PathTable table("log", [](PathTable& t) {
//     Fields<Member<&TransformContext::log>> f(t);
//     f.text(
//         "severity_text", [](const LogRecord& m) -> std::string_view { return m.severity_text(); },
//         [](LogRecord& m, std::string_view s) { m.set_severity_text(pdata::str(s)); });
//     f.timestamp("time_unix_nano", "time", TimeUnixNano{});
//   });
//
// and context.cpp lists the contexts (their names, their parents, their enums) in one table.
#pragma once

#include <absl/strings/escaping.h>
#include <absl/time/time.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/memory/unrefused.h"
#include "platform/ottl/context.h"
#include "platform/ottl/function.h"
#include "platform/ottl/value.h"

namespace platform::ottl::paths {

// A path being resolved: its segments, the first one the resolving table looks at (after a context
// prefix), and the keys written after the last segment.
struct PathRequest {
  const std::vector<std::string>& all;
  size_t from;
  std::vector<PathKey>& keys;
};

Error invalidPath(const PathRequest& r, std::string_view contextLabel);

// `accessor` with a setter that refuses nil: "cannot set \"<path>\" to nil".
GetSetter refuseNil(GetSetter accessor, std::string_view path);
Error noKeys(const PathRequest& r);

// A path whose accessor depends on the keys written after it.
using KeyedPath = std::function<Result<GetSetter>(PathRequest&)>;

// The paths of one context, by their text after the context prefix ("status.code").
class PathTable {
 public:
  // `label` names the context in refusals ("span event"); `declare(table)` adds its paths.
  template <class Declare>
  PathTable(std::string_view label, Declare declare) : label_(label) {
    declare(*this);
  }

  // What writing nil to a path does: an error (scalars and objects), or what the path's own
  // setter does with it (lists become empty).
  enum class OnNil { Refuse, Pass };
  // A path that takes no keys; each path is declared once. The path kWhole is the item as a
  // whole, named by the context's name alone (`resource`, `span` in a span event).
  void add(std::string_view path, GetSetter accessor, OnNil onNil = OnNil::Refuse);
  void addKeyed(std::string_view path, KeyedPath build);
  static constexpr std::string_view kWhole = "";
  bool hasWhole() const { return entries_.contains(std::string(kWhole)); }

  Result<GetSetter> resolve(PathRequest& r) const;

 private:
  struct Entry {
    GetSetter accessor;
    KeyedPath keyed;  // set for paths that take keys
  };
  void put(std::string_view path, Entry e);

  std::string label_;
  platform::memory::FlatHashMap<std::string, Entry> entries_;
};

// ---- Keyed access into maps and values --------------------------------------------------------

struct KeyRef {
  bool isString = true;
  std::string_view s;
  int64_t i = 0;
};

// The key `k` names when the path is read (an expression key is evaluated; `scratch` holds a text
// it gives).
Result<KeyRef> keyOf(const PathKey& k, TransformContext& ctx, std::string& scratch);

using MapField = KeyValues* (*)(TransformContext&);
using AnyField = AnyValue* (*)(TransformContext&);

// A map-valued field (attributes, cache, metadata) with optional keys.
GetSetter mapPath(MapField field, std::vector<PathKey> keys);
// An AnyValue-valued field (log body) with optional keys.
GetSetter anyPath(AnyField field, std::vector<PathKey> keys);

template <class Get, class Set>
GetSetter make(Get get, Set set) {
  return {Getter(ExprFunc(std::move(get))), SetFunc(std::move(set))};
}

// ---- Reaches: how a path finds its item -------------------------------------------------------
//
// `Reach::visit(ctx, f)` calls `f(item)` and returns true, or returns false when the context has
// no such item.

// The item a pointer member of the context holds (`&TransformContext::span`).
template <auto Slot>
struct Member {
  template <class F>
  static bool visit(TransformContext& c, F&& f) {
    auto* item = c.*Slot;
    if (item == nullptr) return false;
    f(*item);
    return true;
  }
};

// The context's data point when it is of one of the kinds `P...`.
template <class... P>
struct PointOf {
  template <class F>
  static bool visit(TransformContext& c, F&& f) {
    return (visitOne<P>(c, f) || ...);
  }

 private:
  template <class One, class F>
  static bool visitOne(TransformContext& c, F& f) {
    auto* pp = std::get_if<One*>(&c.point);
    if (pp == nullptr || *pp == nullptr) return false;
    f(**pp);
    return true;
  }
};

using AnyPoint = PointOf<pdata::NumberDataPoint, pdata::HistogramDataPoint,
                         pdata::ExponentialHistogramDataPoint, pdata::SummaryDataPoint>;

// Reads through a reach: nil when the item is absent.
template <class Reach, class F>
Result<Value> readItem(TransformContext& c, F&& f) {
  Value out;
  Reach::visit(c, [&](auto& item) { out = f(item); });
  return out;
}

// ---- Field kinds ------------------------------------------------------------------------------
//
// How a scalar field's raw value reads as a Value, and which Values a write takes (others change
// nothing).

struct AsInt {
  static Value read(auto raw) { return Value::ofInt(static_cast<int64_t>(raw)); }
  static bool takes(const Value& v) { return v.isInt(); }
  static int64_t raw(const Value& v) { return v.asInt(); }
};
struct AsDouble {
  static Value read(double raw) { return Value::ofDouble(raw); }
  static bool takes(const Value& v) { return v.isDouble(); }
  static double raw(const Value& v) { return v.asDouble(); }
};
// A nanosecond timestamp read as a point in time.
struct AsTime {
  static Value read(auto raw) {
    return Value::ofTime(absl::FromUnixNanos(static_cast<int64_t>(raw)));
  }
  static bool takes(const Value& v) { return v.isTime(); }
  static int64_t raw(const Value& v) { return absl::ToUnixNanos(v.asTime()); }
};

template <class Reach, class Kind, class Get, class Set>
GetSetter scalarField(Get get, Set set) {
  return make(
      [get](TransformContext& c) -> Result<Value> {
        return readItem<Reach>(c, [&](auto& item) { return Kind::read(get(item)); });
      },
      [set](TransformContext& c, const Value& v) -> Error {
        Reach::visit(c, [&](auto& item) {
          if (Kind::takes(v)) set(item, Kind::raw(v));
        });
        return {};
      });
}

// A string field (`get(item)` gives a view of its text, `set(item, text)` writes it): writing
// takes strings only.
template <class Reach, class Get, class Set>
GetSetter textField(Get get, Set set) {
  return make(
      [get](TransformContext& c) -> Result<Value> {
        return readItem<Reach>(c, [&](auto& item) {
          static_assert(!std::is_same_v<decltype(get(item)), std::string>,
                        "a text field is read in place: its reader gives a view, not a copy");
          return Value::stringRef(std::string_view(get(item)));
        });
      },
      [set](TransformContext& c, const Value& v) -> Error {
        Reach::visit(c, [&](auto& item) {
          if (v.isString()) set(item, v.asString());
        });
        return {};
      });
}

// Trace and span ids: bytes of a fixed width (all zeros when unset).
template <class Reach, class Id>
GetSetter idField() {
  constexpr size_t width = Id::kWidth;
  return make(
      [](TransformContext& c) -> Result<Value> {
        return readItem<Reach>(c, [&](auto& item) {
          const std::string_view id = Id::get(item);
          if (id.size() != width) return Value::ofBytes(std::string(width, '\0'));
          return Value::ofBytes(std::string(id));
        });
      },
      [](TransformContext& c, const Value& v) -> Error {
        Reach::visit(c, [&](auto& item) {
          if (!v.isBytes() || v.asBytes().size() != width) return;
          if (v.asBytes() == std::string(width, '\0')) {
            Id::set(item, "");
          } else {
            Id::set(item, v.asBytes());
          }
        });
        return {};
      });
}

// Parses the hex text of an id of `width` bytes (all zeros become empty).
Result<std::string> idFromHex(std::string_view hex, size_t width);

// An id as hex text ("" when unset).
template <class Reach, class Id>
GetSetter idTextField() {
  constexpr size_t width = Id::kWidth;
  return make(
      [](TransformContext& c) -> Result<Value> {
        return readItem<Reach>(c, [&](auto& item) {
          const std::string_view id = Id::get(item);
          if (id.size() != width || id == std::string(width, '\0')) return Value::ofString("");
          return Value::ofString(absl::BytesToHexString(absl::string_view(id.data(), id.size())));
        });
      },
      [](TransformContext& c, const Value& v) -> Error {
        Error err;
        Reach::visit(c, [&](auto& item) {
          if (!v.isString()) return;
          auto bytes = idFromHex(v.asString(), width);
          if (!bytes.ok()) {
            err = bytes.error();
            return;
          }
          Id::set(item, *bytes);
        });
        return err;
      });
}

// Repeated numbers (bucket counts, explicit bounds) read as owned slices; a write takes a slice
// whose elements all are of the field's kind.
struct UintElements {
  static void put(AnyValue* out, uint64_t x) { out->set_int_value(static_cast<int64_t>(x)); }
  static bool fits(const AnyValue& e) { return e.has_int_value(); }
  static uint64_t raw(const AnyValue& e) { return static_cast<uint64_t>(e.int_value()); }
};
struct DoubleElements {
  static void put(AnyValue* out, double x) { out->set_double_value(x); }
  static bool fits(const AnyValue& e) { return e.has_double_value(); }
  static double raw(const AnyValue& e) { return e.double_value(); }
};

template <class Reach, class Elements, class Field>
GetSetter sliceField(Field field) {
  return make(
      [field](TransformContext& c) -> Result<Value> {
        return readItem<Reach>(c, [&](auto& item) {
          const auto& f = *field(item);
          Value out = Value::newSlice();
          out.asSlice()->Reserve(f.size());
          for (auto x : f) Elements::put(out.asSlice()->Add(), x);
          return out;
        });
      },
      [field](TransformContext& c, const Value& v) -> Error {
        Reach::visit(c, [&](auto& item) {
          auto* f = field(item);
          if (v.isNull()) f->Clear();
          if (!v.isSlice()) return;
          std::vector<decltype(Elements::raw(std::declval<const AnyValue&>()))> vals;
          for (const auto& e : *v.asSlice()) {
            if (!Elements::fits(e)) return;
            vals.push_back(Elements::raw(e));
          }
          f->Clear();
          for (auto x : vals) f->Add(x);
        });
        return {};
      });
}

// ---- Whole objects ---------------------------------------------------------------------------

// Whether every field of a message is at its default.
bool isDefault(const pdata::Resource& m);
bool isDefault(const pdata::InstrumentationScope& m);
bool isDefault(const pdata::Span& m);
bool isDefault(const pdata::Status& m);
bool isDefault(const pdata::Metric& m);
bool isDefault(const pdata::ExponentialHistogramBuckets& m);

// The table of a message type M.
template <class M>
const ObjectOps& messageOps() {
  static constexpr ObjectOps ops{
      false,
      [](const void*) { return -1; },
      [](const void* m) { return isDefault(*static_cast<const M*>(m)); },
      [](void* to, const void* from) {
        static_cast<M*>(to)->CopyFrom(*static_cast<const M*>(from));
      },
      [](const void* from) -> std::pair<std::shared_ptr<void>, void*> {
        auto owned = std::make_shared<pdata::Scratch<M>>();
        M* copy = owned->get();
        copy->CopyFrom(*static_cast<const M*>(from));
        return {std::move(owned), copy};
      }};
  return ops;
}

// The table of a list of messages of type T.
template <class T>
const ObjectOps& listOps() {
  using L = pdata::List<T>;
  static constexpr ObjectOps ops{
      true, [](const void* l) { return static_cast<const L*>(l)->size(); },
      [](const void* l) { return static_cast<const L*>(l)->empty(); },
      [](void* to, const void* from) {
        auto* list = static_cast<L*>(to);
        list->Clear();
        pdata::copyTo(*static_cast<const L*>(from), list);
      },
      [](const void* from) -> std::pair<std::shared_ptr<void>, void*> {
        auto owned = std::make_shared<pdata::Scratch<L>>();
        L* copy = owned->get();
        pdata::copyTo(*static_cast<const L*>(from), copy);
        return {std::move(owned), copy};
      }};
  return ops;
}

// A message read whole, of the Go type `type`.
template <class M>
ObjectRef messageObject(std::string_view type, M* m) {
  return {type, &messageOps<M>(), m, nullptr};
}
// A list of messages read whole.
template <class T>
ObjectRef listObject(std::string_view type, pdata::List<T>* list) {
  return {type, &listOps<T>(), list, nullptr};
}

// A path to a whole object (`get(item)` gives it; a null message when the item has none). Writing
// copies an object of the same type over it; other values change nothing.
template <class Reach, class Get>
GetSetter objectField(Get get) {
  return make(
      [get](TransformContext& c) -> Result<Value> {
        Value out;
        Reach::visit(c, [&](auto& item) {
          ObjectRef o = get(item);
          if (o.target != nullptr) out = Value::object(std::move(o));
        });
        return out;
      },
      [get](TransformContext& c, const Value& v) -> Error {
        if (!v.isObject()) return {};
        Reach::visit(c, [&](auto& item) {
          ObjectRef o = get(item);
          if (o.target != nullptr && o.type == v.asObject().type) o.copyFrom(v.asObject());
        });
        return {};
      });
}

// ---- Declaring paths --------------------------------------------------------------------------

// Adds the paths of the item `Reach` finds to a table. Accessors are captureless lambdas or the
// shared accessors below (a struct with static get/set).
template <class Reach>
class Fields {
 public:
  explicit Fields(PathTable& table) : table_(table) {}

  // A key-value map (`field(item)` gives it); keys after the path walk into it.
  template <class Field>
  void map(std::string_view path, Field) {
    table_.addKeyed(path, [](PathRequest& r) -> Result<GetSetter> {
      return mapPath(&fieldOf<KeyValues*, Field>, std::move(r.keys));
    });
  }
  // A value (`field(item)` gives it); keys after the path walk into it.
  template <class Field>
  void any(std::string_view path, Field) {
    table_.addKeyed(path, [](PathRequest& r) -> Result<GetSetter> {
      return anyPath(&fieldOf<AnyValue*, Field>, std::move(r.keys));
    });
  }
  template <class Get, class Set>
  void text(std::string_view path, Get get, Set set) {
    table_.add(path, textField<Reach>(get, set));
  }
  template <class Field>
  void text(std::string_view path, Field) {
    text(
        path, [](const auto& item) { return std::string_view(Field::get(item)); },
        [](auto& item, std::string_view s) { Field::set(item, s); });
  }
  template <class Get, class Set>
  void integer(std::string_view path, Get get, Set set) {
    table_.add(path, scalarField<Reach, AsInt>(get, set));
  }
  template <class Field>
  void integer(std::string_view path, Field) {
    integer(path, getOf<Field>(), setOf<Field>());
  }
  template <class Get, class Set>
  void real(std::string_view path, Get get, Set set) {
    table_.add(path, scalarField<Reach, AsDouble>(get, set));
  }
  // A nanosecond timestamp: `nanosPath` as an integer, `timePath` as a point in time.
  template <class Get, class Set>
  void timestamp(std::string_view nanosPath, std::string_view timePath, Get get, Set set) {
    integer(nanosPath, get, set);
    table_.add(timePath, scalarField<Reach, AsTime>(get, set));
  }
  template <class Field>
  void timestamp(std::string_view nanosPath, std::string_view timePath, Field) {
    timestamp(nanosPath, timePath, getOf<Field>(), setOf<Field>());
  }
  // A trace or span id (a struct with static get/set): `path` as bytes, `path.string` as hex
  // text.
  template <class Id>
  void id(std::string_view path, Id) {
    table_.add(path, idField<Reach, Id>());
    table_.add(std::string(path) + ".string", idTextField<Reach, Id>());
  }
  // A whole object (see objectField).
  template <class Get>
  void object(std::string_view path, Get get) {
    table_.add(path, objectField<Reach>(get));
  }
  template <class Field>
  void uints(std::string_view path, Field field) {
    table_.add(path, sliceField<Reach, UintElements>(field), PathTable::OnNil::Pass);
  }
  template <class Field>
  void doubles(std::string_view path, Field field) {
    table_.add(path, sliceField<Reach, DoubleElements>(field), PathTable::OnNil::Pass);
  }

 private:
  // The map or value `Field` gives for the item, as mapPath and anyPath take it.
  template <class Ptr, class Field>
  static Ptr fieldOf(TransformContext& c) {
    Ptr out = nullptr;
    Reach::visit(c, [&](auto& item) { out = Field{}(item); });
    return out;
  }
  template <class Field>
  static auto getOf() {
    return [](const auto& item) { return Field::get(item); };
  }
  template <class Field>
  static auto setOf() {
    return [](auto& item, int64_t v) { Field::set(item, v); };
  }

  PathTable& table_;
};

// ---- Fields several items share ---------------------------------------------------------------

struct Attributes {
  KeyValues* operator()(auto& item) const { return item.mutable_attributes(); }
};
struct Name {
  static std::string_view get(const auto& item) { return item.name(); }
  static void set(auto& item, std::string_view s) { item.set_name(pdata::str(s)); }
};
struct DroppedAttributesCount {
  static uint64_t get(const auto& item) { return item.dropped_attributes_count(); }
  static void set(auto& item, int64_t v) {
    item.set_dropped_attributes_count(static_cast<uint32_t>(v));
  }
};
struct TimeUnixNano {
  static uint64_t get(const auto& item) { return item.time_unix_nano(); }
  static void set(auto& item, int64_t v) { item.set_time_unix_nano(static_cast<uint64_t>(v)); }
};
struct StartTimeUnixNano {
  static uint64_t get(const auto& item) { return item.start_time_unix_nano(); }
  static void set(auto& item, int64_t v) {
    item.set_start_time_unix_nano(static_cast<uint64_t>(v));
  }
};
struct Flags {
  static uint64_t get(const auto& item) { return item.flags(); }
  static void set(auto& item, int64_t v) { item.set_flags(static_cast<uint32_t>(v)); }
};
// Ids are written empty or of their width only.
struct TraceId {
  static constexpr size_t kWidth = 16;
  static std::string_view get(const auto& item) { return item.trace_id(); }
  static void set(auto& item, std::string_view b) { item.set_trace_id(pdata::str(b)); }
};
struct SpanId {
  static constexpr size_t kWidth = 8;
  static std::string_view get(const auto& item) { return item.span_id(); }
  static void set(auto& item, std::string_view b) { item.set_span_id(pdata::str(b)); }
};

// `attributes` and `dropped_attributes_count`, which resources, scopes, log records, spans and span
// events have.
template <class Reach>
void addAttributes(Fields<Reach>& f) {
  f.map("attributes", Attributes{});
  f.integer("dropped_attributes_count", DroppedAttributesCount{});
}

// `trace_id` and `span_id` (with their `.string` forms), which log records and spans have.
template <class Reach>
void addTraceIds(Fields<Reach>& f) {
  f.id("trace_id", TraceId{});
  f.id("span_id", SpanId{});
}

// The number of a data point or an exemplar: `doublePath` as a float, `intPath` as an integer.
template <class Reach>
void addNumber(Fields<Reach>& f, std::string_view doublePath, std::string_view intPath) {
  f.real(
      doublePath, [](const auto& m) { return m.as_double(); },
      [](auto& m, double v) { m.set_as_double(v); });
  f.integer(
      intPath, [](const auto& m) { return m.as_int(); },
      [](auto& m, int64_t v) { m.set_as_int(v); });
}

// `schema_url`: the URL the container of a resource or scope carries (`Slot` refers to it).
template <auto Slot>
void addSchemaUrl(PathTable& t) {
  t.add("schema_url",
        make(
            [](TransformContext& c) -> Result<Value> {
              const SchemaUrl& url = c.*Slot;
              if (!url) return Value();
              return Value::stringRef(url.get());
            },
            [](TransformContext& c, const Value& v) -> Error {
              const SchemaUrl& url = c.*Slot;
              if (url && v.isString()) url.set(v.asString());
              return {};
            }));
}

// ---- The contexts -----------------------------------------------------------------------------

// An enum symbol a context's statements may name.
struct EnumSymbol {
  const char* name;
  int64_t value;
};

// Each context file gives its own paths (the `cache` of a context is added where it is resolved)
// and its enum symbols.
const PathTable& resourcePaths();
const PathTable& scopePaths();
const PathTable& logPaths();
const PathTable& spanPaths();
const PathTable& spanEventPaths();
const PathTable& spanLinkPaths();
const PathTable& metricPaths();
const PathTable& dataPointPaths();
const PathTable& exemplarPaths();

std::span<const EnumSymbol> severityEnums();
std::span<const EnumSymbol> spanEnums();
std::span<const EnumSymbol> metricEnums();
std::span<const EnumSymbol> dataPointEnums();

}  // namespace platform::ottl::paths
