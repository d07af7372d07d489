#include "components/pkg/expr/expression.h"

#include "platform/strings/number.h"

namespace morvex::components::expr {

namespace exprlang = platform::exprlang;
namespace strings = platform::strings;
namespace errors = platform::errors;

namespace {

Error invalidType(const DynamicValue& v) {
  return errors::make("invalid value type: " + std::string(v.typeName()));
}

}  // namespace

Result<const DynamicValue*> Expression::EvaluateInPlace(const Environment& record,
                                                        DynamicValue& scratch) const {
  if (!Program) return errors::make("expression is not compiled");
  const DynamicValue* read = nullptr;
  if (Program->readInPlace(record, &read)) {
    if (read != nullptr) return read;
    scratch = DynamicValue();
    return &scratch;
  }
  Result<DynamicValue> r = Program->run(record);
  if (!r.ok()) return r.error();
  scratch = std::move(*r);
  return &scratch;
}

Result<DynamicValue> Expression::Evaluate(const Environment& record) const {
  DynamicValue scratch;
  Result<const DynamicValue*> r = EvaluateInPlace(record, scratch);
  if (!r.ok()) return r.error();
  if (*r == &scratch) return scratch;
  return **r;
}

Result<bool> Expression::Match(const Environment& record) const {
  bool matched;
  if (Program && Program->matchInPlace(record, &matched)) return matched;
  Result<DynamicValue> r = Evaluate(record);
  if (!r.ok()) return r.error();
  if (!r->isBool()) return errors::make("expression did not return a boolean");
  return r->asBool();
}

bool Expression::MatchRecord(const Environment& record) const {
  bool matched;
  if (Program && Program->matchInPlace(record, &matched)) return matched;
  Result<DynamicValue> r = Evaluate(record);
  return r.ok() && r->isBool() && r->asBool();
}

Result<double> Expression::ExtractFloat(const Environment& record) const {
  Result<DynamicValue> r = Evaluate(record);
  if (!r.ok()) return r.error();
  const DynamicValue& v = *r;
  if (v.isNumber()) return v.toDouble();
  if (v.isString()) {
    if (auto f = strings::parseFloat(v.asString())) return *f;
    return errors::make("failed to convert string to float: " + v.asString());
  }
  return invalidType(v);
}

Result<int64_t> Expression::ExtractInt(const Environment& record) const {
  Result<DynamicValue> r = Evaluate(record);
  if (!r.ok()) return r.error();
  const DynamicValue& v = *r;
  if (v.isInteger()) return v.asInt();
  if (v.isDouble()) {
    // NaN and values beyond the 64-bit range have no integer value.
    if (auto i = strings::truncToInt(v.asDouble())) return *i;
    return errors::make("value out of int64 range: " + strings::formatFloat(v.asDouble()));
  }
  if (v.isString()) {
    if (auto i = strings::parseInt(v.asString())) return *i;
    return errors::make("failed to convert string to int: " + v.asString());
  }
  return invalidType(v);
}

Result<Expression> CreateExpression(std::string_view text,
                                    const std::vector<ExpressionOption>& options) {
  Result<ExpressionProgram> program = exprlang::compile(text, options);
  if (!program.ok()) return program.error();
  return Expression{std::move(*program)};
}

Result<Expression> CreateBoolExpression(std::string_view text) {
  return CreateExpression(text,
                          {ExpressionOption::AsBool, ExpressionOption::AllowUndefinedVariables});
}

Result<Expression> CreateValueExpression(std::string_view text) {
  return CreateExpression(text, {ExpressionOption::AllowUndefinedVariables});
}

DynamicMap ExpressionMap::Extract(const Environment& record) const {
  DynamicMap out;
  for (const auto& [name, e] : expressions) {
    Result<DynamicValue> r = e.Evaluate(record);
    // The names come in order, so each goes at the end.
    if (r.ok() && !r->isNull()) out.emplace_hint(out.end(), name, std::move(*r));
  }
  return out;
}

Result<ExpressionMap> CreateExpressionMap(
    const std::optional<std::map<std::string, std::string>>& texts) {
  ExpressionMap m;
  if (!texts) return m;
  for (const auto& [name, text] : *texts) {
    Result<Expression> e = CreateValueExpression(text);
    if (!e.ok()) return errors::wrap("failed to create expression for " + name, e.error());
    m.expressions.emplace(name, std::move(*e));
  }
  return m;
}

}  // namespace morvex::components::expr
