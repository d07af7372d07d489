// Suppression of duplicate concurrent calls: callers that ask for the same key while a call for it
// is running wait for that call and share its result instead of running their own. A call that
// throws hands the exception to every caller that shared it; the key is free again once a call has
// ended, whichever way.
#pragma once

#include <absl/functional/function_ref.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/errors/errors.h"
#include "platform/memory/unrefused.h"

namespace platform::singleflight {

template <class V>
class Group {
 public:
  // Runs `fn` for `key` unless a call for it is already running, in which case waits for that call
  // and returns its result.
  Result<V> run(std::string_view key, absl::FunctionRef<Result<V>()> fn) {
    std::string k(key);
    std::unique_lock lock(mu_);
    if (auto it = calls_.find(k); it != calls_.end()) {
      std::shared_ptr<Call> call = it->second;
      ++waiting_;
      lock.unlock();
      std::unique_lock wait(call->mu);
      call->cv.wait(wait, [&] { return call->done; });
      wait.unlock();
      {
        std::lock_guard leave(mu_);
        --waiting_;
      }
      if (call->exception) std::rethrow_exception(call->exception);
      return *call->result;
    }
    auto call = std::make_shared<Call>();
    calls_.emplace(k, call);
    lock.unlock();

    std::optional<Result<V>> result;
    std::exception_ptr exception;
    try {
      result.emplace(fn());
    } catch (...) {
      exception = std::current_exception();
    }
    {
      std::lock_guard forget(mu_);
      calls_.erase(k);
    }
    {
      std::lock_guard publish(call->mu);
      call->result = result;
      call->exception = exception;
      call->done = true;
    }
    call->cv.notify_all();
    if (exception) std::rethrow_exception(exception);
    return std::move(*result);
  }

  // Calls running now, and callers waiting for one of them.
  size_t running() const {
    std::lock_guard lock(mu_);
    return calls_.size();
  }
  size_t waiting() const {
    std::lock_guard lock(mu_);
    return waiting_;
  }

 private:
  struct Call {
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    std::optional<Result<V>> result;
    std::exception_ptr exception;
  };

  mutable std::mutex mu_;
  platform::memory::FlatHashMap<std::string, std::shared_ptr<Call>> calls_;  // guarded by mu_
  size_t waiting_ = 0;                                             // guarded by mu_
};

}  // namespace platform::singleflight
