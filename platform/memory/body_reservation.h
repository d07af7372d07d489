// What a request holds under the process's limit while its body arrives: the body's bytes as they
// come, and beside them the room of the work the body will need once it is whole (workRoom of the
// bytes arrived so far), taken in the line of the requests waiting for room (Ticket::grow), in
// either framing. An upload that is slow to arrive holds the room of what has arrived, not of all
// it declared; one that gets no room waits, and gives way when the first in line is stalled by the
// room it holds (Ticket::mustGiveWay). A body that could not be served even alone is refused as
// soon as that is known (beyond).
#pragma once

#include <cstddef>

#include "platform/memory/process_limit.h"

namespace platform::memory {

// The storage a body of `bytes` takes its room for: the bytes, an eighth and a few more (a parser
// reads a little past its text's end, and an answer somewhat larger than its body is written
// there).
inline constexpr size_t kBodySlack = 64;
inline constexpr size_t kBodySlackShare = 8;
constexpr size_t bodyRoom(size_t bytes) {
  return bytes + bytes / kBodySlackShare + kBodySlack;
}

// Whether a request whose body holds `bytes` needs more than the process's limit even alone: the
// body's room and its decoded batch (at least its size again) pass the limit.
bool beyondLimit(size_t bytes);

class BodyReservation {
 public:
  enum class Room {
    held,     // the room is held: the body may take its next bytes
    wait,     // no room now: try again in a moment
    giveWay,  // the first in line waits for the room this one holds: refuse the request
  };

  BodyReservation() = default;
  BodyReservation(const BodyReservation&) = delete;
  BodyReservation& operator=(const BodyReservation&) = delete;

  // Holds `bodyBytes` for the body's storage (what it holds after its next read, or more) and
  // the work room of a body of `workFor` bytes. `total`: the request's whole room as far as it is
  // known (Ticket::grow); `slow`: the body arrives slowly, so that it gives way once it holds a
  // large share of the limit.
  Room reserve(size_t bodyBytes, size_t workFor, size_t total, bool slow);
  // Gives back what it holds beyond `bodyBytes` for the body and the work room of a body of
  // `workFor` bytes: a body slow to arrive holds the room of what has arrived, not of all of it.
  void shrink(size_t bodyBytes, size_t workFor);
  // Whether, holding room while the body arrives, this one is to give way to the first in line.
  bool mustGiveWay(bool slow) const { return ticket_.mustGiveWay(slow); }
  // Whether waiting on is in vain (Ticket::vain).
  bool vain(bool small) const { return ticket_.vain(small); }
  // What the reservation holds in all.
  size_t bytes() const { return body_.bytes() + work_.bytes(); }

  // The body's count (storage, then the answer in its place).
  Hold& body() { return body_; }
  // The work's room, once the body is whole: the reservation leaves the line.
  Admission takeWork();

 private:
  Ticket ticket_;
  Hold body_;
  Admission work_;
};

}  // namespace platform::memory
