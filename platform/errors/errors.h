// Errors are values: an Error is either empty (success) or carries a text, an optional wrapped
// cause and, for joined errors, its members. Identity is the shared node, so a sentinel declared
// once (`inline const Error errX = errors::make("...")`) can be found again inside any wrap or join
// chain with errors::is().
//
// Both Error and Result<T> must be used: a caller handles them, passes them on, or drops them on
// purpose with errors::discard(), which says so at the call.
#pragma once

#include <cassert>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace platform::errors {

class [[nodiscard]] Error {
 public:
  Error() = default;

  // True when this holds an error.
  explicit operator bool() const { return node_ != nullptr; }
  bool ok() const { return node_ == nullptr; }

  // The full text; empty for success.
  const std::string& text() const;

  // The wrapped cause (empty when none).
  Error cause() const;
  // Members of a joined error (empty otherwise).
  std::vector<Error> members() const;

  // Same identity (the very same error value or a copy of it).
  bool sameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Node> cause;
    std::vector<std::shared_ptr<const Node>> members;
  };
  explicit Error(std::shared_ptr<const Node> node) : node_(std::move(node)) {}

  std::shared_ptr<const Node> node_;

  friend Error make(std::string text);
  friend Error wrapText(std::string text, Error cause);
  friend Error join(const std::vector<Error>& errs, std::string_view separator);
  friend bool is(const Error& err, const Error& target);
};

// A new error with the given text and an identity of its own.
Error make(std::string text);

// "<prefix>: <cause text>", keeping the cause reachable. An empty cause gives an empty result.
Error wrap(std::string_view prefix, Error cause);

// An error whose whole text is already formatted (for texts where the cause does not stand last);
// the cause stays reachable for is().
Error wrapText(std::string text, Error cause);

// Joins the non-empty errors; their texts one per line (or by `separator`). Empty when all are
// empty.
Error join(const std::vector<Error>& errs, std::string_view separator = "\n");

// True when `target` is `err` itself or is reachable from it through causes and join members.
bool is(const Error& err, const Error& target);

// A value or an error.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {   // NOLINT: implicit by design
    assert(std::get<1>(v_) && "Result made from an empty Error");
  }

  bool ok() const { return v_.index() == 0; }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // The error; empty when ok().
  Error error() const { return ok() ? Error{} : std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Drops an error on purpose, where a failure needs no handling (say why beside the call).
inline void discard(const Error&) {}
template <class T>
void discard(const Result<T>&) {}

}  // namespace platform::errors

namespace platform {
using errors::Error;
using errors::Result;
}  // namespace platform
