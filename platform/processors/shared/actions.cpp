#include "platform/processors/shared/actions.h"

#include <absl/strings/ascii.h>
#include <absl/strings/escaping.h>
#include <absl/strings/str_cat.h>
#include <re2/re2.h>

#include <bit>
#include <cstring>

#include "platform/hash/digest.h"
#include "platform/memory/budget.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/scratch.h"
#include "platform/processors/shared/config_value.h"
#include "platform/processors/shared/points.h"
#include "platform/strings/format.h"
#include "platform/strings/number.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::processors::shared {

enum class Kind { Insert, Update, Upsert, Delete, Hash, Extract, Convert };

struct AttrProc::Action {
  Kind kind;
  std::string key;
  std::shared_ptr<const pdata::AnyValue> value;
  std::string fromAttribute;
  bool fromContext = false;
  std::shared_ptr<const pdata::AnyValue> defaultValue;
  std::shared_ptr<const re2::RE2> pattern;
  std::string convertedType;
};

namespace {

// The kind of a lower-cased action name.
Result<Kind> kindOf(const std::string& lower) {
  static const std::pair<const char*, Kind> kKinds[] = {
      {"insert", Kind::Insert},  {"update", Kind::Update}, {"upsert", Kind::Upsert},
      {"delete", Kind::Delete},  {"hash", Kind::Hash},     {"extract", Kind::Extract},
      {"convert", Kind::Convert}};
  for (const auto& [name, kind] : kKinds) {
    if (lower == name) return kind;
  }
  return errors::make("");
}

// "error creating AttrProc. Action "<action>" does not use <what>. <rest> for <i>-th action".
Error doesNotUse(const std::string& action, const char* what, const char* rest, size_t i) {
  return errors::make(absl::StrCat("error creating AttrProc. Action \"", action, "\" does not use ",
                                   what, ". ", rest, " for ", i, "-th action"));
}

Error takesNoConvertedType(const ActionKeyValue& a, const std::string& action, size_t i) {
  if (a.converted_type.empty()) return {};
  return doesNotUse(action, "the \"converted_type\" field", "This must not be specified", i);
}

Result<std::shared_ptr<const re2::RE2>> compile(const std::string& pattern, size_t i) {
  auto re = platform::strings::compileGoRegexp(pattern);
  if (!re.ok()) {
    return errors::make(
        absl::StrCat("error creating AttrProc. Field \"pattern\" has invalid pattern: \"", pattern,
                     "\" to be set at the ", i, "-th actions"));
  }
  return re;
}

void hashValue(pdata::AnyValue* v) {
  std::string bytes;
  switch (v->value_case()) {
    case pdata::AnyValue::kStringValue:
      bytes = v->string_value();
      break;
    case pdata::AnyValue::kBoolValue:
      bytes.assign(1, v->bool_value() ? '\1' : '\0');
      break;
    case pdata::AnyValue::kIntValue:
    case pdata::AnyValue::kDoubleValue: {
      uint64_t bits = v->value_case() == pdata::AnyValue::kIntValue
                          ? static_cast<uint64_t>(v->int_value())
                          : std::bit_cast<uint64_t>(v->double_value());
      bytes.resize(8);
      for (int i = 0; i < 8; ++i) bytes[i] = static_cast<char>((bits >> (8 * i)) & 0xff);
      break;
    }
    default:
      break;
  }
  v->set_string_value(bytes.empty()
                          ? std::string()
                          : absl::BytesToHexString(hash::digest(hash::Digest::SHA256, bytes)));
}

void convertValue(pdata::AnyValue* v, const std::string& to) {
  if (to == "int") {
    switch (v->value_case()) {
      case pdata::AnyValue::kStringValue:
        if (auto n = strings::parseInt(v->string_value())) v->set_int_value(*n);
        return;
      case pdata::AnyValue::kDoubleValue:
        v->set_int_value(toInt64(v->double_value()));
        return;
      case pdata::AnyValue::kBoolValue:
        v->set_int_value(v->bool_value() ? 1 : 0);
        return;
      default:
        return;
    }
  }
  if (to == "double") {
    switch (v->value_case()) {
      case pdata::AnyValue::kStringValue:
        if (auto d = strings::parseFloat(v->string_value())) v->set_double_value(*d);
        return;
      case pdata::AnyValue::kIntValue:
        v->set_double_value(static_cast<double>(v->int_value()));
        return;
      case pdata::AnyValue::kBoolValue:
        v->set_double_value(v->bool_value() ? 1 : 0);
        return;
      default:
        return;
    }
  }
  if (v->value_case() != pdata::AnyValue::kStringValue) v->set_string_value(valueText(*v));
}

}  // namespace

