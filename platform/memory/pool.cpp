#include "platform/memory/pool.h"

#include <mutex>
#include <vector>

namespace platform::memory {

namespace {

struct Releasers {
  std::mutex mu;
  std::vector<void (*)()> all;  // guarded by mu
};
Releasers& releasers() {
  // Never destroyed: pools may be released from threads that outlive static destruction.
  static auto* r = new Releasers;
  return *r;
}

}  // namespace

void registerPool(void (*release)()) {
  Releasers& r = releasers();
  std::lock_guard lock(r.mu);
  r.all.push_back(release);
}

void releasePools() {
  std::vector<void (*)()> all;
  {
    Releasers& r = releasers();
    std::lock_guard lock(r.mu);
    all = r.all;
  }
  for (auto release : all) release();
}

}  // namespace platform::memory
