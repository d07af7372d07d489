#include "platform/ottl/context.h"

#include <span>

#include "platform/ottl/contexts/paths.h"

namespace platform::ottl {

using pdata::InstrumentationScope;
using pdata::LogRecord;
using pdata::Metric;
using pdata::Resource;
using pdata::Span;
using pdata::SpanEvent;

namespace {

// The contexts: how paths name each (its first prefix is its name), the contexts above it whose
// paths it reaches through their prefixes, its own paths and its enum symbols.
struct ContextDef {
  ContextKind kind;
  std::vector<std::string_view> prefixes;
  std::vector<ContextKind> parents;
  const paths::PathTable& (*paths)();
  std::vector<std::span<const paths::EnumSymbol>> enums;
};

const std::vector<ContextDef>& contexts() {
  using K = ContextKind;
  static const std::vector<ContextDef> defs = {
      {K::Resource, {"resource"}, {}, paths::resourcePaths, {}},
      {K::Scope, {"scope", "instrumentation_scope"}, {K::Resource}, paths::scopePaths, {}},
      {K::Log, {"log"}, {K::Resource, K::Scope}, paths::logPaths, {paths::severityEnums()}},
      {K::Span, {"span"}, {K::Resource, K::Scope}, paths::spanPaths, {paths::spanEnums()}},
      {K::SpanEvent,
       {"spanevent"},
       {K::Resource, K::Scope, K::Span},
       paths::spanEventPaths,
       {paths::spanEnums()}},
      {K::SpanLink,
       {"spanlink"},
       {K::Resource, K::Scope, K::Span},
       paths::spanLinkPaths,
       {paths::spanEnums()}},
      {K::Metric, {"metric"}, {K::Resource, K::Scope}, paths::metricPaths, {paths::metricEnums()}},
      {K::DataPoint,
       {"datapoint"},
       {K::Resource, K::Scope, K::Metric},
       paths::dataPointPaths,
       {paths::metricEnums(), paths::dataPointEnums()}},
      {K::Exemplar,
       {"exemplar"},
       {K::Resource, K::Scope, K::Metric, K::DataPoint},
       paths::exemplarPaths,
       {paths::metricEnums(), paths::dataPointEnums()}},
  };
  return defs;
}

const ContextDef& def(ContextKind k) {
  for (const ContextDef& d : contexts()) {
    if (d.kind == k) return d;
  }
  return contexts().front();
}

bool namedBy(const ContextDef& d, std::string_view segment) {
  for (std::string_view p : d.prefixes) {
    if (p == segment) return true;
  }
  return false;
}

KeyValues* cacheOf(TransformContext& c) { return &c.cache(); }

// A context's own paths: its table and its `cache`.
Result<GetSetter> resolveOwn(const ContextDef& d, paths::PathRequest& r) {
  if (r.all.size() == r.from + 1 && r.all[r.from] == "cache") {
    return paths::mapPath(cacheOf, std::move(r.keys));
  }
  return d.paths().resolve(r);
}

}  // namespace

std::string_view contextName(ContextKind k) { return def(k).prefixes.front(); }

std::optional<ContextKind> contextFromName(std::string_view name) {
  for (const ContextDef& d : contexts()) {
    if (d.prefixes.front() == name) return d.kind;
  }
  return std::nullopt;
}

std::optional<ContextKind> contextFromPrefix(std::string_view prefix) {
  for (const ContextDef& d : contexts()) {
    if (namedBy(d, prefix)) return d.kind;
  }
  return std::nullopt;
}

bool contextReaches(ContextKind kind, ContextKind above) {
  for (ContextKind p : def(kind).parents) {
    if (p == above) return true;
  }
  return false;
}

TransformContext TransformContext::forResource(Resource& resource) {
  TransformContext c;
  c.resource = &resource;
  c.arena_ = resource.mutable_attributes()->GetArena();
  return c;
}

TransformContext TransformContext::forScope(InstrumentationScope& scope, Resource& resource) {
  TransformContext c = forResource(resource);
  c.scope = &scope;
  return c;
}

TransformContext TransformContext::forLog(LogRecord& log, InstrumentationScope& scope,
                                          Resource& resource) {
  TransformContext c = forScope(scope, resource);
  c.log = &log;
  return c;
}

TransformContext TransformContext::forLog(pdata::ResourceLogs& rl, pdata::ScopeLogs& sl,
                                          LogRecord& log) {
  TransformContext c = forLog(log, *sl.mutable_scope(), *rl.mutable_resource());
  c.withSchemaUrls(&rl, &sl);
  return c;
}

TransformContext TransformContext::forSpan(Span& span, InstrumentationScope& scope,
                                           Resource& resource) {
  TransformContext c = forScope(scope, resource);
  c.span = &span;
  return c;
}

TransformContext TransformContext::forSpan(pdata::ResourceSpans& rs, pdata::ScopeSpans& ss,
                                           Span& span) {
  TransformContext c = forSpan(span, *ss.mutable_scope(), *rs.mutable_resource());
  c.withSchemaUrls(&rs, &ss);
  return c;
}

TransformContext TransformContext::forSpanEvent(SpanEvent& event, int64_t eventIndex, Span& span,
                                                InstrumentationScope& scope, Resource& resource) {
  TransformContext c = forSpan(span, scope, resource);
  c.spanEvent = &event;
  c.spanEventIndex = eventIndex;
  return c;
}

TransformContext TransformContext::forSpanLink(pdata::SpanLink& link, Span& span,
                                               InstrumentationScope& scope, Resource& resource) {
  TransformContext c = forSpan(span, scope, resource);
  c.spanLink = &link;
  return c;
}

TransformContext TransformContext::forMetric(Metric& metric, InstrumentationScope& scope,
                                             Resource& resource) {
  TransformContext c = forScope(scope, resource);
  c.metric = &metric;
  return c;
}

TransformContext TransformContext::forMetric(pdata::ResourceMetrics& rm, pdata::ScopeMetrics& sm,
                                             Metric& metric) {
  TransformContext c = forMetric(metric, *sm.mutable_scope(), *rm.mutable_resource());
  c.withSchemaUrls(&rm, &sm);
  return c;
}

TransformContext TransformContext::forDataPoint(DataPoint point, Metric& metric,
                                                InstrumentationScope& scope, Resource& resource) {
  TransformContext c = forMetric(metric, scope, resource);
  c.point = point;
  return c;
}

TransformContext TransformContext::forExemplar(pdata::Exemplar& exemplar, DataPoint point,
                                               Metric& metric, InstrumentationScope& scope,
                                               Resource& resource) {
  TransformContext c = forDataPoint(point, metric, scope, resource);
  c.exemplar = &exemplar;
  return c;
}

Result<GetSetter> resolvePath(ContextKind kind, const std::vector<std::string>& segments,
                              std::vector<PathKey> keys) {
  if (segments.empty()) return errors::make("empty path");
  const ContextDef& own = def(kind);
  paths::PathRequest r{segments, 0, keys};
  const bool more = segments.size() > 1;
  if (namedBy(own, segments[0]) && (more || own.paths().hasWhole())) {
    r.from = 1;
    return resolveOwn(own, r);
  }
  for (ContextKind parent : own.parents) {
    const ContextDef& above = def(parent);
    if (!namedBy(above, segments[0])) continue;
    // A parent's name alone is the parent as a whole, where it is readable so.
    r.from = 1;
    if (!more && !above.paths().hasWhole()) return paths::invalidPath(r, contextName(kind));
    return above.paths().resolve(r);
  }
  return resolveOwn(own, r);
}

std::optional<int64_t> lookupEnum(ContextKind kind, std::string_view symbol) {
  for (const auto& table : def(kind).enums) {
    for (const auto& e : table) {
      if (symbol == e.name) return e.value;
    }
  }
  return std::nullopt;
}

}  // namespace platform::ottl
