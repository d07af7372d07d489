// The checks of a release data file once every line is read: references, counts and rows.
#include <algorithm>

#include "components/processor/ocsfstandardizationprocessor/ocsf/loader_internal.h"
#include "platform/strings/format.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

using platform::strings::quote;

Error Loader::finish(int lastLine) {
  Schema& s = *schema_;
  if (!releaseSeen_) return fail(Where{lastLine, ""}, "no release line");
  for (const auto& r : profileRefs_) {
    if (!s.validProfiles.contains(r.name)) return fail(r.where, "unknown profile " + quote(r.name));
  }
  for (const auto& r : typeRefs_) {
    if (r.name != "object" && !s.objectFieldReqs.contains(r.name)) {
      return fail(r.where, "unknown object type " + quote(r.name) + " (no reqs object entry)");
    }
  }
  for (const auto& r : profileObjectRefs_) {
    if (!s.objectFieldReqs.contains(r.name)) {
      return fail(r.where, "unknown object type " + quote(r.name) + " (no reqs object entry)");
    }
  }
  for (const auto& [uid, where] : classReqRefs_) {
    if (!s.classProfiles.contains(uid)) {
      return fail(where, "class " + std::to_string(uid) + " has no classprofiles line");
    }
  }
  for (const auto& r : patternRefs_) {
    if (!s.patterns.contains(r.name)) return fail(r.where, "unknown pattern " + quote(r.name));
  }
  for (auto& v : s.validatorStore_) {
    for (auto& c : v.scalars) {
      if (!c.patternName.empty()) c.pattern = s.patterns.find(c.patternName)->second;
    }
  }
  for (const auto& ref : nestedRefs_) {
    auto it = s.validatorsByName.find(ref.target.name);
    if (it == s.validatorsByName.end()) {
      return fail(ref.target.where, "unknown validator " + ref.target.name);
    }
    if (it->second->kind != ValidatorKind::Object) {
      return fail(ref.target.where, ref.target.name + " is not an object validator");
    }
    for (auto& n : ref.owner->nested) {
      if (n.attr == ref.attr) n.target = it->second;
    }
  }
  for (const auto& [uid, v] : s.classValidators) {
    if (!s.classProfiles.contains(uid)) {
      return fail(Where{lastLine, ""}, "class " + std::to_string(uid) + " (" + v->name +
                                           ") has a validator but no classprofiles line");
    }
  }
  for (const auto& [uid, names] : s.classProfiles) {
    if (!s.classValidators.contains(uid)) {
      return fail(Where{lastLine, ""},
                  "class " + std::to_string(uid) + " has a classprofiles line but no validator");
    }
  }
  for (auto& v : s.validatorStore_) v.finish();
  // Every known profile has a key in both profile tables.
  for (const auto& p : s.validProfiles) {
    s.profileClassFieldReqs[p];
    s.profileObjectFieldReqs[p];
  }
  for (const auto& e : rowExpects_) {
    const fieldReqs* r = nullptr;
    if (e.isClass) {
      auto it = s.classFieldReqs.find(*parseNumber(e.key));
      if (it != s.classFieldReqs.end()) r = &it->second;
    } else if (auto it = s.objectFieldReqs.find(e.key); it != s.objectFieldReqs.end()) {
      r = &it->second;
    }
    const std::string name =
        std::string(e.isClass ? "expect classrow " : "expect objectrow ") + e.key;
    if (r == nullptr) return fail(e.where, name + ": no such entry");
    const int64_t got[3] = {static_cast<int64_t>(r->required.size()),
                            static_cast<int64_t>(r->objectFields.size()),
                            static_cast<int64_t>(r->fieldTypes.size())};
    const auto three = [](const int64_t* n) {
      return std::to_string(n[0]) + " " + std::to_string(n[1]) + " " + std::to_string(n[2]);
    };
    if (!std::equal(got, got + 3, e.want)) {
      return fail(e.where, name + " " + three(e.want) + ", the file has " + three(got));
    }
  }
  for (const auto& e : expects_) {
    int64_t got = count(e.key, e.qualifier);
    if (got != e.want) {
      return fail(e.where, "expect " + e.name + " " + std::to_string(e.want) + ", the file has " +
                               std::to_string(got));
    }
  }
  return {};
}

