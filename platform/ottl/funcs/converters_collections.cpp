// Map and slice converters: Keys, Values, ContainsValue, Index, Sort, SliceToMap, Coalesce.
#include <absl/strings/str_cat.h>

#include <algorithm>

#include "platform/ottl/funcs/families.h"
#include "platform/ottl/function_util.h"
#include "platform/strings/format.h"

namespace platform::ottl::fn {

namespace {

// The element at a nested key path inside a map element (nullptr when absent).
const AnyValue* atPath(const AnyValue& v, const std::vector<std::string>& path) {
  const AnyValue* cur = &v;
  for (const auto& k : path) {
    if (!cur->has_kvlist_value()) return nullptr;
    cur = pdata::getAttribute(cur->kvlist_value().values(), k);
    if (cur == nullptr) return nullptr;
  }
  return cur;
}

}  // namespace

void addCollectionConverters(FunctionTable& t) {
  define(t, "Keys", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value m, getMap(g, c));
      Value out = Value::newSlice();
      for (const auto& kv : *m.asMap()) out.asSlice()->Add()->set_string_value(kv.key());
      return out;
    });
  });

  define(t, "Values", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value m, getMap(g, c));
      Value out = Value::newSlice();
      for (const auto& kv : *m.asMap()) out.asSlice()->Add()->CopyFrom(kv.value());
      return out;
    });
  });

  define(
      t, "ContainsValue", {getter("target"), getter("item")},
      [](const Args& a) -> Result<ExprFunc> {
        return ExprFunc([g = a.getter(0), ig = a.getter(1)](TransformContext& c) -> Result<Value> {
          OTTL_ASSIGN(Value s, getSlice(g, c));
          OTTL_ASSIGN(Value item, ig.get(c));
          for (auto& e : *s.asSlice()) {
            if (compare(fromAny(e), item, CompareOp::Eq)) return Value::ofBool(true);
          }
          return Value::ofBool(false);
        });
      });

  define(t, "Index", {getter("target"), getter("value")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0), vg = a.getter(1)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value target, g.get(c));
      OTTL_ASSIGN(Value needle, vg.get(c));
      if (target.isString()) {
        if (!needle.isString()) {
          return errors::make("Index: value must be a string when the target is a string, got " +
                              std::string(needle.typeName()));
        }
        const size_t pos = target.asString().find(needle.asString());
        return Value::ofInt(pos == std::string::npos ? -1 : static_cast<int64_t>(pos));
      }
      if (target.isSlice()) {
        int64_t i = 0;
        for (auto& e : *target.asSlice()) {
          if (compare(fromAny(e), needle, CompareOp::Eq)) return Value::ofInt(i);
          ++i;
        }
        return Value::ofInt(-1);
      }
      return errors::make("Index: unsupported target type " + std::string(target.typeName()));
    });
  });

  define(t, "Sort", {getter("target"), optStr("order")}, [](const Args& a) -> Result<ExprFunc> {
    const std::string order = a.has(1) ? a.str(1) : "asc";
    if (order != "asc" && order != "desc") {
      return errors::make("invalid sort order " + strings::quote(order) +
                          ", valid values are 'asc' and 'desc'");
    }
    return ExprFunc([g = a.getter(0),
                     desc = order == "desc"](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value v, g.get(c));
      if (v.isNull()) return Value();
      if (!v.isSlice()) {
        return errors::make("sort with unsupported type: " + std::string(v.typeName()) +
                            ", target must be a slice");
      }
      // The elements sorted where they lie, then copied in their new order.
      std::vector<const AnyValue*> items;
      items.reserve(static_cast<size_t>(v.asSlice()->size()));
      for (AnyValue& e : *v.asSlice()) {
        // Strings, numbers and booleans sort; a slice holding anything else does not.
        if (e.has_kvlist_value() || e.has_array_value() || e.has_bytes_value()) {
          return errors::make("sort with unsupported type: " + std::string(fromAny(e).typeName()) +
                              ", slice elements must be strings, numbers or booleans");
        }
        items.push_back(&e);
      }
      bool allInt = true, allNum = true, allStr = true, allBool = true;
      for (const AnyValue* e : items) {
        allInt = allInt && e->has_int_value();
        allNum = allNum && (e->has_int_value() || e->has_double_value());
        allStr = allStr && e->has_string_value();
        allBool = allBool && e->has_bool_value();
      }
      auto num = [](const AnyValue& e) {
        return e.has_int_value() ? static_cast<double>(e.int_value()) : e.double_value();
      };
      std::function<bool(const AnyValue&, const AnyValue&)> less;
      if (allInt) {
        less = [](const AnyValue& x, const AnyValue& y) { return x.int_value() < y.int_value(); };
      } else if (allNum) {
        less = [num](const AnyValue& x, const AnyValue& y) { return num(x) < num(y); };
      } else if (allStr) {
        less = [](const AnyValue& x, const AnyValue& y) {
          return x.string_value() < y.string_value();
        };
      } else if (allBool) {
        less = [](const AnyValue& x, const AnyValue& y) {
          return !x.bool_value() && y.bool_value();
        };
      } else {
        // Mixed kinds sort by their text.
        less = [](const AnyValue& x, const AnyValue& y) {
          return pdata::asText(x) < pdata::asText(y);
        };
      }
      std::stable_sort(items.begin(), items.end(), [&](const AnyValue* x, const AnyValue* y) {
        return desc ? less(*y, *x) : less(*x, *y);
      });
      Value out = Value::newSlice();
      out.asSlice()->Reserve(static_cast<int>(items.size()));
      for (const AnyValue* e : items) out.asSlice()->Add()->CopyFrom(*e);
      return out;
    });
  });

  define(
      t, "SliceToMap", {getter("target"), optStrings("key_path"), optStrings("value_path")},
      [](const Args& a) -> Result<ExprFunc> {
        std::optional<std::vector<std::string>> keyPath, valuePath;
        if (a.has(1)) {
          if (a.strings(1).empty())
            return errors::make("key path must contain at least one element");
          keyPath = a.strings(1);
        }
        if (a.has(2)) valuePath = a.strings(2);
        return ExprFunc([g = a.getter(0), keyPath,
                         valuePath](TransformContext& c) -> Result<Value> {
          OTTL_ASSIGN(Value s, getSlice(g, c));
          Value out = Value::newMap();
          pdata::AttributeMap m(out.asMap());
          int64_t index = 0;
          for (const auto& e : *s.asSlice()) {
            std::string key;
            if (keyPath) {
              if (!e.has_kvlist_value()) {
                return errors::make(absl::StrCat("could not cast element '", index, "' to map"));
              }
              const AnyValue* k = atPath(e, *keyPath);
              if (k == nullptr) {
                return errors::make(absl::StrCat("could not extract key from element ", index));
              }
              if (!k->has_string_value()) {
                return errors::make(absl::StrCat("extracted key attribute is not of type string"));
              }
              key = k->string_value();
            } else {
              key = std::to_string(index);
            }
            const AnyValue* val = &e;
            if (valuePath) {
              val = atPath(e, *valuePath);
              if (val == nullptr) {
                return errors::make(absl::StrCat("could not extract value from element ", index));
              }
            }
            m.putCopy(key, *val);
            ++index;
          }
          return out;
        });
      });

  define(t, "Coalesce", {getters("values")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([vals = a.getters(0)](TransformContext& c) -> Result<Value> {
      for (const auto& g : vals) {
        OTTL_ASSIGN(Value v, g.get(c));
        if (!v.isNull()) return v;
      }
      return Value();
    });
  });
}

}  // namespace platform::ottl::fn
