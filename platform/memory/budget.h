// A request's working-memory budget.
//
// The allocator counts: every operator new and delete on a thread that works for a request (one
// whose budget is installed, BudgetScope) adds to or takes from that request's account, whatever
// the code that allocates (platform/memory/counting replaces the global operator new and delete in
// every program). Each thread keeps a running delta and adds it to the account every
// kFlushBytes of change, so the counting costs a thread-local addition per allocation.
//
// Once what the account holds passes the budget, the budget records its refusal ("request exceeds
// its working-memory budget: ...") and cancels the request's context, so that the work ends at its
// next cooperative check (a pipeline step, a statement, a record). A budget with a hard stop also
// refuses allocations on the request's threads once the account passes the budget by a quarter:
// operator new throws std::bad_alloc there (never on threads outside a request, and never while an
// exception is already unwinding), and the handler answers with the refusal.
//
// Code that can multiply a request's size still asks before it builds (fits/check/charge): the
// answer compares what it would build with what the allocator has counted, so that what would not
// fit is refused with errBudgetExceeded before anything is built.
//
// A budget also answers to the process's limit (platform/memory/process_limit.h): its account is
// part of what the requests in flight hold together, and while they hold more than the limit, a
// request whose account grows past the reservation it was admitted with is refused for what the
// others hold (errProcessMemoryFull); the oldest one in flight answers to the hard limit alone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>

#include "platform/context/context.h"
#include "platform/errors/errors.h"
#include "platform/memory/process_limit.h"

namespace platform::memory {

namespace detail {
struct Injection;  // platform/memory/injected.h
}  // namespace detail

// "request exceeds its working-memory budget"
extern const Error errBudgetExceeded;

// The budget a request has when no one says otherwise.
inline constexpr size_t kDefaultRequestBudget = size_t{256} << 20;
// How much change a thread's running delta gathers before it is added to its account.
inline constexpr int64_t kFlushBytes = int64_t{64} << 10;

// The limit every request's budget gets: kDefaultRequestBudget until set at start-up.
void setRequestBudget(size_t bytes);
size_t requestBudget();

class Budget : public std::enable_shared_from_this<Budget> {
 public:
  struct Options {
    // Cancelled with the refusal once the account passes the budget.
    RequestContext cancels;
    // Past a quarter beyond the budget (or past the process's limit: its hard limit for the oldest
    // request in flight), allocations on the request's threads fail with std::bad_alloc.
    bool hardStop = false;
    // The budget bounds only what the work adds after startFromHere(); until then (while the
    // request's input is decoded, bounded by the body's limit) only the process's limit applies.
    bool inputFirst = false;
    // The reservation the request was admitted with (admit, Ticket): its account counts at least
    // this much under the process's limit for the budget's life. `admitted` is the budget's to give
    // back; `callerAdmission` stays the caller's, who gives it back (or what is left of it) once
    // the budget has ended: the HTTP layer keeps it for the request's answer, which may take some
    // of it.
    Admission admitted = {};
    const Admission* callerAdmission = nullptr;
    // What is held for the request outside of its account (its body's buffer): with the account,
    // what the request holds alone. One refused for the process's limit while that is more than
    // the limit is refused with errBeyondProcessLimit, as one that could not be served alone.
    size_t outside = 0;
  };

  explicit Budget(size_t limit) : Budget(limit, Options{}) {}
  Budget(size_t limit, Options options);
  ~Budget();
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  // Fails when `bytes` more would not fit in what is left; `what` names what was refused in the
  // error ("value", "lookup answer", ...). Nothing is taken: what is then built is counted by the
  // allocator.
  Error check(size_t bytes, std::string_view what = {}) const;
  Error charge(size_t bytes, std::string_view what = {}) const { return check(bytes, what); }
  // Whether `bytes` more would fit.
  bool fits(size_t bytes) const { return bytes <= remaining(); }

  // The first refusal: a check that failed, or the account passing the budget. Empty while there
  // was none.
  Error refusal() const;

  // What the request's work holds now counts from here on as its input: the budget bounds what
  // its work adds to it (the request's decoded batch is bounded by the body's limit instead).
  void startFromHere();
  // Lifts the hard stop, for the work that gives the request's memory back (its shutdown).
  void liftHardStop() { hardStop_.store(false, std::memory_order_relaxed); }

  size_t limit() const { return limit_; }
  // What the request's work holds beyond its input, as counted so far (this thread's delta too).
  size_t used() const;
  size_t remaining() const;
  // The most used() has been, as added up by the account.
  size_t peak() const;
  // The most the account has held, its input included.
  size_t heldPeak() const;

