#include "components/processor/ocsfstandardizationprocessor/ocsf/testdata/test_release.h"

#include "components/processor/ocsfstandardizationprocessor/ocsf/loader.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

const Result<std::shared_ptr<const Schema>>& testSchema() {
  static const Result<std::shared_ptr<const Schema>> schema =
      []() -> Result<std::shared_ptr<const Schema>> {
    auto loaded = loadSchema(embedded::testReleaseText(), "testdata/test_release.ocsf", "test");
    if (!loaded.ok()) return loaded.error();
    return std::shared_ptr<const Schema>(std::move(*loaded));
  }();
  return schema;
}

Releases testReleases(const std::vector<std::string>& versions) {
  Releases out;
  if (!testSchema().ok()) return out;
  for (const auto& v : versions) out.add(v, *testSchema());
  return out;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
