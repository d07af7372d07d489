#include "components/processor/metricextractprocessor/factory.h"

#include "platform/component/processor_kit.h"

namespace morvex::components::metricextractprocessor {

namespace component = platform::component;
namespace errors = platform::errors;

namespace {

Result<std::shared_ptr<extractProcessor>> createExprProcessor(
    const component::ProcessorSettings& set, const Config& cfg,
    const routereceiver::RouteTable& routes) {
  auto match = expr::CreateBoolExpression(cfg.Match.value_or("true"));
  if (!match.ok()) return errors::wrap("invalid match expression", match.error());
  auto attrs = expr::CreateExpressionMap(cfg.Attributes);
  if (!attrs.ok()) return errors::wrap("invalid attribute expression", attrs.error());
  auto value = expr::CreateValueExpression(cfg.Extract);
  if (!value.ok()) return errors::wrap("invalid extract expression", value.error());
  return std::shared_ptr<extractProcessor>(std::make_shared<exprExtractProcessor>(
      cfg, set.telemetry.logger, set.clock, routes, std::move(*match), std::move(*value),
      std::move(*attrs)));
}

Result<std::shared_ptr<extractProcessor>> createOTTLProcessor(
    const component::ProcessorSettings& set, const Config& cfg,
    const routereceiver::RouteTable& routes) {
  auto match = expr::NewOTTLLogRecordCondition(cfg.OTTLMatch.value_or("true"), set.telemetry);
  if (!match.ok()) return errors::wrap("invalid ottl_match", match.error());
  auto value = expr::NewOTTLLogRecordExpression(cfg.OTTLExtract, set.telemetry);
  if (!value.ok()) return errors::wrap("invalid ottl_extract", value.error());
  auto attrs = expr::MakeOTTLAttributeMap<expr::OTTLLogRecordContext>(
      cfg.OTTLAttributes, expr::NewOTTLLogRecordExpression, set.telemetry);
  if (!attrs.ok()) return errors::wrap("invalid ottl_attributes", attrs.error());
  return std::shared_ptr<extractProcessor>(std::make_shared<ottlExtractProcessor>(
      cfg, set.telemetry.logger, set.clock, routes, std::move(*match), std::move(*value),
      std::move(*attrs)));
}

}  // namespace

Result<std::shared_ptr<extractProcessor>> createLogsProcessor(
    const component::ProcessorSettings& set, const Config& cfg,
    const routereceiver::RouteTable& routes) {
  if (cfg.exprFamilyPresent()) return createExprProcessor(set, cfg, routes);
  return createOTTLProcessor(set, cfg, routes);
}

// What the type does, for docs/settings.md.
constexpr std::string_view kDoc =
    R"md(
Turns the log records that match a condition into data points of one configured metric (value
and attributes computed from each record), hands the metrics to a named route of the route table
and passes the log batch on unchanged; a failed hand-over is logged and never fails the batch.
Conditions and values are written either in the expression language (`match`, `extract`,
`attributes`) or in OTTL (`ottl_match`, `ottl_extract`, `ottl_attributes`), one family only. Main
settings: `route`, `extract` (or `ottl_extract`), `metric_name` and `metric_type`.
)md";

// Its example request there: a batch and the chain it goes through.
constexpr std::string_view kExamplePayload = R"json(
{
  "resourceLogs": [{
    "scopeLogs": [{
      "logRecords": [{
        "body": {"stringValue": "GET /"},
        "attributes": [{"key": "ms", "value": {"intValue": "42"}}]
      }]
    }]
  }]
}
)json";
constexpr std::string_view kExampleChain = R"json(
[{"type": "metricextract",
  "params": {"route": "latency",
             "match": "attributes.ms != nil",
             "extract": "attributes.ms",
             "metric_name": "request.latency",
             "metric_unit": "ms"}}]
)json";

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  return component::makeProcessorFactory<Config>(
      {.type = "metricextract",
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {.MutatesData = false},
       .doc = kDoc,
       .example = {.signal = component::Signal::Logs,
                   .payload = kExamplePayload,
                   .chain = kExampleChain}},
      [](const component::ProcessorSettings& set, const Config& cfg) {
        return createLogsProcessor(set, cfg, routereceiver::routes());
      });
}

}  // namespace morvex::components::metricextractprocessor
