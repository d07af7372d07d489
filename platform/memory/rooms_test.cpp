#include "platform/memory/rooms.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::memory {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// A room taken and let go as the HTTP layer does, its count held meanwhile.
std::string take(size_t bytes) {
  Hold hold;
  std::optional<std::string> room = takeRoom(bytes, hold);
  EXPECT_TRUE(room) << bytes;
  EXPECT_GE(hold.bytes(), bytes);
  hold.set(0);
  return room ? std::move(*room) : std::string();
}
// `asked`: the bytes the room was taken for, when not its capacity.
void give(std::string& room, size_t asked = 0) {
  Hold hold;
  hold.set(room.capacity());
  giveRoom(room, hold, asked);
  EXPECT_EQ(hold.bytes(), 0u);
}

// A room of `bytes` holding text, as a body and its answer leave it.
std::string usedRoom(size_t bytes) {
  std::string room = take(bytes);
  room.assign(bytes, 'x');
  return room;
}

TEST(Rooms, AKeptRoomGoesEmptyToTheNextRequestOfAboutItsSize) {
  releaseRooms();
  std::string room = usedRoom(2 * kMiB);
  const char* storage = room.data();
  give(room);
  EXPECT_TRUE(room.empty());
  EXPECT_EQ(keptRooms(), 1u);

  std::string next = take(2 * kMiB - 1000);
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
    give(room);
    std::string next = take(c.asked);
    EXPECT_EQ(next.data() == storage, c.taken) << c.kept << " for " << c.asked;
    EXPECT_GE(next.capacity(), c.asked);
    EXPECT_EQ(keptRooms(), c.taken ? 0u : 1u);
  }
  releaseRooms();
}

// A body's room that its answer outgrew goes back at the answer's size: it is for the next body
// of about the size it was taken for, whose answer is likely to grow as much, unless it would hold
// that body more than four times over.
TEST(Rooms, ARoomThatGrewPastItsBodyGoesToTheNextBodyOfThatSize) {
  struct Case {
    size_t taken;  // the bytes the room was taken for
    size_t grown;  // its capacity once the answer is written
    size_t asked;  // the next body's
    bool reused;
  };
  const Case cases[] = {
      {2 * kMiB, 7 * kMiB / 2, 2 * kMiB, true},
      {2 * kMiB, 7 * kMiB / 2, 2 * kMiB - kMiB / 4, true},  // a quarter under what it was taken for
      {2 * kMiB, 7 * kMiB / 2, 2 * kMiB + 1000, true},      // a body of the load a little longer
      {2 * kMiB, 7 * kMiB / 2, 2 * kMiB + kMiB / 2, true},  // a quarter over
      {2 * kMiB, 7 * kMiB / 2, 2 * kMiB + kMiB / 2 + 1, false},  // more than a quarter over
      {2 * kMiB, 7 * kMiB / 2, 3 * kMiB, false},                 // it was taken for far less
      {2 * kMiB, 7 * kMiB / 2, kMiB + kMiB / 2, false},          // for over a quarter more
      {2 * kMiB, 9 * kMiB, 2 * kMiB, false},                     // over four times the body
  };
  for (const Case& c : cases) {
    releaseRooms();
    std::string room = take(c.taken);
    room.assign(c.grown, 'x');  // the answer moves it to larger storage
    const char* storage = room.data();
    give(room, c.taken);
    ASSERT_EQ(keptRooms(), 1u);
    std::string next = take(c.asked);
    EXPECT_EQ(next.data() == storage, c.reused)
        << c.grown << " taken for " << c.taken << ", asked for " << c.asked;
    EXPECT_GE(next.capacity(), c.asked);
  }
  releaseRooms();
}

TEST(Rooms, SmallAndVeryLargeRoomsAreFreedNotKept) {
  releaseRooms();
  for (size_t bytes : {size_t{64} << 10, kSmallestRoom - 100, kLargestRoom + kMiB}) {
    std::string room = usedRoom(bytes);
    give(room);
    EXPECT_TRUE(room.empty());
    EXPECT_EQ(keptRooms(), 0u) << bytes;
  }
  // A small request takes no kept room either.
  std::string room = usedRoom(kSmallestRoom);
  give(room);
  EXPECT_LT(take(1000).capacity(), kSmallestRoom);
  EXPECT_EQ(keptRooms(), 1u);
  releaseRooms();
}

TEST(Rooms, TrimmingFreesTheRoomsNoRequestTookSinceTheTrimBefore) {
  releaseRooms();
  std::string room = usedRoom(2 * kMiB);
  give(room);
  // Given back since the last trim: kept once, freed by the next trim when no one took it.
  trimRooms();
  EXPECT_EQ(keptRooms(), 1u);
  trimRooms();
  EXPECT_EQ(keptRooms(), 0u);
  // One that steady traffic takes and gives back between trims stays.
  room = usedRoom(2 * kMiB);
  give(room);
  for (int i = 0; i < 3; ++i) {
    trimRooms();
    room = take(2 * kMiB);
    room.assign(2 * kMiB, 'y');
    give(room);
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
  for (std::string& room : rooms) give(room);
  EXPECT_EQ(keptRooms(), limit);
  releaseRooms();
}

TEST(Rooms, KeptRoomsAndTheRoomsTakenCountUnderTheProcessLimit) {
  releaseRooms();
  ASSERT_EQ(inFlightBytes(), 0u);
  setProcessLimit(16 * kMiB);
  {
    Hold hold;
    std::optional<std::string> room = takeRoom(4 * kMiB, hold);
    ASSERT_TRUE(room);
    EXPECT_EQ(inFlightBytes(), 4 * kMiB) << "a room taken is held";
    room->assign(4 * kMiB, 'x');
    giveRoom(*room, hold, 4 * kMiB);
    EXPECT_EQ(keptRooms(), 1u);
    EXPECT_GE(inFlightBytes(), 4 * kMiB) << "a kept room is held too";
    EXPECT_EQ(hold.bytes(), 0u);

    // Its count moves with it to the next body that takes it.
    Hold next;
    room = takeRoom(4 * kMiB, next);
    ASSERT_TRUE(room);
    EXPECT_EQ(keptRooms(), 0u);
    EXPECT_EQ(inFlightBytes(), next.bytes());
    room->assign(4 * kMiB, 'x');
    giveRoom(*room, next, 4 * kMiB);

    // A room that would pass the limit frees the kept ones first, then is refused.
    Hold large;
    room = takeRoom(14 * kMiB, large);
    ASSERT_TRUE(room);
    EXPECT_EQ(keptRooms(), 0u) << "freed to make room";
    Hold more;
    EXPECT_FALSE(takeRoom(4 * kMiB, more));
    EXPECT_EQ(more.bytes(), 0u);
    // A room given back while the limit has no room for it is freed.
    std::string other(3 * kMiB, 'y');
    Hold otherHold;
    otherHold.set(other.capacity());
    giveRoom(other, otherHold, 0);
    EXPECT_EQ(keptRooms(), 0u);
  }
  EXPECT_EQ(inFlightBytes(), 0u) << "every hold let go";
  setProcessLimit(SIZE_MAX);
}

}  // namespace
}  // namespace platform::memory
