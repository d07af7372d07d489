#include "platform/memory/process_limit.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/memory/process_account.h"
#include "platform/memory/readings.h"
#include "platform/memory/release.h"

namespace platform::memory {

const Error errProcessMemoryFull =
    errors::make("the service's memory is taken by the requests in flight");
const Error errBeyondProcessLimit =
    errors::make("the request needs more memory than the service's limit allows");

namespace detail {

std::atomic<int64_t> processSoft{INT64_MAX};
std::atomic<int64_t> processHard{INT64_MAX};
std::atomic<int64_t> inFlight{0};
std::atomic<bool> oldestPastSoft{false};
std::atomic<int> givingBack{0};

}  // namespace detail

namespace {

using detail::clampedAdd;
using detail::givingBack;
using detail::inFlight;
using detail::notePressure;
using detail::oldestPastSoft;
using detail::processHard;
using detail::processSoft;

// The most inFlight has been since takeInFlightPeak last took it.
std::atomic<int64_t> inFlightPeak{0};

}  // namespace

void detail::notePressure(int64_t all) {
  int64_t peak = inFlightPeak.load(std::memory_order_relaxed);
  while (all > peak && !inFlightPeak.compare_exchange_weak(peak, all, std::memory_order_relaxed)) {
  }
  returnAtOnceNear(all, processSoft.load(std::memory_order_relaxed));
}

void setProcessLimit(size_t bytes) {
  const int64_t soft = static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX));
  processSoft.store(soft, std::memory_order_relaxed);
  processHard.store(clampedAdd(soft, soft / 8), std::memory_order_relaxed);
  // A lifted limit takes the allocator's return of freed pages at once with it.
  if (soft == INT64_MAX) returnAtOnceNear(0, 0);
}

size_t processLimit() {
  const int64_t soft = processSoft.load(std::memory_order_relaxed);
  return soft == INT64_MAX ? SIZE_MAX : static_cast<size_t>(soft);
}

size_t defaultProcessLimit() { return availableMemory() / 4 * 3; }

size_t inFlightBytes() {
  const int64_t all = inFlight.load(std::memory_order_relaxed);
  return all > 0 ? static_cast<size_t>(all) : 0;
}

size_t takeInFlightPeak() {
  const int64_t now = inFlight.load(std::memory_order_relaxed);
  const int64_t peak = std::max(inFlightPeak.exchange(now, std::memory_order_relaxed), now);
  return peak > 0 ? static_cast<size_t>(peak) : 0;
}

namespace {

// A request waiting for its admission holds its body meanwhile: memory that comes back once it is
// refused, which the oldest request may wait for.
struct WaitingAdmission {
  WaitingAdmission() { givingBack.fetch_add(1, std::memory_order_relaxed); }
  ~WaitingAdmission() { givingBack.fetch_sub(1, std::memory_order_relaxed); }
  WaitingAdmission(const WaitingAdmission&) = delete;
  WaitingAdmission& operator=(const WaitingAdmission&) = delete;
};

// Whether a request that finds no space gives up now: its wait is over, or the oldest request in
// flight is past the soft limit and needs what the waiting ones hold.
bool admissionOver(std::chrono::steady_clock::time_point until, int64_t all) {
  return std::chrono::steady_clock::now() >= until ||
         (oldestPastSoft.load(std::memory_order_relaxed) &&
          all > processSoft.load(std::memory_order_relaxed));
}

}  // namespace

