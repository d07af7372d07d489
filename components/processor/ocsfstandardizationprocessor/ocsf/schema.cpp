#include "components/processor/ocsfstandardizationprocessor/ocsf/schema.h"

#include <re2/re2.h>

#include <utility>

#include "platform/memory/unrefused.h"
#include "platform/strings/format.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

namespace errors = platform::errors;
namespace strings = platform::strings;

std::pair<std::string_view, std::string_view> splitFirst(std::string_view path) {
  const size_t dot = path.find('.');
  if (dot == std::string_view::npos) return {path, std::string_view()};
  return {path.substr(0, dot), path.substr(dot + 1)};
}

// `run` runs one validator on the input.
template <class Run>
Error Schema::validateWithProfiles(int64_t classUID, const std::vector<std::string>& profiles,
                                   const Run& run) const {
  auto cls = classValidators.find(classUID);
  if (cls == classValidators.end()) {
    return errors::make("unknown class UID: " + std::to_string(classUID));
  }
  // Only findings are gathered: a validator that finds nothing adds nothing to the joined error.
  std::vector<Error> gathered;
  if (Error e = run(*cls->second)) gathered.push_back(std::move(e));
  for (const auto& profile : profiles) {
    auto p = profileValidators.find(profile);
    if (p == profileValidators.end()) continue;
    if (Error e = run(*p->second)) gathered.push_back(std::move(e));
  }
  return gathered.empty() ? Error{} : errors::join(gathered);
}

Error Schema::ValidateClass(int64_t classUID, const std::vector<std::string>& profiles,
                            const DynamicValue& data) const {
  if (!data.isMap()) {
    return errors::make("expected map[string]any, got " + std::string(data.typeName()));
  }
  return validateWithProfiles(classUID, profiles,
                              [&](const Validator& v) { return validate(v, data.asMap()); });
}

Error Schema::ValidateEvent(int64_t classUID, const std::vector<std::string>& profiles,
                            const Event& event, const FixedFindings* fixed) const {
  return validateWithProfiles(classUID, profiles,
                              [&](const Validator& v) { return validateEvent(v, event, fixed); });
}

FixedFindings Schema::FixedEventFindings(int64_t classUID, const std::vector<std::string>& profiles,
                                         const Event& event,
                                         const std::vector<std::string_view>& keys) const {
  FixedFindings out;
  // An unknown class leaves nothing to work out ahead; ValidateEvent reports it for every event.
  static_cast<void>(validateWithProfiles(classUID, profiles, [&](const Validator& v) {
    addFixedFindings(v, event, keys, out);
    return Error{};
  }));
  return out;
}

std::vector<std::vector<LeafCheck>> Schema::EventLeafChecks(
    int64_t classUID, const std::vector<std::string>& profiles, const Event& event,
    const std::vector<int32_t>& leaves) const {
  std::vector<std::vector<LeafCheck>> out(leaves.size());
  static_cast<void>(validateWithProfiles(classUID, profiles, [&](const Validator& v) {
    addLeafChecks(v, event, leaves, out);
    return Error{};
  }));
  return out;
}

Error Schema::ValidateProfile(int64_t classUID, std::string_view profile) const {
  auto it = classProfiles.find(classUID);
  if (it == classProfiles.end()) {
    return errors::make("profile " + strings::quote(profile) + " is not valid for class UID " +
                        std::to_string(classUID) + " (class has no profiles)");
  }
  if (it->second.contains(profile)) return {};
  return errors::make("profile " + strings::quote(profile) + " is not valid for class UID " +
                      std::to_string(classUID));
}

Error Schema::ValidateFieldCoverage(int64_t classUID, const std::vector<std::string>& profiles,
                                    const std::vector<std::string>& fieldPaths) const {
  auto cls = classFieldReqs.find(classUID);
  if (cls == classFieldReqs.end()) {
    return errors::make("unknown class UID: " + std::to_string(classUID));
  }
  for (const auto& profile : profiles) {
    if (!validProfiles.contains(profile)) {
      return errors::make("unknown profile: " + strings::quote(profile));
    }
  }
  const std::vector<std::string_view> paths(fieldPaths.begin(), fieldPaths.end());
  std::vector<Error> gathered;
  gathered.push_back(validateCoverage(cls->second, profiles, paths, ""));
  for (const auto& profile : profiles) {
    auto additions = profileClassFieldReqs.find(profile);
    if (additions == profileClassFieldReqs.end()) continue;
    auto addition = additions->second.find(classUID);
    if (addition == additions->second.end()) continue;
    gathered.push_back(validateCoverage(addition->second, profiles, paths, ""));
  }
  return errors::join(gathered);
}

Error Schema::validateCoverage(const fieldReqs& reqs, const std::vector<std::string>& profiles,
                               const std::vector<std::string_view>& paths,
                               std::string_view prefix) const {
  return coverage(reqs, profiles, paths, prefix, 0);
}

