// Paths and enums of the span context (and of `span.` in the span event context).
#include <absl/strings/str_cat.h>
#include <absl/strings/str_join.h>
#include <absl/strings/str_split.h>
#include <absl/strings/strip.h>

#include "platform/ottl/context_paths.h"
#include "platform/ottl/gotext.h"

namespace platform::ottl::paths {

using pdata::Span;

namespace {

struct ParentSpanId {
  static constexpr size_t kWidth = 8;
  static const std::string& get(const Span& m) { return m.parent_span_id(); }
  static std::string* mut(Span& m) { return m.mutable_parent_span_id(); }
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

// W3C trace state "k1=v1,k2=v2": the entry for one key.
GetSetter traceStateKey(std::vector<PathKey> keys) {
  auto shared = std::make_shared<std::vector<PathKey>>(std::move(keys));
  return make(
      [shared](TransformContext& c) -> Result<Value> {
        if (c.span == nullptr) return Value();
        std::string scratch;
        auto k = keyOf((*shared)[0], c, scratch);
        if (!k.ok()) return k.error();
        if (!k->isString) return errors::make("trace_state must be indexed by a string");
        for (absl::string_view entry : absl::StrSplit(c.span->trace_state(), ',')) {
          entry = absl::StripAsciiWhitespace(entry);
          const size_t eq = entry.find('=');
          if (eq != absl::string_view::npos && sv(entry.substr(0, eq)) == k->s) {
            return Value::ofString(std::string(entry.substr(eq + 1)));
          }
        }
        return Value();
      },
      [shared](TransformContext& c, const Value& v) -> Error {
        if (c.span == nullptr || !v.isString()) return {};
        std::string scratch;
        auto k = keyOf((*shared)[0], c, scratch);
        if (!k.ok()) return k.error();
        if (!k->isString) return errors::make("trace_state must be indexed by a string");
        std::vector<std::string> entries = {absl::StrCat(av(k->s), "=", v.asString())};
        for (absl::string_view entry : absl::StrSplit(c.span->trace_state(), ',')) {
          entry = absl::StripAsciiWhitespace(entry);
          if (entry.empty()) continue;
          const size_t eq = entry.find('=');
          if (eq != absl::string_view::npos && sv(entry.substr(0, eq)) == k->s) continue;
          entries.emplace_back(entry);
        }
        *c.span->mutable_trace_state() = absl::StrJoin(entries, ",");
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
    f.object("events", [](Span& m) {
      static const auto* field = Span::descriptor()->FindFieldByName("events");
      return listObject("ptrace.SpanEventSlice", &m, field);
    });
    f.object("links", [](Span& m) {
      static const auto* field = Span::descriptor()->FindFieldByName("links");
      return listObject("ptrace.SpanLinkSlice", &m, field);
    });
    addAttributes(f);
    f.text("name", Name{});
    f.integer(
        "kind", [](const Span& m) { return m.kind(); },
        [](Span& m, int64_t v) { m.set_kind(static_cast<pdata::SpanKind>(v)); });
    t.add("kind.string", spanKindText(kSpanKindNames));
    t.add("kind.deprecated_string", spanKindText(kSpanKindSymbols));
    t.addKeyed("trace_state", [](PathRequest& r) -> Result<GetSetter> {
      if (r.keys.empty()) {
        return textField<Member<&TransformContext::span>>(
            [](Span& m) { return m.mutable_trace_state(); });
      }
      if (r.keys.size() != 1) return noKeys(r);
      return traceStateKey(std::move(r.keys));
    });
    f.integer(
        "status.code", [](const Span& m) { return m.status().code(); },
        [](Span& m, int64_t v) {
          m.mutable_status()->set_code(static_cast<pdata::StatusCode>(v));
        });
    f.text("status.message", [](Span& m) { return m.mutable_status()->mutable_message(); });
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
