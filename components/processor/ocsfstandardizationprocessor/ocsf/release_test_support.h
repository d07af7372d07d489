// Helpers the release tests share: an embedded release by version, JSON texts as log-body values,
// validators run on them, the cross-checks every release passes (its validator rows against its
// tables, the datetime additions, the profile additions, the class identities), and the row each
// release gives the release suite.
#pragma once

#include <gtest/gtest.h>
#include <simdjson.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/releases.h"
#include "components/processor/ocsfstandardizationprocessor/ocsf/schema.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport {

using Strings = std::vector<std::string>;

// The embedded release `version`, loaded once per test program.
inline const Schema& embeddedRelease(const std::string& version) {
  static std::map<std::string, std::unique_ptr<Schema>> loaded;
  auto& slot = loaded[version];
  if (!slot) {
    for (const auto& r : embeddedReleases()) {
      if (r.version != version) continue;
      auto schema = loadEmbedded(r);
      if (schema.ok()) {
        slot = std::move(*schema);
      } else {
        ADD_FAILURE() << schema.error().text();
      }
    }
    if (!slot) {
      ADD_FAILURE() << "release " << version << " is not embedded or does not load";
      slot = std::make_unique<Schema>();
    }
  }
  return *slot;
}

template <class T>
T as(simdjson::dom::element e) {
  T v{};
  if (e.get(v)) ADD_FAILURE() << "not the kind it says it is";
  return v;
}

// A JSON value as the value a log body gives: integers are 64-bit, other numbers doubles. A text
// "@N" stands for N letters "a".
inline DynamicValue fromJson(simdjson::dom::element e) {
  using simdjson::dom::element_type;
  switch (e.type()) {
    case element_type::ARRAY: {
      platform::pdata::DynamicList out;
      simdjson::dom::array items;
      if (!e.get(items)) {
        for (simdjson::dom::element item : items) out.push_back(fromJson(item));
      }
      return DynamicValue::ofList(std::move(out));
    }
    case element_type::OBJECT: {
      DynamicMap out;
      simdjson::dom::object fields;
      if (!e.get(fields)) {
        for (simdjson::dom::key_value_pair field : fields) {
          out[std::string(field.key)] = fromJson(field.value);
        }
      }
      return DynamicValue::ofMap(std::move(out));
    }
    case element_type::INT64:
      return DynamicValue::ofInt64(as<int64_t>(e));
    case element_type::UINT64:
    case element_type::DOUBLE:
      return DynamicValue::ofDouble(as<double>(e));
    case element_type::STRING: {
      std::string s(as<std::string_view>(e));
      if (s.size() > 1 && s[0] == '@' && s.find_first_not_of("0123456789", 1) == s.npos) {
        return DynamicValue::ofString(std::string(std::stoul(s.substr(1)), 'a'));
      }
      return DynamicValue::ofString(std::move(s));
    }
    case element_type::BOOL:
      return DynamicValue::ofBool(as<bool>(e));
    case element_type::NULL_VALUE:
      return DynamicValue();
  }
  return DynamicValue();
}

inline DynamicValue json(const std::string& text) {
  simdjson::dom::parser parser;
  const simdjson::padded_string padded(text);
  simdjson::dom::element e;
  if (parser.parse(padded).get(e)) {
    ADD_FAILURE() << "bad JSON in a test: " << text;
    return DynamicValue();
  }
  return fromJson(e);
}

inline const Validator& validatorOf(const Schema& s, const std::string& name) {
  auto it = s.validatorsByName.find(name);
  if (it == s.validatorsByName.end()) {
    ADD_FAILURE() << "no validator " << name;
    static const Validator none;
    return none;
  }
  return *it->second;
}

// A map that passes `v`'s presence checks: each required name and the first name of its group,
// present as null.
inline DynamicMap nullsFor(const Validator& v) {
  DynamicMap m;
  for (const auto& name : v.required) m[name] = DynamicValue();
  if (!v.groupNames.empty()) m[v.groupNames.front()] = DynamicValue();
  return m;
}

