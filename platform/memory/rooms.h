// Storage for large texts: the room a request's body is read into (and its answer written over)
// kept for the next request of about the same size.
//
// A 2 MB body's room is written whole, by the body and then by the answer. Given back to the
// allocator, the next room of that size lands on pages the allocator picks among its free ones,
// which under concurrent requests are often other pages than the ones written before, while those
// stay resident and free: the process's peak grows past what its requests hold. A room kept here
// goes to the next body as it is, already written, and the allocator's large blocks are left to
// the other users. A kept room is memory the process holds: it counts under the process's limit
// (platform/memory/process_limit.h) like the bodies and answers that use it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "platform/memory/process_limit.h"

namespace platform::memory {

// Rooms of under this capacity are not kept (the allocator reuses such blocks well), nor those of
// over kLargestRoom (few requests are that large; their memory goes back at once).
inline constexpr size_t kSmallestRoom = size_t{1} << 20;
inline constexpr size_t kLargestRoom = size_t{64} << 20;
// A room goes to no body that it holds more than this many times over.
inline constexpr size_t kRoomOverBody = 4;

// An empty string with room for at least `bytes`, counted in `hold` besides what it holds: the
// most recently kept room that holds them, at most kRoomOverBody times over, and was taken last
// for about as many bytes, a quarter more or fewer at most (its count moves to `hold`), or a new
// one when the process's limit has room for it (the kept rooms are freed to make room when it has
// not). None when the bytes would pass the limit.
std::optional<std::string> takeRoom(size_t bytes, Hold& hold);

// The kept room for a body of `bytes` as above, its count moved to `hold`; none when none is
// kept for it.
std::optional<std::string> takeKeptRoom(size_t bytes, Hold& hold);
// New empty storage with room for `bytes`, counted nowhere (its pages are the system's until they
// are written): the caller holds what it writes. The allocator's free pages beyond what the
// process's limit leaves go back to the system first, as they do for takeRoom.
std::string freshRoom(size_t bytes);

// Keeps the storage of `s` (left empty) for a next takeRoom when its capacity is within the
// kept sizes, fewer rooms than two per core are kept already and the process's limit has room for
// it (kept rooms count under it); frees it otherwise. What `hold` holds (the storage's count while
// it was used) is let go.
//
// `asked` is the bytes takeRoom took the room for (0 when the storage came otherwise): the room
// goes to the next body of about that size, also when it grew past it. An answer larger than its
// body moves to larger storage as it is written; kept at that size, it would wait for a body as
// large as the answer, and each next answer of the load would grow into fresh pages again.
void giveRoom(std::string& s, Hold& hold, size_t asked);

// Frees the kept rooms no takeRoom took since the trim before (for a steady rate, as the parser
// pool's trim: rooms a load keeps using stay, those of a load gone go within two trims).
void trimRooms();

// Frees every kept room.
void releaseRooms();

// How many rooms are kept.
size_t keptRooms();

}  // namespace platform::memory
