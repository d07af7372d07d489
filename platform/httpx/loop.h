// Inside the package: an event loop (an I/O context and the thread that drives it) and the
// requests it runs in place. A small request is served on the thread of the loop its bytes arrived
// on, from its read to its answer's write, with no hand-over between threads; a request that holds
// the thread longer than kInPlaceLimit has the loop taken over by another thread (the loop watch,
// loop.cpp), so that the loop's other connections wait no longer than that behind it, and the
// thread that ran it finishes it as a worker would.
#pragma once

#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::httpx {

namespace net = boost::asio;

// The most a request run in place holds its loop's thread before another one takes the loop over.
inline constexpr std::chrono::microseconds kInPlaceLimit{1000};
// The largest body of a request run in place: larger ones go to the worker threads. With an
// empty chain a request of 1 KiB costs 30-65 us of CPU, one of 64 KiB 0.1-0.25 ms and one of
// 256 KiB about 0.5 ms: up to 64 KiB a request runs well within kInPlaceLimit unless its chain is
// slow itself.
inline constexpr size_t kInPlaceBody = 65536;

class Loop {
 public:
  // Its poller is made now, not with its first connection. A fault escaping one of its handlers
  // goes to `report`, and the loop goes on.
  explicit Loop(std::function<void(std::exception_ptr)> report);
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  net::io_context ioc;
  // Keeps the loop running until shutdown; guarded by the core's mu.
  std::optional<net::executor_work_guard<net::io_context::executor_type>> work;
  // The connections that live on it.
  std::atomic<size_t> connections{0};

  // Drives the loop on this thread until its work runs out, or until another thread takes it over
  // while a request runs in place (the request is finished here first). `owner` is kept alive by
  // whichever thread drives the loop.
  void drive(std::shared_ptr<void> owner);

  // From a handler of the loop, on the thread that drives it: runs `job` (a request's handler and
  // its answer) on this thread once the handler has returned, before the loop goes on.
  void runHere(std::function<void()> job) { deferred_.push_back(std::move(job)); }

  // Whether the calling thread drives this loop. Called by a request run in place as it hands its
  // connection back, it ends the run: false when the loop was taken over meanwhile (the connection
  // then goes back by a post, as from a worker).
  bool drivenHere();

  // Whether requests may run in place now: not while too many threads that lost their loop are
  // still finishing theirs.
  static bool runsInPlace();

 private:
  friend class LoopWatch;

  // Runs the jobs handed to runHere; false once the loop was taken over (the rest were run here).
  bool runDeferred();
  // The thread that takes the loop over from the run that began at `start`, when it still runs.
  void takeOver(int64_t start, std::shared_ptr<void> owner);

  const std::function<void(std::exception_ptr)> report_;
  std::vector<std::function<void()>> deferred_;  // of the driving thread
  // When the request running in place began (steady clock, nanoseconds; 0 while none runs), or
  // kTaken once the loop was taken over from it.
  std::atomic<int64_t> runStart_{0};
  // Requests run in place so far (written by the driving thread alone), which tells the watch
  // that the loop is busy.
  std::atomic<uint64_t> runs_{0};
  // Guarded by the watch's lock: what whoever drives the loop keeps alive (set by drive), the runs
  // the watch has seen, and the run it last had the loop taken over from.
  std::weak_ptr<void> owner_;
  uint64_t runsSeen_ = 0;
  int64_t takenFrom_ = 0;
  static constexpr int64_t kTaken = -1;
};

}  // namespace platform::httpx
