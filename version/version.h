// The build's version values, fixed when the program is built.
#pragma once

#include <string>

namespace morvex::version {

// The release tag of the build ("v1.113.0" by default).
const std::string& gitTag();
// The 40-hex-digit commit id of the build.
const std::string& gitCommit();
// The collector version whose processor configurations the service accepts ("v1.113.0" by
// default).
const std::string& supportedCollectorVersion();

// The supported collector version: the body of GET "/collector-version".
std::string GetSupportedCollectorVersion();

// "<tag> (<commit>): Supports OTEL: <supported collector version>".
std::string GetVersionString();

}  // namespace morvex::version
