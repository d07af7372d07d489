// The transformation language engine: a Parser built for one context kind from a function table
// turns texts into Statements (an editor call with an optional where-clause), Conditions (a
// boolean expression) and ValueExpressions; all three are immutable and may be run concurrently on
// different transform contexts.
//
//   auto table = standardFunctions(ContextKind::Log);
//   auto parser = Parser::make(ContextKind::Log, std::move(table));
//   auto st = parser->parseStatement(R"(set(attributes["x"], "y") where body == "z")");
//   auto ctx = TransformContext::forLog(record, scope, resource);
//   Outcome out = st->execute(ctx);   // out.conditionHeld, out.value, out.error
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/ottl/context.h"
#include "platform/ottl/function.h"
#include "platform/ottl/value.h"

namespace platform::ottl {

using BoolFunc = std::function<Result<bool>(TransformContext&)>;

// What running a statement gave: the editor's result (when the where-clause held), whether the
// where-clause held, and the error of the clause or of the editor.
struct Outcome {
  Value value;
  bool conditionHeld = false;
  Error error;
};

class Statement {
 public:
  Outcome execute(TransformContext& ctx) const;
  const std::string& text() const { return text_; }
  bool hasWhere() const { return static_cast<bool>(where_); }

 private:
  friend class Parser;
  friend class StatementSequence;
  // execute() for a caller that wants only the error: the editor's value is dropped where it is.
  Error run(TransformContext& ctx) const {
    if (where_) {
      auto held = where_(ctx);
      if (!held.ok()) return held.error();
      if (!*held) return {};
    }
    auto v = editor_(ctx);
    if (!v.ok()) return v.error();
    return {};
  }
  std::string text_;
  ExprFunc editor_;
  BoolFunc where_;
};

class Condition {
 public:
  Result<bool> eval(TransformContext& ctx) const { return fn_(ctx); }
  const std::string& text() const { return text_; }

 private:
  friend class Parser;
  std::string text_;
  BoolFunc fn_;
};

class ValueExpression {
 public:
  // The value, owned (it does not depend on the record or on the expression).
  Result<Value> eval(TransformContext& ctx) const {
    auto v = getter_.get(ctx);
    if (!v.ok()) return v;
    return std::move(*v).owned();
  }
  const std::string& text() const { return text_; }

 private:
  friend class Parser;
  std::string text_;
  Getter getter_;
};

class Parser {
 public:
  // Fails when a table entry is stored under a name other than its factory's.
  static Result<Parser> make(ContextKind kind, FunctionTable functions);
  // The same over a table shared with other parsers (it is only read).
  static Result<Parser> make(ContextKind kind, std::shared_ptr<const FunctionTable> functions);

  ContextKind kind() const { return kind_; }
  const FunctionTable& functions() const { return *functions_; }

  // Errors read "unable to parse OTTL statement \"<text>\": <cause>".
  Result<Statement> parseStatement(std::string_view text) const;
  // Parses every text; the error of each one that fails, one per line.
  Result<std::vector<Statement>> parseStatements(const std::vector<std::string>& texts) const;
  // Errors read "unable to parse OTTL condition \"<text>\": <cause>".
  Result<Condition> parseCondition(std::string_view text) const;
  // Parses every text; the error of each one that fails, one per line.
  Result<std::vector<Condition>> parseConditions(const std::vector<std::string>& texts) const;
  // Errors read "unable to parse OTTL value expression \"<text>\": <cause>".
  Result<ValueExpression> parseValueExpression(std::string_view text) const;

 private:
  Parser(ContextKind kind, std::shared_ptr<const FunctionTable> functions)
      : kind_(kind), functions_(std::move(functions)) {}

  ContextKind kind_;
  std::shared_ptr<const FunctionTable> functions_;
};

enum class ErrorMode { Ignore, Silent, Propagate };
// "ignore", "silent", "propagate".
Result<ErrorMode> parseErrorMode(std::string_view text);
std::string_view errorModeName(ErrorMode mode);

// Receives errors that the ignore mode passes over (the statement or condition text, the error).
using IgnoredErrorSink = std::function<void(const std::string& text, const Error& err)>;

// Statements run in order on one context. Under propagate the first failure stops the sequence
// with "failed to execute statement: <text>, <cause>"; under ignore it goes to the sink and the
// next statement runs; silent drops it.
class StatementSequence {
 public:
  StatementSequence(std::vector<Statement> statements, ErrorMode mode,
                    IgnoredErrorSink sink = nullptr)
      : statements_(std::move(statements)), mode_(mode), sink_(std::move(sink)) {}

  Error execute(TransformContext& ctx) const;
  const std::vector<Statement>& statements() const { return statements_; }

 private:
  std::vector<Statement> statements_;
  ErrorMode mode_;
  IgnoredErrorSink sink_;
};

enum class ConditionLogic { Or, And };

// Conditions combined with or / and. A failing condition counts as false under ignore and silent;
// under propagate it ends the evaluation with "failed to eval condition: <text>, <cause>".
class ConditionSequence {
 public:
  ConditionSequence(std::vector<Condition> conditions, ErrorMode mode,
                    ConditionLogic logic = ConditionLogic::Or, IgnoredErrorSink sink = nullptr)
      : conditions_(std::move(conditions)), mode_(mode), logic_(logic), sink_(std::move(sink)) {}

  Result<bool> eval(TransformContext& ctx) const;

 private:
  std::vector<Condition> conditions_;
  ErrorMode mode_;
  ConditionLogic logic_;
  IgnoredErrorSink sink_;
};

}  // namespace platform::ottl
