// Watches the connections of requests in progress for their clients going away (internal to this
// package): one thread waits on all of them, and a request whose client closed the connection has
// its context cancelled, so that the work done for it stops.
#pragma once

#include <chrono>
#include <memory>

#include "platform/context/context.h"

namespace platform::httpx::hangup {

// How long a request runs before its socket joins the watching thread's poller: a request done
// sooner costs no call into the kernel for its watch (its work ends anyway), and one whose client
// is gone by then is cancelled as its socket joins.
inline constexpr std::chrono::milliseconds kLate{10};

// The watch of one connection. Its socket joins the watching thread's poller once, as its first
// request to run kLate is armed that long, and stays there (edge-triggered, woken only by the
// peer's close and by errors) until the socket is closed: arming and disarming cost no call into
// the kernel. Lives on the connection's threads (one at a time); the socket must stay open while
// it is armed.
class Watch {
 public:
  Watch() = default;
  // Forgets the socket; it leaves the poller as it is closed.
  ~Watch();
  Watch(const Watch&) = delete;
  Watch& operator=(const Watch&) = delete;

  // Cancels `ctx` once the peer of the connected socket `fd` has closed its side (also when it
  // did so before), until disarm(). With `pipelined`, a close that leaves bytes unread on the
  // socket does not count: the client sent its next request and closed its sending side, and
  // still waits for the answers. The socket stays the same for the watch's life.
  void arm(int fd, const RequestContext& ctx, bool pipelined);
  void disarm();
  // The connection is closing and waits for its client to close too: its socket (`fd`, when
  // still open; -1 when closed already) leaves the poller now, when it joined it, so that the
  // client's close wakes nobody (its requests are over).
  void release(int fd);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace platform::httpx::hangup
