// The log_dedup processor: identical log records are counted over an interval and emitted once.
//
// A record is eligible when there are no conditions or one of them holds for it. Eligible records
// leave the batch and are aggregated: records are identical when their resource, scope, body,
// severity, event name and attributes are (after exclude_fields are removed from them), or, with
// include_fields, when their resource, scope and the values of those fields are. The records that
// are not eligible are handed on at once, inside the consume call, when there are any. Every
// interval, from the timer, one record per distinct record is handed on: the first one seen, with
// the count (log_count_attribute), first_observed_timestamp and last_observed_timestamp (when the
// processor received the first and last of them) and first_event_timestamp and
// last_event_timestamp (the earliest and latest record timestamps), all in RFC 3339 in the
// configured zone; its timestamp and observed timestamp are the emission time. Shutdown stops the
// timer and hands nothing on. After a consume call that left aggregates held it tells its next
// consumer that they go on at the next tick, and after a flush that nothing is held
// (platform/component/hand_on.h), armed for the interval.
#pragma once

#include <absl/container/inlined_vector.h>
#include <absl/time/time.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/component/component.h"
#include "platform/memory/unrefused.h"
#include "platform/ottl/ottl.h"
#include "platform/pdata/string_keys.h"
#include "platform/processors/log_dedup/config.h"
#include "platform/processors/shared/emitter.h"

namespace platform::processors::log_dedup {

// A field of a record named by include_fields or exclude_fields: the body or the attributes, then
// the keys of the nested maps.
struct FieldPath {
  bool body = false;
  std::vector<std::string> keys;
};
// "body.a.b", "attributes.a\.b" (a backslash keeps a dot in a key); nullopt for a path that names
// neither the body nor the attributes, which then names nothing.
std::optional<FieldPath> parseFieldPath(std::string_view text);

// An identity text being written: the pieces go into storage kept from one text to the next,
// each after one check for room.
class IdentityText {
 public:
  void clear() { size_ = 0; }
  std::string_view view() const { return {buf_.data(), size_}; }
  // Where the next `n` bytes (at most) go; done() takes the end of what was written there.
  char* room(size_t n) {
    if (size_ + n > buf_.size()) [[unlikely]]
      grow(n);
    return buf_.data() + size_;
  }
  void done(const char* end) { size_ = static_cast<size_t>(end - buf_.data()); }
  void push(char c) { *room(1) = c, ++size_; }

 private:
  [[gnu::noinline]] void grow(size_t n) { buf_.resize(std::max(buf_.size() * 2, size_ + n + 256)); }
  std::string buf_;
  size_t size_ = 0;
};

class logDedupProcessor {
 public:
  // The processor of `cfg`, handing on to `next`, after the checks creation makes: the zone, the
  // interval, the published configuration check, the conditions.
  static Result<std::shared_ptr<logDedupProcessor>> create(
      const Config& cfg, std::shared_ptr<const clock::Clock> clock,
      std::shared_ptr<component::LogsConsumer> next);
  // Arrivals and flushes are dated by `clock` (the system's when null), shown in `zone`.
  logDedupProcessor(const Config& cfg, absl::TimeZone zone,
                    std::optional<ottl::ConditionSequence> conditions,
                    std::shared_ptr<const clock::Clock> clock = nullptr);
  // The timer is stopped before the state its ticks use goes.
  ~logDedupProcessor() { emitter_.stop(); }

  void forwardTo(std::shared_ptr<component::LogsConsumer> next) {
    emitter_.forwardTo(std::move(next));
  }
  Error start(const RequestContext& ctx, component::ComponentHost& host);
  Error shutdown(const RequestContext& ctx);
  Error consumeLogs(const RequestContext& ctx, pdata::LogsData ld);

