#include "version/version.h"

#include <gtest/gtest.h>

#include <regex>

namespace morvex::version {
namespace {

TEST(Version, StringJoinsTheThreeValues) {
  EXPECT_EQ(GetVersionString(),
            gitTag() + " (" + gitCommit() + "): Supports OTEL: " + supportedCollectorVersion());
  EXPECT_EQ(GetSupportedCollectorVersion(), supportedCollectorVersion());
}

TEST(Version, CommitIsFortyHexDigits) {
  EXPECT_TRUE(std::regex_match(gitCommit(), std::regex("[0-9a-f]{40}"))) << gitCommit();
}

}  // namespace
}  // namespace morvex::version
