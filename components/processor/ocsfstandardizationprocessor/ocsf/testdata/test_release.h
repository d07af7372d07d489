// The small release the tests run on (test_release.ocsf, embedded at build time).
#pragma once

#include <memory>
#include <string_view>

#include "components/processor/ocsfstandardizationprocessor/ocsf/releases.h"
#include "components/processor/ocsfstandardizationprocessor/ocsf/schema.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

namespace embedded {
std::string_view testReleaseText();
}  // namespace embedded

// The test release, loaded once; the load error when it does not load.
const Result<std::shared_ptr<const Schema>>& testSchema();

// A release set offering the test release under each of `versions`.
Releases testReleases(const std::vector<std::string>& versions);

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