Result<AttrProc> AttrProc::create(const std::vector<ActionKeyValue>& actions) {
  AttrProc out;
  for (size_t i = 0; i < actions.size(); ++i) {
    const ActionKeyValue& a = actions[i];
    const std::string lower = absl::AsciiStrToLower(a.action);
    auto kind = kindOf(lower);
    if (!kind.ok()) {
      return errors::make(absl::StrCat("error creating AttrProc due to unsupported action ",
                                       strings::quote(lower), " at the ", i, "-th actions"));
    }
    if (*kind == Kind::Delete || *kind == Kind::Hash) {
      if (a.key.empty() && a.pattern.empty()) {
        return errors::make(absl::StrCat(
            "error creating AttrProc due to missing required field (at least one of \"key\" and "
            "\"pattern\" have to be used) at the ",
            i, "-th actions"));
      }
    } else if (a.key.empty()) {
      return errors::make(
          absl::StrCat("error creating AttrProc due to missing required field \"key\" at the ", i,
                       "-th actions"));
    }
    auto action = std::make_shared<Action>();
    action->kind = *kind;
    action->key = a.key;
    const int sources = !a.value.isNull() + !a.from_attribute.empty() + !a.from_context.empty();
    switch (*kind) {
      case Kind::Insert:
      case Kind::Update:
      case Kind::Upsert: {
        // `default_value` alone is a source too: it is the value whenever the others find none.
        if (sources == 0 && a.default_value.isNull()) {
          return errors::make(
              absl::StrCat("error creating AttrProc. Either field \"value\", \"from_attribute\" or "
                           "\"from_context\" setting must be specified for ",
                           i, "-th action"));
        }
        if (sources > 1) {
          return errors::make(absl::StrCat(
              "error creating AttrProc due to multiple value sources being set at the ", i,
              "-th actions"));
        }
        if (!a.pattern.empty()) {
          return doesNotUse(lower, "the \"pattern\" field", "This must not be specified", i);
        }
        if (Error e = takesNoConvertedType(a, lower, i)) return e;
        if (!a.value.isNull()) {
          auto v = configValue(a.value);
          if (!v.ok()) return v.error();
          action->value = std::move(*v);
        }
        if (!a.default_value.isNull()) {
          auto v = configValue(a.default_value);
          if (!v.ok()) return v.error();
          action->defaultValue = std::move(*v);
        }
        action->fromAttribute = a.from_attribute;
        action->fromContext = !a.from_context.empty();
        break;
      }
      case Kind::Delete:
      case Kind::Hash:
        if (!a.value.isNull() || !a.from_attribute.empty()) {
          return doesNotUse(lower, "\"value\" or \"from_attribute\" field",
                            "These must not be specified", i);
        }
        if (!a.pattern.empty()) {
          auto re = compile(a.pattern, i);
          if (!re.ok()) return re.error();
          action->pattern = std::move(*re);
        }
        if (Error e = takesNoConvertedType(a, lower, i)) return e;
        break;
      case Kind::Extract: {
        if (sources > 0) {
          return doesNotUse(lower, "a value source field", "These must not be specified", i);
        }
        if (a.pattern.empty()) {
          return errors::make(absl::StrCat(
              "error creating AttrProc due to missing required field \"pattern\" for action \"",
              lower, "\" at the ", i, "-th action"));
        }
        if (Error e = takesNoConvertedType(a, lower, i)) return e;
        auto re = compile(a.pattern, i);
        if (!re.ok()) return re.error();
        const auto& named = (*re)->NamedCapturingGroups();
        if (named.empty()) {
          return errors::make(absl::StrCat(
              "error creating AttrProc. Field \"pattern\" contains no named matcher groups at the ",
              i, "-th actions"));
        }
        if (static_cast<int>(named.size()) != (*re)->NumberOfCapturingGroups()) {
          return errors::make(absl::StrCat(
              "error creating AttrProc. Field \"pattern\" contains at least one unnamed matcher "
              "group at the ",
              i, "-th actions"));
        }
        action->pattern = std::move(*re);
        break;
      }
      case Kind::Convert:
        if (sources > 0 || !a.pattern.empty()) {
          return doesNotUse(lower, "value sources or \"pattern\" field",
                            "These must not be specified", i);
        }
        if (a.converted_type.empty()) {
          return errors::make(absl::StrCat(
              "error creating AttrProc due to missing required field \"converted_type\" for "
              "action \"",
              lower, "\" at the ", i, "-th action"));
        }
        if (a.converted_type != "int" && a.converted_type != "double" &&
            a.converted_type != "string") {
          return errors::make(absl::StrCat("error creating AttrProc due to invalid value \"",
                                           a.converted_type,
                                           "\" in field \"converted_type\" for action \"", lower,
                                           "\" at the ", i, "-th action"));
        }
        action->convertedType = a.converted_type;
        break;
    }
    out.actions_.push_back(std::move(action));
  }
  return out;
}

