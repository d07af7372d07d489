#include "platform/memory/tuning.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "platform/memory/release.h"

extern "C" int MallocExtension_GetNumericProperty(const char* property, size_t* value)
    __attribute__((weak));

namespace platform::memory {
namespace {

TEST(Memory, ThreadCachesMayHoldMore) {
  size_t limit = 0;
  if (MallocExtension_GetNumericProperty == nullptr) GTEST_SKIP() << "not tcmalloc";
  sizeThreadCaches();
  ASSERT_NE(MallocExtension_GetNumericProperty("tcmalloc.max_total_thread_cache_bytes", &limit), 0);
  EXPECT_EQ(limit, kThreadCacheBytes);
}

TEST(Memory, FreedPagesStayForTheNextAllocations) {
  if (MallocExtension_GetNumericProperty == nullptr) GTEST_SKIP() << "not tcmalloc";
  if (std::getenv("TCMALLOC_RELEASE_RATE") != nullptr) GTEST_SKIP() << "rate set from outside";
  holdFreedMemory();
  // A large block freed leaves its pages mapped, for the next large block to reuse, until they
  // are given back on purpose.
  constexpr size_t kSize = size_t{64} << 20;
  volatile char seen = 0;
  for (int i = 0; i < 3; ++i) {
    std::unique_ptr<char[]> block(new char[kSize]);
    std::memset(block.get(), i, kSize);
    seen = seen + block[kSize - 1];
  }
  EXPECT_GE(freeBytes(), kSize);
  releaseFreeMemory();
  EXPECT_LT(freeBytes(), kSize);
}

// tcmalloc's size of the calling thread's cache, present only when tcmalloc is linked.
extern "C" size_t MallocExtension_GetThreadCacheSize(void) __attribute__((weak));

TEST(Memory, ThreadCacheGoesBackToTheSharedLists) {
  if (MallocExtension_GetThreadCacheSize == nullptr) GTEST_SKIP() << "no per-thread caches";
  std::thread([] {
    std::vector<char*> blocks;
    for (int i = 0; i < 20000; ++i) blocks.push_back(new char[256]);
    for (char* b : blocks) delete[] b;
    const size_t before = MallocExtension_GetThreadCacheSize();
    releaseThreadCache();
    EXPECT_LT(MallocExtension_GetThreadCacheSize(), before / 2) << before;
    // The thread goes on allocating as before.
    std::unique_ptr<char[]> more(new char[256]);
    EXPECT_NE(more.get(), nullptr);
  }).join();
}

}  // namespace
}  // namespace platform::memory
