// Transformation-language conditions and value expressions over telemetry items: a condition text
// becomes the statement `noop() where <text>` and a value text the statement `value(<text>)`; both
// are parsed once when a processor is created and then run directly on transform contexts.
//
//   auto cond = NewOTTLLogRecordCondition(R"(IsMatch(body, "err.*"))", telemetry);
//   auto tctx = OTTLTransformContext::forLog(resourceLogs, scopeLogs, record);
//   Result<bool> held = cond->Match(ctx, tctx);
//
// The records are immutable after creation and may be used from many threads at once, each thread
// with transform contexts of its own.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/component/component.h"
#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/ottl/ottl.h"
#include "platform/pdata/dynamic_value.h"
#include "platform/pdata/encoded.h"

namespace morvex::components::expr {

using platform::Error;
using platform::RequestContext;
using platform::Result;
using platform::component::ComponentTelemetry;
using platform::pdata::DynamicMap;
using platform::pdata::DynamicValue;

using OTTLTransformContext = platform::ottl::TransformContext;
using OTTLStatement = platform::ottl::Statement;
using OTTLParser = platform::ottl::Parser;
using OTTLFunctionFactory = platform::ottl::FunctionFactory;
using OTTLFunctionTable = platform::ottl::FunctionTable;
using OTTLContextKind = platform::ottl::ContextKind;

// The contexts conditions and expressions are written for; each names the engine's context kind.
struct OTTLLogRecordContext {
  static constexpr OTTLContextKind kind = OTTLContextKind::Log;
};
struct OTTLDatapointContext {
  static constexpr OTTLContextKind kind = OTTLContextKind::DataPoint;
};
struct OTTLSpanContext {
  static constexpr OTTLContextKind kind = OTTLContextKind::Span;
};
struct OTTLMetricContext {
  static constexpr OTTLContextKind kind = OTTLContextKind::Metric;
};

// The function table for a context: every standard converter (no editors), then "noop" and
// "value", which replace a converter of the same name.
OTTLFunctionTable functions(OTTLContextKind kind);

// "noop": takes no arguments; the function it makes returns true and changes nothing.
OTTLFunctionFactory newNoopFactory(OTTLContextKind kind);
Result<platform::ottl::ExprFunc> createNoopFunction(const platform::ottl::Args& args);

// The argument record of "value": its single positional argument.
struct valueArguments {
  platform::ottl::Getter Target;
};

// "value": one positional argument (`target`); the function it makes returns what the argument
// yields, value and error unchanged.
OTTLFunctionFactory newValueFactory(OTTLContextKind kind);
// Anything but one bound argument gives "valueFactory args must be of type *valueArguments[K]".
Result<platform::ottl::ExprFunc> createValueFunction(const platform::ottl::Args& args);

// A boolean condition over one item of context K.
template <class K>
struct OTTLCondition {
  OTTLStatement statement;

  // Whether the condition held for the item, or the error of evaluating it.
  Result<bool> Match(const RequestContext& ctx, OTTLTransformContext& tctx) const {
    (void)ctx;
    platform::ottl::Outcome out = statement.execute(tctx);
    if (out.error) return out.error;
    return out.conditionHeld;
  }
};

// A value expression over one item of context K.
template <class K>
struct OTTLExpression {
  OTTLStatement statement;

  // The value the expression yields for the item (null when it reads nothing), or its error.
  Result<DynamicValue> Execute(const RequestContext& ctx, OTTLTransformContext& tctx) const {
    (void)ctx;
    platform::ottl::Outcome out = statement.execute(tctx);
    if (out.error) return out.error;
    return platform::ottl::toDynamic(out.value);
  }
};

// Named value expressions of context K.
template <class K>
struct OTTLAttributeMap {
  std::map<std::string, OTTLExpression<K>> expressionMap;

  // The non-null values of the expressions that ran successfully, under their names; failures and
  // nulls are left out.
  DynamicMap ExtractAttributes(const RequestContext& ctx, OTTLTransformContext& tctx) const {
    DynamicMap out;
    for (const auto& [name, expression] : expressionMap) {
      Result<DynamicValue> v = expression.Execute(ctx, tctx);
      if (!v.ok() || v->isNull()) continue;
      out.emplace(name, std::move(*v));
    }
    return out;
  }
};

// Reading an item through a transform context made from its containers gives a container that
// had no resource (or no scope) an empty one. Held over the reads, this takes such an empty one
// away again when it goes out of scope, so that a batch that was only read leaves as it came.
template <class Container>
class KeepAbsentWhenEmpty {
 public:
  explicit KeepAbsentWhenEmpty(Container& c) : c_(c), had_(has(c)) {}
  ~KeepAbsentWhenEmpty() {
    if (!had_) clearIfEmpty(c_);
  }
  KeepAbsentWhenEmpty(const KeepAbsentWhenEmpty&) = delete;
  KeepAbsentWhenEmpty& operator=(const KeepAbsentWhenEmpty&) = delete;

