// The inline YAML provider behind "${yaml:<text>}" references: parses one YAML document into a
// value tree. Plain scalars are typed by the YAML 1.2 core schema (null, bool, int in decimal,
// 0o octal or 0x hex, float incl. .inf/.nan, else a string; a decimal integer above the int64
// range that fits in 64 unsigned bits is a Uint64); quoted and block scalars are strings;
// map keys are texts. Only the first document of the text is read.
//
// The text comes from callers, so the parser is bounded: aliases are refused (they would let a
// small text expand into a huge tree), and text length, nesting depth and node count are capped.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/pdata/dynamic_value.h"
#include "platform/pdata/nesting.h"

namespace platform::confmap {

inline constexpr size_t kMaxYamlBytes = size_t{1} << 20;  // 1 MiB of text
// Nested lists and maps: a collection may open at most at this level, so that a scalar inside it
// stays within the data model's nesting limit (platform/pdata/nesting.h).
inline constexpr size_t kMaxYamlDepth = pdata::kMaxValueDepth - 1;
inline constexpr size_t kMaxYamlNodes = 100000;  // scalars, lists and maps, keys included

// Errors: "yaml aliases are not supported", "yaml text longer than 1048576 bytes",
// "yaml nesting deeper than 127 levels", "yaml document with more than 100000 nodes",
// `yaml: duplicate map key "k"`, `yaml: map keys must be scalars`, and the parser's own
// "yaml: line L, column C: <message>".
Result<pdata::DynamicValue> parseYaml(std::string_view text);

}  // namespace platform::confmap
