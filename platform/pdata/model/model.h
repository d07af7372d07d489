// The data model of our own: the OTLP messages as plain structs in a per-batch bump arena.
//
// Ownership and lifetime. A batch (Batch<LogsData>, ...) holds a shared pointer to its Arena and
// its root message, made in that arena. Every message, list and string of the batch lives in the
// arena and is freed with it, never one by one: messages are trivially destructible, strings are
// std::string_view into the arena (copied there when set, so a decoded batch keeps no pointer into
// the text it was read from and may outlive the request body), ids are held in place (16-byte
// trace ids, 8-byte span ids). Batches made from one arena share it; a message may only be put
// into a message of the same arena.
//
// Lists. Repeated messages are List<M> (arena.h): an arena-backed array of pointers to messages
// made in the arena, doubled when full (the old array stays in the arena); the messages never
// move, so a pointer to one stays valid while the list grows, as with the generated classes.
// Repeated strings and numbers are arena arrays of the values themselves.
//
// Reading. The read accessors are spelled as the generated classes' (`string_value()`,
// `log_records()`, `value_case()`, `has_body()`, ...), so reading code keeps its shape; strings
// and bytes are returned as std::string_view. Sub-messages whose presence the encodings keep
// (a record's body, a pair's value, a resource, a scope) are held in place with a presence flag.
//
// Writing. Every message that holds strings keeps the pointer of its arena (lists keep theirs), and
// its setters copy into it: `set_key(s)`, `add_attributes()`, `mutable_body()` keep the generated
// classes' signatures, so a message reached through any path (a walk, a pointer kept by an
// expression context) can be written without the batch at hand. The alternative, an arena passed
// to every setter or kept only by the batch, would give every write site and every helper that
// takes a message an extra argument; the pointer costs 8 bytes per message. The one difference
// in writing: an id setter refuses (returns false for) bytes that are neither empty nor the id's
// size, which the generated classes hold and the encoders then refuse.
//
// Overwriting. A setter copies its text into the arena, where the old text stays until the arena
// goes; an AnyValue's string or bytes written over text is written in place when it fits in the
// old one, so that statements rewriting values (the largest texts of a batch) leave nothing behind.
#pragma once

#include <memory>
#include <utility>

#include "platform/pdata/model/arena.h"
#include "platform/pdata/model/common.h"
#include "platform/pdata/model/logs.h"
#include "platform/pdata/model/metrics.h"
#include "platform/pdata/model/traces.h"

namespace platform::pdata::model {

// A new arena for one batch; for a batch read from `textSize` bytes of text, its first chunk is
// sized from them.
inline std::shared_ptr<Arena> newArena(size_t textSize = 0) {
  return std::make_shared<Arena>(textSize == 0 ? 64 << 10 : textSize + textSize / 4);
}

template <class M>
class Batch {
 public:
  Batch() : Batch(newArena()) {}
  explicit Batch(std::shared_ptr<Arena> arena)
      : arena_(std::move(arena)), msg_(arena_->make<M>(arena_.get())) {}
  Batch(Batch&& o) noexcept : arena_(std::move(o.arena_)), msg_(std::exchange(o.msg_, nullptr)) {}
  Batch& operator=(Batch&& o) noexcept {
    arena_ = std::move(o.arena_);
    msg_ = std::exchange(o.msg_, nullptr);
    return *this;
  }
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

  M& operator*() { return *msg_; }
  const M& operator*() const { return *msg_; }
  M* operator->() { return msg_; }
  const M* operator->() const { return msg_; }
  M* get() { return msg_; }
  const M* get() const { return msg_; }
  const std::shared_ptr<Arena>& arena() const { return arena_; }

  // An empty batch in the same arena.
  Batch makeEmpty() const { return Batch(arena_); }
  // A deep copy in the same arena.
  Batch clone() const {
    Batch out(arena_);
    out.msg_->CopyFrom(*msg_);
    return out;
  }

 private:
  std::shared_ptr<Arena> arena_;
  M* msg_;
};

using LogsBatch = Batch<LogsData>;
using MetricsBatch = Batch<MetricsData>;
using TracesBatch = Batch<TracesData>;

}  // namespace platform::pdata::model
