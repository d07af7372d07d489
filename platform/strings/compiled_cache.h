// A bounded process-wide cache of compiled matchers (RE2 patterns and pattern sets).
#pragma once

#include <algorithm>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/lru/lru.h"
#include "platform/memory/unrefused.h"

namespace platform::strings {

// Compiled matchers reused across requests, keyed by the text they were compiled from. A compiled
// matcher locks its match cache on each search, so one copy is never given to two holders at once:
// each text keeps spare copies that a processor takes for its lifetime and gives back at the end,
// caches warm for the next one. At most kMaxTexts texts are kept, the least recently used dropped
// first, each with at most kMaxSpares copies.
template <class Matcher>
class CompiledCache {
 public:
  static constexpr size_t kMaxTexts = 256;

  // A copy of what `build` compiles from `text`, used by no one else until it is dropped; nullptr
  // when `build` gives none (`build` runs only when no spare copy is at hand).
  template <class Build>
  std::shared_ptr<const Matcher> take(const std::string& text, const Build& build) {
    std::shared_ptr<Entry> entry;
    std::unique_ptr<Matcher> m;
    {
      std::lock_guard lock(mu_);
      if (auto* found = entries_.get(text)) {
        entry = found->value;
        if (!entry->spares.empty()) {
          m = std::move(entry->spares.back());
          entry->spares.pop_back();
        }
      }
    }
    if (!m) m = build();
    if (!m) return nullptr;
    if (!entry) entry = add(text);
    return std::shared_ptr<const Matcher>(m.release(), [this, entry](const Matcher* used) {
      // Runs in the shared pointer's deleter, which must not throw: the spare's slot is not
      // refused by the request's budget (it is counted, and the request's next allocation outside
      // is refused instead), and a copy that cannot be kept is freed.
      std::unique_ptr<Matcher> back(const_cast<Matcher*>(used));
      memory::UnrefusedScope unrefused;
      std::lock_guard lock(mu_);
      if (!entry->dropped && entry->spares.size() < kMaxSpares) {
        try {
          entry->spares.push_back(std::move(back));
        } catch (const std::bad_alloc&) {
          // Not kept: freed with `back`.
        }
      }
    });
  }

  size_t texts() {
    std::lock_guard lock(mu_);
    return entries_.size();
  }

 private:
  struct Entry {
    std::vector<std::unique_ptr<Matcher>> spares;
    bool dropped = false;
  };

  std::shared_ptr<Entry> add(const std::string& text) {
    std::lock_guard lock(mu_);
    auto [e, added] = entries_.put(text, nullptr);
    if (!added) return e->value;
    e->value = std::make_shared<Entry>();
    std::shared_ptr<Entry> made = e->value;
    while (entries_.size() > kMaxTexts) {
      auto last = entries_.takeOldest();
      last.value->dropped = true;
      last.value->spares.clear();
    }
    return made;
  }

  const size_t kMaxSpares = std::max(1u, std::thread::hardware_concurrency());
  std::mutex mu_;
  lru::Map<std::string, std::shared_ptr<Entry>> entries_;  // guarded by mu_
};

}  // namespace platform::strings
