// The DOM reader of the model decoder (json_readers.h): validates the whole text up front and
// explains every failure.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/otlpjson/binary_text.h"
#include "platform/otlpjson/error_trail.h"
#include "platform/otlpjson/json_readers_scalars.h"
#include "platform/pdata/model/arena.h"

namespace platform::otlpjson::readers {

// The DOM reader: the document validated and built into a tree first, every failure explained.
class DomReader {
 public:
  using Value = element;
  using Key = std::string_view;

  Error error() const { return trail_.error(); }

  // For a tree read from `text` widened: marks the fields whose values are rounded literals
  // (above), which are then refused where an integer is expected and shown as written.
  void markRoundedLiterals(std::string_view text, element root) {
    const std::vector<RoundedLiteral> found = roundedLiterals(text);
    if (found.empty()) return;
    // The tree holds the text's strings in the text's order: the key of the k-th is found by
    // counting them.
    size_t ordinal = 0;
    size_t next = 0;
    const auto walk = [&](const auto& self, element e) -> void {
      if (e.type() == element_type::OBJECT) {
        const dom::object obj = e.get_object().value_unsafe();
        for (dom::key_value_pair kv : obj) {
          if (next == found.size()) return;
          if (found[next].keyOrdinal == ordinal) {
            rounded_.push_back({kv.key.data(), found[next++].literal});
          }
          ++ordinal;
          self(self, kv.value);
        }
      } else if (e.type() == element_type::ARRAY) {
        const dom::array arr = e.get_array().value_unsafe();
        for (element x : arr) {
          if (next == found.size()) return;
          self(self, x);
        }
      } else if (e.type() == element_type::STRING) {
        ++ordinal;
      }
    };
    walk(walk, root);
    std::sort(rounded_.begin(), rounded_.end(),
              [](const Rounded& a, const Rounded& b) { return a.key < b.key; });
  }

 protected:
  // The walk has reached a batch's item; nothing to do for a tree.
  void passed(element) {}

  // ---- failure and path bookkeeping

  bool unknownKey() { return true; }

  bool fail(std::string msg) { return trail_.fail(std::move(msg)); }
  bool failExpected(std::string_view what, element v) {
    // A rounded literal is shown as written.
    return fail(concat("expected ", what, ", got ",
                       literal_.empty() ? describe(v) : std::string(literal_)));
  }

  // ---- structure

  // Calls f(key, value) for every field whose value is not null; f returns true for unknown keys.
  template <class F>
  bool eachField(element v, F&& f) {
    if (v.type() != element_type::OBJECT) return failExpected("an object", v);
    const dom::object obj = v.get_object().value_unsafe();
    for (dom::key_value_pair kv : obj) {
      if (kv.value.type() == element_type::NULL_VALUE) continue;
      if (!rounded_.empty()) [[unlikely]] {
        literal_ = roundedLiteral(kv.key);
      }
      if (!f(kv.key, kv.value)) {
        return trail_.inField(kv.key);
      }
    }
    // What follows is no field's value.
    literal_ = {};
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
  bool eachItem(element v, pdata::model::List<M>* list, F&& f) {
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
        // A rounded literal is below every integer type's range.
        if (!doubleInRange<T>(d) || !literal_.empty()) break;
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
  bool enumeration(element v, std::string_view typeName, bool (*parse)(std::string_view, E*),
                   Set&& set) {
    if (v.type() == element_type::STRING) {
      const std::string_view s = v.get_string().value_unsafe();
      int32_t n;
      if (parseInteger(s, &n)) {
        set(static_cast<E>(n));
        return true;
      }
      E e;
      if (!parse(s, &e)) {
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
  bool base64(element v, std::string* out) {
    if (v.type() != element_type::STRING) return failExpected("a base64 string", v);
    const std::string_view s = v.get_string().value_unsafe();
    if (!decodeBase64(s, out)) return fail(concat("invalid base64 ", quote(s)));
    return true;
  }

  // The literal a rounded field value was written as, or empty: the key (as the tree holds it) of
  // each marked field.
  std::string_view roundedLiteral(std::string_view key) const {
    const auto it = std::lower_bound(rounded_.begin(), rounded_.end(), key.data(),
                                     [](const Rounded& r, const char* k) { return r.key < k; });
    return it != rounded_.end() && it->key == key.data() ? it->literal : std::string_view();
  }

  ErrorTrail trail_;
  struct Rounded {
    const char* key;
    std::string_view literal;
  };
  std::vector<Rounded> rounded_;  // by key
  std::string_view literal_;      // of the field value being read, where it is a rounded literal
};

}  // namespace platform::otlpjson::readers
