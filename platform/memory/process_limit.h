// The process's bound on what all requests hold together: the limit (setProcessLimit), what the
// requests in flight hold under it, the admission queue a new request waits in for its
// reservation (admit, Ticket, Admission), and the memory held for requests outside of their
// accounts (ExternalMemory).
//
// What the requests in flight hold is the accounts of their budgets (platform/memory/budget.h)
// and what the HTTP layer holds for them outside of every account (ExternalMemory: a body while
// it is read, an answer while it is sent, pooled body buffers). A body is held before it
// is read, and refused when it would pass the limit; a request draws its budget from what is left
// of it, and admit() holds a new request back while nothing is left. The oldest request in flight
// may go on past the limit up to its hard limit (an eighth beyond it); once it does, the younger
// ones are refused at their next allocation past the limit and new ones at their admission, and
// the oldest, before its allocations past the hard limit are refused too, waits a moment for what
// they give back.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "platform/errors/errors.h"

namespace platform::memory {

class Budget;  // platform/memory/budget.h

// "the service's memory is taken by the requests in flight"
extern const Error errProcessMemoryFull;
// "the request needs more memory than the service's limit allows": a request that could not be
// served even alone, so that sending it again does not help.
extern const Error errBeyondProcessLimit;

// A reservation taken under the process's limit for a request about to start (admit, Ticket): the
// budget made with it counts it as held until the request's account holds more, so that requests
// admitted at once cannot together pass the limit before any of them has allocated. Given back
// when no budget takes it.
class Admission {
 public:
  Admission() = default;
  Admission(Admission&& o) noexcept : bytes_(o.bytes_), small_(o.small_) { o.bytes_ = 0; }
  Admission& operator=(Admission&& o) noexcept;
  Admission(const Admission&) = delete;
  ~Admission();
  size_t bytes() const { return static_cast<size_t>(bytes_); }
  // Takes over the reservation `other` took (left with none).
  void absorb(Admission&& other) { bytes_ += std::exchange(other.bytes_, 0); }
  // Whether it was taken for a small request (Ticket::isSmall), whose work answers to the hard
  // limit as the oldest request's does: it is let in past the limit, and so must go on there.
  bool small() const { return small_; }
  void setSmall(bool small) { small_ = small; }
  // Gives back `bytes` of the reservation (all of it when it took less).
  void giveBack(size_t bytes);

 private:
  friend class Budget;
  friend class Ticket;
  friend class ExternalMemory;
  explicit Admission(int64_t bytes, bool small = false) : bytes_(bytes), small_(small) {}
  int64_t bytes_ = 0;
  bool small_ = false;
};

// What a request's work holds at its peak beside its body, for a body of `bodyBytes`: decoding
// it (the parsers, sized for the text they read, and the batch), running a chain over the batch
// and writing the answer. bench/admission.sh measures it for the three signals, without a chain,
// with a transform chain that leaves the answer about the body's size and with one statement that
// sets an attribute on every record, point or span, at bodies of 16 and 64 MiB: at most 8.37
// times the body (logs setting an attribute; metrics 8.25; traces 6.08, as without a chain),
// 6.17 times when the answer does not outgrow the body's buffer. The payload's parser (its index
// and string buffer, about 5.7 times the text it is sized for) lives as long as the batch, which is
// built partly in its index; an answer that outgrows the body's buffer moves to storage twice its
// size while the batch is still there. A request is let in with kWorkPerBodyQuarters quarters of
// its body for its work (8.5 times), and kWorkPerRequest for what any request takes, beside its
// body's buffer, so that the requests let in finish within the process's limit, instead of each
// growing into memory another one was counting on.
inline constexpr size_t kWorkPerBodyQuarters = 34;
inline constexpr size_t kWorkPerRequest = size_t{256} << 10;
size_t workReservation(size_t bodyBytes);

// A request's place in the admission queue: the requests waiting for their reservation under the
// process's limit. They are let in in the order they joined it: memory given back goes to the one
// that has waited longest, not to whichever looks first, so that a large request is not kept out
// for ever by the ones that came after it. One may go past those ahead of it only when the limit
// has space for it and for all they asked for. A small one (its whole reservation at most a
// kPassShare-th of the limit) goes whenever what is held leaves space for it, counted against the
// hard limit (an eighth past the limit) and so also while a large request waits or runs past the
// limit: it takes little and gives it back soon. Without a limit no one waits. A ticket joins the
// queue at its first take, unless no one waits and its reservation is free then.
//
// A request whose reservation is more than the limit can give goes when nothing but itself and at
// most an eighth of the limit is in flight, with what the limit has left: the rest of its work
// answers to the limit as its budget's oldest request (platform/memory/budget.h), and is refused
// past it rather than taking the process past it.
//
// A body that arrives takes its reservation as it grows (grow), keeping its place in the queue
// until it is whole (done), so that one that is slow to arrive holds the reservation of what has
// arrived, not of all it declared. What the queued bodies took can stall the first in the queue:
// then the youngest of them that holds a reservation, and any slow one holding a large share of
// the limit, give way (mustGiveWay): their requests are refused and their reservations go back.
// Used by one thread at a time.
class Ticket {
 public:
  static constexpr size_t kPassShare = 256;
  // A body slow to arrive gives way, while the first in the queue is stalled, once it holds this
  // share of the limit.
  static constexpr size_t kSlowShare = 16;
  // How long the first in the queue waits, stalled, before the others give way to it.
  static constexpr std::chrono::milliseconds kGiveWayAfter{20};
  Ticket();
  ~Ticket();
  Ticket(const Ticket&) = delete;
  Ticket& operator=(const Ticket&) = delete;

