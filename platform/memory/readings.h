// The process's memory as read from the allocator and the system: what it holds allocated, what is
// resident, and how much it may have (the limits of its control groups, or the machine's memory).
#pragma once

#include <cstddef>
#include <string_view>

namespace platform::memory {

// The bytes the program holds allocated, by the allocator's own count (tcmalloc's, the address
// sanitizer's, or the C library's).
size_t allocatedBytes();

// The process's resident memory in bytes (0 when it cannot be read).
size_t residentBytes();

// The memory the process may have, in bytes: the smallest limit set on its own control group or
// one of the group's ancestors, and the machine's memory (MemTotal of meminfo) when none is
// smaller; 0 when nothing can be read. The group is the process's line of `<proc>/self/cgroup`:
// under cgroup v2 ("0::<path>") the limits are the memory.max files from
// `<sys>/fs/cgroup<path>` up to the mount's root ("max" is none); under cgroup v1 (the line naming
// the memory controller) the memory.limit_in_bytes files from `<sys>/fs/cgroup/memory<path>` up.
// A path the mount does not show (a container sees its own group as the root) is walked up the
// same way. The roots are parameters so that tests can give trees of their own.
size_t availableMemory(std::string_view proc = "/proc", std::string_view sys = "/sys");

}  // namespace platform::memory
