// A process-wide pool of simdjson DOM parsers. A parser keeps buffers sized for the largest
// document it has read; taking one from the pool saves allocating (and touching fresh pages for)
// those buffers on every document, and the pool, unlike per-thread parsers, can give all of them
// back at once when the process goes idle.
#pragma once

#include <simdjson.h>

#include <memory>

namespace platform::json {

// A parser for one use; it goes back to the pool when the last copy of the pointer is dropped
// (or is freed, when the pool is full or the parser grew beyond what the pool keeps).
std::shared_ptr<simdjson::dom::parser> acquireParser();

// Frees the parsers the pool holds; parsers in use go back to it as usual.
void releasePooledParsers();

// Parsers the pool holds right now.
size_t pooledParsers();

}  // namespace platform::json