Error admit(std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  std::optional<WaitingAdmission> waiting;
  for (;;) {
    const int64_t soft = processSoft.load(std::memory_order_relaxed);
    const int64_t all = inFlight.load(std::memory_order_relaxed);
    if (all < soft) return {};
    if (admissionOver(until, all)) return processMemoryFull();
    if (!waiting) waiting.emplace();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

size_t workReservation(size_t bodyBytes) {
  const size_t most = (SIZE_MAX - kWorkPerRequest) / kWorkPerBodyQuarters;
  return std::min(bodyBytes, most) * kWorkPerBodyQuarters / 4 + kWorkPerRequest;
}

namespace {

// A ticket's place in the admission queue: the reservation it asked for last (0 before it asked,
// and once it had it), and what it took while queued (grow).
struct Place {
  int64_t ask = 0;
  int64_t held = 0;
  bool small = false;  // its request's whole reservation is small: it is not asked to give way
};

// The tickets in the queue, by the order they joined it.
std::mutex queueMu;
auto* queue = new std::map<uint64_t, Place>;  // guarded by queueMu; never destroyed
uint64_t nextTicket = 1;                      // guarded by queueMu
// How many queued tickets wait for their reservation (ask it, changed under queueMu, read without
// it).
std::atomic<size_t> waitingCount{0};
// Since when the first in the queue waiting for its reservation has found no space (steady clock,
// in nanoseconds), and which ticket that is (0: none; both guarded by queueMu).
int64_t firstStalledSince = 0;
uint64_t firstStalled = 0;

// Sets what the ticket in `place` asks for, keeping waitingCount. Under queueMu.
void setAsk(Place& place, int64_t ask) {
  if ((place.ask > 0) != (ask > 0)) {
    waitingCount.fetch_add(ask > 0 ? 1 : size_t(-1), std::memory_order_relaxed);
  }
  place.ask = ask;
}

int64_t nowNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes up to `want` more under the soft limit with `beside` left for others (none taken: none);
// or, `alone` (no other ticket waits for a reservation) with nothing in flight but the `own` bytes
// of the one asking and at most an eighth of the limit besides (what small requests may hold past
// it), what the limit has left of `want`, perhaps nothing: a request larger than the limit runs so,
// alone but for small ones, instead of waiting for a moment when no small one is in flight. A small
// request's reservation counts against the hard limit instead, and leaves nothing beside.
std::optional<int64_t> reserveInFlight(int64_t want, int64_t beside, int64_t own, bool small,
                                       bool alone) {
  const int64_t soft = processSoft.load(std::memory_order_relaxed);
  const int64_t bound = small ? processHard.load(std::memory_order_relaxed) : soft;
  if (small) beside = 0;
  int64_t all = inFlight.load(std::memory_order_relaxed);
  for (;;) {
    int64_t take = want;
    if (all < bound && all + beside + want <= bound) {
      // space for all of it
    } else if (alone && all - own <= soft / 8) {
      take = std::clamp<int64_t>(soft - all, 0, want);
    } else {
      return std::nullopt;
    }
    if (inFlight.compare_exchange_weak(all, all + take, std::memory_order_relaxed)) {
      notePressure(all + take);
      return take;
    }
  }
}

}  // namespace

Ticket::Ticket() = default;

Ticket::~Ticket() { leave(); }

bool Ticket::isSmall(size_t bytes) {
  const int64_t soft = processSoft.load(std::memory_order_relaxed);
  return soft != INT64_MAX &&
         static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX)) <=
             soft / static_cast<int64_t>(kPassShare);
}

void Ticket::join() {
  std::lock_guard lock(queueMu);
  seq_ = nextTicket++;
  queue->emplace(seq_, Place{.ask = 0, .held = held_});
}

void Ticket::leave() {
  if (seq_ == 0) return;
  std::lock_guard lock(queueMu);
  if (firstStalled == seq_) firstStalledSince = firstStalled = 0;
  const auto self = queue->find(seq_);
  setAsk(self->second, 0);
  queue->erase(self);
  seq_ = 0;
}

std::optional<Admission> Ticket::take(size_t bytes, size_t total) {
  return taken(bytes, total, false);
}

std::optional<Admission> Ticket::grow(size_t bytes, size_t total) {
  return taken(bytes, total, true);
}

std::optional<Admission> Ticket::taken(size_t bytes, size_t total, bool stay) {
  const int64_t want = static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX / 4));
  const int64_t soft = processSoft.load(std::memory_order_relaxed);
  const bool small = isSmall(total);
  // One that needs more than the limit runs only alone: while it waits, the others need not leave
  // it space (they would wait for as long as it does).
  const bool beyond = std::min<size_t>(total, INT64_MAX) > static_cast<size_t>(soft);
  const auto got = [&](int64_t n) {
    if (stay) held_ += n;
    return Admission(n, small);
  };
  // Without a limit no one waits.
  if (soft == INT64_MAX) {
    auto n = reserveInFlight(want, 0, held_, small, true);
    if (!n) return std::nullopt;
    return got(*n);
  }
  const bool fresh = std::exchange(fresh_, false);
  if (seq_ == 0) {
    // While no one waits, a newcomer goes at once when its reservation is free, as the first in
    // the queue would; otherwise it joins the queue here. One that left the queue does not join it
    // again. A body that grows joins it at once, so that it may be asked to give way, unless it is
    // small (it never is), and then when it first finds no space.
    if (fresh ? waitingCount.load(std::memory_order_relaxed) == 0 && (!stay || small) : !stay) {
      const bool alone = waitingCount.load(std::memory_order_relaxed) == 0;
      if (auto n = reserveInFlight(want, 0, held_, small, alone)) return got(*n);
      if (!fresh) return std::nullopt;
    }
    join();
  }
  std::lock_guard lock(queueMu);
  const auto self = queue->find(seq_);
  // Those ahead keep the reservations they asked for: one behind them goes first only with space
  // for all.
  int64_t ahead = 0;
  for (auto it = queue->begin(); it != self; ++it) ahead = std::min(ahead + it->second.ask, soft);
  self->second.small = small;
  const bool alone = ahead == 0 && waitingCount.load(std::memory_order_relaxed) ==
                                       (self->second.ask > 0 ? 1 : 0);
  const auto n = reserveInFlight(want, ahead, held_, small, alone);
  if (!n) {
    setAsk(self->second, beyond ? 0 : want);
    if (!beyond && ahead == 0 && firstStalled != seq_) {
      firstStalled = seq_;
      firstStalledSince = nowNanos();
    }
    return std::nullopt;
  }
  if (firstStalled == seq_) firstStalledSince = firstStalled = 0;
  setAsk(self->second, 0);
  if (stay) {
    self->second.held += *n;
    return got(*n);
  }
  queue->erase(self);
  seq_ = 0;
  return Admission(*n, small);
}

