// The count processor: counts the items of its signal that match a condition, by resource and by
// an attribute set computed from each item, passes every batch on unchanged, and on each flush
// turns the counts into gauge metrics that it hands to a named route of the route table.
//
// The signal's part comes from `Traits`:
//   using Batch, Consumer;             the batch and next-consumer types of the signal
//   using Context;                     the OTTL context of conditions and attributes
//   static constexpr std::string_view scopeName;   scope name of the generated metrics
//   static constexpr bool handOverUnderLock;       whether a flush keeps `mux` over the hand-over
//                                                   (then it also empties the counter only when
//                                                   there is something to send)
//   newCondition, newExpression        the OTTL constructors of the context
//   static void countExpr(const ExprCounting&, const Batch&, TelemetryCounter&, const Logger&)
//   static void countOTTL(const RequestContext&, const OTTLCounting<Context>&, Batch&,
//                         TelemetryCounter&, const Logger&)
//   static Error forward(Consumer&, const RequestContext&, Batch)
//
// Two threads touch an instance: the caller's, counting and forwarding under `mux`, and the flush
// task, started by `start` and stopped and joined by `shutdown`. Counts gathered since the last
// flush are dropped at shutdown; an interval that is not positive never ticks.
#pragma once

#include <absl/time/time.h>

#include <memory>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "components/internal/countprocessor/settings.h"
#include "components/pkg/counter/counter.h"
#include "components/pkg/expr/expression.h"
#include "components/pkg/expr/ottl_expression.h"
#include "components/pkg/expr/records.h"
#include "components/receiver/routereceiver/routes.h"
#include "platform/clock/clock.h"
#include "platform/component/component.h"
#include "platform/log/log.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"
#include "platform/task/periodic_task.h"

namespace morvex::components::countprocessor {

namespace component = platform::component;
namespace pdata = platform::pdata;
namespace log = platform::log;
using platform::RequestContext;
using platform::Result;

// The compiled condition and attributes of the expression-language variant.
struct ExprCounting {
  expr::Expression match;
  expr::ExpressionMap attrs;
};

// The compiled condition and attributes of the OTTL variant.
template <class Context>
struct OTTLCounting {
  expr::OTTLCondition<Context> match;
  expr::OTTLAttributeMap<Context> attrs;
};

// The counter of one resource's items, looked up when the first of them counts: the resource's
// attributes are converted and keyed once per resource rather than once per item. Made for each
// resource of a batch; valid while the counter is not reset.
class ResourceCounting {
 public:
  explicit ResourceCounting(counter::TelemetryCounter& counter) : counter(counter) {}
  counter::ResourceCounter& of(const pdata::KeyValues& attributes) {
    if (found == nullptr) found = &counter.ForResource(pdata::toDynamicMap(attributes));
    return *found;
  }
  counter::ResourceCounter& of(const expr::DynamicMap& attributes) {
    if (found == nullptr) found = &counter.ForResource(attributes);
    return *found;
  }

 private:
  counter::TelemetryCounter& counter;
  counter::ResourceCounter* found = nullptr;
};

// Counts one item read through its transform context when the condition holds on it, with the
// attributes computed from it, under the resource whose attributes are `resource`; an evaluation
// error is logged under `matchError` and the item is not counted.
template <class Context>
void countOTTLItem(const RequestContext& ctx, const OTTLCounting<Context>& c,
                   expr::OTTLTransformContext& tctx, const pdata::KeyValues& resource,
                   ResourceCounting& counted, const log::Logger& logger,
                   std::string_view matchError) {
  Result<bool> held = c.match.Match(ctx, tctx);
  if (!held.ok()) {
    logger.error(matchError, {log::err(held.error())});
    return;
  }
  if (*held) counted.of(resource).Add(c.attrs.ExtractAttributes(ctx, tctx));
}

// Counts one record read through its environment when the condition holds on it, with the
// attributes computed from it, under the resource whose attributes are `resource`; a failed match
// is logged under `matchError` and the record is not counted.
inline void countExprItem(const ExprCounting& c, const expr::RecordEnv& record,
                          const expr::DynamicMap& resource, ResourceCounting& counted,
                          const log::Logger& logger, std::string_view matchError) {
  Result<bool> held = c.match.Match(record);
  if (!held.ok()) {
    logger.error(matchError, {log::err(held.error())});
    return;
  }
  if (*held) counted.of(resource).Add(c.attrs.Extract(record));
}

template <class Traits>
class countProcessor {
 public:
  using Batch = typename Traits::Batch;
  using Consumer = typename Traits::Consumer;
  using Counting = std::variant<ExprCounting, OTTLCounting<typename Traits::Context>>;

  // The count points are dated by `clock` (the system's when null).
  countProcessor(const Settings& config, log::Logger logger,
                 std::shared_ptr<const platform::clock::Clock> clock,
                 const routereceiver::RouteTable& routes, std::shared_ptr<Consumer> next,
                 Counting counting)
      : config(config),
        logger(std::move(logger)),
        clock(platform::clock::orSystem(std::move(clock))),
        routes(routes),
        next(std::move(next)),
        counting(std::move(counting)) {}

