// The OCSF schema model that every release shares: the requirements record `fieldReqs`, the six
// tables of a release, its compiled validators, and the operations of `OCSFSchema` over them.
//
// A release is data: its tables, patterns and validator rows are read from the release's data file
// (see loader.h) into one `Schema`, which is built once and only read afterwards, so any number of
// threads may use it without locks.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/validator.h"
#include "platform/errors/errors.h"
#include "platform/memory/unrefused.h"
#include "platform/pdata/dynamic_value.h"

namespace re2 {
class RE2;
}

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

using platform::Error;
using platform::Result;
using platform::pdata::DynamicMap;
using platform::pdata::DynamicValue;

// Hash containers keyed by text that can be searched with a std::string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const {
    return absl::Hash<absl::string_view>{}(absl::string_view(s.data(), s.size()));
  }
};
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};
template <class V>
using TextMap = platform::memory::FlatHashMap<std::string, V, TextHash, TextEq>;
using TextSet = platform::memory::FlatHashSet<std::string, TextHash, TextEq>;

// The requirements of one event class, one object, or one profile's addition to either.
struct fieldReqs {
  // Attribute names that must be present, in ascending byte order.
  std::vector<std::string> required;
  // Attribute -> OCSF object type, for attributes holding an object or a list of objects.
  TextMap<std::string> objectFields;
  // Scalar attribute -> base type name ("string", "integer", "long", "float", "boolean",
  // "timestamp", "datetime"); a list of scalars has the type of its elements.
  TextMap<std::string> fieldTypes;
  // Groups of which at least one, or exactly one, member must be present.
  std::vector<std::vector<std::string>> atLeastOne;
  std::vector<std::vector<std::string>> justOne;
};

// The operations through which the processor reaches a release.
class OCSFSchema {
 public:
  virtual ~OCSFSchema() = default;

  // The base type name of the attribute at the dotted `fieldPath`; empty when none is found.
  virtual std::string_view LookupFieldType(int64_t classUID,
                                           const std::vector<std::string>& profiles,
                                           std::string_view fieldPath) const = 0;
  // Runs the class validator of `classUID` on `data`, then the validator of each listed profile.
  virtual Error ValidateClass(int64_t classUID, const std::vector<std::string>& profiles,
                              const DynamicValue& data) const = 0;
  // The same on an event being built, whose maps count as plain maps holding the same entries;
  // `fixed` (may be null) holds findings made once by FixedEventFindings for such events.
  virtual Error ValidateEvent(int64_t classUID, const std::vector<std::string>& profiles,
                              const Event& event, const FixedFindings* fixed) const = 0;
  // The findings of the class's and the profiles' nested checks at the root `keys` of `event`,
  // for ValidateEvent on every event whose entries at those keys are the same as here.
  virtual FixedFindings FixedEventFindings(int64_t classUID,
                                           const std::vector<std::string>& profiles,
                                           const Event& event,
                                           const std::vector<std::string_view>& keys) const = 0;
  // The rows and slots by which ValidateEvent runs the enumeration, text and number checks on the
  // value of each of the `leaves` of `event` (one list per leaf); empty lists for an unknown class.
  virtual std::vector<std::vector<LeafCheck>> EventLeafChecks(
      int64_t classUID, const std::vector<std::string>& profiles, const Event& event,
      const std::vector<int32_t>& leaves) const = 0;
  // Checks that the mapped paths cover what the class and the profiles' additions require.
  virtual Error ValidateFieldCoverage(int64_t classUID, const std::vector<std::string>& profiles,
                                      const std::vector<std::string>& fieldPaths) const = 0;
  // Checks that the class allows the profile.
  virtual Error ValidateProfile(int64_t classUID, std::string_view profile) const = 0;
};

// Cuts `path` at its first "."; without one the head is the whole text and the rest is empty.
std::pair<std::string_view, std::string_view> splitFirst(std::string_view path);

// Coverage and type look-ups follow object attributes at most this many levels deep; deeper paths
// are passed over (coverage) or find no type (look-up).
inline constexpr int kMaxPathDepth = 256;

// One release: its patterns, six tables and validators. Made by the loader, read-only afterwards.
class Schema final : public OCSFSchema {
 public:
  Schema() = default;
  Schema(const Schema&) = delete;
  Schema& operator=(const Schema&) = delete;

  std::string_view LookupFieldType(int64_t classUID, const std::vector<std::string>& profiles,
                                   std::string_view fieldPath) const override;
  Error ValidateClass(int64_t classUID, const std::vector<std::string>& profiles,
                      const DynamicValue& data) const override;
  Error ValidateEvent(int64_t classUID, const std::vector<std::string>& profiles,
                      const Event& event, const FixedFindings* fixed) const override;
  FixedFindings FixedEventFindings(int64_t classUID, const std::vector<std::string>& profiles,
                                   const Event& event,
                                   const std::vector<std::string_view>& keys) const override;
  std::vector<std::vector<LeafCheck>> EventLeafChecks(
      int64_t classUID, const std::vector<std::string>& profiles, const Event& event,
      const std::vector<int32_t>& leaves) const override;
  Error ValidateFieldCoverage(int64_t classUID, const std::vector<std::string>& profiles,
                              const std::vector<std::string>& fieldPaths) const override;
  Error ValidateProfile(int64_t classUID, std::string_view profile) const override;

  // The coverage check of one requirements record; names in messages carry `prefix`.
  Error validateCoverage(const fieldReqs& reqs, const std::vector<std::string>& profiles,
                         const std::vector<std::string_view>& paths, std::string_view prefix) const;
  // The type of `path` inside the requirements record, with the profiles' object additions.
  std::string_view lookupFieldTypeInReqs(const fieldReqs& reqs,
                                         const std::vector<std::string>& profiles,
                                         std::string_view path) const;

  const std::string& version() const { return version_; }

  // The tables, as the loader filled them.
  platform::memory::FlatHashMap<int64_t, TextSet> classProfiles;
  platform::memory::FlatHashMap<int64_t, fieldReqs> classFieldReqs;
  TextMap<fieldReqs> objectFieldReqs;
  TextMap<platform::memory::FlatHashMap<int64_t, fieldReqs>> profileClassFieldReqs;
  TextMap<TextMap<fieldReqs>> profileObjectFieldReqs;
  TextSet validProfiles;

  // Validators by role: class uid -> class validator, profile name -> profile validator, and
  // every validator by its function name.
  platform::memory::FlatHashMap<int64_t, const Validator*> classValidators;
  TextMap<const Validator*> profileValidators;
  TextMap<const Validator*> validatorsByName;

  // Compiled patterns by name.
  TextMap<const re2::RE2*> patterns;

 private:
  friend class Loader;

  template <class Run>
  Error validateWithProfiles(int64_t classUID, const std::vector<std::string>& profiles,
                             const Run& run) const;
  Error coverage(const fieldReqs& reqs, const std::vector<std::string>& profiles,
                 const std::vector<std::string_view>& paths, std::string_view prefix,
                 int depth) const;
  std::string_view lookupIn(const fieldReqs& reqs, const std::vector<std::string>& profiles,
                            std::string_view path, int depth) const;

  std::string version_;
  std::deque<Validator> validatorStore_;  // stable addresses
  std::vector<std::shared_ptr<const re2::RE2>> patternStore_;
};

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
