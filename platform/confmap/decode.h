// Strict decoding of configuration sections into config records, and the "%+v" description of
// records.
//
// A record is a plain struct with a field table naming, for each configuration key, the member it
// fills; the member's type decides how the value is read:
//
//   struct Config {
//     std::vector<std::string> patterns;
//     std::optional<std::string> replacement;
//     absl::Duration interval = absl::Seconds(1);
//     static const confmap::Fields<Config>& configFields();
//   };
//   const confmap::Fields<Config>& Config::configFields() {
//     static const confmap::Fields<Config> fields{
//         {"patterns", &Config::patterns, confmap::Doc{"Patterns that select the values."}},
//         {"replacement", &Config::replacement, confmap::Doc{"Text put in their place."}},
//         {"interval", &Config::interval, confmap::Doc{"How often the work runs."}},
//     };
//     return fields;
//   }
//   Error err = confmap::decode(conf, cfg);  // or decode(conf, cfg, table) with any table
//
// Member types and what they accept:
//   std::string                  a text
//   bool                         a bool
//   int, int32_t, int64_t, uint32_t, uint64_t (any integral type)
//                                an integer, or a double with an integral value in the type's range
//   double, float                any number
//   absl::Duration               a duration text ("1m30s", see platform/strings/duration.h), or an
//   integral number
//                                counted in nanoseconds
//   pdata::DynamicValue          any value, kept as it is
//   std::optional<T>             as T; an absent key or a null keeps the member as it was (unset
//                                by default); a given value fills a default-made T first
//   std::vector<T>               a list; replaces the member's elements, each element decoded into
//                                a default-made T
//   std::map<std::string, T>     a map; replaces the member's entries
//   MapWithDefaults<T>           a map whose default entries are its known keys; keeps the entries
//                                a given map leaves out and decodes each given one into the entry
//                                there (a record entry keeps the defaults of the keys it omits); a
//                                key not there starts from a default-made T
//   a record type R              a map, decoded into the member (absent keys keep its values);
//                                R declares `static const Fields<R>& configFields()`
//   a self-decoding type         one with `Error unmarshal(const Conf&)` gets the map value as a
//                                section (and can ask has(key)); one with
//                                `Error unmarshalText(std::string_view)` parses a text itself
//
// Rules: keys are case-sensitive; a key the table does not declare is an error naming it; an
// absent key or a null value leaves the member unchanged; a text is never turned into a number or
// bool and a number never into a text. Every problem is reported, not just the first, in one error:
//   decoding failed due to the following error(s):
//
//   'interval' expected a duration, got string "abc": time: invalid duration "abc"
//   '' has invalid keys: foo
// Paths name record fields with dots ('nested.count'), list elements and map values with brackets
// ('rules[0]', 'headers[X-Key]').
//
// describe() prints records as "{Name:value ...}"; a member type without a field table (e.g. a
// self-decoding text type) prints through its `std::string describe() const`.
//
// A table entry's Doc is the setting's meaning in one line, for the generated reference
// (listFields); it changes neither decoding nor the description.
//
// Records made by default construction are what list elements and optional members start from, so
// in-class member initialisers are their defaults there.
#pragma once

#include <absl/time/time.h>

#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/confmap/conf.h"
#include "platform/confmap/text_format.h"
#include "platform/errors/errors.h"
#include "platform/pdata/dynamic_value.h"
#include "platform/pdata/value_text.h"
#include "platform/strings/duration.h"
#include "platform/strings/format.h"
#include "platform/strings/number.h"

