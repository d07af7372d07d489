#include "platform/memory/release.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/memory/readings.h"

namespace platform::memory {
namespace {

TEST(ReleaseFreeMemory, GivesFreedPagesBack) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator holds freed blocks in quarantine";
#endif
  // Many mid-sized blocks, touched, then all freed but one in a hundred: the free space lies
  // between live blocks, where the allocator keeps it until asked to let it go.
  constexpr size_t kBlock = 48 << 10;
  constexpr size_t kBlocks = 2000;
  std::vector<char*> blocks;
  for (size_t i = 0; i < kBlocks; ++i) {
    blocks.push_back(new char[kBlock]);
    std::memset(blocks.back(), 1, kBlock);
  }
  for (size_t i = 0; i < kBlocks; ++i) {
    if (i % 100 != 99) {
      delete[] blocks[i];
      blocks[i] = nullptr;
    }
  }
  const size_t before = residentBytes();
  ASSERT_GT(before, 0u);
  releaseFreeMemory();
  const size_t after = residentBytes();
  EXPECT_LT(after + (kBlock * kBlocks) / 2, before) << before << " -> " << after;
  for (char* b : blocks) delete[] b;
}

TEST(FreeSurplus, IsWhatStayedFreeAtEachOfTheLastSamplesLessWhatWentBack) {
  using platform::memory::FreeSurplus;
  constexpr size_t M = size_t{1} << 20;
  FreeSurplus s;
  EXPECT_EQ(s.surplus(), 0u);
  // A steady load: the pages it takes again now and then are never counted, however many are
  // free at most samples.
  for (size_t i = 0; i < FreeSurplus::kSamples; ++i) s.sample(i == 7 ? 10 * M : 120 * M);
  EXPECT_EQ(s.surplus(), 10 * M);
  // Until that sample is older than the rest.
  for (size_t i = 0; i < 7; ++i) s.sample(90 * M);
  EXPECT_EQ(s.surplus(), 10 * M);
  s.sample(90 * M);
  EXPECT_EQ(s.surplus(), 90 * M);
  // What went back leaves the samples before; none is below zero.
  s.gaveBack(60 * M);
  EXPECT_EQ(s.surplus(), 30 * M);
  s.gaveBack(100 * M);
  EXPECT_EQ(s.surplus(), 0u);
  // After a spike: the first samples count alone.
  s.clear();
  s.sample(512 * M);
  EXPECT_EQ(s.surplus(), 512 * M);
  s.gaveBack(256 * M);
  s.sample(256 * M);
  EXPECT_EQ(s.surplus(), 256 * M);
  // Memory the requests took and freed between two samples did not stay free.
  s.sample(300 * M, 120 * M);
  EXPECT_EQ(s.surplus(), 180 * M);
  s.sample(40 * M, 64 * M);
  EXPECT_EQ(s.surplus(), 0u);
}

}  // namespace
}  // namespace platform::memory