 private:
  static constexpr bool kResource = requires(const Container& c) { c.has_resource(); };
  static bool has(const Container& c) {
    if constexpr (kResource) {
      return c.has_resource();
    } else {
      return c.has_scope();
    }
  }
  static void clearIfEmpty(Container& c) {
    if constexpr (kResource) {
      if (platform::pdata::encodedSize(c.resource()) == 0) c.clear_resource();
    } else {
      if (platform::pdata::encodedSize(c.scope()) == 0) c.clear_scope();
    }
  }

  Container& c_;
  bool had_;
};

// One statement parsed for a context with its function table. Parse failures are the engine's
// errors, unchanged ("unable to parse OTTL statement \"<text>\": <cause>").
Result<OTTLStatement> NewOTTLLogRecordStatement(std::string_view text,
                                                const ComponentTelemetry& telemetry);
Result<OTTLStatement> NewOTTLDatapointStatement(std::string_view text,
                                                const ComponentTelemetry& telemetry);
Result<OTTLStatement> NewOTTLSpanStatement(std::string_view text,
                                           const ComponentTelemetry& telemetry);
Result<OTTLStatement> NewOTTLMetricStatement(std::string_view text,
                                             const ComponentTelemetry& telemetry);

// A condition: the statement "noop() where " followed by the text as given.
Result<OTTLCondition<OTTLLogRecordContext>> NewOTTLLogRecordCondition(
    std::string_view text, const ComponentTelemetry& telemetry);
Result<OTTLCondition<OTTLDatapointContext>> NewOTTLDatapointCondition(
    std::string_view text, const ComponentTelemetry& telemetry);
Result<OTTLCondition<OTTLSpanContext>> NewOTTLSpanCondition(std::string_view text,
                                                            const ComponentTelemetry& telemetry);
Result<OTTLCondition<OTTLMetricContext>> NewOTTLMetricCondition(
    std::string_view text, const ComponentTelemetry& telemetry);

// A value expression: the statement "value(<text>)". An empty text or two comma-separated
// expressions fail here, since "value" takes exactly one argument.
Result<OTTLExpression<OTTLLogRecordContext>> NewOTTLLogRecordExpression(
    std::string_view text, const ComponentTelemetry& telemetry);
Result<OTTLExpression<OTTLDatapointContext>> NewOTTLDatapointExpression(
    std::string_view text, const ComponentTelemetry& telemetry);
Result<OTTLExpression<OTTLSpanContext>> NewOTTLSpanExpression(std::string_view text,
                                                              const ComponentTelemetry& telemetry);

// One of the value-expression constructors above; it fixes the context of an attribute map.
template <class K>
using OTTLExpressionFactory = Result<OTTLExpression<K>> (*)(std::string_view,
                                                            const ComponentTelemetry&);

// One expression per entry, made with `create`; an absent map gives an empty attribute map. The
// first entry (in name order) that fails stops with
// "failed to create expr for attribute \"<name>\": <cause>".
template <class K>
Result<OTTLAttributeMap<K>> MakeOTTLAttributeMap(
    const std::optional<std::map<std::string, std::string>>& texts, OTTLExpressionFactory<K> create,
    const ComponentTelemetry& telemetry);

extern template Result<OTTLAttributeMap<OTTLLogRecordContext>> MakeOTTLAttributeMap(
    const std::optional<std::map<std::string, std::string>>&,
    OTTLExpressionFactory<OTTLLogRecordContext>, const ComponentTelemetry&);
extern template Result<OTTLAttributeMap<OTTLDatapointContext>> MakeOTTLAttributeMap(
    const std::optional<std::map<std::string, std::string>>&,
    OTTLExpressionFactory<OTTLDatapointContext>, const ComponentTelemetry&);
extern template Result<OTTLAttributeMap<OTTLSpanContext>> MakeOTTLAttributeMap(
    const std::optional<std::map<std::string, std::string>>&,
    OTTLExpressionFactory<OTTLSpanContext>, const ComponentTelemetry&);

}  // namespace morvex::components::expr