// The count an expect line checks; a non-empty `qualifier` narrows it to one base type or one
// profile.
int64_t Loader::count(ExpectKey key, std::string_view qualifier) const {
  const Schema& s = *schema_;
  const auto inner = [&](const auto& table) {
    int64_t n = 0;
    for (const auto& [name, entries] : table) {
      if (qualifier.empty() || name == qualifier) n += static_cast<int64_t>(entries.size());
    }
    return n;
  };
  // Sums `of(reqs)` over the records of a table keyed by class uid or object type.
  const auto sum = [](const auto& table, const auto& of) {
    int64_t n = 0;
    for (const auto& [key, reqs] : table) n += static_cast<int64_t>(of(reqs));
    return n;
  };
  const auto types = [&](const fieldReqs& r) {
    if (qualifier.empty()) return r.fieldTypes.size();
    size_t n = 0;
    for (const auto& [attr, type] : r.fieldTypes) n += type == qualifier ? 1 : 0;
    return n;
  };
  const auto groups = [&](const fieldReqs& r) {
    if (qualifier == "atleastone") return r.atLeastOne.size();
    if (qualifier == "justone") return r.justOne.size();
    return r.atLeastOne.size() + r.justOne.size();
  };
  // 1 when the record has a non-empty part of the qualifier's kind.
  const auto has = [&](const fieldReqs& r) -> size_t {
    if (qualifier == "required") return r.required.empty() ? 0 : 1;
    if (qualifier == "objects") return r.objectFields.empty() ? 0 : 1;
    if (qualifier == "types") return r.fieldTypes.empty() ? 0 : 1;
    return r.atLeastOne.empty() && r.justOne.empty() ? 0 : 1;
  };
  switch (key) {
    case kPatterns:
      return static_cast<int64_t>(s.patterns.size());
    case kProfiles:
      return static_cast<int64_t>(s.validProfiles.size());
    case kClassProfiles: {
      if (qualifier.empty()) return static_cast<int64_t>(s.classProfiles.size());
      int64_t n = 0;
      for (const auto& [uid, allowed] : s.classProfiles) n += allowed.contains(qualifier) ? 1 : 0;
      return n;
    }
    case kClassReqs:
      return static_cast<int64_t>(s.classFieldReqs.size());
    case kObjectReqs:
      return static_cast<int64_t>(s.objectFieldReqs.size());
    case kProfileClassReqs:
      return inner(s.profileClassFieldReqs);
    case kProfileObjectReqs:
      return inner(s.profileObjectFieldReqs);
    case kClassValidators:
      return static_cast<int64_t>(s.classValidators.size());
    case kObjectValidators:
      return static_cast<int64_t>(objectValidatorTypes_.size());
    case kProfileValidators:
      return static_cast<int64_t>(s.profileValidators.size());
    case kClassTypes:
      return sum(s.classFieldReqs, types);
    case kObjectTypes:
      return sum(s.objectFieldReqs, types);
    case kObjectRequired:
      return sum(s.objectFieldReqs, [](const fieldReqs& r) { return r.required.size(); });
    case kObjectFields:
      return sum(s.objectFieldReqs, [](const fieldReqs& r) { return r.objectFields.size(); });
    case kObjectGroups:
      return sum(s.objectFieldReqs, groups);
    case kClassRequired:
      return sum(s.classFieldReqs, [](const fieldReqs& r) { return r.required.size(); });
    case kClassFields:
      return sum(s.classFieldReqs, [](const fieldReqs& r) { return r.objectFields.size(); });
    case kClassGroups:
      return sum(s.classFieldReqs, groups);
    case kClassesWith:
      return sum(s.classFieldReqs, has);
    case kObjectsWith:
      return sum(s.objectFieldReqs, has);
    case kProfileObjectTypes: {
      int64_t n = 0;
      for (const auto& [profile, entries] : s.profileObjectFieldReqs) {
        if (!qualifier.empty() && profile != qualifier) continue;
        for (const auto& [type, reqs] : entries) n += static_cast<int64_t>(reqs.fieldTypes.size());
      }
      return n;
    }
    case kNoKey:
      break;
  }
  return -1;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
