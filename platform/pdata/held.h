// A message kept past the request that brought it (a stream's running total), changed in place
// again and again.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>

#include "platform/pdata/batch.h"

namespace platform::pdata {

// A message in storage of its own, apart from every batch. On the model, what a change replaces
// (a list copied over, buckets grown) stays in the message's arena until the arena goes, so
// compact() copies the message into a new arena once the arena holds more than twice what the
// message took at its last copy; the storage then stays within a few times the message's size
// however often it changes. On the generated classes the message is on the heap, where a change
// frees what it replaces, and compact() has nothing to do.
template <class T>
class Held {
 public:
  // Holds nothing until reset().
  Held() = default;

  bool empty() const { return msg_ == nullptr; }
  // A new empty message in place of the one held.
  T& reset() {
#if MORVEX_OWN_MODEL
    arena_ = std::make_unique<Arena>(kFirstChunk);
    msg_ = pdata::make<T>(arena_.get());
    live_ = arena_->used();
#else
    msg_ = std::make_unique<T>();
#endif
    return *msg_;
  }

#if MORVEX_OWN_MODEL
  T* get() const { return msg_; }
#else
  T* get() const { return msg_.get(); }
#endif
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }

  // To call after changing the message.
  void compact() {
#if MORVEX_OWN_MODEL
    if (msg_ == nullptr || arena_->used() <= 2 * live_ + kSlack) return;
    auto fresh = std::make_unique<Arena>(std::max(kFirstChunk, 2 * live_));
    T* copy = pdata::make<T>(fresh.get());
    copy->CopyFrom(*msg_);
    arena_ = std::move(fresh);
    msg_ = copy;
    live_ = arena_->used();
#endif
  }

  // The bytes of storage the message takes.
  size_t storageBytes() const {
#if MORVEX_OWN_MODEL
    return arena_ == nullptr ? 0 : arena_->reserved();
#else
    return msg_ == nullptr ? 0 : msg_->SpaceUsedLong();
#endif
  }

 private:
#if MORVEX_OWN_MODEL
  static constexpr size_t kFirstChunk = 512;
  static constexpr size_t kSlack = 1024;  // what may go dead before a small message is copied
  std::unique_ptr<Arena> arena_;
  T* msg_ = nullptr;
  size_t live_ = 0;  // the arena's bytes in use after the last copy
#else
  std::unique_ptr<T> msg_;
#endif
};

}  // namespace platform::pdata
