// What a request holds under the process's limit while its body arrives: the body's bytes as they
// come, and beside them the reservation of the work the body will need once it is whole
// (workReservation of the bytes arrived so far), taken in the admission queue (Ticket::grow), in
// either framing. An upload that is slow to arrive holds the reservation of what has arrived, not
// of all it declared; one that gets no space waits, and gives way when the first in the queue is
// stalled by the reservation it holds (Ticket::mustGiveWay). A body that could not be served even
// alone is refused as soon as that is known (beyond).
#pragma once

#include <cstddef>

#include "platform/memory/process_limit.h"

namespace platform::memory {

// The size of the buffer a body of `bytes` is reserved for: the bytes, an eighth and a few more (a
// parser reads a little past its text's end, and an answer somewhat larger than its body is
// written there).
inline constexpr size_t kBodySlack = 64;
inline constexpr size_t kBodySlackShare = 8;
constexpr size_t bodyBufferBytes(size_t bytes) {
  return bytes + bytes / kBodySlackShare + kBodySlack;
}

// Whether a request whose body holds `bytes` needs more than the process's limit even alone: the
// body's buffer and its decoded batch (at least its size again) pass the limit.
bool beyondLimit(size_t bytes);

class BodyReservation {
 public:
  enum class Status {
    held,     // the reservation is held: the body may take its next bytes
    wait,     // no space now: try again in a moment
    giveWay,  // the first in the queue waits for what this one holds: refuse the request
  };

  BodyReservation() = default;
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;

  // Holds `bodyBytes` for the body's buffer (what it holds after its next read, or more) and the
  // work reservation of a body of `workFor` bytes. `total`: the request's whole reservation as far
  // as it is known (Ticket::grow); `slow`: the body arrives slowly, so that it gives way once it
  // holds a large share of the limit.
  Status reserve(size_t bodyBytes, size_t workFor, size_t total, bool slow);
  // Gives back what it holds beyond `bodyBytes` for the body and the work reservation of a body of
  // `workFor` bytes: a body slow to arrive holds the reservation of what has arrived, not of all of
  // it.
  void shrink(size_t bodyBytes, size_t workFor);
  // Whether, holding a reservation while the body arrives, this one is to give way to the first in
  // the queue.
  bool mustGiveWay(bool slow) const { return ticket_.mustGiveWay(slow); }
  // Whether the oldest request in flight is past the limit, so that waiting on will not help
  // (Ticket::oldestPastLimit).
  bool oldestPastLimit(bool small) const { return ticket_.oldestPastLimit(small); }
  // What the reservation holds in all.
  size_t bytes() const { return body_.bytes() + work_.bytes(); }

  // The body's count (storage, then the answer in its place).
  ExternalMemory& body() { return body_; }
  // The work's reservation, once the body is whole: the body reservation leaves the queue.
  Admission takeWork();

 private:
  Ticket ticket_;
  ExternalMemory body_;
  Admission work_;
};

}  // namespace platform::memory
