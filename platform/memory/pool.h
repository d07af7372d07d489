// Pools of large things a process keeps for its next requests (parsers, body buffers), the most
// recently given back first, which free them at a steady rate once no request takes them; and the
// pools registered (registerPool), to be freed all at once when memory is short (releasePools).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace platform::memory {

// A pool the process keeps for its next requests and can free at once (pooled body buffers,
// pooled parsers): `release` frees it. Each pool registers once, before it keeps anything.
void registerPool(void (*release)());
// Frees all that the pools keep, when memory is short (external memory or the first in the
// admission queue found no space).
void releasePools();

// A pool of things of one kind. Thread-safe; up to two things per core are kept.
template <class T>
class Pool {
 public:
  // The most recently given back thing that `fits`, taken out; none when no kept one fits.
  template <class Fits>
  std::optional<T> take(Fits fits) {
    std::lock_guard lock(mu_);
    for (auto it = kept_.rbegin(); it != kept_.rend(); ++it) {
      if (!fits(it->thing)) continue;
      std::optional<T> taken(std::move(it->thing));
      kept_.erase(std::next(it).base());
      return taken;
    }
    return std::nullopt;
  }

  // Keeps `thing` unless as many as the limit are kept already (it is freed then).
  void give(T thing) {
    std::lock_guard lock(mu_);
    if (kept_.size() < limit_) kept_.push_back(Entry{std::move(thing), trims_});
  }

  // Frees the things that no one took since the trim before, but those `stays` keeps whatever
  // their age.
  template <class Stays>
  void trim(Stays stays) {
    std::vector<Entry> dropped;  // freed after the lock is let go
    std::lock_guard lock(mu_);
    const uint64_t before = trims_++;
    auto idle = std::stable_partition(kept_.begin(), kept_.end(), [&](const Entry& e) {
      return e.givenAt >= before || stays(e.thing);
    });
    std::move(idle, kept_.end(), std::back_inserter(dropped));
    kept_.erase(idle, kept_.end());
  }
  void trim() {
    trim([](const T&) { return false; });
  }

  // Frees everything kept.
  void release() {
    std::vector<Entry> dropped;
    std::lock_guard lock(mu_);
    dropped.swap(kept_);
  }

  size_t size() {
    std::lock_guard lock(mu_);
    return kept_.size();
  }

 private:
  struct Entry {
    T thing;
    uint64_t givenAt;  // the trims before it came back
  };

  std::mutex mu_;
  std::vector<Entry> kept_;  // guarded by mu_, the most recently given back last
  uint64_t trims_ = 0;       // guarded by mu_
  const size_t limit_ = 2 * std::max(1u, std::thread::hardware_concurrency());
};

}  // namespace platform::memory
