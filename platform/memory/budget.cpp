#include "platform/memory/budget.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "platform/memory/injected.h"
#include "platform/memory/process_account.h"

namespace platform::memory {

const Error errBudgetExceeded = errors::make("request exceeds its working-memory budget");

namespace detail {
constinit thread_local ThreadAccount threadAccount;
}  // namespace detail

namespace {

using detail::clampedAdd;
using detail::givingBack;
using detail::inFlight;
using detail::notePressure;
using detail::oldestPastSoft;
using detail::processHard;
using detail::processSoft;
using detail::threadAccount;

std::atomic<size_t> requestLimit{kDefaultRequestBudget};
std::atomic<int64_t> largest{0};
std::atomic<int64_t> largestHeld{0};

// The budgets alive, by the order they were made in. The oldest is exempt from the process's soft
// limit (not from its hard one): when the requests in flight together pass the limit, the younger
// ones are refused as they allocate and give their memory back, so that the oldest can finish,
// instead of every request admitted on the same free memory failing in turn.
//
// Once the oldest passes the soft limit, the younger ones are refused at their next allocation past
// it (not only cancelled, to stop at their next check), and new requests at their admission without
// waiting for their reservation, so that what they hold comes back while the oldest has the hard
// limit's eighth to go on in. An allocation of the oldest that would pass the hard limit waits a
// moment for what the refused give back before it is refused in turn: no request ever takes the
// process past it.
std::mutex liveMu;
// The first and the last made (Budget::livePrev_, liveNext_ link them), guarded by liveMu.
Budget* liveFirst = nullptr;
Budget* liveLast = nullptr;
uint64_t nextSeq = 1;  // guarded by liveMu
std::atomic<uint64_t> oldestLive{0};
// How long an allocation of the oldest waits for the memory on its way back, and how long it goes
// on waiting once nothing is said to be on its way (a refused request's body and answer go soon
// after its budget).
constexpr std::chrono::milliseconds kGiveBackWait{500};
constexpr std::chrono::milliseconds kGiveBackLinger{20};

}  // namespace

// The thread that records what the allocator saw pass a limit: building the refusal's text and
// cancelling the request's context allocate, take locks and run callbacks, which the allocation
// that saw it must not.
struct Watcher {
  std::atomic<Budget*> queued{nullptr};
  std::atomic<uint32_t> wake{0};

  static Watcher& get() {
    static Watcher* w = [] {
      auto* watcher = new Watcher();
      std::thread([watcher] { watcher->run(); }).detach();
      return watcher;
    }();
    return *w;
  }

  // Called from inside an allocation: no allocation, no lock.
  void push(Budget* b) {
    Budget* head = queued.load(std::memory_order_relaxed);
    do {
      b->nextQueued_ = head;
    } while (!queued.compare_exchange_weak(head, b, std::memory_order_release,
                                           std::memory_order_relaxed));
    wake.fetch_add(1, std::memory_order_release);
    wake.notify_one();
  }