// Runs the validator `name` of `s` on the JSON object `overlay` laid over the passing map of the
// validator (or over nothing); the joined text of its findings. A value "@drop" removes the key,
// a value "@NaN" stands for the double NaN.
inline std::string checkWith(const Schema& s, const std::string& name, const std::string& overlay,
                             bool onBase) {
  const Validator& v = validatorOf(s, name);
  DynamicMap m = onBase ? nullsFor(v) : DynamicMap{};
  const DynamicValue given = json(overlay);
  for (const auto& [k, val] : given.asMap()) {
    if (val.isString() && val.asString() == "@drop") {
      m.erase(k);
    } else if (val.isString() && val.asString() == "@NaN") {
      m[k] = DynamicValue::ofDouble(std::nan(""));
    } else {
      m[k] = val;
    }
  }
  Error e = validate(v, m);
  return e ? e.text() : "";
}

inline std::string text(const Error& e) { return e ? e.text() : ""; }

// Runs the ValidateClass of `s` on a JSON event; the joined text of its findings.
inline std::string validateEventWith(const Schema& s, int64_t uid, const Strings& profiles,
                                     const std::string& event) {
  return text(s.ValidateClass(uid, profiles, json(event)));
}

// The finding for a text `value` of `attr` that its pattern or enumeration refuses.
inline std::string bad(const std::string& attr, const std::string& value) {
  return attr + ": invalid value \"" + value + "\"";
}

inline std::string required(const Strings& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : "\n") + n + " is required";
  return out;
}

// The findings of a class validator run on "{}": the seven fields every class requires and
// `more`, in name order.
inline std::string requiredWithBase(Strings more) {
  Strings out = {"activity_id", "category_uid", "class_uid", "metadata",
                 "severity_id", "time",         "type_uid"};
  out.insert(out.end(), more.begin(), more.end());
  std::sort(out.begin(), out.end());
  return required(out);
}

// The refusal of a profile a class does not take.
inline std::string refused(const std::string& profile, int64_t uid) {
  return "profile \"" + profile + "\" is not valid for class UID " + std::to_string(uid);
}

// --- tables of cases ----------------------------------------------------------------------------

// A validator of a release run on a JSON object, and the joined findings it gives: the object
// alone, or laid over the validator's passing map (`onBase`) less the names `absent`.
struct ValidatorCase {
  std::string validator, object, want;
  bool onBase = false;
  Strings absent = {};
};

// The joined findings of a case's validator on its object.
inline std::string checkCase(const Schema& s, const ValidatorCase& c) {
  if (c.absent.empty()) return checkWith(s, c.validator, c.object, c.onBase);
  const Validator& v = validatorOf(s, c.validator);
  DynamicMap m = nullsFor(v);
  for (const auto& a : c.absent) m.erase(a);
  const DynamicValue given = json(c.object);
  for (const auto& [k, val] : given.asMap()) m[k] = val;
  return text(validate(v, m));
}

// Runs each case, every one laid over its validator's passing map when `onBase` is set.
inline void expectValidatorCases(const Schema& s, std::vector<ValidatorCase> cases,
                                 bool onBase = false) {
  for (auto& c : cases) {
    c.onBase = c.onBase || onBase;
    EXPECT_EQ(checkCase(s, c), c.want) << c.validator << " " << c.object;
  }
}

// ValidateProfile of a class and a profile.
struct ProfileCase {
  int64_t uid;
  std::string profile, want;
};

