// A small JSON reader and compact writer for the lookup sources: members keep their order, numbers
// keep their literal text, nesting is bounded, and the reader says where the first value ends.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"

namespace morvex::components::lookupprocessor::json {

using platform::Error;
using platform::Result;

struct Value {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::string text;  // a string's text, or a number's literal
  std::vector<Value> items;
  std::vector<std::pair<std::string, Value>> members;  // in document order, repeats kept

  bool isNull() const { return kind == Kind::Null; }
  bool isObject() const { return kind == Kind::Object; }
  // The last member named `name`, or nullptr.
  const Value* member(std::string_view name) const;
};

// The deepest nesting of arrays and objects the reader accepts.
inline constexpr int kMaxDepth = 512;

// Reads the first JSON value of `in` (after blanks); `end`, when given, receives the offset just
// after it. Errors name what was wrong, e.g. "unexpected end of JSON input".
Result<Value> parse(std::string_view in, size_t* end = nullptr);

// True when `s` holds only blanks (space, tab, carriage return, line feed).
bool onlyBlanks(std::string_view s);

enum class Numbers {
  Literal,  // as written in the document
  Double,   // as the shortest text of the double it reads as (plain unless < 1e-6 or >= 1e21)
};

enum class Members {
  Sorted,    // in byte order, the last of a repeated name
  AsWritten  // in document order, repeats kept
};

// Compact JSON text: no blanks, <, > and & as \u003c, \u003e, \u0026.
void appendCompact(std::string& out, const Value& v, Numbers numbers,
                   Members members = Members::Sorted);
std::string compact(const Value& v, Numbers numbers, Members members = Members::Sorted);

// The first number in `v` (at any depth) that does not fit a double, as an error; empty when
// there is none.
Error checkDoubles(const Value& v);

// The number's value as a double; an error when it is out of range.
Result<double> toDouble(const Value& number);

}  // namespace morvex::components::lookupprocessor::json