Error Schema::coverage(const fieldReqs& reqs, const std::vector<std::string>& profiles,
                       const std::vector<std::string_view>& paths, std::string_view prefix,
                       int depth) const {
  // Heads in the order they first appear, each with the rests of the paths below it.
  struct Head {
    std::string_view name;
    std::vector<std::string_view> subPaths;
  };
  std::vector<Head> heads;
  platform::memory::FlatHashMap<std::string_view, size_t, TextHash, TextEq> index;
  for (std::string_view path : paths) {
    auto [head, rest] = splitFirst(path);
    auto [it, inserted] = index.try_emplace(head, heads.size());
    if (inserted) heads.push_back(Head{head, {}});
    if (!rest.empty()) heads[it->second].subPaths.push_back(rest);
  }
  const auto present = [&](const std::string& name) { return index.contains(name); };
  const auto prefixed = [&](const std::vector<std::string>& names) {
    std::vector<std::string> out;
    out.reserve(names.size());
    for (const auto& n : names) out.push_back(std::string(prefix) + n);
    return out;
  };

  std::vector<Error> members;
  for (const auto& name : reqs.required) {
    if (!present(name)) {
      members.push_back(
          errors::make("missing required field " + strings::quote(std::string(prefix) + name)));
    }
  }
  for (const auto& group : reqs.atLeastOne) {
    bool any = false;
    for (const auto& name : group) any = any || present(name);
    if (!any) {
      members.push_back(errors::make("at least one of " + strings::formatList(prefixed(group)) +
                                     " must be mapped"));
    }
  }
  for (const auto& group : reqs.justOne) {
    int count = 0;
    for (const auto& name : group) count += present(name) ? 1 : 0;
    if (count != 1) {
      members.push_back(errors::make("exactly one of " + strings::formatList(prefixed(group)) +
                                     " must be mapped, got " + std::to_string(count)));
    }
  }
  if (depth < kMaxPathDepth) {
    for (const auto& head : heads) {
      if (head.subPaths.empty()) continue;
      auto type = reqs.objectFields.find(head.name);
      if (type == reqs.objectFields.end()) continue;
      auto own = objectFieldReqs.find(type->second);
      if (own == objectFieldReqs.end()) continue;
      const std::string inner = std::string(prefix) + std::string(head.name) + ".";
      members.push_back(coverage(own->second, profiles, head.subPaths, inner, depth + 1));
      for (const auto& profile : profiles) {
        auto additions = profileObjectFieldReqs.find(profile);
        if (additions == profileObjectFieldReqs.end()) continue;
        auto addition = additions->second.find(type->second);
        if (addition == additions->second.end()) continue;
        members.push_back(coverage(addition->second, profiles, head.subPaths, inner, depth + 1));
      }
    }
  }
  return errors::join(members);
}

std::string_view Schema::LookupFieldType(int64_t classUID, const std::vector<std::string>& profiles,
                                         std::string_view fieldPath) const {
  if (auto cls = classFieldReqs.find(classUID); cls != classFieldReqs.end()) {
    std::string_view t = lookupFieldTypeInReqs(cls->second, profiles, fieldPath);
    if (!t.empty()) return t;
  }
  for (const auto& profile : profiles) {
    auto additions = profileClassFieldReqs.find(profile);
    if (additions == profileClassFieldReqs.end()) continue;
    auto addition = additions->second.find(classUID);
    if (addition == additions->second.end()) continue;
    std::string_view t = lookupFieldTypeInReqs(addition->second, profiles, fieldPath);
    if (!t.empty()) return t;
  }
  return {};
}

std::string_view Schema::lookupFieldTypeInReqs(const fieldReqs& reqs,
                                               const std::vector<std::string>& profiles,
                                               std::string_view path) const {
  return lookupIn(reqs, profiles, path, 0);
}

std::string_view Schema::lookupIn(const fieldReqs& reqs, const std::vector<std::string>& profiles,
                                  std::string_view path, int depth) const {
  auto [head, rest] = splitFirst(path);
  if (rest.empty()) {
    auto t = reqs.fieldTypes.find(head);
    return t == reqs.fieldTypes.end() ? std::string_view() : std::string_view(t->second);
  }
  auto type = reqs.objectFields.find(head);
  if (type == reqs.objectFields.end() || depth >= kMaxPathDepth) return {};
  if (auto own = objectFieldReqs.find(type->second); own != objectFieldReqs.end()) {
    std::string_view t = lookupIn(own->second, profiles, rest, depth + 1);
    if (!t.empty()) return t;
  }
  for (const auto& profile : profiles) {
    auto additions = profileObjectFieldReqs.find(profile);
    if (additions == profileObjectFieldReqs.end()) continue;
    auto addition = additions->second.find(type->second);
    if (addition == additions->second.end()) continue;
    std::string_view t = lookupIn(addition->second, profiles, rest, depth + 1);
    if (!t.empty()) return t;
  }
  return {};
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