// The mapped paths that cover the base event's required names (the product named by its name),
// followed by `more`.
inline Strings basePaths(const Strings& more = {}) {
  Strings out = {"activity_id",           "category_uid", "class_uid", "metadata.version",
                 "metadata.product.name", "severity_id",  "time",      "type_uid"};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// As basePaths, with the product named by its vendor as well.
inline Strings vendorPaths(const Strings& more = {}) {
  Strings out = {"activity_id",
                 "category_uid",
                 "class_uid",
                 "metadata.version",
                 "metadata.product.name",
                 "metadata.product.vendor_name",
                 "severity_id",
                 "time",
                 "type_uid"};
  out.insert(out.end(), more.begin(), more.end());
  return out;
}

// ValidateFieldCoverage of a class, its profiles and the mapped paths.
struct CoverageCase {
  int64_t uid;
  Strings profiles, paths;
  std::string want;
};

// LookupFieldType of a path in a class with its profiles.
struct LookupCase {
  int64_t uid;
  Strings profiles;
  std::string path, want;
};

// --- cross-checks of a whole release ------------------------------------------------------------

// The release is built in and names itself `version`.
inline void expectBuiltIn(const Schema& s, const std::string& version) {
  auto found = builtinReleases().find(version);
  ASSERT_TRUE(found.ok()) << found.error().text();
  EXPECT_EQ(s.version(), version);
}

// What a release's validators come to: its pattern names, the object types that have a validator
// and those of the object table that have none, the validators with an exactly-one group and the
// number with an at-least-one group.
struct ValidatorCensus {
  std::set<std::string> patterns;
  std::set<std::string> objectTypes;
  std::set<std::string> objectsWithout;
  std::set<std::string> exactlyOne;
  size_t atLeastOne = 0;
};

inline ValidatorCensus censusOf(const Schema& s) {
  ValidatorCensus c;
  for (const auto& [name, p] : s.patterns) c.patterns.insert(name);
  for (const auto& [name, v] : s.validatorsByName) {
    if (v->kind == ValidatorKind::Object) c.objectTypes.insert(v->key);
    if (v->group == GroupKind::AtLeastOne) ++c.atLeastOne;
    if (v->group == GroupKind::ExactlyOne) c.exactlyOne.insert(name);
  }
  for (const auto& [type, r] : s.objectFieldReqs) {
    if (!c.objectTypes.contains(type)) c.objectsWithout.insert(type);
  }
  return c;
}

// A further check of one validator row (`what` names it) against its table entry.
using RowCheck =
    std::function<void(const std::string& what, const Validator& v, const fieldReqs& r)>;

// Object rows require what the object table requires and name its group; every object attribute
// whose type has a validator is nested with that validator and nothing else is nested (classes
// likewise, the base event's checks included). `more` runs on every row as well.
inline void expectValidatorRowsAgreeWithTables(const Schema& s, const RowCheck& more = {}) {
  std::map<std::string, const Validator*> byType;
  for (const auto& [name, v] : s.validatorsByName) {
    if (v->kind == ValidatorKind::Object) byType[v->key] = v;
  }
  const auto agree = [&](const std::string& what, const Validator& v, const fieldReqs& r) {
    EXPECT_EQ(v.required, r.required) << what;
    std::vector<std::vector<std::string>> groups = r.atLeastOne;
    groups.insert(groups.end(), r.justOne.begin(), r.justOne.end());
    ASSERT_LE(groups.size(), 1u) << what;
    if (groups.empty()) {
      EXPECT_EQ(v.group, GroupKind::None) << what;
    } else {
      EXPECT_EQ(v.group, r.justOne.empty() ? GroupKind::AtLeastOne : GroupKind::ExactlyOne) << what;
      EXPECT_EQ(v.groupNames, groups.front()) << what;
    }
    std::map<std::string, const Validator*> want, got;
    for (const auto& [attr, type] : r.objectFields) {
      if (byType.contains(type)) want[attr] = byType.at(type);
    }
    for (const auto& n : v.nested) got[n.attr] = n.target;
    EXPECT_EQ(got, want) << what;
    if (more) more(what, v, r);
  };
  for (const auto& [type, v] : byType) {
    ASSERT_TRUE(s.objectFieldReqs.contains(type)) << type;
    agree(type, *v, s.objectFieldReqs.at(type));
  }
  for (const auto& [uid, r] : s.classFieldReqs) {
    ASSERT_TRUE(s.classValidators.contains(uid)) << uid;
    agree("class " + std::to_string(uid), *s.classValidators.at(uid), r);
  }
}

// Every "datetime" addition holds, for each attribute its entry types "timestamp", the same name
// with "_dt" typed "datetime", and nothing else; the profile's validator checks each of the
// `names` names they make, at the event's top level, with the date-time pattern.
inline void expectDatetimeAdditionsFollowTimestamps(const Schema& s, size_t names) {
  std::set<std::string> all;
  const auto rule = [&](const std::string& what, const fieldReqs& own, const fieldReqs* added) {
    TextMap<std::string> want;
    for (const auto& [attr, type] : own.fieldTypes) {
      if (type == "timestamp") want[attr + "_dt"] = "datetime";
    }
    EXPECT_EQ(added ? added->fieldTypes : TextMap<std::string>{}, want) << what;
    if (added) {
      EXPECT_TRUE(added->required.empty() && added->objectFields.empty()) << what;
    }
    for (const auto& [attr, type] : want) all.insert(attr);
  };
  const auto& classes = s.profileClassFieldReqs.at("datetime");
  for (const auto& [uid, r] : s.classFieldReqs) {
    auto it = classes.find(uid);
    rule("class " + std::to_string(uid), r, it == classes.end() ? nullptr : &it->second);
  }
  const auto& objects = s.profileObjectFieldReqs.at("datetime");
  for (const auto& [type, r] : s.objectFieldReqs) {
    auto it = objects.find(type);
    rule(type, r, it == objects.end() ? nullptr : &it->second);
  }
  EXPECT_EQ(all.size(), names);
  std::set<std::string> checked;
  for (const auto& c : s.profileValidators.at("datetime")->scalars) {
    EXPECT_EQ(c.patternName, "regexDatetimeT") << c.attr;
    checked.insert(c.attr);
  }
  EXPECT_EQ(checked, all);
}

// A class lists exactly the profiles that add something to it, and no addition repeats one of
// the class's own attributes.
inline void expectProfileAdditionsAgreeWithClassProfiles(const Schema& s) {
  for (const auto& [uid, r] : s.classFieldReqs) {
    std::set<std::string> adding;
    for (const auto& [profile, classes] : s.profileClassFieldReqs) {
      auto it = classes.find(uid);
      if (it == classes.end()) continue;
      adding.insert(profile);
      for (const auto* added : {&it->second.objectFields, &it->second.fieldTypes}) {
        for (const auto& [attr, type] : *added) {
          EXPECT_FALSE(r.objectFields.contains(attr) || r.fieldTypes.contains(attr))
              << uid << " " << profile << " " << attr;
        }
      }
    }
    ASSERT_TRUE(s.classProfiles.contains(uid)) << uid;
    const auto& allowed = s.classProfiles.at(uid);
    EXPECT_EQ(adding, std::set<std::string>(allowed.begin(), allowed.end())) << uid;
  }
}

// The only length bounds of the release's validators are `bounds` (attribute -> bytes), wherever
// they stand.
inline void expectOnlyLengthBounds(const Schema& s, const std::map<std::string, size_t>& bounds) {
  for (const auto& [name, v] : s.validatorsByName) {
    for (const auto& c : v->scalars) {
      if (!c.maxLen) continue;
      ASSERT_TRUE(bounds.contains(c.attr)) << name << " " << c.attr;
      EXPECT_EQ(*c.maxLen, bounds.at(c.attr)) << name << " " << c.attr;
    }
  }
}

using Ranges = std::vector<std::pair<int64_t, int64_t>>;

// A validator's enumeration checks by attribute.
inline std::map<std::string, const EnumCheck*> enumsOf(const Validator& v) {
  std::map<std::string, const EnumCheck*> out;
  for (const auto& e : v.enums) out[e.attr] = &e;
  return out;
}

// Class validators carry their class, its category (1 and 5 for the extension classes) and
// type_uid = class * 100 + each accepted activity, gaps included.
inline void expectClassIdentities(const Schema& s) {
  for (const auto& [uid, v] : s.classValidators) {
    auto enums = enumsOf(*v);
    ASSERT_TRUE(enums.contains("class_uid") && enums.contains("category_uid") &&
                enums.contains("activity_id") && enums.contains("type_uid"))
        << uid;
    EXPECT_TRUE(enums["class_uid"]->ints.contains(uid)) << uid;
    const int64_t category = (uid / 1000) % 100;
    EXPECT_EQ(enums["category_uid"]->ints.ranges(), (Ranges{{category, category}})) << uid;
    Ranges typeUIDs;
    for (auto [lo, hi] : enums["activity_id"]->ints.ranges()) {
      typeUIDs.push_back({uid * 100 + lo, uid * 100 + hi});
    }
    EXPECT_EQ(enums["type_uid"]->ints.ranges(), typeUIDs) << uid;
  }
}

// Events that carry one value where a validator applies a pattern to it: the date-time profile's
// time_dt, an endpoint's ip and mac, a uuid, a file hash's value.
namespace probes {
inline std::string dt(const std::string& v) { return R"({"time_dt":")" + v + R"("})"; }
inline std::string ip(const std::string& v) { return R"({"ip":")" + v + R"("})"; }
inline std::string mac(const std::string& v) { return R"({"ip":"10.0.0.1","mac":")" + v + R"("})"; }
inline std::string uuid(const std::string& v) { return R"({"uuid":")" + v + R"("})"; }
inline std::string hash(const std::string& v) {
  return R"({"algorithm_id":1,"value":")" + v + R"("})";
}
}  // namespace probes

// --- a release's rows ---------------------------------------------------------------------------

// `check` and `validateEvent` of a release's own checks: a validator on an object laid over its
// passing map (or alone), and ValidateClass on a JSON event.
inline std::string check(const Schema& s, const std::string& name, const std::string& overlay,
                         bool onBase = true) {
  return checkWith(s, name, overlay, onBase);
}

// The validator `name` on its passing map less the attributes `absent`, with `overlay` laid over
// it.
inline std::string checkWithout(const Schema& s, const std::string& name, const Strings& absent,
                                const std::string& overlay) {
  return checkCase(s, {name, overlay, "", true, absent});
}

// An event of class `uid` that passes the frame's checks (activity 1), with `more` (JSON members,
// comma-separated) added.
inline std::string event(int64_t uid, const std::string& more) {
  const std::string u = std::to_string(uid);
  return R"({"activity_id":1,"category_uid":)" + std::to_string((uid / 1000) % 100) +
         R"(,"class_uid":)" + u + R"(,"metadata":null,"severity_id":1,"time":1,"type_uid":)" +
         std::to_string(uid * 100 + 1) + (more.empty() ? "" : ",") + more + "}";
}

inline std::string validateEvent(const Schema& s, int64_t uid, const Strings& profiles,
                                 const std::string& event) {
  return validateEventWith(s, uid, profiles, event);
}

// A pattern of the release on a text: whether it matches.
struct PatternCase {
  std::string pattern, text;
  bool matches;
};

// ValidateClass of a class and its profiles on a JSON event, and the joined findings it gives.
struct EventCase {
  int64_t uid;
  Strings profiles;
  std::string event, want;
};

// A check that only one release makes, by name.
struct ReleaseCheck {
  std::string name;
  std::function<void(const Schema&)> run;
};

// What a release's validators come to (see censusOf); only what a row sets is compared.
struct CensusRow {
  std::optional<size_t> classValidators, profileValidators, patternCount, objectTypes, atLeastOne;
  // The entries of the class table and of the object table.
  std::optional<size_t> classTables, objectTables;
  std::optional<std::set<std::string>> patterns, objectsWithout, exactlyOne;
  // The only length bounds of the validators, by attribute (see expectOnlyLengthBounds).
  std::optional<std::map<std::string, size_t>> lengthBounds;
};

// Everything the release suite (releases_test.cpp) checks of one release beyond what it checks of
// every release: the release as a whole (its census, the names its datetime additions make and
// the objects they add to, a further check of every validator row), its tables of cases, and the
// checks it alone makes.
struct ReleaseRow {
  std::string version;
  CensusRow census;
  size_t datetimeNames = 0;
  std::optional<size_t> datetimeObjects;  // the objects the datetime profile adds to
  RowCheck rowCheck = {};
  std::vector<PatternCase> patterns;
  std::vector<ValidatorCase> validators;
  std::vector<EventCase> events;
  std::vector<ProfileCase> profiles;
  std::vector<CoverageCase> coverage;
  std::vector<LookupCase> lookups;
  std::vector<ReleaseCheck> checks;
};

inline void PrintTo(const ReleaseRow& row, std::ostream* os) { *os << row.version; }

// Appends `more` to `to`, each case laid over the validator's passing map when `onBase` is set.
inline void addCases(std::vector<ValidatorCase>& to, std::vector<ValidatorCase> more,
                     bool onBase = false) {
  for (auto& c : more) {
    c.onBase = c.onBase || onBase;
    to.push_back(std::move(c));
  }
}

template <class Case>
void appendCases(std::vector<Case>& to, const std::vector<Case>& more) {
  to.insert(to.end(), more.begin(), more.end());
}
inline void addCases(std::vector<PatternCase>& to, const std::vector<PatternCase>& more) {
  appendCases(to, more);
}
inline void addCases(std::vector<EventCase>& to, const std::vector<EventCase>& more) {
  appendCases(to, more);
}
inline void addCases(std::vector<ProfileCase>& to, const std::vector<ProfileCase>& more) {
  appendCases(to, more);
}
inline void addCases(std::vector<CoverageCase>& to, const std::vector<CoverageCase>& more) {
  appendCases(to, more);
}
inline void addCases(std::vector<LookupCase>& to, const std::vector<LookupCase>& more) {
  appendCases(to, more);
}

// The rows of the releases, one function each (release_1_X_0_test.cpp).
ReleaseRow release_1_0_0();
ReleaseRow release_1_1_0();
ReleaseRow release_1_2_0();
ReleaseRow release_1_3_0();
ReleaseRow release_1_4_0();
ReleaseRow release_1_5_0();
ReleaseRow release_1_6_0();
ReleaseRow release_1_7_0();

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport
