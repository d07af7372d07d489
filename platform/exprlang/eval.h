// The tree-walking evaluator. One Evaluator serves one run of a program: it holds the run's own
// state (let variables, the current predicate element, the budgets) and borrows everything else.
#pragma once

#include <absl/time/time.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/exprlang/ast.h"
#include "platform/exprlang/program.h"
#include "platform/memory/budget.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::exprlang::internal {

using pdata::DynamicList;
using pdata::DynamicMap;
using pdata::DynamicValue;

// Per-run limits: bytes a run may allocate for values it builds, and predicate iterations.
inline constexpr int64_t kMemoryBudget = int64_t{64} << 20;
inline constexpr int64_t kStepBudget = 1'000'000;
// What one list element is charged.
inline constexpr int64_t kElementCost = static_cast<int64_t>(sizeof(DynamicValue)) + 16;

// An intermediate value: either borrowed (the environment, a constant, a let variable, the element
// a predicate looks at; all outlive the run step that uses them) or owned.
class Val {
 public:
  Val() = default;
  explicit Val(DynamicValue v) : own_(std::move(v)) {}
  static Val ref(const DynamicValue& v) {
    Val r;
    r.ref_ = &v;
    return r;
  }

  const DynamicValue& get() const {
    if (ref_ != nullptr) return *ref_;
    return own_ ? *own_ : nullValue();
  }
  const DynamicValue* operator->() const { return &get(); }
  bool borrowed() const { return ref_ != nullptr; }
  DynamicValue take() && {
    if (ref_ != nullptr) return *ref_;
    return own_ ? std::move(*own_) : DynamicValue();
  }

  // The zone a point in time is shown in (UTC unless set).
  absl::TimeZone zone() const { return zone_ ? *zone_ : absl::UTCTimeZone(); }
  void setZone(absl::TimeZone z) { zone_ = z; }

 private:
  static const DynamicValue& nullValue() {
    static const DynamicValue kNull;
    return kNull;
  }

  // Most values are borrowed; an empty optional keeps moving them cheap.
  const DynamicValue* ref_ = nullptr;
  std::optional<DynamicValue> own_;
  std::optional<absl::TimeZone> zone_;
};

// A part of `from` (an element, a member): borrowed when `from` is, copied otherwise.
inline Val derive(const Val& from, const DynamicValue& part) {
  return from.borrowed() ? Val::ref(part) : Val(part);
}

struct ProgramData {
  std::string source;
  NodePtr root;
  int slots = 0;
  bool allowUndefined = false;
  std::vector<HostFunction> host;
  // What the whole program is, when it only reads the environment: a bare name (`name`), or a
  // member of one (`name` and `key`); Other for everything else.
  enum class Shape { Other, Name, Member } shape = Shape::Other;
  std::string name;
  std::string key;
  // Whether the whole program compares a member of a name (`compareName` and `compareKey`) with
  // a literal (`compareWith`) by == or !=, and the result when the two are equal.
  bool compares = false;
  bool equalGives = true;
  std::string compareName;
  std::string compareKey;
  const DynamicValue* compareWith = nullptr;  // in `root`
};

// The element a predicate is looking at.
struct Scope {
  const DynamicValue* item = nullptr;
  int64_t index = 0;
  const Val* acc = nullptr;
};

class Evaluator {
 public:
  // A run may build no more than the request has left of its working-memory budget; its pattern
  // searches are bounded by the deadline of the request of the thread's RequestScope.
  Evaluator(const ProgramData& prog, const Environment& env)
      : prog_(prog),
        env_(env),
        slots_(static_cast<size_t>(prog.slots)),
        memoryLeft_(static_cast<int64_t>(
            std::min<size_t>(static_cast<size_t>(kMemoryBudget), platform::memory::remaining()))),
        request_(RequestScope::current()) {}

  Result<Val> eval(const Node& n);

  // An error located at `n`.
  Error fail(const Node& n, std::string_view msg) const;
  // Charges the budgets; an error once they are spent.
  Error useMemory(const Node& n, int64_t bytes);
  Error useSteps(const Node& n, int64_t steps);

  // Runs a predicate body for one element.
  Result<Val> runPredicate(const Node& closure, const DynamicValue& item, int64_t index,
                           const Val* acc = nullptr);

  const Environment& env() const { return env_; }

 private:
  Result<Val> evalName(const Node& n);
  Result<Val> evalEnvRoot(const Node& n);
  Result<Val> evalLetRef(const Node& n);
  Result<Val> evalPointer(const Node& n);
  Result<Val> evalTernary(const Node& n);
  Result<Val> evalCoalesce(const Node& n);
  Result<Val> evalLet(const Node& n);
  Result<Val> evalMember(const Node& n);
  Result<Val> evalIndex(const Node& n);
  Result<Val> evalSlice(const Node& n);
  Result<Val> evalMethod(const Node& n);
  Result<Val> evalUnary(const Node& n);
  Result<Val> evalBinary(const Node& n);
  Result<Val> applyBinary(const Node& n, const Val& a, const Val& b);
  Result<Val> evalLogic(const Node& n);
  Result<Val> evalList(const Node& n);
  Result<Val> evalMap(const Node& n);
  // Common start of a chain step: evaluates the object; `*done` is set when the step's result is
  // already decided (null, because an optional step further in met null).
  Result<Val> chainObject(const Node& n, bool* done);
  Result<Val> nullStep(const Node& n, const char* what);
  // `name.key` of a map the environment can look into without making it;
  // nothing when the object is anything else.
  std::optional<Val> memberOfEnv(const Node& object, std::string_view key) const;

  const ProgramData& prog_;
  const Environment& env_;
  std::vector<Val> slots_;
  const Scope* scope_ = nullptr;
  int64_t memoryLeft_;
  int64_t stepsLeft_ = kStepBudget;
  bool nilChain_ = false;
  const RequestContext* request_;  // whose deadline bounds the pattern searches, or none
};

// Runtime operations shared by operators and built-in functions. Their errors carry no location.
bool valuesEqual(const DynamicValue& a, const DynamicValue& b);
// -1, 0, 1 for two values of one ordered kind (numbers, texts, times, spans of time); nothing when
// they cannot be ordered.
std::optional<int> compareValues(const DynamicValue& a, const DynamicValue& b);

// Characters (not bytes) of UTF-8 text.
size_t runeCount(std::string_view s);
// Byte offset of the character with index `r` (the text length when r is past the end).
size_t runeOffset(std::string_view s, size_t r);

// The built-in function of call node `n`, and the method of method node `n` applied to `obj`.
Result<Val> callBuiltin(Evaluator& ev, const Node& n);
Result<Val> callMethod(Evaluator& ev, const Node& n, const Val& obj);

}  // namespace platform::exprlang::internal
