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
#include "platform/memory/tuning.h"

namespace platform::memory {

const Error errProcessMemoryFull =
    errors::make("the service's memory is taken by the requests in flight");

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

// Whether the allocator returns freed pages at once: from past half the process's limit until
// below a quarter of it. Near the limit, pages a request frees would otherwise stay resident while
// the next ones land on others, and the process would grow past what its requests hold.
std::atomic<bool> returningAtOnce{false};
// The most inFlight has been since takeInFlightPeak last took it.
std::atomic<int64_t> inFlightPeak{0};

}  // namespace

void detail::notePressure(int64_t all) {
  int64_t peak = inFlightPeak.load(std::memory_order_relaxed);
  while (all > peak && !inFlightPeak.compare_exchange_weak(peak, all, std::memory_order_relaxed)) {
  }
  const int64_t soft = processSoft.load(std::memory_order_relaxed);
  if (soft == INT64_MAX) return;
  const bool high = all > soft / 2;
  if (high == returningAtOnce.load(std::memory_order_relaxed)) return;
  if (!high && all > soft / 4) return;
  if (returningAtOnce.exchange(high, std::memory_order_relaxed) == high) return;
  returnFreedPagesAtOnce(high);
  if (high) releaseFreeMemory();
}

void setProcessLimit(size_t bytes) {
  const int64_t soft = static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX));
  processSoft.store(soft, std::memory_order_relaxed);
  processHard.store(clampedAdd(soft, soft / 8), std::memory_order_relaxed);
  // A lifted limit takes the allocator's return of freed pages at once with it.
  if (soft == INT64_MAX && returningAtOnce.exchange(false, std::memory_order_relaxed)) {
    returnFreedPagesAtOnce(false);
  }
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

// Whether a request that finds no room gives up now: its wait is over, or the oldest request in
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

size_t workRoom(size_t bodyBytes) {
  const size_t most = (SIZE_MAX - kWorkPerRequest) / kWorkPerBodyQuarters;
  return std::min(bodyBytes, most) * kWorkPerBodyQuarters / 4 + kWorkPerRequest;
}

namespace {

// The tickets in line, by the order they joined it, with the room each asked for last (0 before
// it asked).
std::mutex lineMu;
auto* line = new std::map<uint64_t, int64_t>;  // guarded by lineMu; never destroyed
uint64_t nextTicket = 1;                       // guarded by lineMu
// How many tickets are in line (changed under lineMu, read without it).
std::atomic<size_t> lineLength{0};

// Takes `want` more under the soft limit with `beside` left for others, or with nothing in flight
// (and no one beside) whatever it is.
bool takeRoom(int64_t want, int64_t beside = 0) {
  const int64_t soft = processSoft.load(std::memory_order_relaxed);
  int64_t all = inFlight.load(std::memory_order_relaxed);
  while ((all <= 0 && beside == 0) || (all < soft && all + beside + want <= soft)) {
    if (inFlight.compare_exchange_weak(all, all + want, std::memory_order_relaxed)) {
      notePressure(all + want);
      return true;
    }
  }
  return false;
}

}  // namespace

Ticket::Ticket() = default;

Ticket::~Ticket() { leave(); }

void Ticket::join() {
  std::lock_guard lock(lineMu);
  seq_ = nextTicket++;
  line->emplace(seq_, 0);
  lineLength.fetch_add(1, std::memory_order_relaxed);
}

void Ticket::leave() {
  if (seq_ == 0) return;
  std::lock_guard lock(lineMu);
  line->erase(std::exchange(seq_, 0));
  lineLength.fetch_sub(1, std::memory_order_relaxed);
}

std::optional<Admission> Ticket::take(size_t bytes) {
  const int64_t want = static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX / 4));
  const int64_t soft = processSoft.load(std::memory_order_relaxed);
  if (std::exchange(fresh_, false)) {
    // While no one waits, a newcomer goes at once when the room is free, as the first in line
    // would; otherwise it joins the line here. Without a limit no one waits.
    if (soft == INT64_MAX || lineLength.load(std::memory_order_relaxed) == 0) {
      if (takeRoom(want)) return Admission(want);
      if (soft == INT64_MAX) return std::nullopt;
    }
    join();
  }
  if (seq_ == 0 || soft == INT64_MAX) {
    if (!takeRoom(want)) return std::nullopt;
    leave();
    return Admission(want);
  }
  std::lock_guard lock(lineMu);
  const auto self = line->find(seq_);
  self->second = want;
  // Those ahead keep the room they asked for: one behind them goes first only with room for all.
  int64_t ahead = 0;
  for (auto it = line->begin(); it != self; ++it) ahead = std::min(ahead + it->second, soft);
  const bool passes = want <= soft / static_cast<int64_t>(kPassShare);
  if (!takeRoom(want, passes ? 0 : ahead)) return std::nullopt;
  line->erase(self);
  lineLength.fetch_sub(1, std::memory_order_relaxed);
  seq_ = 0;
  return Admission(want);
}

bool Ticket::first() const {
  if (seq_ == 0) return true;
  std::lock_guard lock(lineMu);
  return line->begin()->first == seq_;
}

bool Ticket::vain() const {
  return oldestPastSoft.load(std::memory_order_relaxed) &&
         inFlight.load(std::memory_order_relaxed) > processSoft.load(std::memory_order_relaxed);
}

Result<Admission> admit(std::chrono::milliseconds wait, size_t floor) {
  const auto until = std::chrono::steady_clock::now() + wait;
  Ticket ticket;
  std::optional<WaitingAdmission> waiting;
  for (;;) {
    if (auto admitted = ticket.take(floor)) return std::move(*admitted);
    if (std::chrono::steady_clock::now() >= until || ticket.vain()) return processMemoryFull();
    if (!waiting) waiting.emplace();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

Admission& Admission::operator=(Admission&& o) noexcept {
  if (this != &o) {
    if (bytes_ != 0) inFlight.fetch_sub(bytes_, std::memory_order_relaxed);
    bytes_ = std::exchange(o.bytes_, 0);
  }
  return *this;
}

Admission::~Admission() {
  if (bytes_ != 0) inFlight.fetch_sub(bytes_, std::memory_order_relaxed);
}

Error processMemoryFull() { return processMemoryFull(inFlight.load(std::memory_order_relaxed)); }

Error processMemoryFull(int64_t all) {
  return errors::wrapText(
      errProcessMemoryFull.text() + ": they hold " + std::to_string(std::max<int64_t>(all, 0)) +
          " bytes of its limit of " + std::to_string(processSoft.load(std::memory_order_relaxed)),
      errProcessMemoryFull);
}

bool Hold::tryAdd(size_t bytes) {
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

void Hold::absorb(Admission& from, size_t bytes) {
  const int64_t n = std::min(from.bytes_, static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX)));
  from.bytes_ -= n;
  bytes_ += static_cast<size_t>(n);
}

void Hold::set(size_t bytes) {
  if (bytes == bytes_) return;
  const int64_t delta = static_cast<int64_t>(bytes) - static_cast<int64_t>(bytes_);
  notePressure(inFlight.fetch_add(delta, std::memory_order_relaxed) + delta);
  bytes_ = bytes;
}

}  // namespace platform::memory
