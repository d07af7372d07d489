#include "platform/processors/gen_ai_normalizer/processor.h"

#include <absl/container/inlined_vector.h>
#include <absl/strings/str_cat.h>

#include <set>
#include <utility>

#include "platform/pdata/attributes.h"
#include "platform/pdata/scratch.h"
#include "platform/processors/gen_ai_normalizer/builtin_tables.h"
#include "platform/processors/gen_ai_normalizer/messages.h"
#include "platform/strings/format.h"
#include "platform/strings/number.h"
#include "platform/strings/utf8.h"

namespace platform::processors::gen_ai_normalizer {

namespace {

// The configuration's checks, made at creation: the first fault found, in the sources' order.
Error check(const Config& cfg) {
  if (cfg.sources.empty()) return errors::make("at least one source must be specified");
  std::set<std::string> seen;
  for (size_t i = 0; i < cfg.sources.size(); ++i) {
    const Source& s = cfg.sources[i];
    const std::string at = absl::StrCat("sources[", i, "]: ");
    if (s.name.empty()) return errors::make(at + "\"name\" must be set");
    if (!seen.insert(s.name).second) {
      return errors::make(at + "duplicate source " + strings::quote(s.name));
    }
    if (findBuiltIn(s.name) != nullptr) {
      for (const auto& [key, empty] : {std::pair{"mappings", s.mappings.empty()},
                                       std::pair{"value_mappings", s.value_mappings.empty()}}) {
        if (!empty) {
          return errors::make(absl::StrCat(at, "\"", key, "\" is not valid on built-in source ",
                                           strings::quote(s.name)));
        }
      }
      continue;
    }
    if (s.mappings.empty()) {
      return errors::make(absl::StrCat(
          at, "user-defined source ", strings::quote(s.name),
          " requires non-empty \"mappings\" (built-in sources, which do not require mappings: ",
          builtInNames(), ")"));
    }
    std::set<std::string> targets;
    for (const auto& [from, to] : s.mappings) targets.insert(to);
    for (const auto& [target, table] : s.value_mappings) {
      if (!targets.contains(target)) {
        return errors::make(absl::StrCat(at, "\"value_mappings\" key ", strings::quote(target),
                                         " is not a target in \"mappings\""));
      }
    }
  }
  return Error{};
}

normalizerProcessor::CompiledSource compile(const Source& s) {
  normalizerProcessor::CompiledSource c;
  c.removeOriginals = s.remove_originals;
  c.overwrite = s.overwrite;
  auto addRename = [&](std::string_view from, std::string_view to) {
    c.renames.emplace(std::string(from),
                      normalizerProcessor::Target{std::string(to), conventionKind(to)});
  };
  if (const BuiltInSource* b = findBuiltIn(s.name)) {
    for (const Rename& r : b->renames) addRename(r.from, r.to);
    auto& ops = c.values[std::string(kOperationName)];
    for (const OperationFold& f : b->operations) ops.emplace(f.from, f.to);
    c.messages = b->gathersMessages;
    return c;
  }
  for (const auto& [from, to] : s.mappings) addRename(from, to);
  // Source texts are looked up in lower case: a rule written in lower case is taken as it stands,
  // one with capitals stands for its lower-case form unless that is a rule of its own.
  for (const auto& [target, rules] : s.value_mappings) {
    auto& table = c.values[target];
    for (const auto& [from, to] : rules) {
      if (strings::toLower(from) == from) table[from] = to;
    }
    for (const auto& [from, to] : rules) table.emplace(strings::toLower(from), to);
  }
  return c;
}

// `v` in the kind the conventions give the target, written to `out`; false when it has no faithful
// form of that kind (a text that is not a number, a list holding other than texts, ...).
bool coerce(const std::optional<ValueKind>& kind, const pdata::AnyValue& v, pdata::AnyValue* out) {
  using pdata::AnyValue;
  if (!kind || *kind == ValueKind::Any) {
    out->CopyFrom(v);
    return true;
  }
  switch (*kind) {
    case ValueKind::Int:
      if (v.value_case() == AnyValue::kIntValue) {
        out->set_int_value(v.int_value());
        return true;
      }
      if (v.value_case() == AnyValue::kDoubleValue) {
        std::optional<int64_t> i = strings::truncToInt(v.double_value());
        if (!i || static_cast<double>(*i) != v.double_value()) return false;
        out->set_int_value(*i);
        return true;
      }
      if (v.value_case() == AnyValue::kStringValue) {
        std::optional<int64_t> i = strings::parseInt(v.string_value());
        if (!i) return false;
        out->set_int_value(*i);
        return true;
      }
      return false;
    case ValueKind::Double:
      if (v.value_case() == AnyValue::kDoubleValue) {
        out->set_double_value(v.double_value());
        return true;
      }
      if (v.value_case() == AnyValue::kIntValue) {
        out->set_double_value(static_cast<double>(v.int_value()));
        return true;
      }
      if (v.value_case() == AnyValue::kStringValue) {
        std::optional<double> d = strings::parseFloat(v.string_value());
        if (!d) return false;
        out->set_double_value(*d);
        return true;
      }
      return false;
    case ValueKind::Text:
      switch (v.value_case()) {
        case AnyValue::kStringValue:
        case AnyValue::kBoolValue:
        case AnyValue::kIntValue:
        case AnyValue::kDoubleValue:
          out->set_string_value(pdata::asText(v));
          return true;
        default:
          return false;
      }
    case ValueKind::TextList:
      if (v.value_case() == AnyValue::kStringValue) {
        out->mutable_array_value()->add_values()->set_string_value(v.string_value());
        return true;
      }
      if (v.value_case() == AnyValue::kArrayValue) {
        for (const auto& item : v.array_value().values()) {
          if (item.value_case() != AnyValue::kStringValue) return false;
        }
        out->CopyFrom(v);
        return true;
      }
      return false;
    case ValueKind::Any:
      break;
  }
  out->CopyFrom(v);
  return true;
}

}  // namespace

Result<std::shared_ptr<normalizerProcessor>> normalizerProcessor::create(const Config& cfg) {
  if (Error err = check(cfg)) return err;
  auto p = std::shared_ptr<normalizerProcessor>(new normalizerProcessor());
  p->overwriteSchemaUrl_ = cfg.overwrite_schema_url;
  for (const Source& s : cfg.sources) p->sources_.push_back(compile(s));
  return p;
}

bool normalizerProcessor::normalize(const CompiledSource& s, pdata::KeyValues* kvs) {
  bool wrote = s.messages && rebuildMessages(kvs, s.removeOriginals, s.overwrite);
  // The renames this map calls for, in the order of its attributes, taken before any is made.
  // The source keys are the table's own, which stay put while the map changes.
  absl::InlinedVector<std::pair<std::string_view, const Target*>, 16> renames;
  for (const auto& kv : *kvs) {
    if (auto it = s.renames.find(kv.key()); it != s.renames.end()) {
      renames.emplace_back(it->first, &it->second);
    }
  }
  if (renames.empty()) return wrote;
  pdata::AttributeMap attrs(kvs);
  for (const auto& [from, target] : renames) {
    const pdata::AnyValue* v = attrs.get(from);
    if (v == nullptr) continue;
    if (!s.overwrite && attrs.get(target->key) != nullptr) continue;
    pdata::Scratch<pdata::AnyValue> value(kvs->GetArena());
    if (!coerce(target->kind, *v, value.get())) continue;
    if (value->value_case() == pdata::AnyValue::kStringValue) {
      if (auto table = s.values.find(target->key); table != s.values.end()) {
        if (auto hit = table->second.find(strings::toLower(value->string_value()));
            hit != table->second.end()) {
          value->set_string_value(hit->second);
        }
      }
    }
    attrs.put(target->key)->Swap(value.get());
    wrote = true;
    if (s.removeOriginals) attrs.remove(from);
  }
  return wrote;
}

Result<pdata::TracesData> normalizerProcessor::processTraces(const RequestContext&,
                                                             pdata::TracesData td) const {
  for (auto& rs : *td->mutable_resource_spans()) {
    for (auto& ss : *rs.mutable_scope_spans()) {
      bool wrote = false;
      for (auto& span : *ss.mutable_spans()) {
        for (const auto& s : sources_) wrote = normalize(s, span.mutable_attributes()) || wrote;
      }
      if (wrote && (overwriteSchemaUrl_ || ss.schema_url().empty())) ss.set_schema_url(kSchemaUrl);
    }
  }
  return td;
}

}  // namespace platform::processors::gen_ai_normalizer