namespace platform::confmap {

template <class R>
class Fields;

// What a setting means, in one line of markdown: the last argument of a field table's entry.
struct Doc {
  std::string_view text;
};

// A text-keyed map whose known keys have defaults of their own: the member's default holds one
// entry per known key, each with its default, and decoding merges a given map into it (see the
// member types above). A reference lists the known keys by name with their defaults.
template <class T>
class MapWithDefaults : public std::map<std::string, T> {
 public:
  using std::map<std::string, T>::map;
};

// One setting of a record as a generated reference lists it: its key, the kind of value it takes
// ("string", "bool", "int", "unsigned int", "number", "duration", "any", "map" for a value that
// decodes itself, "record", "list of <kind>", "map of <kind>"), its value in the record listed
// (texts quoted; "unset" for an optional member without one; empty for a record) and, for a
// record or a list or map of records, the record's own settings (in a list or map, those of a
// default-made element). `doc` is the entry's Doc (empty when it has none).
//
// A MapWithDefaults that has entries lists them in `entries` instead, one setting a known key
// (its key the map key, its doc the map's), with an empty default and no `fields`.
struct FieldInfo {
  std::string key;
  std::string type;
  std::string defaultValue;
  std::string doc;
  bool set = true;  // false: an optional member that has no value
  std::vector<FieldInfo> fields;
  std::vector<FieldInfo> entries;
};

// The settings of `rec` by its field table, in table order.
template <class R>
std::vector<FieldInfo> listFields(const R& rec, const Fields<R>& fields);

namespace detail {

using Errs = std::vector<Error>;

// Non-template helpers (decode.cpp).
std::string fieldPath(std::string_view parent, std::string_view key);
std::string indexPath(std::string_view parent, size_t index);
std::string entryPath(std::string_view parent, std::string_view key);
// "'<path>' expected <expected>, got <type> <value>".
Error kindError(std::string_view path, std::string_view expected, const pdata::DynamicValue& got);
Error decodeString(const pdata::DynamicValue& v, std::string& out, std::string_view path);
Error decodeBool(const pdata::DynamicValue& v, bool& out, std::string_view path);
Error decodeSigned(const pdata::DynamicValue& v, int64_t min, int64_t max, int64_t& out,
                   std::string_view path);
Error decodeUnsigned(const pdata::DynamicValue& v, uint64_t max, uint64_t& out,
                     std::string_view path);
Error decodeDouble(const pdata::DynamicValue& v, double& out, std::string_view path);
Error decodeDuration(const pdata::DynamicValue& v, absl::Duration& out, std::string_view path);
// The error of a self-decoding member at `path`, as one entry of the list.
Error hookError(std::string_view path, const Error& err);
Error invalidKeysError(std::string_view path, const std::vector<std::string_view>& keys);
// The reported error over all entries; empty when there are none.
Error frame(Errs errs);
std::string upperCamel(std::string_view key);

template <class T>
concept SelfDecoding = requires(T& t, const Conf& c) {
  { t.unmarshal(c) } -> std::same_as<Error>;
};
template <class T>
concept TextDecoding = requires(T& t, std::string_view s) {
  { t.unmarshalText(s) } -> std::same_as<Error>;
};
template <class T>
concept Record = requires {
  { T::configFields() } -> std::same_as<const Fields<T>&>;
};
template <class T>
concept SelfDescribing = requires(const T& t) {
  { t.describe() } -> std::convertible_to<std::string>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsTextMap : std::false_type {};
template <class T, class C, class A>
struct IsTextMap<std::map<std::string, T, C, A>> : std::true_type {};
template <class T>
struct IsTextMap<MapWithDefaults<T>> : std::true_type {};
template <class T>
struct IsMapWithDefaults : std::false_type {};
template <class T>
struct IsMapWithDefaults<MapWithDefaults<T>> : std::true_type {};

template <class T>
inline constexpr bool kUnsupported = false;

inline void push(Errs& errs, Error e) {
  if (e) errs.push_back(std::move(e));
}

// Decodes `v` into `out`; problems are appended to `errs`. A null leaves `out` unchanged.
template <class T>
void decodeValue(const pdata::DynamicValue& v, T& out, const std::string& path, Errs& errs) {
  if (v.isNull()) return;
  if constexpr (SelfDecoding<T>) {
    auto conf = Conf::of(v, path);
    if (!conf.ok()) {
      errs.push_back(conf.error());
      return;
    }
    if (Error e = out.unmarshal(*conf)) errs.push_back(hookError(path, e));
  } else if constexpr (TextDecoding<T>) {
    if (!v.isString()) {
      errs.push_back(kindError(path, "a string", v));
      return;
    }
    if (Error e = out.unmarshalText(v.asString())) errs.push_back(hookError(path, e));
  } else if constexpr (Record<T>) {
    if (!v.isMap()) {
      errs.push_back(kindError(path, "a map", v));
      return;
    }
    T::configFields().decodeInto(v.asMap(), out, path, errs);
  } else if constexpr (std::is_same_v<T, std::string>) {
    push(errs, decodeString(v, out, path));
  } else if constexpr (std::is_same_v<T, bool>) {
    push(errs, decodeBool(v, out, path));
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    int64_t x = 0;
    Error e =
        decodeSigned(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), x, path);
    if (e) {
      errs.push_back(std::move(e));
    } else {
      out = static_cast<T>(x);
    }
  } else if constexpr (std::is_integral_v<T>) {
    uint64_t x = 0;
    Error e = decodeUnsigned(v, std::numeric_limits<T>::max(), x, path);
    if (e) {
      errs.push_back(std::move(e));
    } else {
      out = static_cast<T>(x);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    double x = 0;
    Error e = decodeDouble(v, x, path);
    if (e) {
      errs.push_back(std::move(e));
    } else {
      out = static_cast<T>(x);
    }
  } else if constexpr (std::is_same_v<T, absl::Duration>) {
    push(errs, decodeDuration(v, out, path));
  } else if constexpr (std::is_same_v<T, pdata::DynamicValue>) {
    out = v;
  } else if constexpr (IsOptional<T>::value) {
    if (!out.has_value()) out.emplace();
    decodeValue(v, *out, path, errs);
  } else if constexpr (IsVector<T>::value) {
    if (!v.isList()) {
      errs.push_back(kindError(path, "a list", v));
      return;
    }
    const auto& items = v.asList();
    T fresh;
    fresh.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
      typename T::value_type item{};
      decodeValue(items[i], item, indexPath(path, i), errs);
      fresh.push_back(std::move(item));
    }
    out = std::move(fresh);
  } else if constexpr (IsMapWithDefaults<T>::value) {
    if (!v.isMap()) {
      errs.push_back(kindError(path, "a map", v));
      return;
    }
    for (const auto& [key, item] : v.asMap()) {
      decodeValue(item, out.try_emplace(key).first->second, entryPath(path, key), errs);
    }
  } else if constexpr (IsTextMap<T>::value) {
    if (!v.isMap()) {
      errs.push_back(kindError(path, "a map", v));
      return;
    }
    T fresh;
    for (const auto& [key, item] : v.asMap()) {
      typename T::mapped_type entry{};
      decodeValue(item, entry, entryPath(path, key), errs);
      fresh.emplace(key, std::move(entry));
    }
    out = std::move(fresh);
  } else {
    static_assert(kUnsupported<T>, "member type not supported by confmap decoding");
  }
}

// Appends the "%+v" text of a member value.
template <class T>
void describeValue(std::string& out, const T& v) {
  if constexpr (SelfDescribing<T>) {
    out.append(v.describe());
  } else if constexpr (Record<T>) {
    T::configFields().describeInto(out, v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.append(v);
  } else if constexpr (std::is_same_v<T, bool>) {
    out.append(v ? "true" : "false");
  } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
    out.append(std::to_string(static_cast<int64_t>(v)));
  } else if constexpr (std::is_integral_v<T>) {
    out.append(std::to_string(static_cast<uint64_t>(v)));
  } else if constexpr (std::is_floating_point_v<T>) {
    strings::appendFloat(out, static_cast<double>(v));
  } else if constexpr (std::is_same_v<T, absl::Duration>) {
    out.append(strings::formatDuration(v));
  } else if constexpr (std::is_same_v<T, pdata::DynamicValue>) {
    pdata::appendValue(out, v);
  } else if constexpr (IsOptional<T>::value) {
    if (v.has_value()) {
      describeValue(out, *v);
    } else {
      out.append("<nil>");
    }
  } else if constexpr (IsVector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : v) {
      if (!first) out.push_back(' ');
      first = false;
      describeValue(out, static_cast<const typename T::value_type&>(item));
    }
    out.push_back(']');
  } else if constexpr (IsTextMap<T>::value) {
    out.append("map[");
    bool first = true;
    for (const auto& [key, item] : v) {
      if (!first) out.push_back(' ');
      first = false;
      out.append(key);
      out.push_back(':');
      describeValue(out, item);
    }
    out.push_back(']');
  } else {
    static_assert(kUnsupported<T>,
                  "member type cannot be described: give it configFields() or describe()");
  }
}

// What listFields says of a member type and value (see FieldInfo).
template <class T>
void listValue(FieldInfo& info, const T& v);

// A record's settings as a default's text: {"key": value, ...}.
inline void appendRecordDefault(std::string& out, const std::vector<FieldInfo>& fields) {
  out.push_back('{');
  bool first = true;
  for (const auto& f : fields) {
    if (!first) out.append(", ");
    first = false;
    out.append(strings::quote(f.key));
    out.append(": ");
    if (f.type == "record" && f.set) {
      appendRecordDefault(out, f.fields);
    } else {
      out.append(f.defaultValue);
    }
  }
  out.push_back('}');
}

// The text of a value of a member type as a reference shows a default: texts quoted, lists as
// [a, b], maps and records as {"k": v}, an empty value as null.
template <class T>
void appendDefault(std::string& out, const T& v) {
  if constexpr (Record<T>) {
    appendRecordDefault(out, listFields(v, T::configFields()));
  } else if constexpr (TextDecoding<T> && SelfDescribing<T>) {
    out.append(strings::quote(v.describe()));
  } else if constexpr (SelfDescribing<T>) {
    describeValue(out, v);
  } else if constexpr (std::is_same_v<T, pdata::DynamicValue>) {
    if (v.isNull()) {
      out.append("null");
    } else {
      describeValue(out, v);
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    out.append(strings::quote(v));
  } else if constexpr (IsOptional<T>::value) {
    if (v.has_value()) {
      appendDefault(out, *v);
    } else {
      out.append("unset");
    }
  } else if constexpr (IsVector<T>::value) {
    out.push_back('[');
    bool first = true;
    for (const auto& item : v) {
      if (!first) out.append(", ");
      first = false;
      appendDefault(out, static_cast<const typename T::value_type&>(item));
    }
    out.push_back(']');
  } else if constexpr (IsTextMap<T>::value) {
    out.push_back('{');
    bool first = true;
    for (const auto& [key, item] : v) {
      if (!first) out.append(", ");
      first = false;
      out.append(strings::quote(key));
      out.append(": ");
      appendDefault(out, item);
    }
    out.push_back('}');
  } else {
    describeValue(out, v);
  }
}

template <class T>
void listValue(FieldInfo& info, const T& v) {
  if constexpr (Record<T>) {
    info.type = "record";
    info.fields = listFields(v, T::configFields());
  } else if constexpr (SelfDecoding<T>) {
    info.type = "map";
    describeValue(info.defaultValue, v);
  } else if constexpr (TextDecoding<T>) {
    info.type = "string";
    appendDefault(info.defaultValue, v);
  } else if constexpr (IsOptional<T>::value) {
    if (v.has_value()) {
      listValue(info, *v);
    } else {
      // Decoding fills a default-made value first: its defaults are the nested keys' defaults.
      listValue(info, typename T::value_type{});
      info.defaultValue = "unset";
      info.set = false;
    }
  } else if constexpr (IsMapWithDefaults<T>::value) {
    if (v.empty()) {
      listValue(info, static_cast<const std::map<std::string, typename T::mapped_type>&>(v));
      return;
    }
    FieldInfo item;
    listValue(item, typename T::mapped_type{});
    info.type = "map of " + item.type;
    for (const auto& [key, entry] : v) {
      FieldInfo& known = info.entries.emplace_back();
      known.key = key;
      known.doc = info.doc;
      listValue(known, entry);
    }
  } else if constexpr (IsVector<T>::value || IsTextMap<T>::value) {
    FieldInfo item;
    if constexpr (IsVector<T>::value) {
      listValue(item, typename T::value_type{});
      info.type = "list of " + item.type;
    } else {
      listValue(item, typename T::mapped_type{});
      info.type = "map of " + item.type;
    }
    info.fields = std::move(item.fields);
    appendDefault(info.defaultValue, v);
  } else {
    if constexpr (std::is_same_v<T, std::string>) {
      info.type = "string";
    } else if constexpr (std::is_same_v<T, bool>) {
      info.type = "bool";
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      info.type = "int";
    } else if constexpr (std::is_integral_v<T>) {
      info.type = "unsigned int";
    } else if constexpr (std::is_floating_point_v<T>) {
      info.type = "number";
    } else if constexpr (std::is_same_v<T, absl::Duration>) {
      info.type = "duration";
    } else if constexpr (std::is_same_v<T, pdata::DynamicValue>) {
      info.type = "any";
    } else {
      static_assert(kUnsupported<T>, "member type cannot be listed");
    }
    appendDefault(info.defaultValue, v);
  }
}

}  // namespace detail

// The field table of record type R: configuration key -> member, in declaration order (which is
// also the order of the description and of the reported problems).
template <class R>
class Fields {
 public:
  class Field {
   public:
    // `name` is the field's name in the description; by default the key in UpperCamelCase
    // ("cache_ttl" -> "CacheTtl"). `doc` is what the setting means (see Doc).
    template <class M>
    Field(std::string key, M R::*member, Doc doc)  // NOLINT: table entries
        : Field(std::move(key), member, "", doc) {}
    template <class M>
    Field(std::string key, M R::*member, std::string name = "",  // NOLINT: table entries
          Doc doc = {})
        : key_(std::move(key)),
          name_(name.empty() ? detail::upperCamel(key_) : std::move(name)),
          doc_(doc.text) {
      decode_ = [member](R& rec, const pdata::DynamicValue& v, const std::string& path,
                         detail::Errs& errs) { detail::decodeValue(v, rec.*member, path, errs); };
      describe_ = [member](std::string& out, const R& rec) {
        detail::describeValue(out, rec.*member);
      };
      list_ = [member](FieldInfo& info, const R& rec) { detail::listValue(info, rec.*member); };
    }