  // The expression-language variant when `match` or `attributes` is given (the condition "true"
  // when `match` is not), otherwise the OTTL variant. Errors: "invalid match expression: %w",
  // "invalid attribute expression: %w".
  static Result<std::shared_ptr<countProcessor>> create(const component::ProcessorSettings& set,
                                                        const Settings& cfg,
                                                        const routereceiver::RouteTable& routes,
                                                        std::shared_ptr<Consumer> next) {
    namespace errors = platform::errors;
    Counting counting;
    if (cfg.exprVariant()) {
      auto match = expr::CreateBoolExpression(cfg.Match.value_or("true"));
      if (!match.ok()) return errors::wrap("invalid match expression", match.error());
      auto attrs = expr::CreateExpressionMap(cfg.Attributes);
      if (!attrs.ok()) return errors::wrap("invalid attribute expression", attrs.error());
      counting = ExprCounting{std::move(*match), std::move(*attrs)};
    } else {
      auto match = Traits::newCondition(cfg.OTTLMatch.value_or("true"), set.telemetry);
      if (!match.ok()) return errors::wrap("invalid match expression", match.error());
      auto attrs = expr::MakeOTTLAttributeMap<typename Traits::Context>(
          cfg.OTTLAttributes, Traits::newExpression, set.telemetry);
      if (!attrs.ok()) return errors::wrap("invalid attribute expression", attrs.error());
      counting = OTTLCounting<typename Traits::Context>{std::move(*match), std::move(*attrs)};
    }
    return std::make_shared<countProcessor>(cfg, set.telemetry.logger, set.clock, routes,
                                            std::move(next), std::move(counting));
  }

  // Counts the batch and hands it, unchanged, to the next consumer, all under `mux`; the next
  // consumer's result.
  Error consume(const RequestContext& ctx, Batch batch) {
    std::lock_guard lock(mux);
    if (const auto* ottl = std::get_if<1>(&counting)) {
      Traits::countOTTL(ctx, *ottl, batch, counter, logger);
    } else {
      Traits::countExpr(std::get<0>(counting), batch, counter, logger);
    }
    return Traits::forward(*next, ctx, std::move(batch));
  }
  Error consumeLogs(const RequestContext& ctx,
                    pdata::LogsData ld) requires std::is_same_v<Batch, pdata::LogsData> {
    return consume(ctx, std::move(ld));
  }
  Error consumeMetrics(const RequestContext& ctx,
                       pdata::MetricsData md) requires std::is_same_v<Batch, pdata::MetricsData> {
    return consume(ctx, std::move(md));
  }
  Error consumeTraces(const RequestContext& ctx,
                      pdata::TracesData td) requires std::is_same_v<Batch, pdata::TracesData> {
    return consume(ctx, std::move(td));
  }

  // Starts the flush task, one flush per interval, with a context of its own.
  Error start(const RequestContext&, component::ComponentHost&) {
    if (config.Interval <= absl::ZeroDuration()) return {};  // nothing can tick with it
    return flushTask.start(config.Interval,
                           [this](std::stop_token) { sendMetrics(RequestContext::background()); });
  }
  // Stops the flush task and waits for it; there is no final flush.
  Error shutdown(const RequestContext&) {
    flushTask.stop();
    return {};
  }

  // One flush: the counts become metrics, which go to the route; a refused hand-over is logged
  // "Failed to send metrics" and the metrics are dropped.
  void sendMetrics(const RequestContext& ctx) {
    if constexpr (Traits::handOverUnderLock) {
      std::lock_guard lock(mux);
      pdata::MetricsData md = createMetrics();
      if (md->resource_metrics_size() == 0) return;
      counter.Reset();
      handOver(ctx, std::move(md));
    } else {
      pdata::MetricsData md;
      {
        std::lock_guard lock(mux);
        md = createMetrics();
        counter.Reset();
      }
      if (md->resource_metrics_size() > 0) handOver(ctx, std::move(md));
    }
  }

 private:
  // The metrics of the counts: per resource one scope named after the type, and in it per
  // attribute set one gauge with one integer point (the count, at the current time), both in the
  // order of their JSON texts. The caller holds `mux`.
  pdata::MetricsData createMetrics() const {
    pdata::MetricsData md;
    const uint64_t now = static_cast<uint64_t>(absl::ToUnixNanos(clock->now()));
    for (const counter::ResourceCounter* resource : counter::inTextOrder(counter.Resources())) {
      pdata::ResourceMetrics* rm = md->add_resource_metrics();
      if (Error e = pdata::fromDynamicMap(resource->Values(),
                                          rm->mutable_resource()->mutable_attributes());
          !e.ok()) {
        logger.error("Failed to set resource attributes", {log::err(e)});
      }
      pdata::ScopeMetrics* sm = rm->add_scope_metrics();
      sm->mutable_scope()->set_name(std::string(Traits::scopeName));
      for (const counter::AttributeCounter* attrs : counter::inTextOrder(resource->Attributes())) {
        pdata::Metric* m = sm->add_metrics();
        m->set_name(config.MetricName);
        m->set_unit(config.MetricUnit);
        pdata::NumberDataPoint* p = m->mutable_gauge()->add_data_points();
        p->set_time_unix_nano(now);
        p->set_as_int(attrs->Count());
        if (Error e = pdata::fromDynamicMap(attrs->Values(), p->mutable_attributes()); !e.ok()) {
          logger.error("Failed to set metric attributes", {log::err(e)});
        }
      }
    }
    return md;
  }

  void handOver(const RequestContext& ctx, pdata::MetricsData md) const {
    if (Error e = routes.RouteMetrics(ctx, config.Route, std::move(md)); !e.ok()) {
      logger.error("Failed to send metrics", {log::err(e)});
    }
  }

  const Settings config;
  const log::Logger logger;
  const std::shared_ptr<const platform::clock::Clock> clock;
  const routereceiver::RouteTable& routes;
  const std::shared_ptr<Consumer> next;
  const Counting counting;
  std::mutex mux;
  counter::TelemetryCounter counter;       // guarded by mux
  platform::task::PeriodicTask flushTask;  // last: stopped before the rest goes
};

}  // namespace morvex::components::countprocessor
