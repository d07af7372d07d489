#include "platform/pdata/model/logs.h"

namespace platform::pdata::model {

bool SeverityNumber_Parse(std::string_view name, SeverityNumber* out) {
  static constexpr std::string_view kPrefix = "SEVERITY_NUMBER_";
  static constexpr std::string_view kNames[] = {
      "UNSPECIFIED", "TRACE", "TRACE2", "TRACE3", "TRACE4", "DEBUG",  "DEBUG2", "DEBUG3", "DEBUG4",
      "INFO",        "INFO2", "INFO3",  "INFO4",  "WARN",   "WARN2",  "WARN3",  "WARN4",  "ERROR",
      "ERROR2",      "ERROR3", "ERROR4", "FATAL", "FATAL2", "FATAL3", "FATAL4"};
  if (!name.starts_with(kPrefix)) return false;
  name.remove_prefix(kPrefix.size());
  for (size_t i = 0; i < std::size(kNames); ++i) {
    if (kNames[i] == name) {
      *out = static_cast<SeverityNumber>(i);
      return true;
    }
  }
  return false;
}

}  // namespace platform::pdata::model
