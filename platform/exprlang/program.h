// The expression language: compile a text once, run the program many times, on any number of
// threads at once, against an environment map of values.
//
//   auto prog = exprlang::compile("attributes.level == \"error\"", {Option::AsBool});
//   Result<DynamicValue> r = (*prog)->run(record);
//
// The environment is a map, or an Environment that looks its names up only when a program reads
// them (a telemetry record offered without building a map of all its fields).
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::exprlang {

namespace internal {
struct ProgramData;
}

enum class Option {
  // The result must be a boolean: a text whose result type is known when compiling and is not
  // boolean fails to compile; a type known only when running is accepted.
  AsBool,
  // A name the environment lacks evaluates to null instead of failing the run.
  AllowUndefinedVariables,
};

// A function the host offers beside the built-ins, for one compile: called as `name(args...)` with
// its arguments evaluated, and handed the environment of the run. What it returns is known only
// when running; an error it returns fails the run.
struct HostFunction {
  std::string name;
  std::function<Result<pdata::DynamicValue>(const pdata::DynamicMap& env,
                                            const std::vector<pdata::DynamicValue>& args)>
      call;
};

// Where a run reads its names. A run reads an environment only from the thread it runs on, and
// every value it hands out stays where it is until the run ends.
class Environment {
 public:
  virtual ~Environment() = default;
  // The value of `name`; nullptr when the environment has no such name.
  virtual const pdata::DynamicValue* find(std::string_view name) const = 0;
  // `name.key` and `name["key"]` for a name whose value is a map, without making that map: true
  // when the environment answers for `name`, with `*member` the member (nullptr when the map has
  // no `key`); false leaves the step to the value find gives.
  virtual bool findMember(std::string_view name, std::string_view key,
                          const pdata::DynamicValue** member) const;
  // Whether `name.key` is a text equal to `text` (false for a member of any other kind, and for
  // none), as findMember's member compares with that text, worked out where the member lies:
  // true with `*equal` when the environment answers so; false leaves it to findMember.
  virtual bool memberIsText(std::string_view name, std::string_view key, std::string_view text,
                            bool* equal) const;
  // Every name with its value, for `$env` and the host functions.
  virtual const pdata::DynamicMap& all() const = 0;
};

// A map as the environment, read in place.
class MapEnvironment final : public Environment {
 public:
  explicit MapEnvironment(const pdata::DynamicMap& map) : map_(map) {}
  const pdata::DynamicValue* find(std::string_view name) const override;
  const pdata::DynamicMap& all() const override { return map_; }

 private:
  const pdata::DynamicMap& map_;
};

// The request whose deadline bounds the pattern searches (`matches`) of the runs on this thread
// while the scope lives (strings::checkSearch): a search too long for it is not run, the request
// is ended, and the run fails with the request's error. Set by whoever runs a request's work (the
// processors' adapter); scopes nest, and without one (or with nullptr) every search runs.
class RequestScope {
 public:
  explicit RequestScope(const RequestContext* request);
  ~RequestScope();
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

  // The request of the innermost scope on this thread; nullptr outside every scope.
  static const RequestContext* current();

 private:
  const RequestContext* previous_;
};

// Longest accepted source text.
inline constexpr size_t kMaxSourceLength = 64 * 1024;

// A compiled program. Immutable; running it keeps all state of the run on the caller's stack.
class Program {
 public:
  explicit Program(std::unique_ptr<internal::ProgramData> data);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Runs the program with `env` as the environment. Values are read from `env` in place; the
  // result is a value of its own (maps and lists share storage with `env` where they come from it).
  Result<pdata::DynamicValue> run(const Environment& env) const;
  Result<pdata::DynamicValue> run(const pdata::DynamicMap& env) const {
    return run(MapEnvironment(env));
  }
  // The result of a program that is a bare name or a member read of one (`name`, `name.key`,
  // `name["key"]`), read where it lies in `env` without running the program: true with `*value`
  // the value (nullptr for null), which stays valid as long as `env`'s own values do; false when
  // the program is anything else or `env` cannot answer in place, and only a run gives the result.
  bool readInPlace(const Environment& env, const pdata::DynamicValue** value) const;
  // The result of a program that compares a member read of a name with a literal by == or !=
  // (`name.key == "text"`, `name["key"] != 3`), worked out from the member as findMember gives it
  // without running the program: true with `*result` the boolean a run gives; false when the
  // program is anything else or `env` does not answer for the member, and only a run gives it.
  bool matchInPlace(const Environment& env, bool* result) const;
  // What a program that is a bare name or a member read of one reads: the name, and the member's
  // key (absent for a bare name); nothing for every other program. readInPlace gives its value
  // as the environment answers for it, so a host that holds the named value itself may read it
  // there instead.
  struct BareRead {
    std::string_view name;
    std::optional<std::string_view> key;
  };
  std::optional<BareRead> bareRead() const;

  std::string_view source() const;

 private:
  std::unique_ptr<internal::ProgramData> data_;
};

// Compiles `source` with exactly the given options. Errors name the fault and its place
// ("unexpected token ... (1:7)" followed by the source line and a marker).
Result<std::shared_ptr<const Program>> compile(std::string_view source,
                                               const std::vector<Option>& options = {},
                                               std::vector<HostFunction> hostFunctions = {});

}  // namespace platform::exprlang