Error AttrProc::process(pdata::AttributeMap attrs, const RequestContext* request,
                        Pace* pace) const {
  // Whether a key matches the action's pattern, when it has one and the search may run.
  const auto keyMatches = [request](const Action& a, std::string_view key) {
    return a.pattern && strings::checkSearch(request, *a.pattern, key.size()).ok() &&
           strings::partialMatch(key, *a.pattern);
  };
  for (const auto& ap : actions_) {
    if (pace != nullptr) {
      if (Error done = pace->step(static_cast<size_t>(attrs.len()) + 1)) return done;
    }
    const Action& a = *ap;
    switch (a.kind) {
      case Kind::Insert:
      case Kind::Update:
      case Kind::Upsert: {
        const pdata::AnyValue* source = nullptr;
        std::optional<pdata::Scratch<pdata::AnyValue>> copied;
        if (a.value) {
          source = a.value.get();
        } else if (!a.fromAttribute.empty()) {
          if (const pdata::AnyValue* from = attrs.get(a.fromAttribute)) {
            copied.emplace();
            (*copied)->CopyFrom(*from);  // the source may be the slot written below
            source = copied->get();
          }
        }
        if (source == nullptr && a.defaultValue) source = a.defaultValue.get();
        if (source == nullptr) break;
        const bool present = attrs.get(a.key) != nullptr;
        if ((a.kind == Kind::Insert && present) || (a.kind == Kind::Update && !present)) break;
        // Each item gets a copy: a refusal of the request's budget leaves the action undone, and
        // the request fails with it.
        if (memory::charge(pdata::encodedSize(*source), "attribute value")) break;
        attrs.putCopy(a.key, *source);
        break;
      }
      case Kind::Delete:
        attrs.removeIf([&](const pdata::KeyValue& kv) {
          return kv.key() == a.key || keyMatches(a, kv.key());
        });
        break;
      case Kind::Hash:
        for (auto& kv : *attrs.raw()) {
          if (kv.key() == a.key || keyMatches(a, kv.key())) {
            hashValue(kv.mutable_value());
          }
        }
        break;
      case Kind::Extract: {
        const pdata::AnyValue* v = attrs.get(a.key);
        if (v == nullptr || v->value_case() != pdata::AnyValue::kStringValue) break;
        if (!strings::checkSearch(request, *a.pattern, v->string_value().size()).ok()) break;
        const std::string text(v->string_value());
        const int n = a.pattern->NumberOfCapturingGroups();
        std::vector<re2::StringPiece> groups(n + 1);
        if (!strings::match(*a.pattern, text, 0, text.size(), re2::RE2::UNANCHORED, groups.data(),
                            n + 1)) {
          break;
        }
        for (const auto& [index, name] : a.pattern->CapturingGroupNames()) {
          attrs.putStr(name, std::string_view(groups[index].data(), groups[index].size()));
        }
        break;
      }
      case Kind::Convert:
        if (pdata::AnyValue* v = attrs.getMutable(a.key)) convertValue(v, a.convertedType);
        break;
    }
  }
  return {};
}

}  // namespace platform::processors::shared
