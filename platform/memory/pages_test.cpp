#include "platform/memory/pages.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace platform::memory {
namespace {

TEST(HugePageMode, TheChosenModeOfTheEnabledFile) {
  struct Case {
    std::string text;
    HugePageMode want;
  };
  const std::vector<Case> cases = {
      {"always [madvise] never\n", HugePageMode::Madvise},
      {"[always] madvise never\n", HugePageMode::Always},
      {"always madvise [never]\n", HugePageMode::Never},
      {"always madvise never\n", HugePageMode::Unknown},
      {"[sometimes] never\n", HugePageMode::Unknown},
      {"always [madvise", HugePageMode::Unknown},
      {"", HugePageMode::Unknown},
  };
  for (const Case& c : cases) EXPECT_EQ(hugePageMode(c.text), c.want) << c.text;
}

// The VmFlags of the mapping of this process that holds `address` ("" when none does).
std::string flagsAt(const void* address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  bool inside = false;
  for (std::string line; std::getline(smaps, line);) {
    unsigned long begin = 0;
    unsigned long end = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> begin >> dash >> end && dash == '-' && line.find(':') > 8) {
      inside = begin <= at && at < end;
      continue;
    }
    if (inside && line.rfind("VmFlags:", 0) == 0) return line.substr(8) + " ";
  }
  return "";
}

bool hasFlag(const std::string& flags, const std::string& flag) {
  return flags.find(" " + flag + " ") != std::string::npos;
}

TEST(HugePages, ALargeBlockAsksForThemWhileItLives) {
  if (!hugePagesOnRequest()) GTEST_SKIP() << "the system does not give huge pages on request";
  // The 2 MiB-aligned part of a large block asks; the pages beside it, outside the block, do not.
  constexpr size_t kSize = (kHugePagedFrom / kHugePage + 2) * kHugePage;
  void* mapped = ::mmap(nullptr, kSize + 2 * kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(mapped, MAP_FAILED);
  const auto aligned =
      (reinterpret_cast<uintptr_t>(mapped) + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  // A block that starts a page into the first huge page and ends a page into the last.
  char* block = reinterpret_cast<char*>(aligned) + 4096;
  askHugePages(block, kSize);
  EXPECT_FALSE(hasFlag(flagsAt(block), "hg")) << flagsAt(block);
  EXPECT_TRUE(hasFlag(flagsAt(block + kHugePage), "hg")) << flagsAt(block + kHugePage);
  EXPECT_TRUE(hasFlag(flagsAt(block + kSize - 4096 - 1), "hg"));
  EXPECT_FALSE(hasFlag(flagsAt(block + kSize), "hg"));
  withdrawHugePages(block, kSize);
  EXPECT_FALSE(hasFlag(flagsAt(block + kHugePage), "hg")) << flagsAt(block + kHugePage);
  // Below kHugePagedFrom a block asks for nothing.
  askHugePages(block, kHugePagedFrom - 1);
  EXPECT_FALSE(hasFlag(flagsAt(block + kHugePage), "hg"));
  ::munmap(mapped, kSize + 2 * kHugePage);
}

TEST(HugePages, OperatorNewAsksForALargeBlockOnly) {
  if (!hugePagesOnRequest()) GTEST_SKIP() << "the system does not give huge pages on request";
  // The huge pages inside a large block ask, wherever it starts.
  constexpr size_t kLarge = (kHugePagedFrom / kHugePage + 2) * kHugePage;
  const std::unique_ptr<char[]> large(new char[kLarge]);
  const auto start = reinterpret_cast<uintptr_t>(large.get());
  const auto firstWhole = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
  const auto lastWhole = ((start + kLarge) & ~(uintptr_t{kHugePage} - 1)) - 1;
  EXPECT_TRUE(hasFlag(flagsAt(reinterpret_cast<void*>(firstWhole)), "hg"));
  EXPECT_TRUE(hasFlag(flagsAt(reinterpret_cast<void*>(lastWhole)), "hg"));
  const std::unique_ptr<char[]> small(new char[kHugePagedFrom / 2]);
  EXPECT_FALSE(hasFlag(flagsAt(small.get() + kHugePagedFrom / 4), "hg"));
}

}  // namespace
}  // namespace platform::memory
