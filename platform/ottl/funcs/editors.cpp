// The editors: set, the map edits (delete, keep, merge, flatten, limit, truncate, stringify), the
// pattern replacements and the list edits (append, delete_index).
#include <absl/strings/str_cat.h>

#include <algorithm>
#include <unordered_map>

#include "platform/memory/budget.h"
#include "platform/memory/unrefused.h"
#include "platform/ottl/funcs/families.h"
#include "platform/ottl/funcs/patterns.h"
#include "platform/ottl/function_util.h"
#include "platform/ottl/gotext.h"
#include "platform/strings/utf8.h"

namespace platform::ottl::fn {

namespace {

constexpr int64_t kMaxSliceLength = 1000000;

ExprFunc setEditor(GetSetter t, Getter v) {
  if (const std::optional<Value>& lit = v.literal()) {
    // A literal is written as it stands, without a copy of it made at each record.
    return [set = std::move(t.setter), lit = *lit](TransformContext& c) -> Result<Value> {
      if (Error e = set(c, lit)) return e;
      return Value();
    };
  }
  return [t = std::move(t), v = std::move(v)](TransformContext& c) -> Result<Value> {
    auto val = v.get(c);
    if (!val.ok()) return val.error();
    if (Error e = t.setter(c, *val)) return e;
    return Value();
  };
}

// The optional hash function and format applied to replacement texts.
struct ReplaceOptions {
  std::shared_ptr<const FunctionFactory> function;
  std::optional<Getter> format;

  static ReplaceOptions from(const Args& a, size_t fnIndex, size_t formatIndex) {
    ReplaceOptions o;
    if (a.has(fnIndex)) o.function = a.function(fnIndex);
    if (a.has(formatIndex)) o.format = a.getter(formatIndex);
    return o;
  }

  // Builds the per-call transform (null when there is no function).
  Result<ReplacementTransform> transform(TransformContext& c) const {
    if (!function) return ReplacementTransform();
    std::optional<std::string> fmt;
    if (format) {
      OTTL_ASSIGN(fmt, getString(*format, c));
      // One "%s" and no other verb: the hashed text goes there and nowhere else.
      if (std::count(fmt->begin(), fmt->end(), '%') != 1 || fmt->find("%s") == std::string::npos) {
        return errors::make("replacementFormat must be format string containing a single %s");
      }
    }
    auto f = function;
    return ReplacementTransform([f, fmt, &c](const std::string& s) -> Result<std::string> {
      OTTL_ASSIGN(Value hashed, callFunction(*f, {Value::ofString(s)}, c));
      if (!hashed.isString()) {
        return errors::make("replacement function must return a string, got " +
                            std::string(hashed.typeName()));
      }
      if (!fmt) return std::string(hashed.asString());
      return goSprintf(*fmt, {hashed}, valueRoom());
    });
  }
};

void removeKeys(KeyValues* kvs, const std::function<bool(std::string_view)>& drop) {
  pdata::removeIf(kvs, [&](const KeyValue& kv) { return drop(kv.key()); });
}

// Removes the keys that match `re` (or, with `keep`, those that do not). A search refused for the
// request's deadline stops the removal there.
Error removeMatchingKeys(TransformContext& c, KeyValues* kvs, const Regex& re, bool keep) {
  Error refused;
  removeKeys(kvs, [&](std::string_view k) {
    if (refused) return false;
    auto m = regexMatches(c.request(), re, k);
    if (!m.ok()) {
      refused = m.error();
      return false;
    }
    return *m != keep;
  });
  return refused;
}

// flatten's walk. Nested maps and lists give dotted keys ("a.b", "list.0"). With conflicts
// resolved, a key met again is written as "key.N" (N counting that key's repeats from 0) and the
// plain values of a list go under the list's own key, so ["x", "y"] under "l" gives "l" = "x" and
// "l.0" = "y".
struct Flattener {
  pdata::AttributeMap& out;
  int maxDepth;
  bool resolveConflicts;
  std::unordered_map<std::string, int> repeats;

  void put(const std::string& key, const AnyValue& v) {
    if (!resolveConflicts) {
      out.putCopy(key, v);
      return;
    }
    auto [it, first] = repeats.try_emplace(key, 0);
    if (first || out.get(key) == nullptr) {
      it->second = 0;
      out.putCopy(key, v);
      return;
    }
    out.putCopy(absl::StrCat(key, ".", it->second++), v);
  }

