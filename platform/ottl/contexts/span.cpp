// Paths and enums of the span context (and of `span.` in the span event context).
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>
#include <absl/strings/strip.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/ottl/contexts/paths.h"
#include "platform/ottl/function_util.h"
#include "platform/ottl/gotext.h"

namespace platform::ottl::paths {

using pdata::Span;

namespace {

struct ParentSpanId {
  static constexpr size_t kWidth = 8;
  static std::string_view get(const Span& m) { return m.parent_span_id(); }
  static void set(Span& m, std::string_view b) { m.set_parent_span_id(pdata::str(b)); }
};

const char* const kSpanKindNames[] = {"Unspecified", "Internal", "Server",
                                      "Client",      "Producer", "Consumer"};
const char* const kSpanKindSymbols[] = {"SPAN_KIND_UNSPECIFIED", "SPAN_KIND_INTERNAL",
                                        "SPAN_KIND_SERVER",      "SPAN_KIND_CLIENT",
                                        "SPAN_KIND_PRODUCER",    "SPAN_KIND_CONSUMER"};

GetSetter spanKindText(const char* const* names) {
  return make(
      [names](TransformContext& c) -> Result<Value> {
        if (c.span == nullptr) return Value();
        const int k = c.span->kind();
        if (k < 0 || k > 5) return Value::ofString("");
        return Value::ofString(names[k]);
      },
      [names](TransformContext& c, const Value& v) -> Error {
        if (c.span == nullptr || !v.isString()) return {};
        for (int k = 0; k <= 5; ++k) {
          if (v.asString() == names[k]) c.span->set_kind(static_cast<pdata::SpanKind>(k));
        }
        return {};
      });
}

// The W3C trace-context rules for trace state ("k1=v1,k2=v2").
namespace tracestate {

constexpr size_t kMaxMembers = 32;

bool keyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '*' ||
         c == '/';
}

// A key part of `max` characters at most whose first character is a lower-case letter (or, when
// `digitFirst`, a digit).
bool keyPart(std::string_view k, size_t max, bool digitFirst) {
  if (k.empty() || k.size() > max) return false;
  const char first = k.front();
  if (!((first >= 'a' && first <= 'z') || (digitFirst && first >= '0' && first <= '9'))) {
    return false;
  }
  return std::all_of(k.begin(), k.end(), keyChar);
}

// simple-key, or tenant-id "@" system-id.
bool validKey(std::string_view k) {
  const size_t at = k.find('@');
  if (at == std::string_view::npos) return keyPart(k, 256, false);
  return keyPart(k.substr(0, at), 241, true) && keyPart(k.substr(at + 1), 14, false);
}

// 1 to 256 printable characters other than "," and "=", not ending in a space.
bool validValue(std::string_view v) {
  if (v.empty() || v.size() > 256 || v.back() == ' ') return false;
  return std::all_of(v.begin(), v.end(),
                     [](char c) { return c >= 0x20 && c <= 0x7e && c != ',' && c != '='; });
}

using Members = std::vector<std::pair<std::string, std::string>>;

// The members of a trace state; nullopt when it breaks the rules (a malformed member, a duplicate
// key, more than 32 members). Empty members are skipped.
std::optional<Members> parse(std::string_view raw) {
  Members out;
  for (absl::string_view member : absl::StrSplit(av(raw), ',')) {
    member = absl::StripAsciiWhitespace(member);
    if (member.empty()) continue;
    const size_t eq = member.find('=');
    if (eq == absl::string_view::npos) return std::nullopt;
    std::string key(member.substr(0, eq));
    std::string value(member.substr(eq + 1));
    if (!validKey(key) || !validValue(value)) return std::nullopt;
    for (const auto& m : out) {
      if (m.first == key) return std::nullopt;
    }
    out.emplace_back(std::move(key), std::move(value));
  }
  if (out.size() > kMaxMembers) return std::nullopt;
  return out;
}

}  // namespace tracestate

// One key of the span's trace state. Reading gives its value ("" when absent) or nil when the
// trace state breaks the rules; writing puts the entry first (dropping the last one past 32
// members) and changes nothing when the key, the value or the trace state breaks the rules.
GetSetter traceStateKey(std::vector<PathKey> keys) {
  auto shared = std::make_shared<std::vector<PathKey>>(std::move(keys));
  auto keyText = [shared](TransformContext& c, std::string& scratch) -> Result<std::string_view> {
    auto k = keyOf((*shared)[0], c, scratch);
    if (!k.ok()) return k.error();
    if (!k->isString) return errors::make("trace_state indexing type must be a string");
    return k->s;
  };
  return make(
      [keyText](TransformContext& c) -> Result<Value> {
        if (c.span == nullptr) return Value();
        std::string scratch;
        OTTL_ASSIGN(std::string_view key, keyText(c, scratch));
        auto members = tracestate::parse(c.span->trace_state());
        if (!members) return Value();
        for (const auto& [k, v] : *members) {
          if (k == key) return Value::ofString(v);
        }
        return Value::ofString("");
      },
      [keyText](TransformContext& c, const Value& v) -> Error {
        if (c.span == nullptr || !v.isString()) return {};
        std::string scratch;
        auto key = keyText(c, scratch);
        if (!key.ok()) return key.error();
        auto members = tracestate::parse(c.span->trace_state());
        if (!members || !tracestate::validKey(*key) || !tracestate::validValue(v.asString())) {
          return {};
        }
        std::vector<std::string> entries = {absl::StrCat(av(*key), "=", av(v.asString()))};
        for (const auto& [k, value] : *members) {
          if (k == *key || entries.size() == tracestate::kMaxMembers) continue;
          entries.push_back(absl::StrCat(k, "=", value));
        }
        c.span->set_trace_state(absl::StrJoin(entries, ","));
        return {};
      });
}

constexpr EnumSymbol kSpanEnums[] = {
    {"SPAN_KIND_UNSPECIFIED", 0}, {"SPAN_KIND_INTERNAL", 1}, {"SPAN_KIND_SERVER", 2},
    {"SPAN_KIND_CLIENT", 3},      {"SPAN_KIND_PRODUCER", 4}, {"SPAN_KIND_CONSUMER", 5},
    {"STATUS_CODE_UNSET", 0},     {"STATUS_CODE_OK", 1},     {"STATUS_CODE_ERROR", 2},
};

}  // namespace

