// A request's working-memory budget, and the process's bound on what all requests hold together.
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
// The process's limit (setProcessLimit) bounds what the process holds for its requests: the
// accounts of all requests in flight, and what the HTTP layer holds for them outside of every
// account (Hold: a body while it is read, an answer while it is sent, body storage kept for the
// next request). A body is held before it is read, and refused when it would pass the limit; a
// request draws its budget from what is left of it, and admit() holds a new request back while
// nothing is left. The oldest request in flight may go on past the limit up to its hard limit (an
// eighth beyond it); once it does, the younger ones are refused at their next allocation past the
// limit and new ones at their admission, and the oldest, before its allocations past the hard limit
// are refused too, waits a moment for what they give back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/context/context.h"
#include "platform/errors/errors.h"

namespace platform::memory {

namespace detail {
struct Injection;  // platform/memory/injected.h
}  // namespace detail

// "request exceeds its working-memory budget"
extern const Error errBudgetExceeded;
// "the service's memory is taken by the requests in flight"
extern const Error errProcessMemoryFull;

// The budget a request has when no one says otherwise.
inline constexpr size_t kDefaultRequestBudget = size_t{256} << 20;
// How much change a thread's running delta gathers before it is added to its account.
inline constexpr int64_t kFlushBytes = int64_t{64} << 10;

// The limit every request's budget gets: kDefaultRequestBudget until set at start-up.
void setRequestBudget(size_t bytes);
size_t requestBudget();

// Room taken under the process's limit for a request about to start (admit, Ticket): the budget
// made with it counts it as held until the request's account holds more, so that requests
// admitted at once cannot together pass the limit before any of them has allocated. Given back
// when no budget takes it.
class Admission {
 public:
  Admission() = default;
  Admission(Admission&& o) noexcept : bytes_(o.bytes_) { o.bytes_ = 0; }
  Admission& operator=(Admission&& o) noexcept;
  Admission(const Admission&) = delete;
  ~Admission();
  size_t bytes() const { return static_cast<size_t>(bytes_); }

 private:
  friend class Budget;
  friend class Ticket;
  friend class Hold;
  explicit Admission(int64_t bytes) : bytes_(bytes) {}
  int64_t bytes_ = 0;
};

// What a request's work holds at its peak beside its body, for a body of `bodyBytes`: decoding
// it (the parsers, sized for the text they read, and the batch), running a chain over the batch
// and writing the answer. bench/admission.sh measures it for the three signals, without a chain,
// with a transform chain that leaves the answer about the body's size and with one statement that
// sets an attribute on every record, point or span, at bodies of 16 and 64 MiB: at most 8.37
// times the body (logs setting an attribute; metrics 8.25; traces 6.08, as without a chain),
// 6.17 times when the answer does not outgrow the body's room. The payload's parser (its index and
// string buffer, about 5.7 times the text it is sized for) lives as long as the batch, which is
// built partly in its index; an answer that outgrows the body's room moves to storage twice its
// size while the batch is still there. A request is let in with kWorkPerBodyQuarters quarters of
// its body for its work (8.5 times), and kWorkPerRequest for what any request takes, beside its
// body's room, so that the requests let in finish within the process's limit, instead of each
// growing into room another one was counting on.
inline constexpr size_t kWorkPerBodyQuarters = 34;
inline constexpr size_t kWorkPerRequest = size_t{256} << 10;
size_t workRoom(size_t bodyBytes);

// A request's place in the line of those waiting for room under the process's limit. They are
// let in in the order they joined it: room given back goes to the one that has waited longest,
// not to whichever looks first, so that a large request is not kept out for ever by the ones
// that came after it. One may go past those ahead of it only when the limit has room for it and
// for all they asked for; one whose room is at most a kPassShare-th of the limit, when the limit
// has its room free (it takes little and gives it back soon). Without a limit no one waits.
// Used by one thread at a time.
class Ticket {
 public:
  static constexpr size_t kPassShare = 256;
  Ticket();
  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  // `bytes` under the process's limit, when it is this ticket's turn and the requests in flight
  // leave them (or nothing is in flight, so that a request larger than the limit still runs
  // alone): the ticket leaves the line with them. None otherwise: it keeps its place, and the
  // ones behind it leave it room for `bytes`.
  std::optional<Admission> take(size_t bytes);
  // Whether no ticket that joined the line before this one is in it still.
  bool first() const;
  // Whether waiting on is in vain: the oldest request in flight is past the limit and needs
  // what the others hold.
  bool vain() const;

 private:
  void leave();
  uint64_t seq_ = 0;  // 0 once out of the line
};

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
    // The room the request was let in with (admit, Ticket): its account counts at least this much
    // under the process's limit for the budget's life. `admitted` is the budget's to give back;
    // `lent` stays its owner's, who gives it back (or what is left of it) once the budget has
    // ended: the HTTP layer keeps it for the request's answer, which may take some of it.
    Admission admitted = {};
    const Admission* lent = nullptr;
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
  enum class Passed : int { none, budget, process };
  void passed(Passed what, int64_t holds);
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
  const int64_t floor_;               // the admitted room: the least the account counts as
  const bool ownsFloor_;              // whether the budget gives the admitted room back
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

// The bound on what all requests in flight hold together (SIZE_MAX: none, the default).
void setProcessLimit(size_t bytes);
size_t processLimit();
// The default limit: 75% of the memory the process may have (availableMemory: the limit of its
// own cgroup, v1 or v2, or of an ancestor, else the machine's memory); 0 when neither can be read.
size_t defaultProcessLimit();
// What the requests in flight hold together: their accounts and the holds.
size_t inFlightBytes();
// The most the requests in flight held together at any moment since the call before (or since the
// process began), at least what they hold now, from which the next call's count starts.
size_t takeInFlightPeak();
// Waits up to `wait` for what the requests in flight hold to fall below the process's limit;
// errProcessMemoryFull when it does not, at once while the oldest request in flight is past the
// limit (it needs what the waiting ones hold). The second form waits in line (Ticket) for room for
// `floor` more bytes (or for no request to be in flight, so that one larger than the limit still
// runs alone) and takes it for the request's budget.
Error admit(std::chrono::milliseconds wait);
Result<Admission> admit(std::chrono::milliseconds wait, size_t floor);
// errProcessMemoryFull with what the requests in flight hold now and the limit: "the service's
// memory is taken by the requests in flight: they hold N bytes of its limit of L"; the second
// form with what they held when a request's account passed the limit. A request's budget refuses
// so once the account passes the process's limit, so that the request is answered as a new one
// that finds no room is (503), not as one past its own budget.
Error processMemoryFull();
Error processMemoryFull(int64_t held);

// Memory held for a request outside of its account (or kept for the next ones), counted with the
// accounts under the process's limit. Move-only; what it holds is let go when it ends. Used by one
// thread at a time.
class Hold {
 public:
  Hold() = default;
  ~Hold() { set(0); }
  Hold(Hold&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}
  Hold& operator=(Hold&& other) noexcept {
    if (this != &other) {
      set(0);
      bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
  }

  // Holds `bytes` more when the requests in flight hold no more than the process's limit with
  // them; false, and nothing more is held, otherwise.
  [[nodiscard]] bool tryAdd(size_t bytes);
  // Holds `bytes` from here on, whatever the limit (for memory that is had already).
  void set(size_t bytes);
  // Takes over what `other` holds (left holding nothing).
  void absorb(Hold& other) { bytes_ += std::exchange(other.bytes_, 0); }
  // Takes over `bytes` of the room `from` took (all of it when it took less).
  void absorb(Admission& from, size_t bytes);
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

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
