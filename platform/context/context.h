// RequestContext: the per-call context that nearly every operation takes first. It carries
// cancellation (a done state and its reason), an optional deadline, the active trace span, the
// client metadata of the request (header values by lower-cased header name) and typed values.
// Copies share state; derived contexts are cancelled with their parent.
#pragma once

#include <absl/time/time.h>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "platform/errors/errors.h"

namespace platform::context {

// The reasons a context is done.
extern const Error errCanceled;          // "context canceled"
extern const Error errDeadlineExceeded;  // "context deadline exceeded"

// Client metadata: header values by lower-cased header name.
using Metadata = std::map<std::string, std::vector<std::string>, std::less<>>;

class RequestContext {
 public:
  // A context that is never done and carries nothing.
  static RequestContext background();

  // Starts the thread that ends contexts at their deadlines (otherwise started by the first
  // deadline). A program calls it at start-up, so that a deadline set when no thread can be made
  // any more (its address space used up) still works.
  static void startDeadlineWatcher();
  // How many deadlines the watcher holds: those of contexts that are neither done nor gone.
  static size_t watchedDeadlines();

  // A child that is done when this one is or when cancel() is called on it.
  RequestContext withCancel() const;
  // A child that is also done at `deadline` (the earlier of its parent's and this one).
  RequestContext withDeadline(absl::Time deadline) const;
  RequestContext withTimeout(absl::Duration timeout) const;

  // Ends this context (and its children) with errCanceled; no effect when already done.
  void cancel() const;
  void cancel(Error reason) const;

  // Whether the context is done: cancelled, its parent done, or its deadline passed. Cheap enough
  // for every record and statement: more than two ticks of the coarse clock before the deadline
  // only that clock is read (a few nanoseconds, no hardware clock), and the system's clock at
  // most once a millisecond; nearer, and at or past the deadline, the system's clock tells.
  bool done() const;
  // Why the context is done; empty while it is not (looked at as done() does).
  Error err() const;
  std::optional<absl::Time> deadline() const;

  // Waits until the context is done or `until` passes; true when done.
  bool waitUntil(absl::Time until) const;
  void wait() const { waitUntil(absl::InfiniteFuture()); }

  // Runs `fn` once when the context becomes done (at once when it already is). Dropping the
  // returned handle unregisters the callback.
  std::shared_ptr<void> onDone(std::function<void()> fn) const;

  // Typed values: a child carrying `value` under the type T (one slot per type).
  template <class T>
  RequestContext withValue(std::shared_ptr<const T> value) const {
    RequestContext c = *this;
    c.values_ = std::make_shared<ValueNode>(ValueNode{values_, typeid(T), std::move(value)});
    return c;
  }
  template <class T>
  std::shared_ptr<const T> value() const {
    for (const ValueNode* n = values_.get(); n; n = n->parent.get()) {
      if (n->type == typeid(T)) return std::static_pointer_cast<const T>(n->value);
    }
    return nullptr;
  }

  RequestContext withClientMetadata(Metadata md) const;
  // The values of a header (name compared lower-cased); empty when absent.
  std::vector<std::string> clientMetadata(std::string_view header) const;

 private:
  struct State;
  struct ValueNode {
    std::shared_ptr<const ValueNode> parent;
    std::type_index type;
    std::shared_ptr<const void> value;
  };

  RequestContext derive(std::optional<absl::Time> deadline) const;

  std::shared_ptr<State> state_;  // null for background
  std::shared_ptr<const ValueNode> values_;
};

}  // namespace platform::context

namespace platform {
using context::RequestContext;
}
