#include "platform/pdata/model/traces.h"

namespace platform::pdata::model {

bool Status::StatusCode_Parse(std::string_view name, StatusCode* out) {
  const int i = enumIndex(name, "STATUS_CODE_", {"UNSET", "OK", "ERROR"});
  if (i < 0) return false;
  *out = static_cast<StatusCode>(i);
  return true;
}

bool Span::SpanKind_Parse(std::string_view name, SpanKind* out) {
  const int i = enumIndex(name, "SPAN_KIND_",
                          {"UNSPECIFIED", "INTERNAL", "SERVER", "CLIENT", "PRODUCER", "CONSUMER"});
  if (i < 0) return false;
  *out = static_cast<SpanKind>(i);
  return true;
}

}  // namespace platform::pdata::model