void Ticket::gaveBack(size_t bytes) {
  const int64_t n = std::min(held_, static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX)));
  held_ -= n;
  if (seq_ == 0) return;
  std::lock_guard lock(queueMu);
  queue->find(seq_)->second.held -= n;
}

bool Ticket::first() const {
  if (seq_ == 0) return true;
  std::lock_guard lock(queueMu);
  for (auto it = queue->begin(); it->first != seq_; ++it) {
    if (it->second.ask > 0) return false;
  }
  return true;
}

bool Ticket::oldestPastLimit(bool small) const {
  return !small && oldestPastSoft.load(std::memory_order_relaxed) &&
         inFlight.load(std::memory_order_relaxed) > processSoft.load(std::memory_order_relaxed);
}

bool Ticket::mustGiveWay(bool slow) const {
  if (seq_ == 0 || held_ == 0) return false;
  std::lock_guard lock(queueMu);
  if (firstStalled == 0 || firstStalled == seq_ ||
      nowNanos() - firstStalledSince <
          std::chrono::duration_cast<std::chrono::nanoseconds>(kGiveWayAfter).count()) {
    return false;
  }
  const int64_t soft = processSoft.load(std::memory_order_relaxed);
  if (slow && held_ >= soft / static_cast<int64_t>(kSlowShare)) return true;
  // The youngest holding a reservation behind the stalled one; small ones, and those holding a
  // small share (a body's first step), free too little to be asked.
  const int64_t share = soft / static_cast<int64_t>(kPassShare);
  for (auto it = queue->rbegin(); it != queue->rend() && it->first > firstStalled; ++it) {
    if (it->second.held > share && !it->second.small) return it->first == seq_;
  }
  return false;
}

Result<Admission> admit(std::chrono::milliseconds wait, size_t bytes) {
  const auto until = std::chrono::steady_clock::now() + wait;
  const bool small = Ticket::isSmall(bytes);
  Ticket ticket;
  std::optional<WaitingAdmission> waiting;
  for (;;) {
    if (auto admitted = ticket.take(bytes)) return std::move(*admitted);
    if (std::chrono::steady_clock::now() >= until || ticket.oldestPastLimit(small))
      return processMemoryFull();
    if (!waiting) waiting.emplace();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Admission& Admission::operator=(Admission&& o) noexcept {
  if (this != &o) {
    if (bytes_ != 0) inFlight.fetch_sub(bytes_, std::memory_order_relaxed);
    bytes_ = std::exchange(o.bytes_, 0);
    small_ = o.small_;
  }
  return *this;
}

void Admission::giveBack(size_t bytes) {
  const int64_t n = std::min(bytes_, static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX)));
  bytes_ -= n;
  if (n != 0) inFlight.fetch_sub(n, std::memory_order_relaxed);
}

Admission::~Admission() {
  if (bytes_ != 0) inFlight.fetch_sub(bytes_, std::memory_order_relaxed);
}

Error beyondProcessLimit(size_t needed) {
  return errors::wrapText(errBeyondProcessLimit.text() +
                              " (sending it again will not help): at least " +
                              std::to_string(needed) + " bytes, against a limit of " +
                              std::to_string(processSoft.load(std::memory_order_relaxed)),
                          errBeyondProcessLimit);
}

Error processMemoryFull() { return processMemoryFull(inFlight.load(std::memory_order_relaxed)); }

Error processMemoryFull(int64_t all) {
  return errors::wrapText(
      errProcessMemoryFull.text() + ": they hold " + std::to_string(std::max<int64_t>(all, 0)) +
          " bytes of its limit of " + std::to_string(processSoft.load(std::memory_order_relaxed)),
      errProcessMemoryFull);
}

bool ExternalMemory::tryAdd(size_t bytes) {
  const int64_t n = static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX / 4));
  const int64_t soft = processSoft.load(std::memory_order_relaxed);
  int64_t all = inFlight.load(std::memory_order_relaxed);
  do {
    if (soft != INT64_MAX && all + n > soft) return false;
  } while (!inFlight.compare_exchange_weak(all, all + n, std::memory_order_relaxed));
  bytes_ += static_cast<size_t>(n);
  notePressure(all + n);
  return true;
}

void ExternalMemory::absorb(Admission& from, size_t bytes) {
  const int64_t n = std::min(from.bytes_, static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX)));
  from.bytes_ -= n;
  bytes_ += static_cast<size_t>(n);
}

void ExternalMemory::take(Admission& from, size_t bytes) {
  if (bytes <= bytes_) return;
  absorb(from, bytes - bytes_);
  set(bytes);
}

void ExternalMemory::set(size_t bytes) {
  if (bytes == bytes_) return;
  const int64_t delta = static_cast<int64_t>(bytes) - static_cast<int64_t>(bytes_);
  notePressure(inFlight.fetch_add(delta, std::memory_order_relaxed) + delta);
  bytes_ = bytes;
}

}  // namespace platform::memory
