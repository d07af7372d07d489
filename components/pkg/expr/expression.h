// Expressions of the expression language over telemetry records: compiled once when a processor is
// created, then matched or evaluated against many records (see records.h for the records).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/exprlang/program.h"
#include "platform/pdata/dynamic_value.h"

namespace morvex::components::expr {

using platform::Error;
using platform::Result;
using platform::pdata::DynamicMap;
using platform::pdata::DynamicValue;

// A compiled program of the expression language; immutable and safe to run on many threads.
using ExpressionProgram = std::shared_ptr<const platform::exprlang::Program>;
using ExpressionOption = platform::exprlang::Option;
using platform::exprlang::Environment;
using platform::exprlang::MapEnvironment;

// One compiled expression. Running `Program` directly is the same as Evaluate. A record is a map or
// an environment that reads the record in place (see records.h).
struct Expression {
  ExpressionProgram Program;

  // The boolean result; a run error unchanged, or "expression did not return a boolean".
  Result<bool> Match(const Environment& record) const;
  // True only when the run succeeds and yields true.
  bool MatchRecord(const Environment& record) const;
  // The result and the run error, unchanged.
  Result<DynamicValue> Evaluate(const Environment& record) const;
  // The same result without a copy where the expression reads a value in place (a bare name or a
  // member of one): a pointer into `record`, valid while `record` is; otherwise the result is
  // made into `scratch` and the pointer points there. Never a null pointer.
  Result<const DynamicValue*> EvaluateInPlace(const Environment& record,
                                              DynamicValue& scratch) const;
  // The result as a double: integers and doubles by value, text parsed as a float; any other kind
  // gives "invalid value type: <type>".
  Result<double> ExtractFloat(const Environment& record) const;
  // The result as a 64-bit integer: integers unchanged, doubles truncated toward zero, text parsed
  // as a base-10 integer; any other kind gives "invalid value type: <type>".
  Result<int64_t> ExtractInt(const Environment& record) const;

  Result<bool> Match(const DynamicMap& record) const { return Match(MapEnvironment(record)); }
  bool MatchRecord(const DynamicMap& record) const { return MatchRecord(MapEnvironment(record)); }
  Result<DynamicValue> Evaluate(const DynamicMap& record) const {
    return Evaluate(MapEnvironment(record));
  }
  Result<double> ExtractFloat(const DynamicMap& record) const {
    return ExtractFloat(MapEnvironment(record));
  }
  Result<int64_t> ExtractInt(const DynamicMap& record) const {
    return ExtractInt(MapEnvironment(record));
  }
};

// Compiles `text` with exactly `options`, with no declared environment: names are looked up in the
// record when the expression runs. A compile error is returned as the engine gives it.
Result<Expression> CreateExpression(std::string_view text,
                                    const std::vector<ExpressionOption>& options);
// A boolean result is expected, and names missing from the record evaluate to null.
Result<Expression> CreateBoolExpression(std::string_view text);
// Names missing from the record evaluate to null; the result may be of any kind.
Result<Expression> CreateValueExpression(std::string_view text);

// Named value expressions.
struct ExpressionMap {
  std::map<std::string, Expression> expressions;

  // The non-null results of the expressions that ran successfully, under their names.
  DynamicMap Extract(const Environment& record) const;
  DynamicMap Extract(const DynamicMap& record) const { return Extract(MapEnvironment(record)); }
};

// One value expression per entry; an absent map gives an empty ExpressionMap. The first entry (in
// name order) that does not compile fails the build with "failed to create expression for <name>:
// <compile error>".
Result<ExpressionMap> CreateExpressionMap(
    const std::optional<std::map<std::string, std::string>>& texts);

}  // namespace morvex::components::expr