 private:
  // The scopes and resources held and the first record of each aggregate live in arena_ until the
  // next flush, which hands arena_ on whole as the batch it builds. A batch taken whole, when
  // nothing is held, that holds its arena alone gives it: arena_ becomes that arena and its
  // records stay where they lie. Any other batch's first records are copied into arena_, and the
  // batch is not held past its consume call. The identity texts the indexes are keyed by live in
  // keys_, which goes at the flush. Nothing of an aggregate is on the heap one by one.
  // An identity text with its hash, worked out once for a lookup and the insertion after it.
  struct Hashed {
    std::string_view text;
    size_t hash = 0;
    static Hashed of(std::string_view text) { return {text, pdata::StringKeyHash{}(text)}; }
  };
  struct HashedHash {
    size_t operator()(const Hashed& k) const { return k.hash; }
  };
  struct HashedEq {
    bool operator()(const Hashed& a, const Hashed& b) const {
      return a.hash == b.hash && a.text == b.text;
    }
  };
  using Index = platform::memory::FlatHashMap<Hashed, size_t, HashedHash, HashedEq>;
  struct Entry {
    // The first record seen, without the excluded fields, in arena_.
    pdata::LogRecord* record = nullptr;
    int64_t count = 0;
    absl::Time firstObserved, lastObserved;
    std::optional<uint64_t> firstEvent, lastEvent;  // record timestamps, nanoseconds
  };
  struct ScopeGroup {
    pdata::ScopeLogs* shape;  // scope and schema, no records
    std::vector<Entry> entries;
    Index index;
  };
  struct ResourceGroup {
    pdata::ResourceLogs* shape;  // resource and schema, no scopes
    std::vector<ScopeGroup> scopes;
    Index index;
  };

  // The group of a scope under its resource, made at the first record of either. Holds mu_.
  ScopeGroup& groupOf(const pdata::ResourceLogs& rl, const pdata::ScopeLogs& sl);
  // Adds one eligible record to its scope's group; the first of its aggregate is copied. Holds
  // mu_.
  void aggregate(ScopeGroup& sg, pdata::LogRecord& r, absl::Time now);
  // The record's identity text, written over `out`. Holds mu_.
  void identity(const pdata::LogRecord& r, IdentityText& out);
  // The position `index` keeps for `text`, or `next` after keeping a copy of the text in keys_ for
  // it; `made` tells which. Holds mu_.
  size_t place(Index& index, const IdentityText& text, size_t next, bool& made);
  // consumeLogs under mu_.
  Error take(const RequestContext& ctx, pdata::LogsData ld, absl::Time now);
  // Hands on what was aggregated and starts anew, also when an allocation is refused part way.
  // Holds mu_.
  void flush();
  // Lets go of the aggregates (what they made stays in arena_ and keys_ until the next flush).
  // Holds mu_.
  void forget() noexcept;

  const Config cfg_;
  const std::shared_ptr<const clock::Clock> clock_;
  const absl::TimeZone zone_;
  const std::optional<ottl::ConditionSequence> conditions_;
  std::vector<FieldPath> include_;
  std::vector<FieldPath> exclude_;
  shared::TimerEmitter<pdata::LogsData> emitter_;
  std::mutex mu_;
  std::shared_ptr<pdata::Arena> arena_ = pdata::newArena();                // guarded by mu_
  std::vector<ResourceGroup> groups_;                                      // guarded by mu_
  Index resources_;                                                        // guarded by mu_
  std::unique_ptr<pdata::Arena> keys_ = std::make_unique<pdata::Arena>();  // guarded by mu_
  IdentityText key_;  // the identity text being looked up, reused; guarded by mu_
  // The attribute keys of the record identity() saw last in this consume call, their order by key,
  // the positions of the first of each key in that order, and the number of that layout of keys
  // in layouts_, whose texts live in keys_ and which goes at the flush; guarded by mu_. They
  // stand for a layout kept in layouts_ only while haveLayout_ holds, which a consume call and a
  // flush end: the next record's layout is then looked up whatever its keys, none included.
  bool haveLayout_ = false;
  std::vector<std::string_view> lastKeys_;
  absl::InlinedVector<uint32_t, 16> lastOrder_;
  absl::InlinedVector<uint32_t, 16> lastPicks_;
  uint32_t lastLayout_ = 0;
  Index layouts_;
  IdentityText layoutKey_;  // the layout text being looked up, reused
};

// Go's RFC 3339 text of a point in time in a zone ("2006-01-02T15:04:05Z07:00"), whole seconds.
std::string formatRFC3339(absl::Time t, const absl::TimeZone& zone);
// The same text, written over `out`.
void formatRFC3339(absl::Time t, const absl::TimeZone& zone, std::string& out);

}  // namespace platform::processors::log_dedup