  // `bytes` under the process's limit, when it is this ticket's turn and the requests in flight
  // leave them (or nothing is in flight, so that a request larger than the limit still runs
  // alone, with what the limit has; see above): the ticket leaves the queue with them. None
  // otherwise: it keeps its place, and the ones behind it leave it space for `bytes`. `total` is
  // its request's whole reservation as far as it is known: one that is small goes as said above,
  // and one larger than the limit, which can run only alone, keeps nothing from the others while
  // it waits. take(bytes) judges `bytes` alone.
  std::optional<Admission> take(size_t bytes) { return take(bytes, bytes); }
  std::optional<Admission> take(size_t bytes, size_t total);
  // The same, keeping the ticket's place in the queue (and counting what it holds there) until
  // done.
  std::optional<Admission> grow(size_t bytes, size_t total);
  // Leaves the queue: its request's reservation is whole, or it gave up.
  void done() { leave(); }
  // What grow took that its request gave back (Admission::giveBack).
  void gaveBack(size_t bytes);
  // Whether no ticket that joined the queue before this one is in it still.
  bool first() const;
  // Whether the oldest request in flight is past the limit and needs what the others hold, so
  // that waiting on will not help (never for a small request).
  bool oldestPastLimit(bool small = false) const;
  // Whether this ticket's request is to give up the reservation it holds for the first in the
  // queue, which has waited kGiveWayAfter without space: it is the youngest holding a reservation
  // behind it (of those whose reservation is not small and that hold more than a kPassShare-th of
  // the limit), or it is `slow`
  // and holds at least a kSlowShare-th of the limit.
  bool mustGiveWay(bool slow) const;
  // Whether a request's whole reservation of `bytes` is small (see above).
  static bool isSmall(size_t bytes);

 private:
  std::optional<Admission> taken(size_t bytes, size_t total, bool stay);
  void join();
  void leave();
  bool fresh_ = true;  // until its first take: it joins the queue then, when someone waits
  uint64_t seq_ = 0;   // 0 while out of the queue
  int64_t held_ = 0;   // what grow took
};

// The bound on what all requests in flight hold together (SIZE_MAX: none, the default).
void setProcessLimit(size_t bytes);
size_t processLimit();
// The default limit: 75% of the memory the process may have (availableMemory: the limit of its
// own cgroup, v1 or v2, or of an ancestor, else the machine's memory); 0 when neither can be read.
size_t defaultProcessLimit();
// What the requests in flight hold together: their accounts and external memory.
size_t inFlightBytes();
// The most the requests in flight held together at any moment since the call before (or since the
// process began), at least what they hold now, from which the next call's count starts.
size_t takeInFlightPeak();
// Waits up to `wait` for what the requests in flight hold to fall below the process's limit;
// errProcessMemoryFull when it does not, at once while the oldest request in flight is past the
// limit (it needs what the waiting ones hold). The second form waits in the admission queue
// (Ticket) for a reservation of `bytes` more (or for no request to be in flight, so that one
// larger than the limit still runs alone) and takes it for the request's budget.
Error admit(std::chrono::milliseconds wait);
Result<Admission> admit(std::chrono::milliseconds wait, size_t bytes);
// errProcessMemoryFull with what the requests in flight hold now and the limit: "the service's
// memory is taken by the requests in flight: they hold N bytes of its limit of L"; the second
// form with what they held when a request's account passed the limit. A request's budget refuses
// so once the account passes the process's limit, so that the request is answered as a new one
// that finds no space is (503), not as one past its own budget.
Error processMemoryFull();
Error processMemoryFull(int64_t held);
// errBeyondProcessLimit for a request that needs at least `needed` bytes: "the request needs more
// memory than the service's limit allows (sending it again will not help): at least N bytes,
// against a limit of L".
Error beyondProcessLimit(size_t needed);

// External memory: memory held for a request outside of its account (or pooled for the next
// ones), counted with the accounts under the process's limit. Move-only; what it holds is let go
// when it ends. Used by one thread at a time.
class ExternalMemory {
 public:
  ExternalMemory() = default;
  ~ExternalMemory() { set(0); }
  ExternalMemory(ExternalMemory&& other) noexcept : bytes_(std::exchange(other.bytes_, 0)) {}
  ExternalMemory& operator=(ExternalMemory&& other) noexcept {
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
  // Takes `bytes` of the reservation `from` took (all of it when it took less) and holds the rest
  // of `bytes` whatever the limit.
  void take(Admission& from, size_t bytes);
  // Takes over what `other` holds (left holding nothing).
  void absorb(ExternalMemory& other) { bytes_ += std::exchange(other.bytes_, 0); }
  // Takes over `bytes` of the reservation `from` took (all of it when it took less).
  void absorb(Admission& from, size_t bytes);
  size_t bytes() const { return bytes_; }

 private:
  size_t bytes_ = 0;
};

}  // namespace platform::memory
