// A scratch message to build a value apart before it moves into a batch.
#pragma once

#include <memory>

#include "platform/pdata/batch.h"
#include "platform/pdata/slices.h"

namespace platform::pdata {

// A message (or a list: Scratch<KeyValues>) made in `arena`, where it stays until the arena goes,
// or, when there is no arena, in storage of the holder's own, freed with it. Made in the arena of
// the message it moves into, a Swap of the two exchanges their contents without copying; across
// arenas it copies the whole value.
template <class T>
class Scratch {
 public:
  explicit Scratch(Arena* arena = nullptr) {
#if MORVEX_OWN_MODEL
    if (arena == nullptr) {
      own_ = std::make_unique<Arena>(1024);
      arena = own_.get();
    }
    msg_ = pdata::make<T>(arena);
#else
    msg_ = Arena::Create<T>(arena);
    if (arena == nullptr) onHeap_.reset(msg_);
#endif
  }

  T* get() const { return msg_; }
  T* operator->() const { return msg_; }
  T& operator*() const { return *msg_; }

 private:
#if MORVEX_OWN_MODEL
  std::unique_ptr<Arena> own_;
#else
  std::unique_ptr<T> onHeap_;
#endif
  T* msg_ = nullptr;
};

}  // namespace platform::pdata
