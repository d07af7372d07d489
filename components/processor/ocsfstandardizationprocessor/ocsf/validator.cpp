#include "components/processor/ocsfstandardizationprocessor/ocsf/validator.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/strings/format.h"
#include "platform/strings/utf8.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

namespace errors = platform::errors;
namespace strings = platform::strings;
using platform::Error;
using platform::pdata::DynamicList;
using platform::pdata::DynamicMap;
using platform::pdata::DynamicValue;

void IntSet::add(int64_t lo, int64_t hi) {
  ranges_.emplace_back(lo, hi);
  std::sort(ranges_.begin(), ranges_.end());
  std::vector<std::pair<int64_t, int64_t>> merged;
  for (const auto& r : ranges_) {
    if (!merged.empty() && (merged.back().second == std::numeric_limits<int64_t>::max() ||
                            r.first <= merged.back().second + 1)) {
      merged.back().second = std::max(merged.back().second, r.second);
    } else {
      merged.push_back(r);
    }
  }
  ranges_ = std::move(merged);
}

bool IntSet::contains(int64_t v) const {
  auto it =
      std::upper_bound(ranges_.begin(), ranges_.end(), v,
                       [](int64_t x, const std::pair<int64_t, int64_t>& r) { return x < r.first; });
  if (it == ranges_.begin()) return false;
  --it;
  return v <= it->second;
}

void Validator::finish() {
  const auto byAttr = [](const auto& a, const auto& b) { return a.attr < b.attr; };
  std::sort(required.begin(), required.end());
  std::sort(groupNames.begin(), groupNames.end());
  std::sort(enums.begin(), enums.end(), byAttr);
  std::sort(scalars.begin(), scalars.end(), byAttr);
  std::sort(nested.begin(), nested.end(), byAttr);

  attrs.clear();
  attrs.insert(attrs.end(), required.begin(), required.end());
  attrs.insert(attrs.end(), groupNames.begin(), groupNames.end());
  for (const auto& e : enums) attrs.push_back(e.attr);
  for (const auto& c : scalars) attrs.push_back(c.attr);
  for (const auto& n : nested) attrs.push_back(n.attr);
  std::sort(attrs.begin(), attrs.end());
  attrs.erase(std::unique(attrs.begin(), attrs.end()), attrs.end());
  const auto slotOf = [&](const std::string& name) {
    return static_cast<uint32_t>(std::lower_bound(attrs.begin(), attrs.end(), name) -
                                 attrs.begin());
  };
  requiredSlots.clear();
  for (const auto& name : required) requiredSlots.push_back(slotOf(name));
  groupSlots.clear();
  for (const auto& name : groupNames) groupSlots.push_back(slotOf(name));
  for (auto& e : enums) e.slot = slotOf(e.attr);
  for (auto& c : scalars) c.slot = slotOf(c.attr);
  for (auto& n : nested) n.slot = slotOf(n.attr);

  requiredFindings.clear();
  for (const auto& name : required) requiredFindings.push_back(errors::make(name + " is required"));
  std::string list = "[";
  for (size_t i = 0; i < groupNames.size(); ++i) {
    if (i) list.append(", ");
    list.append(groupNames[i]);
  }
  list.append("]");
  atLeastOneFinding = {};
  exactlyOnePrefix.clear();
  if (group == GroupKind::AtLeastOne) {
    atLeastOneFinding = errors::make("at least one of " + list + " must be set");
  } else if (group == GroupKind::ExactlyOne) {
    exactlyOnePrefix = "exactly one of " + list + " must be set, got ";
  }
}

