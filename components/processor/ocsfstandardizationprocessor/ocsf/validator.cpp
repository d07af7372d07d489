#include "components/processor/ocsfstandardizationprocessor/ocsf/validator.h"

#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/strings/bytes.h"
#include "platform/strings/format.h"
#include "platform/strings/patterns.h"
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

namespace {

// The hash of an attribute name for the slot table: its length and its first, middle and last
// bytes, spread over the high bits.
inline uint32_t nameHash(std::string_view name) {
  uint32_t h = static_cast<uint32_t>(name.size());
  if (!name.empty()) {
    h = h * 31u + static_cast<unsigned char>(name.front());
    h = h * 31u + static_cast<unsigned char>(name[name.size() / 2]);
    h = h * 31u + static_cast<unsigned char>(name.back());
  }
  return h * 0x9E3779B1u;
}

}  // namespace

int32_t Validator::slotFor(std::string_view name) const {
  if (slotTable.empty()) return -1;
  const size_t mask = slotTable.size() - 1;
  size_t at = slotTableShift >= 32 ? 0 : nameHash(name) >> slotTableShift;
  for (;; at = (at + 1) & mask) {
    const int32_t slot = slotTable[at];
    if (slot < 0) return -1;
    const std::string& attr = attrs[static_cast<size_t>(slot)];
    if (strings::sameText(attr, name)) {
      return slot;
    }
  }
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

  // Four places or more per attribute keep the probes short.
  slotTableShift = 32;
  size_t places = 1;
  while (places < 4 * attrs.size()) {
    places *= 2;
    --slotTableShift;
  }
  slotTable.assign(places, -1);
  for (size_t i = 0; i < attrs.size(); ++i) {
    size_t at = slotTableShift >= 32 ? 0 : nameHash(attrs[i]) >> slotTableShift;
    while (slotTable[at] >= 0) at = (at + 1) & (places - 1);
    slotTable[at] = static_cast<int32_t>(i);
  }
  slotChecks.assign(attrs.size(), SlotChecks{});
  const auto ranges = [&](const auto& list, uint32_t SlotChecks::*begin,
                          uint32_t SlotChecks::*end) {
    for (size_t i = 0; i < list.size(); ++i) {
      SlotChecks& c = slotChecks[list[i].slot];
      if (c.*begin == c.*end) c.*begin = static_cast<uint32_t>(i);
      c.*end = static_cast<uint32_t>(i + 1);
    }
  };
  ranges(enums, &SlotChecks::enumsBegin, &SlotChecks::enumsEnd);
  ranges(scalars, &SlotChecks::scalarsBegin, &SlotChecks::scalarsEnd);
  ranges(nested, &SlotChecks::nestedBegin, &SlotChecks::nestedEnd);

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
  const DynamicValue::Kind kind = v.kind();
  if (kind == DynamicValue::Kind::Int64 || kind == DynamicValue::Kind::Int) return v.asInt();
  return std::nullopt;
}

