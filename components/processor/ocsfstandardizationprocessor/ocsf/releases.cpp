#include "components/processor/ocsfstandardizationprocessor/ocsf/releases.h"

#include "components/processor/ocsfstandardizationprocessor/ocsf/loader.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

namespace errors = platform::errors;

void Releases::add(std::string version, std::shared_ptr<const OCSFSchema> schema) {
  broken_.erase(version);
  schemas_[std::move(version)] = std::move(schema);
}

void Releases::addBroken(std::string version, Error why) {
  schemas_.erase(version);
  broken_[std::move(version)] = std::move(why);
}

Result<const OCSFSchema*> Releases::find(std::string_view version) const {
  if (auto it = schemas_.find(version); it != schemas_.end()) return it->second.get();
  if (auto it = broken_.find(version); it != broken_.end()) {
    return errors::wrap("OCSF version " + std::string(version) + ": schema data does not load",
                        it->second);
  }
  return errors::make("OCSF version " + std::string(version) + " has no schema data in this build");
}

Error Releases::loadErrors() const {
  std::vector<Error> errs;
  for (const auto& [version, why] : broken_) {
    errs.push_back(errors::wrap("OCSF version " + version + ": schema data does not load", why));
  }
  return errors::join(errs);
}

Result<std::unique_ptr<Schema>> loadEmbedded(const EmbeddedRelease& release) {
  return loadSchema(release.text, release.source, release.version);
}

const Releases& builtinReleases() {
  static const Releases releases = [] {
    Releases out;
    for (const auto& release : embeddedReleases()) {
      auto schema = loadEmbedded(release);
      if (schema.ok()) {
        out.add(std::string(release.version),
                std::shared_ptr<const OCSFSchema>(std::move(*schema)));
      } else {
        out.addBroken(std::string(release.version), schema.error());
      }
    }
    return out;
  }();
  return releases;
}

Error initReleases() { return builtinReleases().loadErrors(); }

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
