// A message kept past the request that brought it (a stream's running total), changed in place
// again and again, and compacted into a fresh arena as it goes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include "platform/pdata/batch.h"

namespace platform::pdata {

// A message in storage of its own, apart from every batch. What a change replaces (a list copied
// over, buckets grown) stays in the message's arena until the arena goes, so compact() copies the
// message into a new arena once the arena holds more than twice what the message took at its last
// copy; the storage then stays within a few times the message's size however often it changes.
template <class T>
class Compacted {
 public:
  // Empty until reset().
  Compacted() = default;

  bool empty() const { return msg_ == nullptr; }
  // A new empty message in place of the one held (which stays when the new one cannot be had).
  T& reset() {
    auto fresh = std::make_unique<Arena>(kFirstChunk);
    T* msg = pdata::make<T>(fresh.get());
    arena_ = std::move(fresh);
    msg_ = msg;
    live_ = arena_->used();
    return *msg_;
  }

  T* get() const { return msg_; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }

  // To call after changing the message.
  void compact() {
    if (msg_ == nullptr || arena_->used() <= 2 * live_ + kSlack) return;
    auto fresh = std::make_unique<Arena>(std::max(kFirstChunk, 2 * live_));
    T* copy = pdata::make<T>(fresh.get());
    copy->CopyFrom(*msg_);
    arena_ = std::move(fresh);
    msg_ = copy;
    live_ = arena_->used();
  }

  // The bytes of storage the message takes.
  size_t storageBytes() const { return arena_ == nullptr ? 0 : arena_->reserved(); }

 private:
  static constexpr size_t kFirstChunk = 512;
  static constexpr size_t kSlack = 1024;  // what may go dead before a small message is copied
  std::unique_ptr<Arena> arena_;
  T* msg_ = nullptr;
  size_t live_ = 0;  // the arena's bytes in use after the last copy
};

}  // namespace platform::pdata
