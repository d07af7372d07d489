#include "platform/ottl/contexts/paths.h"

#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>

#include <cassert>

#include "platform/ottl/gotext.h"
#include "platform/strings/format.h"

namespace platform::ottl::paths {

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

namespace {

// Upper bound for the slice that writing to `x[i]` of an empty value creates.
constexpr int64_t kMaxCreatedSliceLength = 10000;

std::string_view anyTypeName(const AnyValue& v) { return pdata::kindName(pdata::kindOf(v)); }

// Walks v[keys[from]]... to the value the keys name. Reading stops at a missing map key (giving
// null); writing (`create`) adds missing map keys and turns an empty value into the map or slice
// its key asks for.
Result<AnyValue*> walk(AnyValue* cur, const std::vector<PathKey>& keys, size_t from,
                       TransformContext& ctx, bool create) {
  std::string scratch;
  for (size_t i = from; i < keys.size(); ++i) {
    auto k = keyOf(keys[i], ctx, scratch);
    if (!k.ok()) return k.error();
    if (create && cur->value_case() == AnyValue::VALUE_NOT_SET) {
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
      AnyValue* next = pdata::getAttribute(*kvs, k->s);
      if (next == nullptr) {
        if (!create) return static_cast<AnyValue*>(nullptr);
        KeyValue* kv = kvs->Add();
        kv->set_key(k->s);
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

// Reads v[keys[from]]...; a missing map key gives nil.
Result<Value> getIndexed(AnyValue* cur, const std::vector<PathKey>& keys, size_t from,
                         TransformContext& ctx) {
  auto v = walk(cur, keys, from, ctx, false);
  if (!v.ok()) return v.error();
  if (*v == nullptr) return Value();
  return fromAny(**v);
}

// Finds or creates the slot that v[keys[from]]... names.
Result<AnyValue*> slotIndexed(AnyValue* cur, const std::vector<PathKey>& keys, size_t from,
                              TransformContext& ctx) {
  return walk(cur, keys, from, ctx, true);
}

// Whether a value can be stored: all but times and durations.
bool storable(const Value& v) { return !v.isTime() && !v.isDuration(); }

Error notStorable(const Value& v) {
  return errors::make("cannot store a value of type " + std::string(v.typeName()));
}

// The first key of a path when it is a plain text, as it mostly is: looked up as it stands.
std::optional<std::string_view> plainKey(const std::vector<PathKey>& keys) {
  if (keys.empty() || keys[0].expr || !keys[0].isString) return std::nullopt;
  return std::string_view(keys[0].s);
}

// The text of a path's first key: a plain one as it stands, else evaluated (into `scratch`).
Result<std::string_view> firstKey(const std::vector<PathKey>& keys, TransformContext& ctx,
                                  std::string& scratch) {
  if (const auto plain = plainKey(keys)) return *plain;
  auto k = keyOf(keys[0], ctx, scratch);
  if (!k.ok()) return k.error();
  if (!k->isString) return errors::make("non-string indexing is not supported");
  return k->s;
}

}  // namespace

namespace {

// Writes `val` into a new entry of `kvs` under `key`, which the map does not hold. A value that
// is not a container cannot lie in the map: written in place, and the new entry taken back when
// the value cannot be stored. A container is copied before the map grows (it may be this very
// map), on the map's arena, so that moving it into place exchanges pointers rather than copying
// again.
Error addEntry(KeyValues* kvs, std::string_view key, const Value& val) {
  if (!val.isMap() && !val.isSlice()) {
    KeyValue* kv = kvs->Add();
    kv->set_key(key);
    if (Error e = toAny(val, kv->mutable_value(), 1)) {
      kvs->RemoveLast();
      return e;
    }
    return {};
  }
  pdata::Scratch<AnyValue> tmp(kvs->GetArena());
  if (Error e = toAny(val, tmp.get(), 1)) return e;
  KeyValue* kv = kvs->Add();
  kv->set_key(key);
  kv->mutable_value()->Swap(tmp.get());
  return {};
}

// mapPath for one plain text key, the common `attributes["name"]`: the key is looked up as it
// stands.
GetSetter plainKeyPath(MapField field, std::string key) {
  auto shared = std::make_shared<const std::string>(std::move(key));
  Getter get(
      [field, shared](TransformContext& ctx) -> Result<Value> {
        KeyValues* kvs = field(ctx);
        if (kvs == nullptr) return Value();
        AnyValue* v = pdata::getAttribute(*kvs, *shared);
        if (v == nullptr) return Value();
        return fromAny(*v);
      },
      Place{nullptr, field, shared});
  SetFunc set = [field, shared](TransformContext& ctx, const Value& val) -> Error {
    KeyValues* kvs = field(ctx);
    if (kvs == nullptr) return {};
    if (!storable(val)) return notStorable(val);
    AnyValue* slot = pdata::getAttribute(*kvs, *shared);
    if (slot == nullptr) return addEntry(kvs, *shared, val);
    return toAny(val, slot, 1);
  };
  return {std::move(get), std::move(set)};
}

}  // namespace

// A map-valued field (attributes, cache, metadata) with optional keys.
GetSetter mapPath(MapField field, std::vector<PathKey> keys) {
  if (keys.size() == 1 && plainKey(keys)) return plainKeyPath(field, std::move(keys[0].s));
  auto shared = std::make_shared<std::vector<PathKey>>(std::move(keys));
  ExprFunc read = [field, shared](TransformContext& ctx) -> Result<Value> {
    KeyValues* kvs = field(ctx);
    if (kvs == nullptr) return Value();
    const auto& keys = *shared;
    if (keys.empty()) return Value::mapRef(kvs);
    std::string scratch;
    auto first = firstKey(keys, ctx, scratch);
    if (!first.ok()) return first.error();
    const std::string_view key = *first;
    AnyValue* v = pdata::getAttribute(*kvs, key);
    if (v == nullptr) return Value();
    if (keys.size() == 1) return fromAny(*v);
    return getIndexed(v, keys, 1, ctx);
  };
  Getter get = shared->empty() ? Getter(std::move(read), field) : Getter(std::move(read));
  SetFunc set = [field, shared](TransformContext& ctx, const Value& val) -> Error {
    KeyValues* kvs = field(ctx);
    if (kvs == nullptr) return {};
    const auto& keys = *shared;
    if (keys.empty()) {
      if (val.isNull()) {
        kvs->Clear();
        return {};
      }
      if (!val.isMap()) return {};
      if (val.asMap() == kvs) return {};
      // Copied apart first (the value may lie inside this map), on the map's arena, so that
      // moving the copy into place exchanges pointers.
      KeyValues copy(kvs->GetArena());
      pdata::copyTo(*val.asMap(), &copy);
      kvs->Swap(&copy);
      return {};
    }
    if (!storable(val)) return notStorable(val);
    std::string scratch;
    auto first = firstKey(keys, ctx, scratch);
    if (!first.ok()) return first.error();
    const std::string_view key = *first;
    AnyValue* slot = pdata::getAttribute(*kvs, key);
    if (slot == nullptr && keys.size() == 1) return addEntry(kvs, key, val);
    if (slot == nullptr) {
      KeyValue* kv = kvs->Add();
      kv->set_key(key);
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
  ExprFunc read = [field, shared](TransformContext& ctx) -> Result<Value> {
    AnyValue* v = field(ctx);
    if (v == nullptr) return Value();
    if (shared->empty()) return fromAny(*v);
    return getIndexed(v, *shared, 0, ctx);
  };
  Getter get = shared->empty() ? Getter(std::move(read), Place{field, nullptr, nullptr})
                               : Getter(std::move(read));
  SetFunc set = [field, shared](TransformContext& ctx, const Value& val) -> Error {
    AnyValue* v = field(ctx);
    if (v == nullptr) return {};
    if (!storable(val)) return notStorable(val);
    if (!shared->empty()) {
      // Copy first: the value may live inside the slot's own tree.
      pdata::Scratch<AnyValue> tmp(v->GetArena());
      if (Error e = toAny(val, tmp.get(), static_cast<int>(shared->size()) + 1)) return e;
      auto slot = slotIndexed(v, *shared, 0, ctx);
      if (!slot.ok()) return slot.error();
      (*slot)->Swap(tmp.get());
      return {};
    }
    return toAny(val, v);
  };
  return {std::move(get), std::move(set)};
}

Result<std::string> idFromHex(std::string_view hex, size_t width) {
  bool ok = hex.size() == width * 2;
  for (char c : hex) {
    ok = ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  }
  if (!ok)
    return errors::make("invalid id " + strings::quote(hex) + ": expected " +
                        std::to_string(width * 2) + " hex digits");
  std::string bytes = absl::HexStringToBytes(av(hex));
  if (bytes == std::string(width, '\0')) bytes.clear();
  return bytes;
}

bool isDefault(const pdata::Resource& m) {
  return m.attributes().empty() && m.dropped_attributes_count() == 0 && m.entity_refs().empty();
}

bool isDefault(const pdata::InstrumentationScope& m) {
  return m.name().empty() && m.version().empty() && m.attributes().empty() &&
         m.dropped_attributes_count() == 0;
}

bool isDefault(const pdata::Span& m) {
  return m.trace_id().empty() && m.span_id().empty() && m.trace_state().empty() &&
         m.parent_span_id().empty() && m.flags() == 0 && m.name().empty() && m.kind() == 0 &&
         m.start_time_unix_nano() == 0 && m.end_time_unix_nano() == 0 && m.attributes().empty() &&
         m.dropped_attributes_count() == 0 && m.events().empty() && m.dropped_events_count() == 0 &&
         m.links().empty() && m.dropped_links_count() == 0 && !m.has_status();
}

bool isDefault(const pdata::Status& m) { return m.message().empty() && m.code() == 0; }

bool isDefault(const pdata::Metric& m) {
  return m.name().empty() && m.description().empty() && m.unit().empty() &&
         pdata::metricKind(m) == pdata::MetricKind::Empty && m.metadata().empty();
}

bool isDefault(const pdata::ExponentialHistogramBuckets& m) {
  return m.offset() == 0 && m.bucket_counts().empty();
}

Error invalidPath(const PathRequest& r, std::string_view contextLabel) {
  const std::string segment = r.from < r.all.size() ? r.all[r.from] : r.all.back();
  return errors::make(absl::StrCat("segment ", strings::quote(segment), " from path ",
                                   strings::quote(absl::StrJoin(r.all, ".")),
                                   " is not a valid path for the ", av(contextLabel), " context"));
}

Error noKeys(const PathRequest& r) {
  return errors::make("path " + strings::quote(absl::StrJoin(r.all, ".")) +
                      " does not support keys");
}

void PathTable::put(std::string_view path, Entry e) {
  [[maybe_unused]] const bool fresh = entries_.emplace(std::string(path), std::move(e)).second;
  assert(fresh && "a path is declared twice");
}

GetSetter refuseNil(GetSetter accessor, std::string_view path) {
  if (!accessor.setter) return accessor;
  accessor.setter = [set = std::move(accessor.setter), path = std::string(path)](
                        TransformContext& c, const Value& v) -> Error {
    if (v.isNull())
      return errors::make(absl::StrCat("cannot set ", strings::quote(path), " to nil"));
    return set(c, v);
  };
  return accessor;
}

void PathTable::add(std::string_view path, GetSetter accessor, OnNil onNil) {
  if (onNil == OnNil::Refuse) {
    accessor = refuseNil(std::move(accessor), path == kWhole ? std::string_view(label_) : path);
  }
  put(path, Entry{std::move(accessor), nullptr});
}

void PathTable::addKeyed(std::string_view path, KeyedPath build) {
  put(path, Entry{{}, std::move(build)});
}

Result<GetSetter> PathTable::resolve(PathRequest& r) const {
  const auto first = r.all.begin() + static_cast<ptrdiff_t>(r.from);
  auto it = r.all.size() == r.from + 1 ? entries_.find(*first)
                                       : entries_.find(absl::StrJoin(first, r.all.end(), "."));
  if (r.from >= r.all.size()) {
    // `r.all`, all of it a context's name.
    it = entries_.find(std::string(kWhole));
    if (it == entries_.end() || !r.keys.empty()) return invalidPath(r, label_);
  }
  if (it == entries_.end()) return invalidPath(r, label_);
  if (it->second.keyed) return it->second.keyed(r);
  if (!r.keys.empty()) return noKeys(r);
  return it->second.accessor;
}

}  // namespace platform::ottl::paths
