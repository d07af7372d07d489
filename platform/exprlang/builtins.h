// What the files of built-in functions share: the evaluated arguments of a call and typed readers
// for them, result constructors, and the entry point of each family.
#pragma once

#include <absl/container/inlined_vector.h>

#include <string>
#include <string_view>
#include <vector>

#include "platform/exprlang/eval.h"

namespace platform::exprlang::internal {

using Args = absl::InlinedVector<Val, 4>;

// The error for an argument of a type the function does not take.
Error badArg(Evaluator& ev, const Node& n, const DynamicValue& v);
// The error for a builtin its family does not implement.
Error unsupported(Evaluator& ev, const Node& n);

inline Val ofInt(int64_t v) { return Val(DynamicValue::ofInt(v)); }
inline Val ofBool(bool v) { return Val(DynamicValue::ofBool(v)); }
inline Val ofString(std::string s) { return Val(DynamicValue::ofString(std::move(s))); }
inline Val ofDouble(double v) { return Val(DynamicValue::ofDouble(v)); }

inline int64_t toNanos(absl::Duration d) { return absl::ToInt64Nanoseconds(d); }

// Reads the arguments of a call as the types a function takes; a wrong type is badArg.
struct ArgReader {
  Evaluator& ev;
  const Node& n;
  const Args& args;

  const DynamicValue& arg(size_t i) const { return args[i].get(); }
  Error str(size_t i, std::string_view* out) const;
  Error integer(size_t i, int64_t* out) const;
  Error list(size_t i, const DynamicList** out) const;
  Error map(size_t i, const DynamicMap** out) const;
};

// The order of sort and sortBy: a strict weak order within one class of values (numbers, texts,
// points in time, spans of time); NaN sorts first.
bool sortLess(const DynamicValue& a, const DynamicValue& b);
// An error unless all keys are of one class that sorts.
Error checkSortable(Evaluator& ev, const Node& n, const std::vector<const DynamicValue*>& keys);
// The order argument ("asc", "desc"; ascending when left out).
Result<bool> descending(Evaluator& ev, const Node& n, const Val* order);

// The families. Each applies one of its builtins to the evaluated arguments; nothing in them
// evaluates further expressions, so their frames are never part of a recursion.
Result<Val> applyStringBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args);
Result<Val> applyListBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args);
Result<Val> applyMapBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args);
Result<Val> applyMathBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args);
Result<Val> applyTimeBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args);
Result<Val> applyConversionBuiltin(Evaluator& ev, const Node& n, Builtin id, Args& args);

// The builtins that run a predicate over a list (all, map, reduce, ...): they evaluate their own
// arguments.
Result<Val> callPredicate(Evaluator& ev, const Node& n, Builtin id);

}  // namespace platform::exprlang::internal