bool patternMatches(const re2::RE2& re, std::string_view text) {
  if (strings::validUtf8(text)) {
    return strings::partialMatch(re2::StringPiece(text.data(), text.size()), re);
  }
  const std::string valid = strings::toValidUtf8(text);
  return strings::partialMatch(re2::StringPiece(valid.data(), valid.size()), re);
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

// An attribute of the row that the input holds: its slot, what it holds, and the event's entry
// that holds it (null in a plain map).
struct Found {
  uint32_t slot;
  Slot held;
  const Event::Entry* entry;
};

// The attributes of the row that `m` holds, in ascending slot order (the order of their names),
// into `found`, and a bit per slot into `bits`; gives how many there are. Each entry of the input
// finds its slot by one look into the row's table; a plain map much larger than the row is
// searched for each attribute instead.
size_t resolve(const Validator& v, const MapRef& m, Found* found, uint64_t* bits) {
  size_t n = 0;
  const auto add = [&](uint32_t slot, Slot held, const Event::Entry* entry = nullptr) {
    found[n++] = Found{slot, held, entry};
    bits[slot / 64] |= uint64_t{1} << (slot % 64);
  };
  if (m.plain == nullptr) {
    // The entries are in byte order, as the slots are.
    for (const Event::Entry& e : m.event->entries(m.map)) {
      if (e.row != &v) {
        e.slot = v.slotFor(e.key);
        e.row = &v;
      }
      const int32_t slot = e.slot;
      if (slot < 0) continue;
      add(static_cast<uint32_t>(slot),
          e.map >= 0 ? Slot{nullptr, e.map} : Slot{&m.event->leaf(e), -1}, &e);
    }
    return n;
  }
  const DynamicMap& plain = *m.plain;
  if (plain.size() > 4 * v.attrs.size()) {
    for (size_t i = 0; i < v.attrs.size(); ++i) {
      auto it = plain.find(v.attrs[i]);
      if (it != plain.end()) add(static_cast<uint32_t>(i), Slot{&it->second, -1});
    }
    return n;
  }
  for (const auto& [key, value] : plain) {
    const int32_t slot = v.slotFor(key);
    if (slot >= 0) add(static_cast<uint32_t>(slot), Slot{&value, -1});
  }
  return n;
}

Error validateMap(const Validator& v, const MapRef& m, int depth,
                  const FixedFindings* fixed = nullptr);

// What each check of steps 3 and 4 accepts.
bool takesText(const EnumCheck& e, std::string_view s) {
  return std::find(e.texts.begin(), e.texts.end(), s) != e.texts.end();
}
bool withinLength(const ScalarCheck& c, std::string_view s) {
  return !c.maxLen || s.size() <= *c.maxLen;
}
bool matchesPattern(const ScalarCheck& c, std::string_view s) {
  return c.pattern == nullptr || patternMatches(*c.pattern, s);
}
bool isPort(int64_t n) { return n >= 0 && n <= 65535; }

// Step 3 of the recipe for one value: the enumerations of its attribute. Each finding is handed
// to `found` as a function that makes it.
template <class Found>
void checkEnums(const Validator& v, const Validator::SlotChecks& checks, const DynamicValue& value,
                const Found& found) {
  for (uint32_t i = checks.enumsBegin; i < checks.enumsEnd; ++i) {
    const EnumCheck& e = v.enums[i];
    if (e.text) {
      if (!value.isString()) continue;
      const std::string& s = value.asString();
      if (!takesText(e, s)) {
        found([&] { return errors::make(e.attr + ": invalid value " + strings::quote(s)); });
      }
    } else if (auto n = examinedInteger(value)) {
      if (!e.ints.contains(*n)) {
        found([&] { return errors::make(e.attr + ": invalid value " + std::to_string(*n)); });
      }
    }
  }
}

// Step 4 of the recipe for one value: the text and number checks of its attribute, handed over as
// checkEnums hands them.
template <class Found>
void checkScalars(const Validator& v, const Validator::SlotChecks& checks,
                  const DynamicValue& value, const Found& found) {
  for (uint32_t i = checks.scalarsBegin; i < checks.scalarsEnd; ++i) {
    const ScalarCheck& c = v.scalars[i];
    if (value.isString()) {
      const std::string& s = value.asString();
      if (!withinLength(c, s)) {
        found([&] {
          return errors::make(c.attr + ": length " + std::to_string(s.size()) + " exceeds max " +
                              std::to_string(*c.maxLen));
        });
      }
      if (!matchesPattern(c, s)) {
        found([&] { return errors::make(c.attr + ": invalid value " + strings::quote(s)); });
      }
    }
    if (c.port) {
      if (auto n = examinedInteger(value); n && !isPort(*n)) {
        found([&] {
          return errors::make(c.attr + ": value " + std::to_string(*n) +
                              " is out of range [0, 65535]");
        });
      }
    }
  }
}

// Adds to `out` the rows and slots by which validateMap(v, m, depth) runs steps 3 and 4 on the
// leaves listed in `leaves` (out[j] for leaves[j]), following the nested checks into the event's
// maps as step 5 does.
void addLeafChecksIn(const Validator& v, const Event& event, int32_t map, int depth,
                     const std::vector<int32_t>& leaves, std::vector<std::vector<LeafCheck>>& out) {
  for (const Event::Entry& e : event.entries(map)) {
    const int32_t slot = v.slotFor(e.key);
    if (slot < 0) continue;
    const Validator::SlotChecks& checks = v.slotChecks[static_cast<size_t>(slot)];
    if (e.map < 0) {
      if (checks.enumsBegin == checks.enumsEnd && checks.scalarsBegin == checks.scalarsEnd) {
        continue;
      }
      for (size_t j = 0; j < leaves.size(); ++j) {
        if (e.leaf >= 0 && leaves[j] == e.leaf) {
          out[j].push_back(LeafCheck{&v, static_cast<uint32_t>(slot)});
        }
      }
      continue;
    }
    for (uint32_t i = checks.nestedBegin; i < checks.nestedEnd; ++i) {
      const NestedCheck& n = v.nested[i];
      if (n.list || n.target == nullptr || depth + 1 > kMaxNestingDepth) continue;
      addLeafChecksIn(*n.target, event, e.map, depth + 1, leaves, out);
    }
  }
}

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
  const size_t k = v.attrs.size();
  Found inlineFound[kInline];
  uint64_t inlineBits[kInline / 64];
  std::vector<Found> heapFound;
  std::vector<uint64_t> heapBits;
  Found* found = inlineFound;
  uint64_t* bits = inlineBits;
  if (k > kInline) {
    heapFound.resize(k);
    heapBits.resize((k + 63) / 64);
    found = heapFound.data();
    bits = heapBits.data();
  }
  std::fill(bits, bits + (k + 63) / 64, uint64_t{0});
  const size_t count = resolve(v, m, found, bits);
  const Found* foundEnd = found + count;
  const auto has = [bits](uint32_t slot) { return (bits[slot / 64] >> (slot % 64)) & 1u; };

  std::vector<Error> findings;

  // 1. Required names: presence alone, a null value included.
  for (size_t i = 0; i < v.requiredSlots.size(); ++i) {
    if (!has(v.requiredSlots[i])) findings.push_back(v.requiredFindings[i]);
  }

  // 2. The constraint group, counted by presence.
  if (v.group != GroupKind::None) {
    int64_t present = 0;
    for (uint32_t slot : v.groupSlots) present += has(slot) ? 1 : 0;
    if (v.group == GroupKind::AtLeastOne && present == 0) {
      findings.push_back(v.atLeastOneFinding);
    } else if (v.group == GroupKind::ExactlyOne && present != 1) {
      findings.push_back(errors::make(v.exactlyOnePrefix + std::to_string(present)));
    }
  }

  // Steps 3 and 4 look at single values alone: an entry of the event whose value they passed for
  // this row (a fixed value of a mapping, checked in its model) is passed over.
  const auto checked = [&v](const Found* f) {
    return f->entry != nullptr && f->entry->checkedBy == &v;
  };
  // The findings of steps 3 and 4 for each attribute, for marking the entries they passed.
  uint8_t inlineFinding[kInline];
  std::vector<uint8_t> heapFinding;
  uint8_t* foundFinding = inlineFinding;
  if (count > kInline) {
    heapFinding.resize(count);
    foundFinding = heapFinding.data();
  }
  std::fill(foundFinding, foundFinding + count, uint8_t{0});

  const auto add = [&findings](const auto& make) { findings.push_back(make()); };

  // 3. Enumerations of the attributes present (a map of the event is neither a text nor a
  // number).
  for (const Found* f = found; f != foundEnd; ++f) {
    const DynamicValue* value = f->held.value;
    if (value == nullptr || checked(f)) continue;
    const size_t before = findings.size();
    checkEnums(v, v.slotChecks[f->slot], *value, add);
    if (findings.size() != before) foundFinding[f - found] = 1;
  }

  // 4. Text and number checks.
  for (const Found* f = found; f != foundEnd; ++f) {
    const DynamicValue* value = f->held.value;
    if (value == nullptr || checked(f)) continue;
    const size_t before = findings.size();
    checkScalars(v, v.slotChecks[f->slot], *value, add);
    if (findings.size() != before) foundFinding[f - found] = 1;
    if (f->entry != nullptr && foundFinding[f - found] == 0) f->entry->checkedBy = &v;
  }

  // 5. Nested objects and lists of objects, in attribute order: those of the attributes present,
  // and those listed in `fixed`, which give the findings listed there instead.
  struct Listed {
    uint32_t index;  // in v.nested
    const std::vector<Error>* findings;
  };
  constexpr size_t kInlineListed = 32;
  Listed inlineListed[kInlineListed];
  std::vector<Listed> heapListed;
  Listed* listed = inlineListed;
  size_t listedCount = 0;
  if (fixed != nullptr && !fixed->empty() && !v.nested.empty()) {
    const NestedCheck* first = v.nested.data();
    const NestedCheck* last = first + v.nested.size();
    if (fixed->size() > kInlineListed) {
      heapListed.resize(fixed->size());
      listed = heapListed.data();
    }
    for (const auto& [check, checkFindings] : *fixed) {
      if (check < first || check >= last) continue;
      // In index order; a check listed twice keeps its first listing first.
      const Listed item{static_cast<uint32_t>(check - first), &checkFindings};
      size_t j = listedCount++;
      for (; j > 0 && listed[j - 1].index > item.index; --j) listed[j] = listed[j - 1];
      listed[j] = item;
    }
  }
  size_t nextListed = 0;
  // Adds the findings of the listed checks below `bound`, then those of `bound` if it is listed
  // (true then).
  const auto takeListed = [&](uint32_t bound) {
    while (nextListed < listedCount && listed[nextListed].index <= bound) {
      const uint32_t at = listed[nextListed].index;
      const std::vector<Error>& add = *listed[nextListed].findings;
      if (!add.empty()) findings.insert(findings.end(), add.begin(), add.end());
      while (nextListed < listedCount && listed[nextListed].index == at) ++nextListed;
      if (at == bound) return true;
    }
    return false;
  };
  for (const Found* f = found; f != foundEnd; ++f) {
    const Validator::SlotChecks& checks = v.slotChecks[f->slot];
    for (uint32_t i = checks.nestedBegin; i < checks.nestedEnd; ++i) {
      if (takeListed(i)) continue;
      checkNested(v.nested[i], f->held, m, depth, findings);
    }
  }
  takeListed(static_cast<uint32_t>(v.nested.size()));

  if (findings.empty()) return {};  // as the join of none, without making it
  return errors::join(findings);
}

}  // namespace

