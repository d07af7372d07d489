// The threads that run request handlers (internal to this package): one thread per request in
// progress up to a fixed bound (see limit()), kept for a while once idle so that the next request
// reuses it; no thread is held by a connection that waits.
#pragma once

#include <functional>

namespace platform::httpx::workers {

// Runs `job` on a thread of the process-wide pool: an idle one when there is one, a new one
// otherwise. When the pool holds its bound already or no thread can be made, the job waits for
// the next thread to become free.
void run(std::function<void()> job);

// Runs `job` on a thread of the pool at once: an idle one, or a new one also past the bound (the
// threads that take over an event loop, which must not wait for a handler to end). False when no
// thread could be made.
bool runNow(std::function<void()> job);

// The most threads the pool holds: 16 per core, at least 128.
int limit();

}  // namespace platform::httpx::workers
