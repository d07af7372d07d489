// The validator engine: one compiled row per class, object or profile validator of a release, and
// the one recipe that runs every row.
//
// The recipe runs five steps in this order, each over its attributes in ascending byte order:
// required names, the constraint group, enumerations (integer and text), text and number checks
// (length before pattern, and the port range), nested objects and lists. Every check runs; the
// findings are joined one per line, a nested validator's text behind "attr: " or "attr[i]: ".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/event.h"
#include "platform/errors/errors.h"
#include "platform/pdata/dynamic_value.h"

namespace re2 {
class RE2;
}

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

// Accepted integers as sorted, disjoint, inclusive ranges.
class IntSet {
 public:
  // Adds lo..hi (lo <= hi); overlapping and adjacent ranges are merged.
  void add(int64_t lo, int64_t hi);
  bool contains(int64_t v) const;
  const std::vector<std::pair<int64_t, int64_t>>& ranges() const { return ranges_; }
  bool empty() const { return ranges_.empty(); }

 private:
  std::vector<std::pair<int64_t, int64_t>> ranges_;
};

enum class ValidatorKind { Class, Object, Profile };
enum class GroupKind { None, AtLeastOne, ExactlyOne };

struct Validator;

struct EnumCheck {
  std::string attr;
  uint32_t slot = 0;               // index of attr in Validator::attrs
  bool text = false;               // a text enumeration (else integers)
  IntSet ints;                     // accepted integers
  std::vector<std::string> texts;  // accepted texts, compared byte for byte
};

// Text and number checks of one attribute: a length bound, a pattern (length first), the port
// range; any of them may be absent.
struct ScalarCheck {
  std::string attr;
  uint32_t slot = 0;
  std::optional<uint64_t> maxLen;
  const re2::RE2* pattern = nullptr;
  std::string patternName;
  bool port = false;
};

struct NestedCheck {
  std::string attr;
  uint32_t slot = 0;
  bool list = false;  // a list of objects (else one object)
  const Validator* target = nullptr;
  std::string targetName;
};

// One validator row. Every list is sorted by attribute name in byte order.
struct Validator {
  std::string name;  // the function name, e.g. "validateUser"
  ValidatorKind kind = ValidatorKind::Object;
  std::string key;  // the class uid, object type or profile name
  std::vector<std::string> required;
  GroupKind group = GroupKind::None;
  std::vector<std::string> groupNames;
  std::vector<EnumCheck> enums;
  std::vector<ScalarCheck> scalars;
  std::vector<NestedCheck> nested;

  // Every attribute name the row reads, sorted and unique; the checks refer to it by slot, so
  // one ordered walk over the input finds all their values.
  std::vector<std::string> attrs;
  std::vector<uint32_t> requiredSlots;
  std::vector<uint32_t> groupSlots;

  // The slot of an attribute name, or -1 when the row reads no such attribute: one look into a
  // table made by finish(), keyed by the name's length and a few of its bytes, and mostly one
  // comparison.
  int32_t slotFor(std::string_view name) const;
  // The table: slots by hash, -1 where empty; at least twice as many places as attributes.
  std::vector<int32_t> slotTable;
  uint32_t slotTableShift = 32;
  // The checks of each slot: its ranges of `enums`, `scalars` and `nested`, whose checks of one
  // attribute sit side by side.
  struct SlotChecks {
    uint32_t enumsBegin = 0, enumsEnd = 0;
    uint32_t scalarsBegin = 0, scalarsEnd = 0;
    uint32_t nestedBegin = 0, nestedEnd = 0;
  };
  std::vector<SlotChecks> slotChecks;

  // Fixed findings, made once: "<name> is required" per required name, and the at-least-one
  // message or the exactly-one message up to its count.
  std::vector<platform::Error> requiredFindings;
  platform::Error atLeastOneFinding;
  std::string exactlyOnePrefix;

  // Sorts the lists, assigns the slots and makes the fixed findings; the loader calls it once per
  // row.
  void finish();
};

// Nested validators are followed at most this many levels below the validator a caller runs;
// a deeper object yields one finding instead of being validated.
inline constexpr int kMaxNestingDepth = 256;
inline constexpr std::string_view kNestedTooDeep = "nested deeper than 256 levels";

// The findings of nested checks at the root of an event, made once for a set of events whose
// entries at those checks' attributes are all the same (what a mapping builds from its fixed
// values alone): the check, and what it found.
using FixedFindings = std::vector<std::pair<const NestedCheck*, std::vector<platform::Error>>>;

// Runs the recipe of `v` on `m` at nesting level `depth` (0 for a class or profile validator).
// No findings give no error; otherwise one joined error of all findings in order.
platform::Error validate(const Validator& v, const platform::pdata::DynamicMap& m, int depth = 0);
// The same on the root map of an event, whose maps are read as plain maps holding the same
// entries; a nested check listed in `fixed` gives its findings there instead of running.
platform::Error validateEvent(const Validator& v, const Event& event,
                              const FixedFindings* fixed = nullptr);
// Adds to `out` the findings of the nested checks of class or profile validator `v` whose
// attributes are among the root `keys` of `event`.
void addFixedFindings(const Validator& v, const Event& event,
                      const std::vector<std::string_view>& keys, FixedFindings& out);

// A row and the slot of an attribute there whose enumeration, text or number checks (steps 3 and
// 4) examine a value.
struct LeafCheck {
  const Validator* row = nullptr;
  uint32_t slot = 0;
};
// Adds to `out[j]` each row and slot by which validateEvent(v, event) runs steps 3 and 4 on the
// value of leaf leaves[j] of `event` (`out` is made as long as `leaves`), following nested checks
// into the event's maps; a slot without such checks is left out.
void addLeafChecks(const Validator& v, const Event& event, const std::vector<int32_t>& leaves,
                   std::vector<std::vector<LeafCheck>>& out);
// Steps 3 and 4 of a list of rows and slots (what addLeafChecks gives for one leaf), gathered
// by what they examine: whether they all find nothing in a value.
class ValueChecks {
 public:
  ValueChecks() = default;
  explicit ValueChecks(const std::vector<LeafCheck>& checks);
  bool passes(const DynamicValue& value) const;
  // The same for a value of the text kind holding `text`.
  bool passesText(std::string_view text) const;

 private:
  std::vector<const EnumCheck*> textEnums_;
  std::optional<IntSet> ints_;  // what the integer enumerations all take; none without one
  std::vector<const ScalarCheck*> texts_;  // with a length bound or a pattern
  bool port_ = false;
};

// The integer an integer enumeration or the port range examines: a signed 64-bit integer as it
// is, whether telemetry carried it or the expression language made it, and a double truncated
// toward zero; nothing for every other kind (32-bit integers, texts, booleans).
std::optional<int64_t> examinedInteger(const platform::pdata::DynamicValue& v);

// Truncation toward zero; NaN, the infinities and values outside the signed 64-bit range give
// the smallest 64-bit integer.
int64_t truncateToInt64(double x);

// True when `re` matches somewhere in `text`. A text that is not valid UTF-8 is matched with each
// invalid byte read as U+FFFD.
bool patternMatches(const re2::RE2& re, std::string_view text);

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
