#include "platform/memory/rooms.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace platform::memory {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// A room of `bytes` holding text, as a body and its answer leave it.
std::string usedRoom(size_t bytes) {
  std::string room = takeRoom(bytes);
  room.assign(bytes, 'x');
  return room;
}

TEST(Rooms, AKeptRoomGoesEmptyToTheNextRequestOfAboutItsSize) {
  releaseRooms();
  std::string room = usedRoom(2 * kMiB);
  const char* storage = room.data();
  giveRoom(room);
  EXPECT_TRUE(room.empty());
  EXPECT_EQ(keptRooms(), 1u);

  std::string next = takeRoom(2 * kMiB - 1000);
  EXPECT_EQ(next.data(), storage);
  EXPECT_TRUE(next.empty());
  EXPECT_GE(next.capacity(), 2 * kMiB - 1000);
  EXPECT_EQ(keptRooms(), 0u);
  releaseRooms();
}

TEST(Rooms, OnlyARoomThatHoldsTheBytesWithoutBeingMoreThanAQuarterLargerIsTaken) {
  struct Case {
    size_t kept;
    size_t asked;
    bool taken;
  };
  const Case cases[] = {
      {5 * kMiB, 5 * kMiB, true},
      {5 * kMiB, 5 * kMiB + 1, false},  // too small
      {5 * kMiB, 4 * kMiB, true},       // a quarter larger
      {5 * kMiB, 4 * kMiB - 1, false},  // more than a quarter larger
  };
  for (const Case& c : cases) {
    releaseRooms();
    std::string room = usedRoom(c.kept);
    const char* storage = room.data();
    giveRoom(room);
    std::string next = takeRoom(c.asked);
    EXPECT_EQ(next.data() == storage, c.taken) << c.kept << " for " << c.asked;
    EXPECT_GE(next.capacity(), c.asked);
    EXPECT_EQ(keptRooms(), c.taken ? 0u : 1u);
  }
  releaseRooms();
}

TEST(Rooms, SmallAndVeryLargeRoomsAreFreedNotKept) {
  releaseRooms();
  for (size_t bytes : {size_t{64} << 10, kSmallestRoom - 100, kLargestRoom + kMiB}) {
    std::string room = usedRoom(bytes);
    giveRoom(room);
    EXPECT_TRUE(room.empty());
    EXPECT_EQ(keptRooms(), 0u) << bytes;
  }
  // A small request takes no kept room either.
  std::string room = usedRoom(kSmallestRoom);
  giveRoom(room);
  EXPECT_LT(takeRoom(1000).capacity(), kSmallestRoom);
  EXPECT_EQ(keptRooms(), 1u);
  releaseRooms();
}

TEST(Rooms, TrimmingFreesTheRoomsNoRequestTookSinceTheTrimBefore) {
  releaseRooms();
  std::string room = usedRoom(2 * kMiB);
  giveRoom(room);
  // Given back since the last trim: kept once, freed by the next trim when no one took it.
  trimRooms();
  EXPECT_EQ(keptRooms(), 1u);
  trimRooms();
  EXPECT_EQ(keptRooms(), 0u);
  // One that steady traffic takes and gives back between trims stays.
  room = usedRoom(2 * kMiB);
  giveRoom(room);
  for (int i = 0; i < 3; ++i) {
    trimRooms();
    room = takeRoom(2 * kMiB);
    room.assign(2 * kMiB, 'y');
    giveRoom(room);
  }
  EXPECT_EQ(keptRooms(), 1u);
  releaseRooms();
  EXPECT_EQ(keptRooms(), 0u);
}

TEST(Rooms, AtMostTwoRoomsPerCoreAreKept) {
  releaseRooms();
  const size_t limit = 2 * std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> rooms;
  for (size_t i = 0; i < limit + 3; ++i) rooms.push_back(usedRoom(kSmallestRoom));
  for (std::string& room : rooms) giveRoom(room);
  EXPECT_EQ(keptRooms(), limit);
  releaseRooms();
}

}  // namespace
}  // namespace platform::memory