    const std::string& key() const { return key_; }
    const std::string& name() const { return name_; }
    const std::string& doc() const { return doc_; }

   private:
    friend class Fields;
    std::string key_;
    std::string name_;
    std::string doc_;
    std::function<void(R&, const pdata::DynamicValue&, const std::string&, detail::Errs&)> decode_;
    std::function<void(std::string&, const R&)> describe_;
    std::function<void(FieldInfo&, const R&)> list_;
  };

  Fields(std::initializer_list<Field> fields) : fields_(fields) {}

  const std::vector<Field>& entries() const { return fields_; }
  const Field* find(std::string_view key) const {
    for (const auto& f : fields_) {
      if (f.key_ == key) return &f;
    }
    return nullptr;
  }

  // Decodes the entries of `m` into `rec`: declared keys in table order, then one problem naming
  // every undeclared key.
  void decodeInto(const pdata::DynamicMap& m, R& rec, const std::string& path,
                  detail::Errs& errs) const {
    for (const auto& f : fields_) {
      auto it = m.find(f.key_);
      if (it != m.end()) f.decode_(rec, it->second, detail::fieldPath(path, f.key_), errs);
    }
    std::vector<std::string_view> unknown;
    for (const auto& [key, v] : m) {
      if (find(key) == nullptr) unknown.push_back(key);
    }
    if (!unknown.empty()) errs.push_back(detail::invalidKeysError(path, unknown));
  }