Error validate(const Validator& v, const DynamicMap& m, int depth) {
  return validateMap(v, MapRef{&m, nullptr, -1}, depth);
}

Error validateEvent(const Validator& v, const Event& event, const FixedFindings* fixed) {
  return validateMap(v, MapRef{nullptr, &event, Event::kRoot}, 0, fixed);
}

void addLeafChecks(const Validator& v, const Event& event, const std::vector<int32_t>& leaves,
                   std::vector<std::vector<LeafCheck>>& out) {
  out.resize(leaves.size());
  addLeafChecksIn(v, event, Event::kRoot, 0, leaves, out);
}

ValueChecks::ValueChecks(const std::vector<LeafCheck>& checks) {
  for (const LeafCheck& check : checks) {
    const Validator& v = *check.row;
    const Validator::SlotChecks& slot = v.slotChecks[check.slot];
    for (uint32_t i = slot.enumsBegin; i < slot.enumsEnd; ++i) {
      const EnumCheck& e = v.enums[i];
      if (e.text) {
        textEnums_.push_back(&e);
        continue;
      }
      // An integer passes every integer enumeration when it lies in all of their sets.
      if (!ints_) {
        ints_ = e.ints;
        continue;
      }
      IntSet both;
      const auto& a = ints_->ranges();
      const auto& b = e.ints.ranges();
      for (size_t x = 0, y = 0; x < a.size() && y < b.size();) {
        const int64_t lo = std::max(a[x].first, b[y].first);
        const int64_t hi = std::min(a[x].second, b[y].second);
        if (lo <= hi) both.add(lo, hi);
        if (a[x].second < b[y].second) {
          ++x;
        } else {
          ++y;
        }
      }
      ints_ = std::move(both);
    }
    for (uint32_t i = slot.scalarsBegin; i < slot.scalarsEnd; ++i) {
      const ScalarCheck& c = v.scalars[i];
      if (c.maxLen || c.pattern != nullptr) texts_.push_back(&c);
      if (c.port) port_ = true;
    }
  }
}

bool ValueChecks::passesText(std::string_view s) const {
  for (const EnumCheck* e : textEnums_) {
    if (!takesText(*e, s)) return false;
  }
  for (const ScalarCheck* c : texts_) {
    if (!withinLength(*c, s) || !matchesPattern(*c, s)) return false;
  }
  return true;
}

bool ValueChecks::passes(const DynamicValue& value) const {
  if (value.isString()) return passesText(value.asString());
  if (!ints_ && !port_) return true;
  const std::optional<int64_t> n = examinedInteger(value);
  if (!n) return true;
  if (ints_ && !ints_->contains(*n)) return false;
  return !port_ || isPort(*n);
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