  void run() {
    uint32_t seen = 0;
    for (;;) {
      wake.wait(seen, std::memory_order_acquire);
      seen = wake.load(std::memory_order_acquire);
      Budget* b = queued.exchange(nullptr, std::memory_order_acquire);
      while (b != nullptr) {
        Budget* next = b->nextQueued_;
        b->refuseFromWatcher();  // b may be gone once this returns
        b = next;
      }
    }
  }
};

Budget::Budget(size_t limit, Options options)
    : limit_(limit),
      hardLimit_(clampedAdd(static_cast<int64_t>(std::min<size_t>(limit, INT64_MAX / 2)),
                            static_cast<int64_t>(std::min<size_t>(limit, INT64_MAX / 2) / 4))),
      cancels_(std::move(options.cancels)),
      hardStop_(options.hardStop),
      reserved_(options.callerAdmission != nullptr ? options.callerAdmission->bytes_
                                                   : std::exchange(options.admitted.bytes_, 0)),
      ownsReserved_(options.callerAdmission == nullptr),
      outside_(static_cast<int64_t>(std::min<size_t>(options.outside, INT64_MAX / 4))),
      small_(options.callerAdmission != nullptr ? options.callerAdmission->small_
                                                : options.admitted.small_),
      base_(options.inputFirst ? kNotStarted : 0),
      injected_(options.hardStop ? detail::takeArmedInjection() : nullptr) {
  Watcher::get();
  std::lock_guard lock(liveMu);
  seq_ = nextSeq++;
  livePrev_ = liveLast;
  (liveLast != nullptr ? liveLast->liveNext_ : liveFirst) = this;
  liveLast = this;
  oldestLive.store(liveFirst->seq_, std::memory_order_relaxed);
}

Budget::~Budget() {
  // What the allocator counted for this account, and the watcher's work on it, end here.
  if (threadAccount.budget == this) detail::flush();
  {
    std::lock_guard lock(liveMu);
    (livePrev_ != nullptr ? livePrev_->liveNext_ : liveFirst) = liveNext_;
    (liveNext_ != nullptr ? liveNext_->livePrev_ : liveLast) = livePrev_;
    const uint64_t oldest = liveFirst == nullptr ? 0 : liveFirst->seq_;
    if (oldest != oldestLive.exchange(oldest, std::memory_order_relaxed)) {
      oldestPastSoft.store(false, std::memory_order_relaxed);
    }
  }
  while (passed_.load(std::memory_order_acquire) != 0 &&
         watch_.load(std::memory_order_acquire) != 2) {
    std::this_thread::yield();
  }
  if (passed_.load(std::memory_order_relaxed) != 0) {
    givingBack.fetch_sub(1, std::memory_order_relaxed);
  }
  // The caller's admission is the caller's to give back.
  const int64_t held = std::max(counted_.load(std::memory_order_relaxed), reserved_);
  inFlight.fetch_sub(ownsReserved_ ? held : held - reserved_, std::memory_order_relaxed);
  const int64_t p = peak_.load(std::memory_order_relaxed);
  int64_t l = largest.load(std::memory_order_relaxed);
  while (p > l && !largest.compare_exchange_weak(l, p, std::memory_order_relaxed)) {
  }
  const int64_t h = heldPeak_.load(std::memory_order_relaxed);
  l = largestHeld.load(std::memory_order_relaxed);
  while (h > l && !largestHeld.compare_exchange_weak(l, h, std::memory_order_relaxed)) {
  }
}

int64_t Budget::counted() const {
  int64_t c = counted_.load(std::memory_order_relaxed);
  if (threadAccount.budget == this) c += threadAccount.pending;
  return c;
}

size_t Budget::used() const {
  const int64_t u = counted() - base_.load(std::memory_order_relaxed);
  return u > 0 ? static_cast<size_t>(u) : 0;
}

size_t Budget::remaining() const {
  const size_t u = used();
  size_t left = u >= limit_ ? 0 : limit_ - u;
  // The oldest request in flight answers to the process's hard limit only, as a small one does.
  const bool oldest = seq_ == oldestLive.load(std::memory_order_relaxed);
  const int64_t soft =
      (oldest || small_ ? processHard : processSoft).load(std::memory_order_relaxed);
  if (soft != INT64_MAX) {
    // The reservation the account does not hold yet is this request's own.
    const int64_t c = counted();
    int64_t all = inFlight.load(std::memory_order_relaxed) - std::max<int64_t>(reserved_ - c, 0);
    if (threadAccount.budget == this) all += threadAccount.pending;
    left = std::min(left, all >= soft ? size_t{0} : static_cast<size_t>(soft - all));
  }
  return left;
}

size_t Budget::peak() const {
  const int64_t p = peak_.load(std::memory_order_relaxed);
  return p > 0 ? static_cast<size_t>(p) : 0;
}

size_t Budget::heldPeak() const {
  const int64_t p = heldPeak_.load(std::memory_order_relaxed);
  return p > 0 ? static_cast<size_t>(p) : 0;
}

void Budget::startFromHere() {
  if (threadAccount.budget == this) detail::flush();
  base_.store(counted_.load(std::memory_order_relaxed), std::memory_order_relaxed);
  peak_.store(0, std::memory_order_relaxed);
}

void Budget::add(int64_t delta) {
  const int64_t now = counted_.fetch_add(delta, std::memory_order_relaxed) + delta;
  // Under the process's limit the account counts as at least its reservation.
  const int64_t change = std::max(now, reserved_) - std::max(now - delta, reserved_);
  const int64_t all = inFlight.fetch_add(change, std::memory_order_relaxed) + change;
  notePressure(all);
  if (delta <= 0) return;
  const int64_t used = now - base_.load(std::memory_order_relaxed);
  int64_t p = peak_.load(std::memory_order_relaxed);
  while (used > p && !peak_.compare_exchange_weak(p, used, std::memory_order_relaxed)) {
  }
  p = heldPeak_.load(std::memory_order_relaxed);
  while (now > p && !heldPeak_.compare_exchange_weak(p, now, std::memory_order_relaxed)) {
  }
  const bool pastSoft = all > processSoft.load(std::memory_order_relaxed);
  const bool oldest = seq_ == oldestLive.load(std::memory_order_relaxed);
  if (oldest && pastSoft != oldestPastSoft.load(std::memory_order_relaxed)) {
    oldestPastSoft.store(pastSoft, std::memory_order_relaxed);
  }
  if (passed_.load(std::memory_order_relaxed) != 0) return;
  if (used > static_cast<int64_t>(std::min<size_t>(limit_, INT64_MAX))) {
    passed(Passed::budget, used);
  } else if (pastSoft && !oldest && change > 0 &&
             (!small_ || all > processHard.load(std::memory_order_relaxed))) {
    // Only what the account holds past its reservation takes the others' share: within it, the
    // request uses what it was admitted with.
    const auto [why, holds] = pastProcess(0, all);
    passed(why, holds);
  }
}

int64_t Budget::inFlightWith(int64_t bytes) const {
  // The reservation the account does not hold yet is this request's own.
  const int64_t unused = std::max<int64_t>(reserved_ - counted_.load(std::memory_order_relaxed), 0);
  return inFlight.load(std::memory_order_relaxed) + std::max<int64_t>(bytes - unused, 0);
}

bool Budget::waitForGivenBack(int64_t bytes, int64_t hard) const {
  const auto start = std::chrono::steady_clock::now();
  auto lastGiving = start;
  for (;;) {
    if (inFlightWith(bytes) <= hard) return true;
    const auto now = std::chrono::steady_clock::now();
    if (givingBack.load(std::memory_order_relaxed) > 0) lastGiving = now;
    if (now - start >= kGiveBackWait || now - lastGiving >= kGiveBackLinger) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool Budget::allows(size_t bytes) {
  detail::flush();
  // An injected refusal asks about every allocation.
  threadAccount.owed = injected_ != nullptr;
  if (!hardStop_.load(std::memory_order_relaxed) || std::uncaught_exceptions() > 0) return true;
  if (injected_ != nullptr && threadAccount.unrefused == 0 && injected_->refuses()) {
    passed(Passed::budget, std::max<int64_t>(counted_.load(std::memory_order_relaxed) -
                                                 base_.load(std::memory_order_relaxed),
                                             0));
    return false;
  }
  const int64_t n = static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX / 4));
  const int64_t used =
      counted_.load(std::memory_order_relaxed) - base_.load(std::memory_order_relaxed) + n;
  const int64_t all = inFlightWith(n);
  const bool overBudget = used > hardLimit_;
  // The oldest request goes on up to the hard limit; the younger ones stop at the soft one. What
  // fits in the reservation a request was admitted with adds nothing to what the requests in
  // flight hold.
  const bool oldest = seq_ == oldestLive.load(std::memory_order_relaxed);
  const int64_t bound =
      (oldest || small_ ? processHard : processSoft).load(std::memory_order_relaxed);
  const bool withinReserved = counted_.load(std::memory_order_relaxed) + n <= reserved_;
  if (!overBudget && (all <= bound || withinReserved)) return true;
  if (threadAccount.unrefused > 0) {
    threadAccount.owed = true;
    return true;
  }
  if (!overBudget && oldest && passed_.load(std::memory_order_relaxed) == 0 &&
      waitForGivenBack(n, bound)) {
    return true;
  }
  if (overBudget) {
    passed(Passed::budget, used);
  } else {
    const auto [why, holds] = pastProcess(n, all);
    passed(why, holds);
  }
  return false;
}

std::pair<Budget::Passed, int64_t> Budget::pastProcess(int64_t bytes, int64_t all) const {
  const int64_t alone = counted_.load(std::memory_order_relaxed) + bytes + outside_;
  if (alone > processSoft.load(std::memory_order_relaxed)) return {Passed::beyond, alone};
  return {Passed::process, all};
}

void Budget::passed(Passed what, int64_t holds) {
  int expected = 0;
  if (!passed_.compare_exchange_strong(expected, static_cast<int>(what),
                                       std::memory_order_acq_rel)) {
    return;
  }
  passedAt_.store(holds, std::memory_order_relaxed);
  givingBack.fetch_add(1, std::memory_order_relaxed);
  watch_.store(1, std::memory_order_release);
  Watcher::get().push(this);
}

void Budget::refuseFromWatcher() {
  const auto what = static_cast<Passed>(passed_.load(std::memory_order_relaxed));
  const int64_t holds = passedAt_.load(std::memory_order_relaxed);
  // Past the process's limit the request is refused for what the others hold, as a new request is
  // at its admission; past its own budget, for what its work holds.
  Error err;
  if (what == Passed::process) {
    err = processMemoryFull(holds);
  } else if (what == Passed::beyond) {
    err = beyondProcessLimit(static_cast<size_t>(holds));
  } else {
    std::string text = errBudgetExceeded.text();
    text.append(": its work holds ").append(std::to_string(holds));
    text.append(" bytes, past its budget of ").append(std::to_string(limit_));
    err = errors::wrapText(std::move(text), errBudgetExceeded);
  }
  {
    std::lock_guard lock(mu_);
    if (!refusal_) refusal_ = err;
  }
  cancels_.cancel(err);
  watch_.store(2, std::memory_order_release);
}

Error Budget::refuse(size_t bytes, std::string_view what) const {
  // What the request's own budget would hold is refused for what the others hold.
  const size_t u = used();
  if (bytes <= (u >= limit_ ? 0 : limit_ - u)) {
    const auto n = static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX / 4));
    const auto [why, holds] = pastProcess(n, inFlight.load(std::memory_order_relaxed));
    Error err = why == Passed::beyond ? beyondProcessLimit(static_cast<size_t>(holds))
                                      : processMemoryFull();
    std::lock_guard lock(mu_);
    if (!refusal_) refusal_ = err;
    return err;
  }
  std::string text = errBudgetExceeded.text();
  text.append(": ").append(what.empty() ? std::string_view("value") : what);
  text.append(" of ").append(std::to_string(bytes)).append(" bytes does not fit in the ");
  text.append(std::to_string(remaining())).append(" left of ").append(std::to_string(limit_));
  Error err = errors::wrapText(std::move(text), errBudgetExceeded);
  std::lock_guard lock(mu_);
  if (!refusal_) refusal_ = err;
  return err;
}

