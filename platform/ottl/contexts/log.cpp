// Paths and enums of the log context.
#include "platform/ottl/contexts/paths.h"

namespace platform::ottl::paths {

using pdata::LogRecord;

namespace {

// `body.string`: the body as text (reading); writing stores a string body.
GetSetter bodyString() {
  return make(
      [](TransformContext& c) -> Result<Value> {
        if (c.log == nullptr) return Value();
        return Value::ofString(pdata::asText(c.log->body()));
      },
      [](TransformContext& c, const Value& v) -> Error {
        if (c.log == nullptr || !v.isString()) return {};
        // Copied before it is set: the text may lie inside the body.
        c.log->mutable_body()->set_string_value(pdata::str(v.asString()));
        return {};
      });
}

constexpr EnumSymbol kSeverity[] = {
    {"SEVERITY_NUMBER_UNSPECIFIED", 0}, {"SEVERITY_NUMBER_TRACE", 1},
    {"SEVERITY_NUMBER_TRACE2", 2},      {"SEVERITY_NUMBER_TRACE3", 3},
    {"SEVERITY_NUMBER_TRACE4", 4},      {"SEVERITY_NUMBER_DEBUG", 5},
    {"SEVERITY_NUMBER_DEBUG2", 6},      {"SEVERITY_NUMBER_DEBUG3", 7},
    {"SEVERITY_NUMBER_DEBUG4", 8},      {"SEVERITY_NUMBER_INFO", 9},
    {"SEVERITY_NUMBER_INFO2", 10},      {"SEVERITY_NUMBER_INFO3", 11},
    {"SEVERITY_NUMBER_INFO4", 12},      {"SEVERITY_NUMBER_WARN", 13},
    {"SEVERITY_NUMBER_WARN2", 14},      {"SEVERITY_NUMBER_WARN3", 15},
    {"SEVERITY_NUMBER_WARN4", 16},      {"SEVERITY_NUMBER_ERROR", 17},
    {"SEVERITY_NUMBER_ERROR2", 18},     {"SEVERITY_NUMBER_ERROR3", 19},
    {"SEVERITY_NUMBER_ERROR4", 20},     {"SEVERITY_NUMBER_FATAL", 21},
    {"SEVERITY_NUMBER_FATAL2", 22},     {"SEVERITY_NUMBER_FATAL3", 23},
    {"SEVERITY_NUMBER_FATAL4", 24},
};

}  // namespace

const PathTable& logPaths() {
  static const PathTable table("log", [](PathTable& t) {
    Fields<Member<&TransformContext::log>> f(t);
    addAttributes(f);
    f.any("body", [](LogRecord& m) { return m.mutable_body(); });
    t.add("body.string", bodyString());
    f.integer(
        "severity_number", [](const LogRecord& m) { return m.severity_number(); },
        [](LogRecord& m, int64_t v) {
          m.set_severity_number(static_cast<pdata::SeverityNumber>(v));
        });
    f.text(
        "severity_text", [](const LogRecord& m) -> std::string_view { return m.severity_text(); },
        [](LogRecord& m, std::string_view s) { m.set_severity_text(pdata::str(s)); });
    f.text(
        "event_name", [](const LogRecord& m) -> std::string_view { return m.event_name(); },
        [](LogRecord& m, std::string_view s) { m.set_event_name(pdata::str(s)); });
    f.timestamp("time_unix_nano", "time", TimeUnixNano{});
    f.timestamp(
        "observed_time_unix_nano", "observed_time",
        [](const LogRecord& m) { return m.observed_time_unix_nano(); },
        [](LogRecord& m, int64_t v) { m.set_observed_time_unix_nano(static_cast<uint64_t>(v)); });
    f.integer("flags", Flags{});
    addTraceIds(f);
  });
  return table;
}

std::span<const EnumSymbol> severityEnums() { return kSeverity; }

}  // namespace platform::ottl::paths