  void map(const std::string& prefix, const KeyValues& kvs, int depth) {
    for (const auto& kv : kvs) {
      value(prefix.empty() ? std::string(kv.key()) : absl::StrCat(prefix, ".", av(kv.key())),
            kv.value(), depth);
    }
  }

  bool deeper(int depth) const { return depth < maxDepth && depth < kMaxValueDepth; }

  void value(const std::string& key, const AnyValue& v, int depth) {
    if (deeper(depth) && v.has_kvlist_value()) {
      map(key, v.kvlist_value().values(), depth + 1);
    } else if (deeper(depth) && v.has_array_value()) {
      const auto& items = v.array_value().values();
      for (int i = 0; i < items.size(); ++i) {
        const AnyValue& item = items.Get(i);
        if (deeper(depth + 1) && (item.has_kvlist_value() || item.has_array_value())) {
          value(absl::StrCat(key, ".", i), item, depth + 1);
        } else {
          put(resolveConflicts ? key : absl::StrCat(key, ".", i), item);
        }
      }
    } else {
      put(key, v);
    }
  }
};

}  // namespace

void addEditors(FunctionTable& t) {
  define(t, "set", {target(), getter("value")},
         [](const Args& a) -> Result<ExprFunc> { return setEditor(a.getSetter(0), a.getter(1)); });

  define(t, "delete_key", {getter("target"), str("key")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0), key = a.str(1)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value m, getMap(g, c));
      // Nothing holds the entries a statement deletes: the next entries set take their memory.
      pdata::AttributeMap(m.asMap()).removeAndRecycle(key);
      return Value();
    });
  });

  define(t, "delete_matching_keys", {getter("target"), str("pattern")},
         [](const Args& a) -> Result<ExprFunc> {
           auto re = compileRegex(a.str(1));
           if (!re.ok()) {
             return errors::wrap(
                 "the regex pattern supplied to delete_matching_keys is not a valid pattern",
                 re.error());
           }
           return ExprFunc([g = a.getter(0), re = *re](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value m, getMap(g, c));
             if (Error e = removeMatchingKeys(c, m.asMap(), re, false)) return e;
             return Value();
           });
         });

  define(t, "keep_keys", {getter("target"), strings("keys")},
         [](const Args& a) -> Result<ExprFunc> {
           platform::memory::FlatHashSet<std::string> keep(a.strings(1).begin(),
                                                           a.strings(1).end());
           return ExprFunc([g = a.getter(0), keep](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value m, getMap(g, c));
             removeKeys(m.asMap(), [&](std::string_view k) { return !keep.contains(av(k)); });
             return Value();
           });
         });

  define(t, "keep_matching_keys", {getter("target"), str("pattern")},
         [](const Args& a) -> Result<ExprFunc> {
           auto re = compileRegex(a.str(1));
           if (!re.ok()) {
             return errors::wrap(
                 "the regex pattern supplied to keep_matching_keys is not a valid pattern",
                 re.error());
           }
           return ExprFunc([g = a.getter(0), re = *re](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value m, getMap(g, c));
             if (Error e = removeMatchingKeys(c, m.asMap(), re, true)) return e;
             return Value();
           });
         });

  define(t, "merge_maps", {getter("target"), getter("source"), str("strategy")},
         [](const Args& a) -> Result<ExprFunc> {
           const std::string& strategy = a.str(2);
           if (strategy != "insert" && strategy != "update" && strategy != "upsert") {
             return errors::make("invalid value for strategy, " + strategy +
                                 ", must be 'insert', 'update' or 'upsert'");
           }
           return ExprFunc([tg = a.getter(0), sg = a.getter(1),
                            strategy](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value target, getMap(tg, c));
             OTTL_ASSIGN(Value source, getMap(sg, c));
             // The source may be the target or hold it: copy it first.
             if (Error e = memory::charge(approximateSize(source))) return e;
             KeyValues src(target.asMap()->GetArena());
             src.CopyFrom(*source.asMap());
             pdata::AttributeMap dst(target.asMap());
             for (const auto& kv : src) {
               const bool exists = dst.get(kv.key()) != nullptr;
               if ((strategy == "insert" && exists) || (strategy == "update" && !exists)) continue;
               dst.putCopy(kv.key(), kv.value());
             }
             if (Error e = checkSize(approximateSize(target))) return e;
             return Value();
           });
         });

  define(t, "flatten",
         {getter("target"), optStr("prefix"), optInteger("depth"), optBool("resolve_conflicts")},
         [](const Args& a) -> Result<ExprFunc> {
           const std::string prefix = a.has(1) ? a.str(1) : "";
           const int64_t depth = a.has(2) ? a.integer(2) : kMaxValueDepth;
           if (depth < 0) {
             return errors::make(absl::StrCat("invalid depth for flatten function, ", depth,
                                              " cannot be negative"));
           }
           const bool resolve = a.has(3) && a.boolean(3);
           const int maxDepth = static_cast<int>(std::min<int64_t>(depth, kMaxValueDepth));
           return ExprFunc(
               [g = a.getter(0), prefix, maxDepth, resolve](TransformContext& c) -> Result<Value> {
                 OTTL_ASSIGN(Value m, getMap(g, c));
                 KeyValues flat(m.asMap()->GetArena());
                 pdata::AttributeMap out(&flat);
                 Flattener{out, maxDepth, resolve, {}}.map(prefix, *m.asMap(), 0);
                 m.asMap()->Swap(&flat);
                 return Value();
               });
         });

  define(t, "limit", {getter("target"), integer("limit"), strings("priority_keys")},
         [](const Args& a) -> Result<ExprFunc> {
           const int64_t limit = a.integer(1);
           if (limit < 0) {
             return errors::make(
                 absl::StrCat("invalid limit for limit function, ", limit, " cannot be negative"));
           }
           const auto& prio = a.strings(2);
           if (static_cast<int64_t>(prio.size()) > limit) {
             return errors::make(absl::StrCat(
                 "invalid limit for limit function, ", limit,
                 " cannot be less than number of priority attributes (", prio.size(), ")"));
           }
           platform::memory::FlatHashSet<std::string> keep(prio.begin(), prio.end());
           return ExprFunc([g = a.getter(0), limit, keep](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value m, getMap(g, c));
             KeyValues* kvs = m.asMap();
             if (kvs->size() <= limit) return Value();
             int64_t kept = 0;
             for (const auto& kv : *kvs) kept += keep.contains(av(kv.key())) ? 1 : 0;
             pdata::removeIf(kvs, [&](const KeyValue& kv) {
               if (keep.contains(av(kv.key()))) return false;
               if (kept < limit) {
                 ++kept;
                 return false;
               }
               return true;
             });
             return Value();
           });
         });

  define(
      t, "truncate_all",
      {getter("target"), integer("limit"), optBool("utf8_safe"), optStr("truncation_marker")},
      [](const Args& a) -> Result<ExprFunc> {
        const int64_t limit = a.integer(1);
        if (limit < 0) {
          return errors::make(absl::StrCat("invalid limit for truncate_all function, ", limit,
                                           " cannot be negative"));
        }
        const bool utf8Safe = !a.has(2) || a.boolean(2);
        const std::string marker = a.has(3) ? a.str(3) : "";
        if (static_cast<int64_t>(marker.size()) > limit) {
          return errors::make(absl::StrCat("invalid truncation_marker for truncate_all function, ",
                                           "its length ", marker.size(),
                                           " cannot be greater than the limit ", limit));
        }
        // The marker counts against the limit: the kept text is at most limit - marker bytes.
        const size_t keep = static_cast<size_t>(limit) - marker.size();
        return ExprFunc([g = a.getter(0), limit, utf8Safe, marker,
                         keep](TransformContext& c) -> Result<Value> {
          OTTL_ASSIGN(Value m, getMap(g, c));
          for (auto& kv : *m.asMap()) {
            AnyValue* v = kv.mutable_value();
            if (!v->has_string_value() || static_cast<int64_t>(v->string_value().size()) <= limit) {
              continue;
            }
            const std::string_view text = v->string_value();
            size_t cut = keep;
            if (utf8Safe) {
              while (cut > 0 && !strings::isRuneStart(text, cut)) --cut;
            }
            v->set_string_value(absl::StrCat(av(text.substr(0, cut)), marker));
          }
          return Value();
        });
      });

  define(t, "stringify_all", {getter("target")}, [](const Args& a) -> Result<ExprFunc> {
    return ExprFunc([g = a.getter(0)](TransformContext& c) -> Result<Value> {
      OTTL_ASSIGN(Value m, getMap(g, c));
      for (auto& kv : *m.asMap()) {
        AnyValue* v = kv.mutable_value();
        if (v->has_string_value()) continue;
        // Numbers, bools, base64 bytes, JSON maps and slices; empty becomes "".
        std::string text = pdata::asText(*v);
        v->set_string_value(std::move(text));
      }
      return Value();
    });
  });

  define(t, "replace_pattern",
         {target(), str("regex"), getter("replacement"), optFunction("function"),
          optGetter("replacement_format")},
         [](const Args& a) -> Result<ExprFunc> {
           auto re = compileRegex(a.str(1));
           if (!re.ok()) {
             return errors::wrap(
                 "the regex pattern supplied to replace_pattern is not a valid pattern",
                 re.error());
           }
           return ExprFunc(
               [t = a.getSetter(0), re = *re, repl = a.getter(2),
                opts = ReplaceOptions::from(a, 3, 4)](TransformContext& c) -> Result<Value> {
                 // A target's text where it lies is read there and written back there; a literal
                 // replacement is taken as it stands.
                 AnyValue* slot = placedText(t.getter, c);
                 Value v;
                 std::string_view text;
                 if (slot != nullptr) {
                   text = slot->string_value();
                 } else {
                   OTTL_ASSIGN(v, t.getter.get(c));
                   if (!v.isString()) return Value();
                   text = v.asString();
                 }
                 Value made;
                 std::string_view replacement;
                 if (repl.literal() && repl.literal()->isString()) {
                   replacement = repl.literal()->asString();
                 } else {
                   OTTL_ASSIGN(made, repl.get(c));
                   if (!made.isString()) return expectString(made).error();
                   replacement = made.asString();
                 }
                 OTTL_ASSIGN(ReplacementTransform tf, opts.transform(c));
                 OTTL_ASSIGN(std::string updated,
                             regexReplaceAll(c.request(), re, text, replacement, tf, valueRoom()));
                 if (updated == text) return Value();
                 if (slot != nullptr) {
                   if (Error e = toAnyText(updated, slot)) return e;
                   return Value();
                 }
                 if (Error e = t.setter(c, Value::ofString(std::move(updated)))) return e;
                 return Value();
               });
         });

  define(t, "replace_all_patterns",
         {getter("target"), str("mode"), str("regex"), getter("replacement"),
          optFunction("function"), optGetter("replacement_format")},
         [](const Args& a) -> Result<ExprFunc> {
           const std::string& mode = a.str(1);
           if (mode != "key" && mode != "value") {
             return errors::make("invalid mode " + mode + ", must be either 'key' or 'value'");
           }
           auto re = compileRegex(a.str(2));
           if (!re.ok()) {
             return errors::wrap(
                 "the regex pattern supplied to replace_all_patterns is not a valid pattern",
                 re.error());
           }
           return ExprFunc([g = a.getter(0), byKey = mode == "key", re = *re, repl = a.getter(3),
                            opts = ReplaceOptions::from(a, 4, 5)](
                               TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value m, getMap(g, c));
             OTTL_ASSIGN(std::string replacement, getString(repl, c));
             OTTL_ASSIGN(ReplacementTransform tf, opts.transform(c));
             const RequestContext* request = c.request();
             if (!byKey) {
               for (auto& kv : *m.asMap()) {
                 AnyValue* v = kv.mutable_value();
                 if (!v->has_string_value()) continue;
                 OTTL_ASSIGN(bool matched, regexMatches(request, re, v->string_value()));
                 if (!matched) continue;
                 OTTL_ASSIGN(std::string updated, regexReplaceAll(request, re, v->string_value(),
                                                                  replacement, tf, valueRoom()));
                 if (updated.size() > v->string_value().size()) {
                   if (Error e = memory::charge(updated.size() - v->string_value().size())) {
                     return e;
                   }
                 }
                 v->set_string_value(std::move(updated));
               }
               return Value();
             }
             KeyValues renamed(m.asMap()->GetArena());
             pdata::AttributeMap out(&renamed);
             for (auto& kv : *m.asMap()) {
               std::string key(kv.key());
               OTTL_ASSIGN(bool matched, regexMatches(request, re, key));
               if (matched) {
                 OTTL_ASSIGN(key, regexReplaceAll(request, re, key, replacement, tf, valueRoom()));
                 if (Error e = memory::charge(key.size())) return e;
               }
               out.put(key)->Swap(kv.mutable_value());
             }
             m.asMap()->Swap(&renamed);
             return Value();
           });
         });

  define(t, "replace_match",
         {target(), str("pattern"), getter("replacement"), optFunction("function"),
          optGetter("replacement_format")},
         [](const Args& a) -> Result<ExprFunc> {
           auto glob = Glob::compile(a.str(1));
           if (!glob.ok()) {
             return errors::wrap("the pattern supplied to replace_match is not a valid pattern",
                                 glob.error());
           }
           return ExprFunc(
               [t = a.getSetter(0), glob = *glob, repl = a.getter(2),
                opts = ReplaceOptions::from(a, 3, 4)](TransformContext& c) -> Result<Value> {
                 OTTL_ASSIGN(Value v, t.getter.get(c));
                 if (!v.isString() || !glob.matches(v.asString())) return Value();
                 OTTL_ASSIGN(std::string replacement, getString(repl, c));
                 OTTL_ASSIGN(ReplacementTransform tf, opts.transform(c));
                 if (tf) {
                   OTTL_ASSIGN(replacement, tf(replacement));
                 }
                 if (Error e = t.setter(c, Value::ofString(std::move(replacement)))) return e;
                 return Value();
               });
         });

  define(t, "replace_all_matches",
         {getter("target"), str("pattern"), getter("replacement"), optFunction("function"),
          optGetter("replacement_format")},
         [](const Args& a) -> Result<ExprFunc> {
           auto glob = Glob::compile(a.str(1));
           if (!glob.ok()) {
             return errors::wrap(
                 "the pattern supplied to replace_all_matches is not a valid pattern",
                 glob.error());
           }
           return ExprFunc(
               [g = a.getter(0), glob = *glob, repl = a.getter(2),
                opts = ReplaceOptions::from(a, 3, 4)](TransformContext& c) -> Result<Value> {
                 OTTL_ASSIGN(Value m, getMap(g, c));
                 OTTL_ASSIGN(std::string replacement, getString(repl, c));
                 OTTL_ASSIGN(ReplacementTransform tf, opts.transform(c));
                 if (tf) {
                   OTTL_ASSIGN(replacement, tf(replacement));
                 }
                 for (auto& kv : *m.asMap()) {
                   AnyValue* v = kv.mutable_value();
                   if (v->has_string_value() && glob.matches(v->string_value())) {
                     v->set_string_value(replacement);
                   }
                 }
                 return Value();
               });
         });

  define(t, "append", {target(), optGetter("value"), optGetters("values")},
         [](const Args& a) -> Result<ExprFunc> {
           if (!a.has(1) && !a.has(2)) {
             return errors::make(
                 "at least one of the optional arguments ('value' or 'values') must be provided");
           }
           std::vector<Getter> add;
           if (a.has(1)) add.push_back(a.getter(1));
           if (a.has(2)) add.insert(add.end(), a.getters(2).begin(), a.getters(2).end());
           return ExprFunc([t = a.getSetter(0), add](TransformContext& c) -> Result<Value> {
             // Evaluate and copy everything before the target changes (in the arena of the
             // slice they go into).
             Value out = Value::newSlice();
             AnyValues items(out.asSlice()->GetArena());
             for (const auto& g : add) {
               OTTL_ASSIGN(Value v, g.get(c));
               if (Error e = toAny(v, items.Add(), 2)) return e;
             }
             OTTL_ASSIGN(Value current, t.getter.get(c));
             if (current.isSlice()) {
               out.asSlice()->CopyFrom(*current.asSlice());
             } else if (!current.isNull()) {
               if (Error e = toAny(current, out.asSlice()->Add(), 2)) return e;
             }
             if (out.asSlice()->size() + items.size() > kMaxSliceLength) {
               return errors::make("append: slice would grow too long");
             }
             for (auto& e : items) out.asSlice()->Add()->Swap(&e);
             if (Error e = t.setter(c, out)) return e;
             return Value();
           });
         });

  define(t, "delete_index", {target(), getter("start_index"), optGetter("end_index")},
         [](const Args& a) -> Result<ExprFunc> {
           std::optional<Getter> end;
           if (a.has(2)) end = a.getter(2);
           return ExprFunc([t = a.getSetter(0), start = a.getter(1),
                            end](TransformContext& c) -> Result<Value> {
             OTTL_ASSIGN(Value v, t.getter.get(c));
             if (!v.isSlice()) {
               return errors::make("target must be a slice, got " + std::string(v.typeName()));
             }
             OTTL_ASSIGN(int64_t from, getInt(start, c));
             const int64_t len = v.asSlice()->size();
             if (from < 0 || from >= len) {
               return errors::make(
                   absl::StrCat("startIndex ", from, " out of bounds for slice of length ", len));
             }
             int64_t to = from + 1;
             if (end) {
               OTTL_ASSIGN(to, getInt(*end, c));
             }
             if (to < from || to > len) {
               return errors::make(
                   absl::StrCat("endIndex ", to, " out of bounds for slice of length ", len));
             }
             v.asSlice()->DeleteSubrange(static_cast<int>(from), static_cast<int>(to - from));
             return Value();
           });
         });
}

}  // namespace platform::ottl::fn
