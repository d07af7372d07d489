#include "platform/memory/readings.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace platform::memory {
namespace {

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
