#include "platform/memory/memory.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" int MallocExtension_GetNumericProperty(const char* property, size_t* value)
    __attribute__((weak));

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

TEST(Memory, AllocatedBytesCountsWhatIsHeld) {
  constexpr size_t kSize = 64 << 20;
  const size_t before = allocatedBytes();
  auto* block = new char[kSize];
  std::memset(block, 1, kSize);
  const size_t held = allocatedBytes();
  delete[] block;
  const size_t after = allocatedBytes();
  EXPECT_GE(held, before + kSize) << before << " " << held;
  EXPECT_LE(after + kSize, held) << held << " " << after;
}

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

// The memory the process may have, from fake /proc and /sys trees.
TEST(AvailableMemory, TheSmallestLimitOfTheProcessGroupAndItsAncestorsElseTheMachine) {
  constexpr size_t kGiB = size_t{1} << 30;
  const std::string meminfo = "MemTotal:       25165824 kB\nMemFree:         1000 kB\n";
  const size_t machine = size_t{24} * kGiB;
  struct Case {
    std::string name;
    std::string cgroup;                        // /proc/self/cgroup
    std::map<std::string, std::string> files;  // under <sys>/fs/cgroup
    size_t want;
  };
  const std::vector<Case> cases = {
      {"v2, the process's own group", "0::/app\n", {{"app/memory.max", "4294967296\n"}}, 4 * kGiB},
      {"v2 nested, a limit on an ancestor",
       "0::/kubepods/pod1/ctr\n",
       {{"kubepods/pod1/ctr/memory.max", "max\n"},
        {"kubepods/pod1/memory.max", "2147483648\n"},
        {"kubepods/memory.max", "8589934592\n"}},
       2 * kGiB},
      {"v2, \"max\" all the way up",
       "0::/a/b\n",
       {{"a/b/memory.max", "max\n"}, {"a/memory.max", "max\n"}},
       machine},
      {"v2, a limit above the machine's memory",
       "0::/a\n",
       {{"a/memory.max", "107374182400\n"}},
       machine},
      {"v1, the memory controller's group",
       "12:cpu,cpuacct:/docker/x\n9:memory:/docker/x\n1:name=systemd:/docker/x\n",
       {{"memory/docker/x/memory.limit_in_bytes", "4294967296\n"},
        {"memory/memory.limit_in_bytes", "9223372036854771712\n"}},
       4 * kGiB},
      {"v1, a container that sees its group as the root",
       "9:memory:/docker/x\n",
       {{"memory/memory.limit_in_bytes", "3221225472\n"}},
       3 * kGiB},
      {"v1, no limit",
       "9:memory:/user.slice\n",
       {{"memory/user.slice/memory.limit_in_bytes", "9223372036854771712\n"}},
       machine},
      {"no control group", "", {}, machine},
  };
  const std::filesystem::path root =
      std::filesystem::temp_directory_path() / ("available_memory_" + std::to_string(::getpid()));
  for (const Case& c : cases) {
    std::filesystem::remove_all(root);
    const auto write = [](const std::filesystem::path& path, const std::string& text) {
      std::filesystem::create_directories(path.parent_path());
      std::ofstream(path) << text;
    };
    write(root / "proc/self/cgroup", c.cgroup);
    write(root / "proc/meminfo", meminfo);
    std::filesystem::create_directories(root / "sys/fs/cgroup");
    for (const auto& [file, text] : c.files) write(root / "sys/fs/cgroup" / file, text);
    EXPECT_EQ(availableMemory((root / "proc").string(), (root / "sys").string()), c.want) << c.name;
  }
  std::filesystem::remove_all(root);
  // Nothing readable at all.
  EXPECT_EQ(availableMemory((root / "proc").string(), (root / "sys").string()), 0u);
  // The process's own.
  EXPECT_GT(availableMemory(), size_t{64} << 20);
}

}  // namespace
}  // namespace platform::memory
