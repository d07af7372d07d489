#include "platform/memory/rooms.h"

#include <utility>

#include "platform/memory/kept.h"

namespace platform::memory {

namespace {

Kept<std::string>& rooms() {
  // Never destroyed: rooms may come back from threads that outlive static destruction.
  static auto* kept = new Kept<std::string>;
  return *kept;
}

}  // namespace

std::string takeRoom(size_t bytes) {
  std::string room;
  if (bytes >= kSmallestRoom && bytes <= kLargestRoom) {
    auto kept = rooms().take([bytes](const std::string& r) {
      return r.capacity() >= bytes && r.capacity() - bytes <= bytes / 4;
    });
    if (kept) room = std::move(*kept);
  }
  room.reserve(bytes);
  return room;
}

void giveRoom(std::string& s) {
  std::string room = std::exchange(s, std::string());
  if (room.capacity() < kSmallestRoom || room.capacity() > kLargestRoom) return;
  room.clear();
  rooms().give(std::move(room));
}

void trimRooms() { rooms().trim(); }
void releaseRooms() { rooms().release(); }
size_t keptRooms() { return rooms().size(); }

}  // namespace platform::memory