Error Budget::refusal() const {
  // A limit the allocator saw passed is recorded by the watcher within moments.
  while (passed_.load(std::memory_order_acquire) != 0 &&
         watch_.load(std::memory_order_acquire) != 2) {
    std::this_thread::yield();
  }
  std::lock_guard lock(mu_);
  return refusal_;
}

Error Budget::check(size_t bytes, std::string_view what) const {
  if (!fits(bytes)) return refuse(bytes, what);
  return {};
}

void setRequestBudget(size_t bytes) { requestLimit.store(bytes, std::memory_order_relaxed); }
size_t requestBudget() { return requestLimit.load(std::memory_order_relaxed); }

Budget* currentBudget() { return threadAccount.budget; }

namespace detail {
void flush() {
  ThreadAccount& t = threadAccount;
  if (t.budget != nullptr && t.pending != 0) t.budget->add(t.pending);
  t.pending = 0;
}
}  // namespace detail

BudgetScope::BudgetScope(Budget* budget) : previous_(threadAccount.budget) {
  detail::flush();
  threadAccount.budget = budget;
  if (budget != nullptr && budget->injected_ != nullptr) threadAccount.owed = true;
}

BudgetScope::~BudgetScope() {
  detail::flush();
  threadAccount.budget = previous_;
}

Error charge(size_t bytes, std::string_view what) { return check(bytes, what); }

Error check(size_t bytes, std::string_view what) {
  Budget* b = threadAccount.budget;
  return b != nullptr ? b->check(bytes, what) : Error();
}

size_t remaining() {
  Budget* b = threadAccount.budget;
  return b != nullptr ? b->remaining() : SIZE_MAX;
}

size_t largestPeak() {
  const int64_t l = largest.load(std::memory_order_relaxed);
  return l > 0 ? static_cast<size_t>(l) : 0;
}

size_t largestHeldPeak() {
  const int64_t l = largestHeld.load(std::memory_order_relaxed);
  return l > 0 ? static_cast<size_t>(l) : 0;
}

void resetLargestPeak() {
  largest.store(0, std::memory_order_relaxed);
  largestHeld.store(0, std::memory_order_relaxed);
}

}  // namespace platform::memory
