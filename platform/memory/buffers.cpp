#include "platform/memory/buffers.h"

#include <algorithm>
#include <utility>

#include "platform/memory/pool.h"
#include "platform/memory/release.h"

namespace platform::memory {

namespace {

// A pooled buffer and its count under the process's limit.
struct Buffer {
  std::string storage;
  ExternalMemory external;
  size_t asked = 0;  // the bytes it was taken for last (at most its capacity)
};

Pool<Buffer>& buffers() {
  // Never destroyed: buffers may come back from threads that outlive static destruction.
  static auto* pool = [] {
    registerPool(&releaseBuffers);
    return new Pool<Buffer>;
  }();
  return *pool;
}

// Gives the allocator's free pages beyond what the process's limit leaves, with `bytes` more held,
// back to the system: they are the process's memory too, and a new buffer may land on other pages
// than those.
void returnFreePages(size_t bytes) {
  const size_t limit = processLimit();
  if (limit == SIZE_MAX || bytes < kSmallestPooledBuffer) return;
  const size_t held = inFlightBytes();
  const size_t left = held >= limit ? 0 : limit - held;
  const size_t free = freeBytes();
  if (free > left) releaseFreeMemory(free - left);
}

// A pooled buffer for a body of `bytes`: one that holds them, at most kBufferOverBody times over,
// and was taken last for about as many (the larger of the two at most a quarter over the smaller):
// bodies of one load differ by a few bytes either way, and a buffer that an answer grew holds the
// next such body's answer only if that body can take it.
std::optional<Buffer> pooledBuffer(size_t bytes) {
  if (bytes < kSmallestPooledBuffer || bytes > kLargestPooledBuffer) return std::nullopt;
  return buffers().take([bytes](const Buffer& b) {
    const size_t capacity = b.storage.capacity();
    const size_t fewer = std::min(b.asked, bytes);
    return capacity >= bytes && capacity / kBufferOverBody <= bytes &&
           std::max(b.asked, bytes) - fewer <= fewer / 4;
  });
}

}  // namespace

std::optional<std::string> takePooledBuffer(size_t bytes, ExternalMemory& external) {
  auto pooled = pooledBuffer(bytes);
  if (!pooled) return std::nullopt;
  external.absorb(pooled->external);
  return std::move(pooled->storage);
}

std::string freshBuffer(size_t bytes) {
  returnFreePages(bytes);
  std::string buffer;
  buffer.reserve(bytes);
  return buffer;
}

std::optional<std::string> takeBuffer(size_t bytes, ExternalMemory& external) {
  if (auto pooled = takePooledBuffer(bytes, external)) return pooled;
  if (!external.tryAdd(bytes)) {
    // What the pools keep is the first to go when memory is short.
    releasePools();
    if (!external.tryAdd(bytes)) return std::nullopt;
  }
  return freshBuffer(bytes);
}

void giveBuffer(std::string& s, ExternalMemory& external, size_t asked) {
  std::string storage = std::exchange(s, std::string());
  external.set(0);
  if (storage.capacity() < kSmallestPooledBuffer || storage.capacity() > kLargestPooledBuffer) {
    return;
  }
  Buffer buffer;
  if (!buffer.external.tryAdd(storage.capacity())) return;
  storage.clear();
  buffer.asked = asked != 0 ? std::min(asked, storage.capacity()) : storage.capacity();
  buffer.storage = std::move(storage);
  buffers().give(std::move(buffer));
}

void trimBuffers() { buffers().trim(); }
void releaseBuffers() { buffers().release(); }
size_t pooledBuffers() { return buffers().size(); }

}  // namespace platform::memory
