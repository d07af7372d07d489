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
    if (arena == nullptr) {
      own_ = std::make_unique<Arena>(1024);
      arena = own_.get();
    }
    msg_ = pdata::make<T>(arena);
  }

  T* get() const { return msg_; }
  T* operator->() const { return msg_; }
  T& operator*() const { return *msg_; }

 private:
  std::unique_ptr<Arena> own_;
  T* msg_ = nullptr;
};

// A message of its own, shared (a service-wide resource, a value kept apart from any batch): a
// message in an arena of its own that the pointer keeps alive.
template <class M>
std::shared_ptr<M> makeShared() {
  auto arena = std::make_shared<Arena>(1024);
  M* m = pdata::make<M>(arena.get());
  return std::shared_ptr<M>(std::move(arena), m);
}

}  // namespace platform::pdata