int64_t truncateToInt64(double x) {
  // 2^63 is exact as a double; every double below it in magnitude truncates into range.
  if (!(x >= -0x1p63 && x < 0x1p63)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(x);
}

std::optional<int64_t> examinedInteger(const DynamicValue& v) {
  if (v.isDouble()) return truncateToInt64(v.asDouble());
  if (v.kind() == DynamicValue::Kind::Int64 || v.kind() == DynamicValue::Kind::Int)
    return v.asInt();
  return std::nullopt;
}

bool patternMatches(const re2::RE2& re, std::string_view text) {
  if (strings::validUtf8(text)) {
    return re2::RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
  }
  const std::string valid = strings::toValidUtf8(text);
  return re2::RE2::PartialMatch(re2::StringPiece(valid.data(), valid.size()), re);
}

namespace {

// A map the recipe reads: a plain map, or a map of an event.
struct MapRef {
  const DynamicMap* plain = nullptr;
  const Event* event = nullptr;
  int32_t map = -1;
};

// What one attribute holds: nothing, a plain value, or a map of the event.
struct Slot {
  const DynamicValue* value;
  int32_t map;
  bool present() const { return value != nullptr || map >= 0; }
};

// Fills slots[i] with the value of attrs[i] in `m`: one ordered walk over both (both are in byte
// order), or a search per name when a plain map is much larger than the row.
void resolve(const std::vector<std::string>& attrs, const MapRef& m, Slot* slots) {
  const size_t k = attrs.size();
  for (size_t i = 0; i < k; ++i) slots[i] = Slot{nullptr, -1};
  if (m.plain == nullptr) {
    const std::vector<Event::Entry>& entries = m.event->entries(m.map);
    size_t j = 0, i = 0;
    while (j < entries.size() && i < k) {
      const int c = compareKeys(entries[j].key, attrs[i]);
      if (c < 0) {
        ++j;
      } else if (c > 0) {
        ++i;
      } else {
        const Event::Entry& e = entries[j];
        slots[i++] = e.map >= 0 ? Slot{nullptr, e.map} : Slot{&m.event->leaf(e), -1};
        ++j;
      }
    }
    return;
  }
  const DynamicMap& plain = *m.plain;
  if (plain.size() > 4 * k) {
    for (size_t i = 0; i < k; ++i) {
      auto it = plain.find(attrs[i]);
      if (it != plain.end()) slots[i].value = &it->second;
    }
    return;
  }
  auto it = plain.begin();
  size_t i = 0;
  while (it != plain.end() && i < k) {
    const int c = compareKeys(it->first, attrs[i]);
    if (c < 0) {
      ++it;
    } else if (c > 0) {
      ++i;
    } else {
      slots[i++].value = &it->second;
      ++it;
    }
  }
}

Error validateMap(const Validator& v, const MapRef& m, int depth,
                  const FixedFindings* fixed = nullptr);

// "<prefix>: <text of the nested validator's error>", or the depth finding when `depth` is past
// the bound.
Error runNested(const Validator& target, const MapRef& m, int depth, std::string_view prefix) {
  if (depth > kMaxNestingDepth) {
    return errors::make(std::string(prefix) + ": " + std::string(kNestedTooDeep));
  }
  Error inner = validateMap(target, m, depth);
  return inner ? errors::wrap(prefix, std::move(inner)) : Error{};
}

// Step 5 of the recipe for one nested check whose attribute holds `slot`.
void checkNested(const NestedCheck& n, const Slot& slot, const MapRef& m, int depth,
                 std::vector<Error>& findings) {
  if (!slot.present() || n.target == nullptr) return;
  if (!n.list) {
    MapRef inner;
    if (slot.map >= 0) {
      inner = MapRef{nullptr, m.event, slot.map};
    } else if (slot.value->isMap()) {
      inner = MapRef{&slot.value->asMap(), nullptr, -1};
    } else {
      return;
    }
    if (Error e = runNested(*n.target, inner, depth + 1, n.attr)) findings.push_back(std::move(e));
    return;
  }
  if (slot.value == nullptr || !slot.value->isList()) return;
  const DynamicList& items = slot.value->asList();
  for (size_t i = 0; i < items.size(); ++i) {
    if (!items[i].isMap()) continue;
    if (Error e = runNested(*n.target, MapRef{&items[i].asMap(), nullptr, -1}, depth + 1,
                            n.attr + "[" + std::to_string(i) + "]")) {
      findings.push_back(std::move(e));
    }
  }
}

Error validateMap(const Validator& v, const MapRef& m, int depth, const FixedFindings* fixed) {
  constexpr size_t kInline = 128;
  Slot inlineSlots[kInline];
  std::vector<Slot> heapSlots;
  Slot* slots = inlineSlots;
  if (v.attrs.size() > kInline) {
    heapSlots.resize(v.attrs.size());
    slots = heapSlots.data();
  }
  resolve(v.attrs, m, slots);

  std::vector<Error> findings;

  // 1. Required names: presence alone, a null value included.
  for (size_t i = 0; i < v.requiredSlots.size(); ++i) {
    if (!slots[v.requiredSlots[i]].present()) findings.push_back(v.requiredFindings[i]);
  }

  // 2. The constraint group, counted by presence.
  if (v.group != GroupKind::None) {
    int64_t present = 0;
    for (uint32_t slot : v.groupSlots) present += slots[slot].present() ? 1 : 0;
    if (v.group == GroupKind::AtLeastOne && present == 0) {
      findings.push_back(v.atLeastOneFinding);
    } else if (v.group == GroupKind::ExactlyOne && present != 1) {
      findings.push_back(errors::make(v.exactlyOnePrefix + std::to_string(present)));
    }
  }

  // 3. Enumerations (a map of the event is neither a text nor a number).
  for (const auto& e : v.enums) {
    const DynamicValue* value = slots[e.slot].value;
    if (value == nullptr) continue;
    if (e.text) {
      if (!value->isString()) continue;
      const std::string& s = value->asString();
      if (std::find(e.texts.begin(), e.texts.end(), s) == e.texts.end()) {
        findings.push_back(errors::make(e.attr + ": invalid value " + strings::quote(s)));
      }
    } else if (auto n = examinedInteger(*value)) {
      if (!e.ints.contains(*n)) {
        findings.push_back(errors::make(e.attr + ": invalid value " + std::to_string(*n)));
      }
    }
  }

  // 4. Text and number checks.
  for (const auto& c : v.scalars) {
    const DynamicValue* value = slots[c.slot].value;
    if (value == nullptr) continue;
    if (value->isString()) {
      const std::string& s = value->asString();
      if (c.maxLen && s.size() > *c.maxLen) {
        findings.push_back(errors::make(c.attr + ": length " + std::to_string(s.size()) +
                                        " exceeds max " + std::to_string(*c.maxLen)));
      }
      if (c.pattern != nullptr && !patternMatches(*c.pattern, s)) {
        findings.push_back(errors::make(c.attr + ": invalid value " + strings::quote(s)));
      }
    }
    if (c.port) {
      if (auto n = examinedInteger(*value); n && (*n < 0 || *n > 65535)) {
        findings.push_back(
            errors::make(c.attr + ": value " + std::to_string(*n) + " is out of range [0, 65535]"));
      }
    }
  }

  // 5. Nested objects and lists of objects.
  for (const auto& n : v.nested) {
    if (fixed != nullptr) {
      auto it =
          std::find_if(fixed->begin(), fixed->end(), [&](const auto& f) { return f.first == &n; });
      if (it != fixed->end()) {
        findings.insert(findings.end(), it->second.begin(), it->second.end());
        continue;
      }
    }
    checkNested(n, slots[n.slot], m, depth, findings);
  }

  return errors::join(findings);
}

}  // namespace

Error validate(const Validator& v, const DynamicMap& m, int depth) {
  return validateMap(v, MapRef{&m, nullptr, -1}, depth);
}

Error validateEvent(const Validator& v, const Event& event, const FixedFindings* fixed) {
  return validateMap(v, MapRef{nullptr, &event, Event::kRoot}, 0, fixed);
}

void addFixedFindings(const Validator& v, const Event& event,
                      const std::vector<std::string_view>& keys, FixedFindings& out) {
  const MapRef root{nullptr, &event, Event::kRoot};
  for (const NestedCheck& n : v.nested) {
    if (std::find(keys.begin(), keys.end(), n.attr) == keys.end()) continue;
    Slot slot{nullptr, -1};
    for (const Event::Entry& e : event.entries(Event::kRoot)) {
      if (e.key == n.attr) {
        slot = e.map >= 0 ? Slot{nullptr, e.map} : Slot{&event.leaf(e), -1};
        break;
      }
    }
    std::vector<Error> findings;
    checkNested(n, slot, root, 0, findings);
    out.emplace_back(&n, std::move(findings));
  }
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
