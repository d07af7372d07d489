#include "platform/memory/body_reservation.h"

#include <algorithm>
#include <utility>

#include "platform/memory/pool.h"

namespace platform::memory {

bool beyondLimit(size_t bytes) {
  const size_t limit = processLimit();
  if (limit == SIZE_MAX) return false;
  return bytes > limit || bodyBufferBytes(bytes) + bytes > limit;
}

BodyReservation::Status BodyReservation::reserve(size_t bodyBytes, size_t workFor, size_t total,
                                                 bool slow) {
  const size_t target = bodyBytes + workReservation(workFor);
  const size_t have = body_.bytes() + work_.bytes();
  if (target > have) {
    auto got = ticket_.grow(target - have, total);
    if (!got && ticket_.first()) {
      // What the pools keep is the first to go when memory is short.
      releasePools();
      got = ticket_.grow(target - have, total);
    }
    if (!got) return ticket_.mustGiveWay(slow) ? Status::giveWay : Status::wait;
    work_.absorb(std::move(*got));
  }
  // The body's share comes from what was taken; what the limit did not give a request that runs
  // alone is its own memory still, and counted so.
  body_.take(work_, bodyBytes);
  work_.setSmall(Ticket::isSmall(total));
  return Status::held;
}

void BodyReservation::shrink(size_t bodyBytes, size_t workFor) {
  const size_t before = bytes();
  const size_t work = workReservation(workFor);
  if (work_.bytes() > work) work_.giveBack(work_.bytes() - work);
  if (body_.bytes() > bodyBytes) body_.set(bodyBytes);
  ticket_.gaveBack(before - bytes());
}

Admission BodyReservation::takeWork() {
  ticket_.done();
  return std::move(work_);
}

}  // namespace platform::memory
