// Large blocks in huge pages.
//
// A block the system backs with fresh 4 KiB pages takes a page fault for every 4 KiB written: a
// batch of a million records writes gigabytes (its answer, its arena, the parser's index), and the
// faults cost more than the writing. Where the system gives transparent huge pages only to memory
// that asks for them (the "madvise" mode of /sys/kernel/mm/transparent_hugepage/enabled), a large
// block asks for them while it is allocated, so that it is faulted in 2 MiB at a time; the request
// is withdrawn before the block is freed, so that the small blocks the allocator later places in
// those addresses are backed by 4 KiB pages again and hold no more than they touch. Only the
// 2 MiB-aligned part inside the block asks: no huge page reaches past the block, whose size is
// what the allocator (and a request's account) counts. In the "always" and "never" modes the system
// decides alone and nothing is asked.
//
// Only blocks larger than the pooled body buffers and parsers ask (over 64 MiB:
// platform/memory/buffers.h, platform/json/parser_pool.cpp): a request that large takes them from
// fresh pages every time, where smaller ones mostly reuse pages already written. Smaller blocks
// ask for nothing, which leaves the pages a request of usual size takes as they were.
//
// The replaced operator new and delete (platform/memory/counting) call these for every block of
// kHugePagedFrom bytes or more, where the allocator placed it: a block asked to start on a huge
// page's boundary leaves the allocator free spans it cannot place the next such block in, and a
// process that serves such requests one after another grows by half.
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/memory/buffers.h"

namespace platform::memory {

// Blocks of at least this size ask for huge pages: past the largest pooled buffer.
inline constexpr size_t kHugePagedFrom = kLargestPooledBuffer + 1;
// The system's huge page.
inline constexpr size_t kHugePage = size_t{2} << 20;

// The system's transparent huge page mode, from the text of its "enabled" file (the chosen mode in
// brackets, e.g. "always [madvise] never").
enum class HugePageMode { Unknown, Always, Madvise, Never };
HugePageMode hugePageMode(std::string_view enabledText);

// Whether blocks ask for huge pages in this process: the system's mode is "madvise" (read once).
bool hugePagesOnRequest();

// Asks for huge pages for the 2 MiB-aligned part of the block of `size` bytes at `p`, when blocks
// ask for them at all; and withdraws that request (before the block is freed). Both may be called
// from operator new and delete: they allocate nothing.
void askHugePages(void* p, size_t size) noexcept;
void withdrawHugePages(void* p, size_t size) noexcept;

}  // namespace platform::memory
