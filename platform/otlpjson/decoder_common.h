// The decoder's walk (decoder_walk.h) over what every signal's document holds: values and their
// pairs, attribute lists, resources, scopes, and the document's resource and scope envelopes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/otlpjson/decoder_walk.h"

namespace platform::otlpjson::decoding {

// A value's one member is read once (a second is refused), so it is summed as it is read.
template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::anyValue(Value v, m::AnyValue* out, int depth, Out size) {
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

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::keyValue(Value v, m::KeyValue* out, int depth, Out size) {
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
template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::attributes(Value v, m::KeyValues* out, Out sum) {
  if (!eachSized(v, out, sum,
                 [&](Value e, m::KeyValue* kv, Out s = {}) { return keyValue(e, kv, 1, s); })) {
    return false;
  }
  if (!out->empty()) out->ReserveInPlace(out->size() + 1);
  return true;
}

template <class Reader, bool kSized>
template <class Set>
inline bool Decoder<Reader, kSized>::strings(Value v, Set&& add) {
  return eachElement(v, [&](Value e) { return string(e, add); });
}

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::entityRef(Value v, m::EntityRef* out, Out size) {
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

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::resource(Value v, m::Resource* out, Out size) {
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

template <class Reader, bool kSized>
inline bool Decoder<Reader, kSized>::scope(Value v, m::InstrumentationScope* out, Out size) {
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
template <class Reader, bool kSized>
template <Spelled kResources, Spelled kScopes, Spelled kItems, class D, class F>
inline bool Decoder<Reader, kSized>::document(Value v, D* out, Out size, F&& item) {
  size_t resources = 0;
  const bool ok = eachField(v, [&](Key k, Value x) {
    if (kResources.is(k)) {
      return eachSized(x, out->mutableItems(), into(resources), [&](Value e, auto* r, Out n = {}) {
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
template <class Reader, bool kSized>
template <Spelled kItems, class E, class F>
inline bool Decoder<Reader, kSized>::envelope(Value v, E* out, Out size, F&& item) {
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

}  // namespace platform::otlpjson::decoding
