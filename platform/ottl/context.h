// Transform contexts: what a statement runs on. A context points at one telemetry item (a log
// record, a span, a span event or link, a metric, a data point, an exemplar, a scope or a
// resource) and at the items
// above it, and carries a fresh `cache` map for the statements run on it.
//
// Paths are resolved once, at parse time, for a context kind. Both written forms are accepted:
// without a context prefix (`attributes["k"]`, `resource.attributes["k"]`,
// `instrumentation_scope.name`) and with one (`log.attributes["k"]`, `scope.name`,
// `datapoint.value_int`, `span.name` inside a span event).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/ottl/function.h"
#include "platform/ottl/value.h"
#include "platform/pdata/batch.h"

namespace platform::ottl {

enum class ContextKind : uint8_t {
  Resource,
  Scope,
  Log,
  Span,
  SpanEvent,
  SpanLink,
  Metric,
  DataPoint,
  Exemplar
};

// How many kinds there are (for tables indexed by kind).
inline constexpr size_t kContextKindCount = static_cast<size_t>(ContextKind::Exemplar) + 1;

// "resource", "scope", "log", "span", "spanevent", "spanlink", "metric", "datapoint", "exemplar".
std::string_view contextName(ContextKind k);
std::optional<ContextKind> contextFromName(std::string_view name);
// The context a path prefix names: its name or another prefix it is known by
// ("instrumentation_scope").
std::optional<ContextKind> contextFromPrefix(std::string_view prefix);
// Whether the paths of `kind` reach the context `above` through its prefix (a log reaches its scope
// and resource, a span event its span).
bool contextReaches(ContextKind kind, ContextKind above);

// The schema URL a resource or scope container (ResourceLogs, ScopeSpans, ...) carries, read and
// written through the container; empty when the context has none.
class SchemaUrl {
 public:
  SchemaUrl() = default;
  SchemaUrl(std::nullptr_t) {}  // NOLINT: no container
  template <class Container>
  SchemaUrl(Container* c)  // NOLINT: any container converts
      : holder_(c),
        get_([](const void* h) -> std::string_view {
          return static_cast<const Container*>(h)->schema_url();
        }),
        set_([](void* h, std::string_view s) {
          static_cast<Container*>(h)->set_schema_url(pdata::str(s));
        }) {
    if (c == nullptr) holder_ = nullptr;
  }

  explicit operator bool() const { return holder_ != nullptr; }
  std::string_view get() const { return get_(holder_); }
  void set(std::string_view s) const { set_(holder_, s); }

 private:
  void* holder_ = nullptr;
  std::string_view (*get_)(const void*) = nullptr;
  void (*set_)(void*, std::string_view) = nullptr;
};

class TransformContext {
 public:
  using DataPoint =
      std::variant<std::monostate, pdata::NumberDataPoint*, pdata::HistogramDataPoint*,
                   pdata::ExponentialHistogramDataPoint*, pdata::SummaryDataPoint*>;

  TransformContext() = default;
  TransformContext(TransformContext&&) = default;
  TransformContext& operator=(TransformContext&&) = default;

  static TransformContext forResource(pdata::Resource& resource);
  static TransformContext forScope(pdata::InstrumentationScope& scope, pdata::Resource& resource);
  static TransformContext forLog(pdata::LogRecord& log, pdata::InstrumentationScope& scope,
                                 pdata::Resource& resource);
  static TransformContext forLog(pdata::ResourceLogs& rl, pdata::ScopeLogs& sl,
                                 pdata::LogRecord& log);
  static TransformContext forSpan(pdata::Span& span, pdata::InstrumentationScope& scope,
                                  pdata::Resource& resource);
  static TransformContext forSpan(pdata::ResourceSpans& rs, pdata::ScopeSpans& ss,
                                  pdata::Span& span);
  static TransformContext forSpanEvent(pdata::SpanEvent& event, int64_t eventIndex,
                                       pdata::Span& span, pdata::InstrumentationScope& scope,
                                       pdata::Resource& resource);
  static TransformContext forSpanLink(pdata::SpanLink& link, pdata::Span& span,
                                      pdata::InstrumentationScope& scope,
                                      pdata::Resource& resource);
  static TransformContext forMetric(pdata::Metric& metric, pdata::InstrumentationScope& scope,
                                    pdata::Resource& resource);
  static TransformContext forMetric(pdata::ResourceMetrics& rm, pdata::ScopeMetrics& sm,
                                    pdata::Metric& metric);
  static TransformContext forDataPoint(DataPoint point, pdata::Metric& metric,
                                       pdata::InstrumentationScope& scope,
                                       pdata::Resource& resource);
  static TransformContext forExemplar(pdata::Exemplar& exemplar, DataPoint point,
                                      pdata::Metric& metric, pdata::InstrumentationScope& scope,
                                      pdata::Resource& resource);

  // Attaches the resource and scope containers whose schema URLs the paths `resource.schema_url`
  // and `instrumentation_scope.schema_url` read and write (`c.withSchemaUrls(&rs, &ss)`).
  TransformContext& withSchemaUrls(SchemaUrl resourceSchemaUrl, SchemaUrl scopeSchemaUrl) {
    this->resourceSchemaUrl = resourceSchemaUrl;
    this->scopeSchemaUrl = scopeSchemaUrl;
    return *this;
  }

  // The context's cache, made on first use in the arena of the context's items.
  KeyValues& cache() {
    if (!cache_) cache_.emplace(arena_);
    return *cache_;
  }

  // The request the statements run for (borrowed, none by default): a statement or condition
  // sequence stops within a few statements or conditions once the request is done, e.g. because
  // its client went away or its deadline passed.
  TransformContext& withRequest(const RequestContext* request) {
    request_ = request;
    return *this;
  }
  const RequestContext* request() const { return request_; }

  pdata::Resource* resource = nullptr;
  SchemaUrl resourceSchemaUrl;
  pdata::InstrumentationScope* scope = nullptr;
  SchemaUrl scopeSchemaUrl;
  pdata::LogRecord* log = nullptr;
  pdata::Span* span = nullptr;
  pdata::SpanEvent* spanEvent = nullptr;
  int64_t spanEventIndex = -1;
  pdata::SpanLink* spanLink = nullptr;
  pdata::Metric* metric = nullptr;
  DataPoint point;
  pdata::Exemplar* exemplar = nullptr;

 private:
  std::optional<KeyValues> cache_;
  pdata::Arena* arena_ = nullptr;  // where the items live
  const RequestContext* request_ = nullptr;
};

// One `[...]` key of a path: a string, an integer, or an expression evaluated when the path is
// read.
struct PathKey {
  bool isString = true;
  std::string s;
  int64_t i = 0;
  std::optional<Getter> expr;
};

// Resolves a path (its segments, and the keys written after the last one) for a context kind.
Result<GetSetter> resolvePath(ContextKind kind, const std::vector<std::string>& segments,
                              std::vector<PathKey> keys);

// The value of an enum symbol of the context kind.
std::optional<int64_t> lookupEnum(ContextKind kind, std::string_view symbol);

}  // namespace platform::ottl
