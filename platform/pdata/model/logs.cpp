#include "platform/pdata/model/logs.h"

namespace platform::pdata::model {

bool SeverityNumber_Parse(std::string_view name, SeverityNumber* out) {
  const int i =
      enumIndex(name, "SEVERITY_NUMBER_",
                {"UNSPECIFIED", "TRACE",  "TRACE2", "TRACE3", "TRACE4", "DEBUG",  "DEBUG2",
                 "DEBUG3",      "DEBUG4", "INFO",   "INFO2",  "INFO3",  "INFO4",  "WARN",
                 "WARN2",       "WARN3",  "WARN4",  "ERROR",  "ERROR2", "ERROR3", "ERROR4",
                 "FATAL",       "FATAL2", "FATAL3", "FATAL4"});
  if (i < 0) return false;
  *out = static_cast<SeverityNumber>(i);
  return true;
}

}  // namespace platform::pdata::model