  // This budget, shared, for a thread that works for the request and may outlive its handler
  // (null for a budget not owned by a shared_ptr).
  std::shared_ptr<Budget> shared() { return weak_from_this().lock(); }

  // The allocator's side (platform/memory/counting).
  // Adds a thread's delta to the account.
  void add(int64_t delta);
  // Whether `bytes` more may be allocated now: false past the hard stop (which is then refused).
  bool allows(size_t bytes);

 private:
  static constexpr int64_t kNotStarted = INT64_MAX / 4;
  enum class Passed : int { none, budget, process, beyond };
  void passed(Passed what, int64_t holds);
  // Passed::process, or Passed::beyond when what the request holds alone, with `bytes` more, is
  // more than the process's limit; and what it holds so (or `all`, what all requests hold).
  std::pair<Passed, int64_t> pastProcess(int64_t bytes, int64_t all) const;
  void refuseFromWatcher();
  Error refuse(size_t bytes, std::string_view what) const;
  int64_t counted() const;
  // What the requests in flight would hold with `bytes` more of this account.
  int64_t inFlightWith(int64_t bytes) const;
  // Waits a moment for the requests in flight, with `bytes` more, to fit in `hard` again as the
  // refused ones give their memory back; false when they do not.
  bool waitForGivenBack(int64_t bytes, int64_t hard) const;
  friend struct Watcher;
  friend class BudgetScope;

  const size_t limit_;
  const int64_t hardLimit_;
  const RequestContext cancels_;
  std::atomic<bool> hardStop_;
  const int64_t reserved_;            // the admission's reservation: the least the account counts
  const bool ownsReserved_;           // whether the budget gives the reservation back
  const int64_t outside_;             // held for the request outside of the account
  const bool small_;                  // let in as a small request: answers to the hard limit
  std::atomic<int64_t> counted_{0};   // what the account holds, input included
  std::atomic<int64_t> base_;         // the input (kNotStarted until startFromHere)
  std::atomic<int64_t> peak_{0};      // the most counted_ - base_ has been
  std::atomic<int64_t> heldPeak_{0};  // the most counted_ has been
  // The account passing a limit: recorded as a refusal and its context cancelled by the watcher
  // thread, outside of the allocation that saw it.
  std::atomic<int> passed_{0};  // Passed
  std::atomic<int64_t> passedAt_{0};
  std::atomic<int> watch_{0};  // 0 none, 1 queued or being handled, 2 handled
  Budget* nextQueued_ = nullptr;
  uint64_t seq_ = 0;  // the order budgets were made in, for the oldest one's exemption
  // The budgets alive, in the order they were made in (guarded by the list's lock).
  Budget* livePrev_ = nullptr;
  Budget* liveNext_ = nullptr;
  mutable std::mutex mu_;
  mutable Error refusal_;  // guarded by mu_
  // A refusal injected on purpose (platform/memory/injected.h); null in the service.
  const std::shared_ptr<detail::Injection> injected_;
};

// The budget of the request the calling thread works for; nullptr outside of one.
Budget* currentBudget();

// Installs `budget` as the calling thread's for the scope's life (nullptr: none), and puts back
// the one before. The thread's running delta goes to the budget it was counted for.
class BudgetScope {
 public:
  explicit BudgetScope(Budget* budget);
  ~BudgetScope();
  BudgetScope(const BudgetScope&) = delete;
  BudgetScope& operator=(const BudgetScope&) = delete;

 private:
  Budget* previous_;
};

// Checks against the calling thread's budget (nothing to do outside of a request); charge is the
// same check.
Error charge(size_t bytes, std::string_view what = {});
Error check(size_t bytes, std::string_view what = {});
// What is left of the calling thread's budget (SIZE_MAX outside of a request).
size_t remaining();

// The largest peak() of the budgets ended since the last reset, and their largest heldPeak() (for
// tests, diagnostics and measuring what requests hold).
size_t largestPeak();
size_t largestHeldPeak();
void resetLargestPeak();

namespace detail {
// A thread's link to its account: the installed budget and the delta not yet added to it.
struct ThreadAccount {
  Budget* budget = nullptr;
  int64_t pending = 0;
  // While above 0, the hard stop refuses nothing on this thread (platform/memory/unrefused.h);
  // what it would have refused meanwhile is owed: the next allocation outside is asked about.
  int unrefused = 0;
  bool owed = false;
};
extern constinit thread_local ThreadAccount threadAccount;
// Adds the calling thread's delta to its account.
void flush();
}  // namespace detail

}  // namespace platform::memory
