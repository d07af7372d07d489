#include "platform/memory/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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

}  // namespace
}  // namespace platform::memory
