// Syntax tree of statements, conditions and value expressions, and the text parser producing it.
//
//   statement  := editor [ "where" boolean ]         editor := lowerName "(" [ arg { "," arg } ]
//   ")" arg        := [ name "=" ] value boolean    := and { "or" and } ;  and := not { "and" not }
//   ;  not := "not" not | comparison comparison := sum [ ("=="|"!="|"<"|"<="|">"|">=") sum ] sum :=
//   term { ("+"|"-") term } ;  term := unary { ("*"|"/") unary } unary      := ("+"|"-") unary |
//   primary primary    := nil | true | false | INT | FLOAT | STRING | BYTES | ENUM | path |
//   converter
//               | "[" [ value { "," value } ] "]" | "{" [ STRING ":" value { "," ... } ] "}"
//               | "(" boolean ")"
//   path       := lowerName { keys } { "." lowerName { keys } }
//   converter  := UpperName "(" [ arg { "," arg } ] ")" { keys }
//   keys       := "[" ( STRING | INT | path | converter ) "]"
//
// The parser accepts the general expression form; which node may stand where (a boolean in a
// where-clause, a value in an argument) is checked when the tree is compiled.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/ottl/value.h"

namespace platform::ottl::ast {

// Deepest nesting of parentheses, lists, maps, calls and operators a text may have.
inline constexpr int kMaxNesting = 100;
// Most `[...]` keys one path or converter call may carry (each may add a level of nesting).
inline constexpr size_t kMaxKeys = 64;

struct Node;
using NodePtr = std::unique_ptr<Node>;

struct Key {
  enum class Kind { String, Int, Expr };
  Kind kind = Kind::String;
  std::string s;
  int64_t i = 0;
  NodePtr expr;  // a path or a converter
};

struct Field {
  std::string name;
  std::vector<Key> keys;
};

struct Arg {
  std::string name;  // empty for a positional argument
  NodePtr value;
};

struct Node {
  enum class Kind {
    Nil,
    Bool,
    Int,
    Float,
    String,
    Bytes,
    Enum,  // literals and enum symbols
    Path,
    Call,
    List,
    Map,  // references and composites
    Neg,
    Math,
    Compare,
    And,
    Or,
    Not  // operators
  };
  Kind kind = Kind::Nil;
  size_t pos = 0;  // byte offset in the text
  int height = 1;

  bool b = false;
  int64_t i = 0;
  double d = 0;
  std::string s;                     // string / bytes / enum symbol / function name
  std::vector<Field> fields;         // Path
  std::vector<Arg> args;             // Call
  std::vector<Key> keys;             // Call index keys
  std::vector<NodePtr> items;        // List items, Map values, operator operands
  std::vector<std::string> mapKeys;  // Map keys
  MathOp mathOp = MathOp::Add;
  CompareOp compareOp = CompareOp::Eq;

  // The path as written ("resource.attributes").
  std::string pathText() const;
};

// An editor invocation with its optional condition.
struct Statement {
  NodePtr editor;  // a Call with a lower-case name
  NodePtr where;   // null when there is no where-clause
};

Result<Statement> parseStatement(std::string_view text);
Result<NodePtr> parseExpression(std::string_view text);

// The same parses, of texts parsed before mostly: callers send the same statements and conditions
// again and again, and each request compiles them anew, so the trees of the texts parsed last
// are kept, process-wide, and shared read-only by the compilers: at most kMaxParsedTexts texts of
// kMaxParsedBytes together, the least recently used dropped first. A text longer than
// kMaxParsedTextBytes, or one that does not parse, is parsed each time.
inline constexpr size_t kMaxParsedTexts = 1024;
inline constexpr size_t kMaxParsedBytes = size_t{1} << 20;
inline constexpr size_t kMaxParsedTextBytes = 4096;
Result<std::shared_ptr<const Statement>> parsedStatement(std::string_view text);
Result<std::shared_ptr<const Node>> parsedExpression(std::string_view text);

}  // namespace platform::ottl::ast
