// A buffer pool for large texts: the buffer a request's body is read into (and its answer written
// over) kept for the next request of about the same size.
//
// A 2 MB body's buffer is written whole, by the body and then by the answer. Given back to the
// allocator, the next buffer of that size lands on pages the allocator picks among its free ones,
// which under concurrent requests are often other pages than the ones written before, while those
// stay resident and free: the process's peak grows past what its requests hold. A buffer pooled
// here goes to the next body as it is, already written, and the allocator's large blocks are left
// to the other users. A pooled buffer is memory the process holds: it counts under the process's
// limit (platform/memory/process_limit.h) like the bodies and answers that use it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/memory/process_limit.h"

namespace platform::memory {

// Buffers of under this capacity are not pooled (the allocator reuses such blocks well), nor those
// of over kLargestPooledBuffer (few requests are that large; their memory goes back at once).
inline constexpr size_t kSmallestPooledBuffer = size_t{1} << 20;
inline constexpr size_t kLargestPooledBuffer = size_t{64} << 20;
// A buffer goes to no body that it holds more than this many times over.
inline constexpr size_t kBufferOverBody = 4;

// An empty string with space for at least `bytes`, counted in `external` besides what it holds:
// the most recently pooled buffer that holds them, at most kBufferOverBody times over, and was
// taken last for about as many bytes, a quarter more or fewer at most (its count moves to
// `external`), or a new one when the process's limit has space for it (the pooled buffers are
// freed to make space when it has not). None when the bytes would pass the limit.
std::optional<std::string> takeBuffer(size_t bytes, ExternalMemory& external);

// The pooled buffer for a body of `bytes` as above, its count moved to `external`; none when none
// is pooled for it.
std::optional<std::string> takePooledBuffer(size_t bytes, ExternalMemory& external);
// A new empty buffer with space for `bytes`, counted nowhere (its pages are the system's until
// they are written): the caller holds what it writes. The allocator's free pages beyond what the
// process's limit leaves go back to the system first, as they do for takeBuffer.
std::string freshBuffer(size_t bytes);

// Pools the storage of `s` (left empty) for a next takeBuffer when its capacity is within the
// pooled sizes, fewer buffers than two per core are pooled already and the process's limit has
// space for it (pooled buffers count under it); frees it otherwise. What `external` holds (the
// storage's count while it was used) is let go.
//
// `asked` is the bytes takeBuffer took the buffer for (0 when the storage came otherwise): the
// buffer goes to the next body of about that size, also when it grew past it. An answer larger
// than its body moves to larger storage as it is written; pooled at that size, it would wait for a
// body as large as the answer, and each next answer of the load would grow into fresh pages again.
void giveBuffer(std::string& s, ExternalMemory& external, size_t asked);

// Frees the pooled buffers no takeBuffer took since the trim before (for a steady rate, as the
// parser pool's trim: buffers a load keeps using stay, those of a load gone go within two trims).
void trimBuffers();

// Frees every pooled buffer.
void releaseBuffers();

// How many buffers are pooled.
size_t pooledBuffers();

}  // namespace platform::memory
