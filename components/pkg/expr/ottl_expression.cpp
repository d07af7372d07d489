#include "components/pkg/expr/ottl_expression.h"

#include <array>
#include <optional>
#include <utility>

#include "platform/ottl/functions.h"
#include "platform/strings/format.h"

namespace morvex::components::expr {

namespace ottl = platform::ottl;
namespace errors = platform::errors;

namespace {

Result<ottl::Value> noopFn(ottl::TransformContext&) { return ottl::Value::ofBool(true); }

Result<OTTLStatement> newStatement(OTTLContextKind kind, std::string_view text,
                                   const ComponentTelemetry& telemetry) {
  // The engine reports through its return values; it keeps no telemetry of its own.
  (void)telemetry;
  // The function table of a context never changes, so its parser is built once and shared:
  // parsing is const and the parser holds nothing but the immutable table.
  static const auto parsers = [] {
    std::array<std::optional<Result<OTTLParser>>, platform::ottl::kContextKindCount> out;
    for (auto k : {OTTLContextKind::Log, OTTLContextKind::DataPoint, OTTLContextKind::Span,
                   OTTLContextKind::Metric}) {
      out[static_cast<size_t>(k)].emplace(OTTLParser::make(k, functions(k)));
    }
    return out;
  }();
  const auto& parser = parsers[static_cast<size_t>(kind)];
  if (!parser) return errors::make("no OTTL parser for this context");
  if (!parser->ok()) return parser->error();
  return (*parser)->parseStatement(text);
}

template <class K>
Result<OTTLCondition<K>> newCondition(std::string_view text, const ComponentTelemetry& telemetry) {
  std::string statementText = "noop() where ";
  statementText.append(text);
  Result<OTTLStatement> st = newStatement(K::kind, statementText, telemetry);
  if (!st.ok()) return st.error();
  return OTTLCondition<K>{std::move(*st)};
}

template <class K>
Result<OTTLExpression<K>> newExpression(std::string_view text,
                                        const ComponentTelemetry& telemetry) {
  std::string statementText = "value(";
  statementText.append(text);
  statementText.push_back(')');
  Result<OTTLStatement> st = newStatement(K::kind, statementText, telemetry);
  if (!st.ok()) return st.error();
  return OTTLExpression<K>{std::move(*st)};
}

}  // namespace

OTTLFunctionTable functions(OTTLContextKind kind) {
  OTTLFunctionTable table = ottl::standardConverters(kind);
  ottl::addFunction(table, newNoopFactory(kind));
  ottl::addFunction(table, newValueFactory(kind));
  return table;
}

OTTLFunctionFactory newNoopFactory(OTTLContextKind) {
  return OTTLFunctionFactory{"noop", {}, createNoopFunction};
}

Result<ottl::ExprFunc> createNoopFunction(const ottl::Args&) { return ottl::ExprFunc(noopFn); }

OTTLFunctionFactory newValueFactory(OTTLContextKind) {
  return OTTLFunctionFactory{
      "value", {ottl::Param{"target", ottl::ParamKind::Getter, false}}, createValueFunction};
}

Result<ottl::ExprFunc> createValueFunction(const ottl::Args& args) {
  if (args.size() != 1 || !args.has(0)) {
    return errors::make("valueFactory args must be of type *valueArguments[K]");
  }
  valueArguments arguments{args.getter(0)};
  return ottl::ExprFunc(
      [target = std::move(arguments.Target)](ottl::TransformContext& tctx) -> Result<ottl::Value> {
        return target.get(tctx);
      });
}

Result<OTTLStatement> NewOTTLLogRecordStatement(std::string_view text,
                                                const ComponentTelemetry& telemetry) {
  return newStatement(OTTLLogRecordContext::kind, text, telemetry);
}
Result<OTTLStatement> NewOTTLDatapointStatement(std::string_view text,
                                                const ComponentTelemetry& telemetry) {
  return newStatement(OTTLDatapointContext::kind, text, telemetry);
}
Result<OTTLStatement> NewOTTLSpanStatement(std::string_view text,
                                           const ComponentTelemetry& telemetry) {
  return newStatement(OTTLSpanContext::kind, text, telemetry);
}
Result<OTTLStatement> NewOTTLMetricStatement(std::string_view text,
                                             const ComponentTelemetry& telemetry) {
  return newStatement(OTTLMetricContext::kind, text, telemetry);
}

Result<OTTLCondition<OTTLLogRecordContext>> NewOTTLLogRecordCondition(
    std::string_view text, const ComponentTelemetry& telemetry) {
  return newCondition<OTTLLogRecordContext>(text, telemetry);
}
Result<OTTLCondition<OTTLDatapointContext>> NewOTTLDatapointCondition(
    std::string_view text, const ComponentTelemetry& telemetry) {
  return newCondition<OTTLDatapointContext>(text, telemetry);
}
Result<OTTLCondition<OTTLSpanContext>> NewOTTLSpanCondition(std::string_view text,
                                                            const ComponentTelemetry& telemetry) {
  return newCondition<OTTLSpanContext>(text, telemetry);
}
Result<OTTLCondition<OTTLMetricContext>> NewOTTLMetricCondition(
    std::string_view text, const ComponentTelemetry& telemetry) {
  return newCondition<OTTLMetricContext>(text, telemetry);
}

Result<OTTLExpression<OTTLLogRecordContext>> NewOTTLLogRecordExpression(
    std::string_view text, const ComponentTelemetry& telemetry) {
  return newExpression<OTTLLogRecordContext>(text, telemetry);
}
Result<OTTLExpression<OTTLDatapointContext>> NewOTTLDatapointExpression(
    std::string_view text, const ComponentTelemetry& telemetry) {
  return newExpression<OTTLDatapointContext>(text, telemetry);
}
Result<OTTLExpression<OTTLSpanContext>> NewOTTLSpanExpression(std::string_view text,
                                                              const ComponentTelemetry& telemetry) {
  return newExpression<OTTLSpanContext>(text, telemetry);
}

template <class K>
Result<OTTLAttributeMap<K>> MakeOTTLAttributeMap(
    const std::optional<std::map<std::string, std::string>>& texts, OTTLExpressionFactory<K> create,
    const ComponentTelemetry& telemetry) {
  OTTLAttributeMap<K> out;
  if (!texts) return out;
  for (const auto& [name, text] : *texts) {
    Result<OTTLExpression<K>> e = create(text, telemetry);
    if (!e.ok()) {
      return errors::wrap("failed to create expr for attribute " + platform::strings::quote(name),
                          e.error());
    }
    out.expressionMap.emplace(name, std::move(*e));
  }
  return out;
}

template Result<OTTLAttributeMap<OTTLLogRecordContext>> MakeOTTLAttributeMap(
    const std::optional<std::map<std::string, std::string>>&,
    OTTLExpressionFactory<OTTLLogRecordContext>, const ComponentTelemetry&);
template Result<OTTLAttributeMap<OTTLDatapointContext>> MakeOTTLAttributeMap(
    const std::optional<std::map<std::string, std::string>>&,
    OTTLExpressionFactory<OTTLDatapointContext>, const ComponentTelemetry&);
template Result<OTTLAttributeMap<OTTLSpanContext>> MakeOTTLAttributeMap(
    const std::optional<std::map<std::string, std::string>>&,
    OTTLExpressionFactory<OTTLSpanContext>, const ComponentTelemetry&);

}  // namespace morvex::components::expr
