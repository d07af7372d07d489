#include "platform/memory/buffers.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace platform::memory {
namespace {

constexpr size_t kMiB = size_t{1} << 20;

// A buffer taken and let go as the HTTP layer does, its count held meanwhile.
std::string take(size_t bytes) {
  ExternalMemory external;
  std::optional<std::string> buffer = takeBuffer(bytes, external);
  EXPECT_TRUE(buffer) << bytes;
  EXPECT_GE(external.bytes(), bytes);
  external.set(0);
  return buffer ? std::move(*buffer) : std::string();
}
// `asked`: the bytes the buffer was taken for, when not its capacity.
void give(std::string& buffer, size_t asked = 0) {
  ExternalMemory external;
  external.set(buffer.capacity());
  giveBuffer(buffer, external, asked);
  EXPECT_EQ(external.bytes(), 0u);
}

// A buffer of `bytes` holding text, as a body and its answer leave it.
std::string usedBuffer(size_t bytes) {
  std::string buffer = take(bytes);
  buffer.assign(bytes, 'x');
  return buffer;
}

TEST(Buffers, APooledBufferGoesEmptyToTheNextRequestOfAboutItsSize) {
  releaseBuffers();
  std::string buffer = usedBuffer(2 * kMiB);
  const char* storage = buffer.data();
  give(buffer);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(pooledBuffers(), 1u);

  std::string next = take(2 * kMiB - 1000);
  EXPECT_EQ(next.data(), storage);
  EXPECT_TRUE(next.empty());
  EXPECT_GE(next.capacity(), 2 * kMiB - 1000);
  EXPECT_EQ(pooledBuffers(), 0u);
  releaseBuffers();
}

TEST(Buffers, OnlyABufferThatHoldsTheBytesWithoutBeingMoreThanAQuarterLargerIsTaken) {
  struct Case {
    size_t pooled;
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
    releaseBuffers();
    std::string buffer = usedBuffer(c.pooled);
    const char* storage = buffer.data();
    give(buffer);
    std::string next = take(c.asked);
    EXPECT_EQ(next.data() == storage, c.taken) << c.pooled << " for " << c.asked;
    EXPECT_GE(next.capacity(), c.asked);
    EXPECT_EQ(pooledBuffers(), c.taken ? 0u : 1u);
  }
  releaseBuffers();
}

// A body's buffer that its answer outgrew goes back at the answer's size: it is for the next body
// of about the size it was taken for, whose answer is likely to grow as much, unless it would hold
// that body more than four times over.
TEST(Buffers, ABufferThatGrewPastItsBodyGoesToTheNextBodyOfThatSize) {
  struct Case {
    size_t taken;  // the bytes the buffer was taken for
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
    releaseBuffers();
    std::string buffer = take(c.taken);
    buffer.assign(c.grown, 'x');  // the answer moves it to larger storage
    const char* storage = buffer.data();
    give(buffer, c.taken);
    ASSERT_EQ(pooledBuffers(), 1u);
    std::string next = take(c.asked);
    EXPECT_EQ(next.data() == storage, c.reused)
        << c.grown << " taken for " << c.taken << ", asked for " << c.asked;
    EXPECT_GE(next.capacity(), c.asked);
  }
  releaseBuffers();
}

TEST(Buffers, SmallAndVeryLargeBuffersAreFreedNotPooled) {
  releaseBuffers();
  for (size_t bytes :
       {size_t{64} << 10, kSmallestPooledBuffer - 100, kLargestPooledBuffer + kMiB}) {
    std::string buffer = usedBuffer(bytes);
    give(buffer);
    EXPECT_TRUE(buffer.empty());
    EXPECT_EQ(pooledBuffers(), 0u) << bytes;
  }
  // A small request takes no pooled buffer either.
  std::string buffer = usedBuffer(kSmallestPooledBuffer);
  give(buffer);
  EXPECT_LT(take(1000).capacity(), kSmallestPooledBuffer);
  EXPECT_EQ(pooledBuffers(), 1u);
  releaseBuffers();
}

TEST(Buffers, TrimmingFreesTheBuffersNoRequestTookSinceTheTrimBefore) {
  releaseBuffers();
  std::string buffer = usedBuffer(2 * kMiB);
  give(buffer);
  // Given back since the last trim: pooled once, freed by the next trim when no one took it.
  trimBuffers();
  EXPECT_EQ(pooledBuffers(), 1u);
  trimBuffers();
  EXPECT_EQ(pooledBuffers(), 0u);
  // One that steady traffic takes and gives back between trims stays.
  buffer = usedBuffer(2 * kMiB);
  give(buffer);
  for (int i = 0; i < 3; ++i) {
    trimBuffers();
    buffer = take(2 * kMiB);
    buffer.assign(2 * kMiB, 'y');
    give(buffer);
  }
  EXPECT_EQ(pooledBuffers(), 1u);
  releaseBuffers();
  EXPECT_EQ(pooledBuffers(), 0u);
}

TEST(Buffers, AtMostTwoBuffersPerCoreArePooled) {
  releaseBuffers();
  const size_t limit = 2 * std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::string> buffers;
  for (size_t i = 0; i < limit + 3; ++i) buffers.push_back(usedBuffer(kSmallestPooledBuffer));
  for (std::string& buffer : buffers) give(buffer);
  EXPECT_EQ(pooledBuffers(), limit);
  releaseBuffers();
}

TEST(Buffers, PooledBuffersAndTheBuffersTakenCountUnderTheProcessLimit) {
  releaseBuffers();
  ASSERT_EQ(inFlightBytes(), 0u);
  setProcessLimit(16 * kMiB);
  {
    ExternalMemory external;
    std::optional<std::string> buffer = takeBuffer(4 * kMiB, external);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(inFlightBytes(), 4 * kMiB) << "a buffer taken is held";
    buffer->assign(4 * kMiB, 'x');
    giveBuffer(*buffer, external, 4 * kMiB);
    EXPECT_EQ(pooledBuffers(), 1u);
    EXPECT_GE(inFlightBytes(), 4 * kMiB) << "a pooled buffer is held too";
    EXPECT_EQ(external.bytes(), 0u);

    // Its count moves with it to the next body that takes it.
    ExternalMemory next;
    buffer = takeBuffer(4 * kMiB, next);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(pooledBuffers(), 0u);
    EXPECT_EQ(inFlightBytes(), next.bytes());
    buffer->assign(4 * kMiB, 'x');
    giveBuffer(*buffer, next, 4 * kMiB);

    // A buffer that would pass the limit frees the pooled ones first, then is refused.
    ExternalMemory large;
    buffer = takeBuffer(14 * kMiB, large);
    ASSERT_TRUE(buffer);
    EXPECT_EQ(pooledBuffers(), 0u) << "freed to make space";
    ExternalMemory more;
    EXPECT_FALSE(takeBuffer(4 * kMiB, more));
    EXPECT_EQ(more.bytes(), 0u);
    // A buffer given back while the limit has no space for it is freed.
    std::string other(3 * kMiB, 'y');
    ExternalMemory otherExternal;
    otherExternal.set(other.capacity());
    giveBuffer(other, otherExternal, 0);
    EXPECT_EQ(pooledBuffers(), 0u);
  }
  EXPECT_EQ(inFlightBytes(), 0u) << "all external memory let go";
  setProcessLimit(SIZE_MAX);
}

}  // namespace
}  // namespace platform::memory