const PathTable& spanPaths() {
  static const PathTable table("span", [](PathTable& t) {
    Fields<Member<&TransformContext::span>> f(t);
    f.object(PathTable::kWhole, [](Span& m) { return messageObject("ptrace.Span", &m); });
    f.object("status", [](Span& m) { return messageObject("ptrace.Status", m.mutable_status()); });
    f.object("events",
             [](Span& m) { return listObject("ptrace.SpanEventSlice", m.mutable_events()); });
    f.object("links",
             [](Span& m) { return listObject("ptrace.SpanLinkSlice", m.mutable_links()); });
    addAttributes(f);
    f.text("name", Name{});
    f.integer(
        "kind", [](const Span& m) { return m.kind(); },
        [](Span& m, int64_t v) { m.set_kind(static_cast<pdata::SpanKind>(v)); });
    t.add("kind.string", spanKindText(kSpanKindNames));
    t.add("kind.deprecated_string", spanKindText(kSpanKindSymbols));
    t.addKeyed("trace_state", [](PathRequest& r) -> Result<GetSetter> {
      if (r.keys.empty()) {
        return refuseNil(textField<Member<&TransformContext::span>>(
                             [](const Span& m) -> std::string_view { return m.trace_state(); },
                             [](Span& m, std::string_view s) {
                               m.set_trace_state(pdata::str(s));
                             }),
                         "trace_state");
      }
      if (r.keys.size() != 1) return noKeys(r);
      return traceStateKey(std::move(r.keys));
    });
    f.integer(
        "status.code", [](const Span& m) { return m.status().code(); },
        [](Span& m, int64_t v) {
          m.mutable_status()->set_code(static_cast<pdata::StatusCode>(v));
        });
    // Reading the message makes the status, as writing it does.
    f.text(
        "status.message", [](Span& m) -> std::string_view { return m.mutable_status()->message(); },
        [](Span& m, std::string_view s) { m.mutable_status()->set_message(pdata::str(s)); });
    f.timestamp("start_time_unix_nano", "start_time", StartTimeUnixNano{});
    f.timestamp(
        "end_time_unix_nano", "end_time", [](const Span& m) { return m.end_time_unix_nano(); },
        [](Span& m, int64_t v) { m.set_end_time_unix_nano(static_cast<uint64_t>(v)); });
    f.integer(
        "dropped_events_count", [](const Span& m) { return m.dropped_events_count(); },
        [](Span& m, int64_t v) { m.set_dropped_events_count(static_cast<uint32_t>(v)); });
    f.integer(
        "dropped_links_count", [](const Span& m) { return m.dropped_links_count(); },
        [](Span& m, int64_t v) { m.set_dropped_links_count(static_cast<uint32_t>(v)); });
    f.integer("flags", Flags{});
    addTraceIds(f);
    f.id("parent_span_id", ParentSpanId{});
  });
  return table;
}

std::span<const EnumSymbol> spanEnums() { return kSpanEnums; }

}  // namespace platform::ottl::paths
