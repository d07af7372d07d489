// The metric extraction processor: for every log batch it turns the records that match a condition
// into data points of one configured metric (value and attributes computed from each record),
// hands the metrics to a named route of the route table, then passes the log batch on unchanged.
// A failed hand-over is logged and never fails the batch. Two variants: conditions and values in
// the expression language, or in OTTL.
#pragma once

#include <memory>

#include "components/pkg/expr/expression.h"
#include "components/pkg/expr/ottl_expression.h"
#include "components/pkg/expr/records.h"
#include "components/processor/metricextractprocessor/config.h"
#include "components/receiver/routereceiver/routes.h"
#include "platform/clock/clock.h"
#include "platform/component/component.h"
#include "platform/log/log.h"

namespace morvex::components::metricextractprocessor {

namespace pdata = platform::pdata;
using platform::RequestContext;
using platform::Result;

// What both variants share: the configuration, the logger, the clock that dates points of records
// without a time (the system's when null), the route table and the hand-over.
class extractProcessor {
 public:
  extractProcessor(Config config, platform::log::Logger logger,
                   std::shared_ptr<const platform::clock::Clock> clock,
                   const routereceiver::RouteTable& routes);
  virtual ~extractProcessor() = default;

  // Extracts, hands the metrics (when there are any) to the route, and returns the logs unchanged.
  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld);

  // The metrics batch of one log batch.
  virtual pdata::MetricsData extractMetrics(const RequestContext& ctx,
                                            pdata::LogsData& ld) const = 0;

 protected:
  // A new metric under `scope` with the configured name and unit and the data of the metric type;
  // its point list, or nullptr for a type outside the four.
  pdata::List<pdata::NumberDataPoint>* addMetric(pdata::ScopeMetrics& scope) const;

  // The clock's time in Unix nanoseconds.
  uint64_t nowNanos() const;

  Config config;
  MetricTypeKind type;
  platform::log::Logger logger;
  std::shared_ptr<const platform::clock::Clock> clock;

 private:
  void sendMetrics(const RequestContext& ctx, pdata::MetricsData md) const;

  const routereceiver::RouteTable& routes;
};

class exprExtractProcessor : public extractProcessor {
 public:
  exprExtractProcessor(Config config, platform::log::Logger logger,
                       std::shared_ptr<const platform::clock::Clock> clock,
                       const routereceiver::RouteTable& routes, expr::Expression match,
                       expr::Expression value, expr::ExpressionMap attrs);

  pdata::MetricsData extractMetrics(const RequestContext& ctx, pdata::LogsData& ld) const override;

 private:
  // One data point from a matching record, written into `point`: the value after the metric type,
  // the record's time, the attributes. Errors: "invalid metric type: %s", the value's, the
  // attributes'.
  Error extractDataPoint(const expr::RecordEnv& record, pdata::NumberDataPoint& point) const;

  expr::Expression match;
  expr::Expression value;
  expr::ExpressionMap attrs;
};

class ottlExtractProcessor : public extractProcessor {
 public:
  ottlExtractProcessor(Config config, platform::log::Logger logger,
                       std::shared_ptr<const platform::clock::Clock> clock,
                       const routereceiver::RouteTable& routes,
                       expr::OTTLCondition<expr::OTTLLogRecordContext> ottlMatch,
                       expr::OTTLExpression<expr::OTTLLogRecordContext> ottlValue,
                       expr::OTTLAttributeMap<expr::OTTLLogRecordContext> ottlAttrs);

  pdata::MetricsData extractMetrics(const RequestContext& ctx, pdata::LogsData& ld) const override;

 private:
  // Adds the point of one matching record to `points` (none when the metric type has no point
  // list); false when the record gives no point.
  bool addDatapointOTTL(const RequestContext& ctx, expr::OTTLTransformContext& tctx,
                        const pdata::LogRecord& record,
                        pdata::List<pdata::NumberDataPoint>* points) const;

  expr::OTTLCondition<expr::OTTLLogRecordContext> ottlMatch;
  expr::OTTLExpression<expr::OTTLLogRecordContext> ottlValue;
  expr::OTTLAttributeMap<expr::OTTLLogRecordContext> ottlAttrs;
};

// The value conversions of the OTTL variant: integers as they are, doubles truncated toward zero
// (or as they are), texts parsed; any other kind gives "invalid value type: %T".
Result<int64_t> convertAnyToInt(const expr::DynamicValue& v);
Result<double> convertAnyToFloat(const expr::DynamicValue& v);

}  // namespace morvex::components::metricextractprocessor
