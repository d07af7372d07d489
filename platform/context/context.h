// RequestContext: the per-call context that nearly every operation takes first. It carries
// cancellation (a done state and its reason), an optional deadline, the active trace span, the
// client metadata of the request (header values by lower-cased header name) and typed values.
// Copies share state; derived contexts are cancelled with their parent.
#pragma once

#include <absl/time/time.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <ctime>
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

  // Whether cancel() can end this context: false for background() and its values alone.
  bool cancellable() const { return state_ != nullptr; }

  // Ends this context (and its children) with errCanceled; no effect when already done.
  void cancel() const;
  void cancel(Error reason) const;

  // Whether the context is done: cancelled, its parent done, or its deadline passed. Cheap enough
  // for every record and statement: more than two ticks of the coarse clock before the deadline
  // only that clock is read (a few nanoseconds, no hardware clock), and the system's clock at
  // most once a millisecond; nearer, and at or past the deadline, the system's clock tells.
  bool done() const {
    if (look_ == nullptr) return false;
    if (look_->finished.load(std::memory_order_acquire)) return true;
    return look_->hasDeadline &&
           look_->coarseNanos() >= look_->lookAfter.load(std::memory_order_relaxed) &&
           lookAtDeadline();
  }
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

  // What done() reads in line, part of the state: whether the context has ended, and, for one
  // with a deadline, the coarse time before which the deadline has surely not come (see
  // lookAtDeadline).
  struct Look {
    std::atomic<bool> finished{false};  // mirrors the state's reason being set
    bool hasDeadline = false;           // set before the state is shared
    std::atomic<int64_t> lookAfter{0};
    // The coarse clock's time (CLOCK_MONOTONIC_COARSE): read from memory the kernel updates at
    // each tick, without the hardware clock, it lags the time by up to its resolution (a tick,
    // 4 ms at a kernel's 250 Hz).
    static int64_t coarseNanos() {
      timespec t{};
      clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
      return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
    }
  };

  RequestContext derive(std::optional<absl::Time> deadline) const;
  // done() past the coarse clock's look: the system's clock against the deadline.
  bool lookAtDeadline() const;

  std::shared_ptr<State> state_;  // null for background
  Look* look_ = nullptr;          // in *state_
  std::shared_ptr<const ValueNode> values_;
};

}  // namespace platform::context

namespace platform {
using context::RequestContext;
}
