#include "components/processor/metricextractprocessor/processor.h"

#include <absl/time/clock.h>

#include "components/pkg/expr/records.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/scratch.h"
#include "platform/pdata/slices.h"
#include "platform/strings/number.h"

namespace morvex::components::metricextractprocessor {

namespace errors = platform::errors;
namespace log = platform::log;
using expr::DynamicValue;

namespace {

constexpr const char* kScopeName = "metricextract";

bool isIntType(MetricTypeKind t) {
  return t == MetricTypeKind::GaugeInt || t == MetricTypeKind::CounterInt;
}

Error invalidType(const DynamicValue& v) {
  return errors::make("invalid value type: " + std::string(v.typeName()));
}

}  // namespace

Result<int64_t> convertAnyToInt(const DynamicValue& v) {
  if (v.isInteger()) return v.asInt();
  if (v.isDouble()) {
    // NaN and values beyond the 64-bit range have no integer value.
    if (auto i = platform::strings::truncToInt(v.asDouble())) return *i;
    return errors::make("value out of int64 range: " +
                        platform::strings::formatFloat(v.asDouble()));
  }
  if (v.isString()) {
    if (auto i = platform::strings::parseInt(v.asString())) return *i;
    return errors::make("failed to convert string to int: " + v.asString());
  }
  return invalidType(v);
}

Result<double> convertAnyToFloat(const DynamicValue& v) {
  if (v.isNumber()) return v.toDouble();
  if (v.isString()) {
    if (auto f = platform::strings::parseFloat(v.asString())) return *f;
    return errors::make("failed to convert string to float: " + v.asString());
  }
  return invalidType(v);
}

extractProcessor::extractProcessor(Config config, log::Logger logger,
                                   std::shared_ptr<const platform::clock::Clock> clock,
                                   const routereceiver::RouteTable& routes)
    : config(std::move(config)),
      type(metricTypeOf(this->config.MetricType)),
      logger(std::move(logger)),
      clock(platform::clock::orSystem(std::move(clock))),
      routes(routes) {}

uint64_t extractProcessor::nowNanos() const {
  return static_cast<uint64_t>(absl::ToUnixNanos(clock->now()));
}

Result<pdata::LogsData> extractProcessor::processLogs(const RequestContext& ctx,
                                                      pdata::LogsData ld) {
  pdata::MetricsData md = extractMetrics(ctx, ld);
  if (md->resource_metrics_size() > 0) sendMetrics(ctx, std::move(md));
  return ld;
}

void extractProcessor::sendMetrics(const RequestContext& ctx, pdata::MetricsData md) const {
  if (Error e = routes.RouteMetrics(ctx, config.Route, std::move(md)); !e.ok()) {
    logger.error("Failed to send metrics", {log::err(e)});
  }
}

pdata::List<pdata::NumberDataPoint>* extractProcessor::addMetric(pdata::ScopeMetrics& scope) const {
  pdata::Metric* m = scope.add_metrics();
  m->set_name(config.MetricName);
  m->set_unit(config.MetricUnit);
  switch (type) {
    case MetricTypeKind::GaugeInt:
    case MetricTypeKind::GaugeDouble:
      return m->mutable_gauge()->mutable_data_points();
    case MetricTypeKind::CounterInt:
    case MetricTypeKind::CounterDouble:
      return m->mutable_sum()->mutable_data_points();
    case MetricTypeKind::Invalid:
      break;
  }
  return nullptr;
}

exprExtractProcessor::exprExtractProcessor(Config config, log::Logger logger,
                                           std::shared_ptr<const platform::clock::Clock> clock,
                                           const routereceiver::RouteTable& routes,
                                           expr::Expression match, expr::Expression value,
                                           expr::ExpressionMap attrs)
    : extractProcessor(std::move(config), std::move(logger), std::move(clock), routes),
      match(std::move(match)),
      value(std::move(value)),
      attrs(std::move(attrs)) {}

Error exprExtractProcessor::extractDataPoint(const expr::RecordEnv& record,
                                             pdata::NumberDataPoint& point) const {
  if (type == MetricTypeKind::Invalid) {
    return errors::make("invalid metric type: " + config.MetricType);
  }
  if (isIntType(type)) {
    Result<int64_t> v = value.ExtractInt(record);
    if (!v.ok()) return v.error();
    point.set_as_int(*v);
  } else {
    Result<double> v = value.ExtractFloat(record);
    if (!v.ok()) return v.error();
    point.set_as_double(*v);
  }
  const DynamicValue* ts = record.find("timestamp");
  point.set_time_unix_nano(ts != nullptr && ts->isTime()
                               ? static_cast<uint64_t>(absl::ToUnixNanos(ts->asTime()))
                               : nowNanos());
  return pdata::fromDynamicMap(attrs.Extract(record), point.mutable_attributes());
}

pdata::MetricsData exprExtractProcessor::extractMetrics(const RequestContext&,
                                                        pdata::LogsData& ld) const {
  pdata::MetricsData md(ld.arena());
  for (const auto& rl : ld->resource_logs()) {
    const std::shared_ptr<expr::DynamicMap> resource = expr::ConvertResource(rl.resource());
    pdata::Scratch<pdata::List<pdata::NumberDataPoint>> points(md.arena().get());
    for (const auto& sl : rl.scope_logs()) {
      for (const auto& rec : sl.log_records()) {
        const expr::LogRecordEnv record = expr::ConvertToRecord(rec, resource);
        if (!match.MatchRecord(record)) continue;
        if (Error e = extractDataPoint(record, *points->Add()); !e.ok()) {
          points->RemoveLast();
          logger.error("Failed to extract data point", {log::err(e)});
          continue;
        }
      }
    }
    if (points->empty()) continue;
    pdata::Scratch<pdata::ResourceMetrics> rm(md.arena().get());
    if (Error e = pdata::fromDynamicMap(*resource, rm->mutable_resource()->mutable_attributes());
        !e.ok()) {
      logger.error("Failed to convert resource attributes", {log::err(e)});
      continue;
    }
    pdata::ScopeMetrics* sm = rm->add_scope_metrics();
    sm->mutable_scope()->set_name(kScopeName);
    if (auto* list = addMetric(*sm)) pdata::moveAndAppend(points.get(), list);
    md->add_resource_metrics()->Swap(rm.get());
  }
  return md;
}

ottlExtractProcessor::ottlExtractProcessor(
    Config config, log::Logger logger, std::shared_ptr<const platform::clock::Clock> clock,
    const routereceiver::RouteTable& routes,
    expr::OTTLCondition<expr::OTTLLogRecordContext> ottlMatch,
    expr::OTTLExpression<expr::OTTLLogRecordContext> ottlValue,
    expr::OTTLAttributeMap<expr::OTTLLogRecordContext> ottlAttrs)
    : extractProcessor(std::move(config), std::move(logger), std::move(clock), routes),
      ottlMatch(std::move(ottlMatch)),
      ottlValue(std::move(ottlValue)),
      ottlAttrs(std::move(ottlAttrs)) {}

bool ottlExtractProcessor::addDatapointOTTL(const RequestContext& ctx,
                                            expr::OTTLTransformContext& tctx,
                                            const pdata::LogRecord& record,
                                            pdata::List<pdata::NumberDataPoint>* points) const {
  Result<DynamicValue> v = ottlValue.Execute(ctx, tctx);
  if (!v.ok()) {
    logger.error("Failed when extracting value.", {log::err(v.error())});
    return false;
  }
  if (v->isNull()) return false;
  pdata::Scratch<pdata::NumberDataPoint> held(points == nullptr ? nullptr : points->GetArena());
  pdata::NumberDataPoint& point = *held;
  if (Error e =
          pdata::fromDynamicMap(ottlAttrs.ExtractAttributes(ctx, tctx), point.mutable_attributes());
      !e.ok()) {
    logger.error("Failed when setting attributes.", {log::err(e)});
    return false;
  }
  point.set_time_unix_nano(record.time_unix_nano() != 0 ? record.time_unix_nano()
                           : record.observed_time_unix_nano() != 0
                               ? record.observed_time_unix_nano()
                               : nowNanos());
  if (points == nullptr) return true;  // a type outside the four: a point in no metric
  if (isIntType(type)) {
    Result<int64_t> i = convertAnyToInt(*v);
    if (!i.ok()) {
      logger.error("Failed when parsing integer.", {log::err(i.error())});
      return false;
    }
    point.set_as_int(*i);
  } else {
    Result<double> d = convertAnyToFloat(*v);
    if (!d.ok()) {
      logger.error("Failed when parsing float.", {log::err(d.error())});
      return false;
    }
    point.set_as_double(*d);
  }
  points->Add()->Swap(&point);
  return true;
}

pdata::MetricsData ottlExtractProcessor::extractMetrics(const RequestContext& ctx,
                                                        pdata::LogsData& ld) const {
  pdata::MetricsData md(ld.arena());
  for (auto& rl : *ld->mutable_resource_logs()) {
    expr::KeepAbsentWhenEmpty keepResource(rl);
    pdata::Scratch<pdata::ResourceMetrics> rm(md.arena().get());
    rm->mutable_resource()->mutable_attributes()->CopyFrom(rl.resource().attributes());
    pdata::ScopeMetrics* sm = rm->add_scope_metrics();
    sm->mutable_scope()->set_name(kScopeName);
    pdata::List<pdata::NumberDataPoint>* points = addMetric(*sm);
    int made = 0;
    for (auto& sl : *rl.mutable_scope_logs()) {
      expr::KeepAbsentWhenEmpty keepScope(sl);
      for (auto& record : *sl.mutable_log_records()) {
        auto tctx = expr::OTTLTransformContext::forLog(rl, sl, record);
        Result<bool> held = ottlMatch.Match(ctx, tctx);
        if (!held.ok()) {
          logger.error("Failed when executing ottl match statement.", {log::err(held.error())});
          continue;
        }
        if (*held && addDatapointOTTL(ctx, tctx, record, points)) ++made;
      }
    }
    if (made > 0) md->add_resource_metrics()->Swap(rm.get());
  }
  return md;
}

}  // namespace morvex::components::metricextractprocessor
