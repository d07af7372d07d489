#include "components/processor/samplingprocessor/processor.h"

#include "platform/pdata/slices.h"

namespace morvex::components::samplingprocessor {

samplingProcessor::samplingProcessor(
    const Config& cfg, platform::random::Float64Source random,
    std::optional<expr::OTTLCondition<expr::OTTLSpanContext>> spanCondition,
    std::optional<expr::OTTLCondition<expr::OTTLLogRecordContext>> logCondition,
    std::optional<expr::OTTLCondition<expr::OTTLMetricContext>> metricCondition)
    : dropCutOffRatio(cfg.DropRatio),
      conditionString(cfg.Condition),
      random(std::move(random)),
      spanCondition(std::move(spanCondition)),
      logCondition(std::move(logCondition)),
      metricCondition(std::move(metricCondition)) {}

samplingProcessor::Shortcut samplingProcessor::shortcut() const {
  if (dropCutOffRatio == 1 && conditionString == "true") return Shortcut::Empty;
  if (dropCutOffRatio == 0 || conditionString == "false") return Shortcut::Keep;
  return Shortcut::None;
}

bool samplingProcessor::draw() const { return dropCutOffRatio >= random(); }

namespace {

// Removes the items of every scope for which `drops(resource, scope, item)` holds, then the scopes
// left empty, then the resources left empty (also those that arrived empty).
template <class Resources, class ScopesOf, class ItemsOf, class Drops>
void sample(Resources* resources, ScopesOf scopesOf, ItemsOf itemsOf, Drops drops) {
  for (auto& resource : *resources) {
    expr::KeepAbsentWhenEmpty keepResource(resource);
    auto* scopes = scopesOf(resource);
    for (auto& scope : *scopes) {
      expr::KeepAbsentWhenEmpty keepScope(scope);
      auto* items = itemsOf(scope);
      using Item = typename std::remove_reference_t<decltype(*items)>::value_type;
      pdata::removeIf(items, [&](const Item& item) {
        // The list is this function's to change; the condition reads the item through a
        // transform context, which takes it by non-const reference.
        return drops(resource, scope, const_cast<Item&>(item));
      });
    }
    using Scope = std::remove_reference_t<decltype(*scopes->begin())>;
    pdata::removeIf(scopes,
                    [&](const Scope& s) { return itemsOf(const_cast<Scope&>(s))->empty(); });
  }
  using Resource = std::remove_reference_t<decltype(*resources->begin())>;
  pdata::removeIf(resources,
                  [&](const Resource& r) { return scopesOf(const_cast<Resource&>(r))->empty(); });
}

}  // namespace

// The drop test of one item: unless the condition is "true", it must hold on the item's transform
// context (an evaluation error keeps the item); then one draw decides.
template <class Condition, class MakeContext>
auto samplingProcessor::dropTest(const RequestContext& ctx, const Condition& condition,
                                 MakeContext makeContext) const {
  const bool always = conditionString == "true";
  return [this, &ctx, &condition, always, makeContext](auto& resource, auto& scope, auto& item) {
    if (!always) {
      expr::OTTLTransformContext tctx = makeContext(resource, scope, item);
      Result<bool> held = condition.Match(ctx, tctx);
      if (!held.ok() || !*held) return false;
    }
    return draw();
  };
}

Result<pdata::TracesData> samplingProcessor::processTraces(const RequestContext& ctx,
                                                           pdata::TracesData td) const {
  if (Shortcut s = shortcut(); s != Shortcut::None)
    return s == Shortcut::Empty ? td.makeEmpty() : std::move(td);
  sample(
      td->mutable_resource_spans(),
      [](pdata::ResourceSpans& rs) { return rs.mutable_scope_spans(); },
      [](pdata::ScopeSpans& ss) { return ss.mutable_spans(); },
      dropTest(ctx, *spanCondition, [](auto& rs, auto& ss, auto& span) {
        return expr::OTTLTransformContext::forSpan(rs, ss, span);
      }));
  return td;
}

Result<pdata::LogsData> samplingProcessor::processLogs(const RequestContext& ctx,
                                                       pdata::LogsData ld) const {
  if (Shortcut s = shortcut(); s != Shortcut::None)
    return s == Shortcut::Empty ? ld.makeEmpty() : std::move(ld);
  sample(
      ld->mutable_resource_logs(), [](pdata::ResourceLogs& rl) { return rl.mutable_scope_logs(); },
      [](pdata::ScopeLogs& sl) { return sl.mutable_log_records(); },
      dropTest(ctx, *logCondition, [](auto& rl, auto& sl, auto& record) {
        return expr::OTTLTransformContext::forLog(rl, sl, record);
      }));
  return ld;
}

Result<pdata::MetricsData> samplingProcessor::processMetrics(const RequestContext& ctx,
                                                             pdata::MetricsData md) const {
  if (Shortcut s = shortcut(); s != Shortcut::None)
    return s == Shortcut::Empty ? md.makeEmpty() : std::move(md);
  sample(
      md->mutable_resource_metrics(),
      [](pdata::ResourceMetrics& rm) { return rm.mutable_scope_metrics(); },
      [](pdata::ScopeMetrics& sm) { return sm.mutable_metrics(); },
      dropTest(ctx, *metricCondition, [](auto& rm, auto& sm, auto& metric) {
        return expr::OTTLTransformContext::forMetric(rm, sm, metric);
      }));
  return md;
}

}  // namespace morvex::components::samplingprocessor
