#include "components/processor/ocsfstandardizationprocessor/config.h"

#include <algorithm>

namespace morvex::components::ocsfstandardizationprocessor {

namespace errors = platform::errors;

Result<const ocsf::OCSFSchema*> chooseRelease(std::string_view version,
                                              const ocsf::Releases& releases) {
  if (version.empty()) return errors::make("must provide an OCSF version");
  if (std::find(OCSFVersions.begin(), OCSFVersions.end(), version) == OCSFVersions.end()) {
    return errors::make("invalid OCSF version: " + std::string(version));
  }
  return releases.find(version);
}

size_t pathSegments(std::string_view path) {
  return static_cast<size_t>(std::count(path.begin(), path.end(), '.')) + 1;
}

Error Config::Validate() const { return validateAgainst(ocsf::builtinReleases()); }

Error Config::validateAgainst(const ocsf::Releases& releases) const {
  auto schema = chooseRelease(OCSFVersion, releases);
  if (!schema.ok()) return schema.error();

  for (size_t i = 0; i < EventMappings.size(); ++i) {
    const EventMapping& m = EventMappings[i];
    const std::string at = "event_mappings[" + std::to_string(i) + "]";
    if (m.ClassID == 0) return errors::make(at + ": class_id must be non-zero");
    if (Error e = standardization::validateFilter(m.Filter, at)) return e;
    for (const auto& profile : m.Profiles) {
      if (Error e = (*schema)->ValidateProfile(m.ClassID, profile)) {
        return errors::wrap(at + ": invalid profile", e);
      }
    }
    std::vector<std::string> paths = {"class_uid", "metadata.version", "category_uid", "type_uid"};
    for (const auto& f : m.FieldMappings) paths.push_back(f.To);
    const auto segments = [](const std::string& fat, const FieldMapping& f) -> Error {
      if (pathSegments(f.To) <= kMaxToSegments) return {};
      return errors::make(fat + ": to has more than " + std::to_string(kMaxToSegments) +
                          " segments");
    };
    if (Error e = standardization::validateFieldMappings(m.FieldMappings, at, segments)) return e;
    if (Error e = (*schema)->ValidateFieldCoverage(m.ClassID, m.Profiles, paths)) {
      return errors::wrapText(
          at + ": OCSF Class " + std::to_string(m.ClassID) + " has validation errors\n" + e.text(),
          e);
    }
  }
  return {};
}

}  // namespace morvex::components::ocsfstandardizationprocessor
