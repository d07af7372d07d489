#include "version/version.h"

#ifndef MORVEX_GIT_TAG
#define MORVEX_GIT_TAG "v1.113.0"
#endif
#ifndef MORVEX_GIT_COMMIT
#define MORVEX_GIT_COMMIT "0000000000000000000000000000000000000000"
#endif
#ifndef MORVEX_SUPPORTED_COLLECTOR_VERSION
#define MORVEX_SUPPORTED_COLLECTOR_VERSION "v1.113.0"
#endif

namespace morvex::version {

const std::string& gitTag() {
  static const std::string v = MORVEX_GIT_TAG;
  return v;
}

const std::string& gitCommit() {
  static const std::string v = MORVEX_GIT_COMMIT;
  return v;
}

const std::string& supportedCollectorVersion() {
  static const std::string v = MORVEX_SUPPORTED_COLLECTOR_VERSION;
  return v;
}

std::string GetSupportedCollectorVersion() { return supportedCollectorVersion(); }

std::string GetVersionString() {
  return gitTag() + " (" + gitCommit() + "): Supports OTEL: " + supportedCollectorVersion();
}

}  // namespace morvex::version
