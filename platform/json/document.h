// A JSON document read whole into a tree that keeps what its reader may show back as it was
// written: members in document order (repeats kept), numbers as their literal text, and where the
// first value ends; nesting is bounded. With it, the tree's compact text. For the small documents
// whose text is shown back (lookup's sources read their tables, answers and settings this way);
// batches are read with simdjson (parser_pool.h, scan.h).
//
// The reader's errors are worded as Go's encoding/json words them, and these texts come from here
// only: "unexpected end of JSON input" when the text ends inside a value, otherwise what is wrong
// and the offset of the byte it is at, e.g. "invalid character 'x' looking for beginning of value
// at offset 3", "invalid character '}' after object key at offset 5", "exceeded max depth at
// offset 512".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::json {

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
inline constexpr int kMaxDocumentDepth = 512;

// Reads the first JSON value of `in` (after blanks); `end`, when given, receives the offset just
// after it. A string's escapes are read as Go reads them: a surrogate that is not half of an
// escaped pair stands for U+FFFD; other bytes are kept as they are (UTF-8 is not checked).
Result<Value> parseDocument(std::string_view in, size_t* end = nullptr);

// The same for a text that holds one value and blanks only: "invalid character after top-level
// value" when something follows the value.
Result<Value> parseWholeDocument(std::string_view in);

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

// Compact JSON text: no blanks, strings escaped as appendString escapes them (<, > and & as
// \u003c, \u003e, \u0026).
void appendCompact(std::string& out, const Value& v, Numbers numbers,
                   Members members = Members::Sorted);
std::string compact(const Value& v, Numbers numbers, Members members = Members::Sorted);

// The first number in `v` (at any depth) that does not fit a double, as an error ("number 1e400
// out of range"); empty when there is none. A number too small for a double is not one.
Error checkDoubles(const Value& v);

// The number's value as a double; an error when it is out of range.
Result<double> toDouble(const Value& number);

}  // namespace platform::json
