#include "platform/memory/rooms.h"

#include <algorithm>
#include <utility>

#include "platform/memory/kept.h"
#include "platform/memory/release.h"

namespace platform::memory {

namespace {

// A kept room and its count under the process's limit.
struct Room {
  std::string storage;
  Hold hold;
  size_t asked = 0;  // the bytes it was taken for last (at most its capacity)
};

Kept<Room>& rooms() {
  // Never destroyed: rooms may come back from threads that outlive static destruction.
  static auto* kept = [] {
    keepsForLater(&releaseRooms);
    return new Kept<Room>;
  }();
  return *kept;
}

// Gives the allocator's free pages beyond what the process's limit leaves, with `bytes` more held,
// back to the system: they are the process's memory too, and a new room may land on other pages
// than those.
void returnFreePages(size_t bytes) {
  const size_t limit = processLimit();
  if (limit == SIZE_MAX || bytes < kSmallestRoom) return;
  const size_t held = inFlightBytes();
  const size_t left = held >= limit ? 0 : limit - held;
  const size_t free = freeBytes();
  if (free > left) releaseFreeMemory(free - left);
}

// A kept room for a body of `bytes`: one that holds them, at most kRoomOverBody times over, and was
// taken last for about as many (the larger of the two at most a quarter over the smaller): bodies
// of one load differ by a few bytes either way, and a room that an answer grew holds the next
// such body's answer only if that body can take it.
std::optional<Room> keptRoom(size_t bytes) {
  if (bytes < kSmallestRoom || bytes > kLargestRoom) return std::nullopt;
  return rooms().take([bytes](const Room& r) {
    const size_t capacity = r.storage.capacity();
    const size_t fewer = std::min(r.asked, bytes);
    return capacity >= bytes && capacity / kRoomOverBody <= bytes &&
           std::max(r.asked, bytes) - fewer <= fewer / 4;
  });
}

}  // namespace

std::optional<std::string> takeKeptRoom(size_t bytes, Hold& hold) {
  auto kept = keptRoom(bytes);
  if (!kept) return std::nullopt;
  hold.absorb(kept->hold);
  return std::move(kept->storage);
}

std::string freshRoom(size_t bytes) {
  returnFreePages(bytes);
  std::string room;
  room.reserve(bytes);
  return room;
}

std::optional<std::string> takeRoom(size_t bytes, Hold& hold) {
  if (auto kept = takeKeptRoom(bytes, hold)) return kept;
  if (!hold.tryAdd(bytes)) {
    // What is kept for later is the first to go when memory is short.
    releaseKept();
    if (!hold.tryAdd(bytes)) return std::nullopt;
  }
  return freshRoom(bytes);
}

void giveRoom(std::string& s, Hold& hold, size_t asked) {
  std::string storage = std::exchange(s, std::string());
  hold.set(0);
  if (storage.capacity() < kSmallestRoom || storage.capacity() > kLargestRoom) return;
  Room room;
  if (!room.hold.tryAdd(storage.capacity())) return;
  storage.clear();
  room.asked = asked != 0 ? std::min(asked, storage.capacity()) : storage.capacity();
  room.storage = std::move(storage);
  rooms().give(std::move(room));
}

void trimRooms() { rooms().trim(); }
void releaseRooms() { rooms().release(); }
size_t keptRooms() { return rooms().size(); }

}  // namespace platform::memory