  void describeInto(std::string& out, const R& rec) const {
    out.push_back('{');
    bool first = true;
    for (const auto& f : fields_) {
      if (!first) out.push_back(' ');
      first = false;
      out.append(f.name_);
      out.push_back(':');
      f.describe_(out, rec);
    }
    out.push_back('}');
  }

  std::vector<FieldInfo> listInto(const R& rec) const {
    std::vector<FieldInfo> out;
    out.reserve(fields_.size());
    for (const auto& f : fields_) {
      FieldInfo& info = out.emplace_back();
      info.key = f.key_;
      info.doc = f.doc_;
      f.list_(info, rec);
    }
    return out;
  }

 private:
  std::vector<Field> fields_;
};

// Decodes the section into `rec` by `fields`: the declared keys fill their members, undeclared keys
// and values of the wrong kind are errors (all of them reported together).
template <class R>
Error decode(const Conf& conf, R& rec, const Fields<R>& fields) {
  detail::Errs errs;
  fields.decodeInto(conf.map(), rec, conf.path(), errs);
  return detail::frame(std::move(errs));
}

// Decodes the section into a record that decodes itself (its unmarshal runs) or has a field table.
template <class R>
requires detail::SelfDecoding<R> || detail::Record<R> Error decode(const Conf& conf, R& rec) {
  if constexpr (detail::SelfDecoding<R>) {
    return rec.unmarshal(conf);
  } else {
    return decode(conf, rec, R::configFields());
  }
}

// Decodes any value into a member-typed target (as a table entry would), e.g. a list of records.
template <class T>
Error decodeValue(const pdata::DynamicValue& v, T& out, const std::string& path = "") {
  detail::Errs errs;
  detail::decodeValue(v, out, path, errs);
  return detail::frame(std::move(errs));
}

// The "%+v" text of a record: "{Patterns:[a b] Replacement:x Interval:1s}"; an unset optional is
// "<nil>", nested records are "{...}", maps "map[k:v]".
template <class R>
std::string describe(const R& rec, const Fields<R>& fields) {
  std::string out;
  fields.describeInto(out, rec);
  return out;
}

template <class R>
requires detail::Record<R> std::string describe(const R& rec) {
  return describe(rec, R::configFields());
}

template <class R>
std::vector<FieldInfo> listFields(const R& rec, const Fields<R>& fields) {
  return fields.listInto(rec);
}

}  // namespace platform::confmap
