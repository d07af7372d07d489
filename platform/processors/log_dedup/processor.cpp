#include "platform/processors/log_dedup/processor.h"

#include <absl/cleanup/cleanup.h>
#include <absl/container/inlined_vector.h>
#include <absl/strings/str_format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "platform/pdata/attributes.h"
#include "platform/pdata/slices.h"

namespace platform::processors::log_dedup {

namespace {

// The identity texts below are never shown: they are made to be short and quick to write, and
// equal exactly for equal content. Numbers are written as their bytes, lengths in seven-bit groups
// (one byte up to 127).

// A tag and a number's bytes.
template <class N>
void appendRaw(IdentityText& out, char tag, N n) {
  char* p = out.room(1 + sizeof n);
  *p = tag;
  std::memcpy(p + 1, &n, sizeof n);
  out.done(p + 1 + sizeof n);
}

// A tag (when not 0) and a text behind its length.
void appendSized(IdentityText& out, char tag, std::string_view s) {
  char* p = out.room(s.size() + 11);
  if (tag != 0) *p++ = tag;
  size_t size = s.size();
  while (size >= 0x80) {
    *p++ = static_cast<char>((size & 0x7F) | 0x80);
    size >>= 7;
  }
  *p++ = static_cast<char>(size);
  if (!s.empty()) std::memcpy(p, s.data(), s.size());  // an empty view may have no bytes
  out.done(p + s.size());
}

// A value's canonical text: its kind and content, map keys in order, so that equal values give
// equal texts whatever the order of their entries.
void appendCanonical(IdentityText& out, const pdata::AnyValue& v);

// The positions of a map's entries by key, the first of equal keys first. A map here mostly has a
// few entries, which an insertion sort puts in order faster than a merge sort, and without the
// buffer it takes.
using Order = absl::InlinedVector<uint32_t, 16>;
void orderOf(const pdata::KeyValues& kvs, Order& order) {
  order.resize(static_cast<size_t>(kvs.size()));
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
  const auto before = [&](uint32_t a, uint32_t b) {
    return kvs[static_cast<int>(a)].key() < kvs[static_cast<int>(b)].key();
  };
  if (order.size() <= 32) {
    for (size_t i = 1; i < order.size(); ++i) {
      const uint32_t at = order[i];
      size_t j = i;
      for (; j > 0 && before(at, order[j - 1]); --j) order[j] = order[j - 1];
      order[j] = at;
    }
  } else {
    std::stable_sort(order.begin(), order.end(), before);
  }
}

// Calls f(position) for the map's entries in `order`, the first of repeated keys only (which is
// the one that counts).
template <class F>
void forEachFirst(const pdata::KeyValues& kvs, const Order& order, F f) {
  std::optional<std::string_view> last;
  for (const uint32_t i : order) {
    const std::string_view key = kvs[static_cast<int>(i)].key();
    if (last && *last == key) continue;
    last = key;
    f(i);
  }
}

// The map's entries in `order`, the first of repeated keys only, each behind a comma.
void appendEntries(IdentityText& out, const pdata::KeyValues& kvs, const Order& order) {
  out.push('{');
  forEachFirst(kvs, order, [&](uint32_t i) {
    const pdata::KeyValue& kv = kvs[static_cast<int>(i)];
    appendSized(out, ',', kv.key());
    appendCanonical(out, kv.value());
  });
  out.push('}');
}

void appendMap(IdentityText& out, const pdata::KeyValues& kvs) {
  Order order;
  orderOf(kvs, order);
  appendEntries(out, kvs, order);
}

void appendCanonical(IdentityText& out, const pdata::AnyValue& v) {
  switch (v.value_case()) {
    case pdata::AnyValue::kStringValue:
      appendSized(out, 's', v.string_value());
      break;
    case pdata::AnyValue::kBoolValue:
      out.push(v.bool_value() ? 'T' : 'F');
      break;
    case pdata::AnyValue::kIntValue:
      appendRaw(out, 'i', v.int_value());
      break;
    case pdata::AnyValue::kDoubleValue: {
      // Every NaN of one sign is one value, as its text is ("nan", "-nan").
      double d = v.double_value();
      if (std::isnan(d)) d = std::copysign(std::numeric_limits<double>::quiet_NaN(), d);
      appendRaw(out, 'd', d);
      break;
    }
    case pdata::AnyValue::kBytesValue:
      appendSized(out, 'b', v.bytes_value());
      break;
    case pdata::AnyValue::kArrayValue:
      out.push('[');
      for (const auto& e : v.array_value().values()) appendCanonical(out, e);
      out.push(']');
      break;
    case pdata::AnyValue::kKvlistValue:
      out.push('m');
      appendMap(out, v.kvlist_value().values());
      break;
    default:
      out.push('e');
  }
}

// The map a path's keys lead through: the attributes, or the body when it is a map; nullptr when
// the body is not a map.
pdata::KeyValues* rootOf(pdata::LogRecord& r, const FieldPath& p) {
  if (!p.body) return r.mutable_attributes();
  if (r.body().value_case() != pdata::AnyValue::kKvlistValue) return nullptr;
  return r.mutable_body()->mutable_kvlist_value()->mutable_values();
}

// The map holding a path's last key, or nullptr.
pdata::KeyValues* parentOf(pdata::LogRecord& r, const FieldPath& p) {
  pdata::KeyValues* m = rootOf(r, p);
  for (size_t i = 0; m != nullptr && i + 1 < p.keys.size(); ++i) {
    pdata::AnyValue* v = pdata::AttributeMap(m).getMutable(p.keys[i]);
    if (v == nullptr || v->value_case() != pdata::AnyValue::kKvlistValue) return nullptr;
    m = v->mutable_kvlist_value()->mutable_values();
  }
  return m;
}

void removeField(pdata::LogRecord& r, const FieldPath& p) {
  if (p.keys.empty()) return;  // the whole body or all attributes are never removed
  if (pdata::KeyValues* m = parentOf(r, p)) pdata::AttributeMap(m).remove(p.keys.back());
}

const pdata::AnyValue* lookupField(const pdata::LogRecord& r, const FieldPath& p) {
  auto& rec = const_cast<pdata::LogRecord&>(r);  // read only
  if (p.keys.empty()) return p.body ? &r.body() : nullptr;
  pdata::KeyValues* m = parentOf(rec, p);
  return m == nullptr ? nullptr : pdata::getAttribute(*m, p.keys.back());
}

void resourceKey(const pdata::ResourceLogs& rl, IdentityText& k) {
  k.clear();
  appendMap(k, rl.resource().attributes());
  appendRaw(k, ';', rl.resource().dropped_attributes_count());
  appendSized(k, 0, rl.schema_url());
}

void scopeKey(const pdata::ScopeLogs& sl, IdentityText& k) {
  k.clear();
  const auto& s = sl.scope();
  appendSized(k, 0, s.name());
  appendSized(k, 0, s.version());
  appendMap(k, s.attributes());
  appendRaw(k, ';', s.dropped_attributes_count());
  appendSized(k, 0, sl.schema_url());
}

// Two digits of `n` (0-99) at `p`.
char* twoDigits(char* p, int n) {
  p[0] = static_cast<char>('0' + n / 10);
  p[1] = static_cast<char>('0' + n % 10);
  return p + 2;
}

// The RFC 3339 texts of the times of one flush, by slot: a time in the second of the one before it
// in its slot has its text, which is then not written again. The aggregates of one batch share
// their observed times, and the record times of a batch mostly fall in few seconds.
class StampTexts {
 public:
  explicit StampTexts(const absl::TimeZone& zone) : zone_(zone) {}

  std::string_view of(absl::Time t) {
    const int64_t second = absl::ToUnixSeconds(t);
    if (!second_ || *second_ != second) {
      formatRFC3339(t, zone_, text_);
      second_ = second;
    }
    return text_;
  }

 private:
  const absl::TimeZone& zone_;
  std::optional<int64_t> second_;
  std::string text_;
};

// The attributes an aggregate is handed on with, put as AttributeMap's puts one after the other
// would put them (a key already there has its value replaced where it is, a new key is appended),
// the keys already there found in one pass over the record's attributes instead of one per key.
class AggregatePuts {
 public:
  static constexpr size_t kKeys = 5;
  // The keys are copied into `arena`, the one of the records the puts go to, whose new entries
  // share them.
  AggregatePuts(const std::array<std::string_view, kKeys>& keys, pdata::Arena* arena) {
    for (size_t j = 0; j < kKeys; ++j) keys_[j] = arena->copy(keys[j]);
  }

  // Looks the keys up in `kvs`, the attributes the next puts go to.
  void start(pdata::KeyValues* kvs) {
    kvs_ = kvs;
    at_.fill(-1);
    size_t missing = kKeys;
    for (int i = 0; i < kvs->size() && missing > 0; ++i) {
      const std::string_view k = (*kvs)[i].key();
      for (size_t j = 0; j < kKeys; ++j) {
        if (at_[j] < 0 && k == keys_[j]) {
          at_[j] = i;
          --missing;
        }
      }
    }
  }

  // The emptied value slot of the j-th key.
  pdata::AnyValue* put(size_t j) {
    if (at_[j] >= 0) {
      pdata::AnyValue* v = kvs_->Mutable(at_[j])->mutable_value();
      v->Clear();
      return v;
    }
    pdata::KeyValue* kv = kvs_->Add();
    kv->share_key(keys_[j]);
    // The same key later in the list finds the entry just added.
    for (size_t m = j; m < kKeys; ++m) {
      if (at_[m] < 0 && keys_[m] == keys_[j]) at_[m] = kvs_->size() - 1;
    }
    return kv->mutable_value();
  }

 private:
  std::array<std::string_view, kKeys> keys_;
  pdata::KeyValues* kvs_ = nullptr;
  std::array<int, kKeys> at_{};
};

}  // namespace

std::optional<FieldPath> parseFieldPath(std::string_view text) {
  std::vector<std::string> parts(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '.') {
      parts.back() += '.';
      ++i;
    } else if (text[i] == '.') {
      parts.emplace_back();
    } else {
      parts.back() += text[i];
    }
  }
  FieldPath p;
  if (parts[0] == "body") {
    p.body = true;
  } else if (parts[0] != "attributes") {
    return std::nullopt;
  }
  p.keys.assign(parts.begin() + 1, parts.end());
  return p;
}

void formatRFC3339(absl::Time t, const absl::TimeZone& zone, std::string& out) {
  const absl::TimeZone::CivilInfo at = zone.At(t);
  const absl::CivilSecond& cs = at.cs;
  if (cs.year() >= 1000 && cs.year() <= 9999) {
    // Four-digit years, where the digits are written here: "2006-01-02T15:04:05".
    char text[19];
    char* p = twoDigits(text, static_cast<int>(cs.year() / 100));
    p = twoDigits(p, static_cast<int>(cs.year() % 100));
    *p++ = '-';
    p = twoDigits(p, cs.month());
    *p++ = '-';
    p = twoDigits(p, cs.day());
    *p++ = 'T';
    p = twoDigits(p, cs.hour());
    *p++ = ':';
    p = twoDigits(p, cs.minute());
    *p++ = ':';
    twoDigits(p, cs.second());
    out.assign(text, sizeof text);
  } else {
    out = absl::FormatTime("%Y-%m-%dT%H:%M:%S", t, zone);
  }
  const int offset = at.offset;
  if (offset == 0) {
    out += 'Z';
    return;
  }
  const int minutes = (offset < 0 ? -offset : offset) / 60;
  if (minutes / 60 > 99) {
    absl::StrAppendFormat(&out, "%c%02d:%02d", offset < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return;
  }
  char zoneText[6] = {offset < 0 ? '-' : '+'};
  twoDigits(zoneText + 1, minutes / 60);
  zoneText[3] = ':';
  twoDigits(zoneText + 4, minutes % 60);
  out.append(zoneText, sizeof zoneText);
}

std::string formatRFC3339(absl::Time t, const absl::TimeZone& zone) {
  std::string out;
  formatRFC3339(t, zone, out);
  return out;
}

logDedupProcessor::logDedupProcessor(const Config& cfg, absl::TimeZone zone,
                                     std::optional<ottl::ConditionSequence> conditions,
                                     std::shared_ptr<const clock::Clock> clock)
    : cfg_(cfg),
      clock_(clock::orSystem(std::move(clock))),
      zone_(zone),
      conditions_(std::move(conditions)) {
  for (const auto& f : cfg.include_fields) {
    if (auto p = parseFieldPath(f)) include_.push_back(std::move(*p));
  }
  for (const auto& f : cfg.exclude_fields) {
    if (auto p = parseFieldPath(f)) exclude_.push_back(std::move(*p));
  }
}

Error logDedupProcessor::start(const RequestContext&, component::ComponentHost&) {
  return emitter_.start(cfg_.interval, [this] {
    std::lock_guard lock(mu_);
    flush();
  });
}

Error logDedupProcessor::shutdown(const RequestContext&) {
  emitter_.stop();
  return {};
}

void logDedupProcessor::identity(const pdata::LogRecord& r, IdentityText& k) {
  k.clear();
  if (!include_.empty()) {
    for (const auto& p : include_) {
      const pdata::AnyValue* v = lookupField(r, p);
      if (v == nullptr) {
        k.push('n');
      } else {
        k.push('v');
        appendCanonical(k, *v);
      }
    }
    return;
  }
  appendCanonical(k, r.body());
  appendRaw(k, ';', static_cast<int32_t>(r.severity_number()));
  appendSized(k, 0, r.severity_text());
  appendSized(k, 0, r.event_name());
  // The records of one source mostly carry the same keys in the same order as the record before
  // them: their order is then that record's, and the keys are compared instead of sorted (the
  // decoder gives a batch's repeated keys one copy, so equal keys are mostly the same bytes).
  const pdata::KeyValues& kvs = r.attributes();
  bool same = haveLayout_ && static_cast<size_t>(kvs.size()) == lastKeys_.size();
  for (size_t i = 0; same && i < lastKeys_.size(); ++i) {
    const std::string_view key = kvs[static_cast<int>(i)].key();
    same = (key.data() == lastKeys_[i].data() && key.size() == lastKeys_[i].size()) ||
           key == lastKeys_[i];
  }
  if (!same) {
    haveLayout_ = false;  // until the layout is kept (keeping it may be refused)
    orderOf(kvs, lastOrder_);
    lastKeys_.clear();
    for (const auto& kv : kvs) lastKeys_.push_back(kv.key());
    // The keys in their order, the first of repeated keys only, stand for the layout's number.
    lastPicks_.clear();
    layoutKey_.clear();
    forEachFirst(kvs, lastOrder_, [&](uint32_t i) {
      lastPicks_.push_back(i);
      appendSized(layoutKey_, 0, kvs[static_cast<int>(i)].key());
    });
    bool made;
    lastLayout_ = static_cast<uint32_t>(place(layouts_, layoutKey_, layouts_.size(), made));
    haveLayout_ = true;
  }
  // The attributes: their layout's number, then the values of its keys in its order. Equal
  // numbers are equal keys, as long as the layouts are kept (until the flush).
  appendRaw(k, '{', lastLayout_);
  for (const uint32_t i : lastPicks_) appendCanonical(k, kvs[static_cast<int>(i)].value());
}

size_t logDedupProcessor::place(Index& index, const IdentityText& text, size_t next, bool& made) {
  made = false;
  const Hashed key = Hashed::of(text.view());
  auto it = index.lazy_emplace(key, [&](const Index::constructor& make) {
    made = true;
    make(Hashed{keys_->copy(key.text), key.hash}, next);
  });
  return it->second;
}

logDedupProcessor::ScopeGroup& logDedupProcessor::groupOf(const pdata::ResourceLogs& rl,
                                                          const pdata::ScopeLogs& sl) {
  bool made;
  resourceKey(rl, key_);
  const size_t ri = place(resources_, key_, groups_.size(), made);
  if (made) {
    ResourceGroup& g = groups_.emplace_back();
    g.shape = pdata::make<pdata::ResourceLogs>(arena_.get());
    g.shape->mutable_resource()->CopyFrom(rl.resource());
    g.shape->set_schema_url(pdata::str(rl.schema_url()));
  }
  ResourceGroup& rg = groups_[ri];
  scopeKey(sl, key_);
  const size_t si = place(rg.index, key_, rg.scopes.size(), made);
  if (made) {
    ScopeGroup& g = rg.scopes.emplace_back();
    g.shape = pdata::make<pdata::ScopeLogs>(arena_.get());
    g.shape->mutable_scope()->CopyFrom(sl.scope());
    g.shape->set_schema_url(pdata::str(sl.schema_url()));
  }
  return rg.scopes[si];
}

void logDedupProcessor::aggregate(ScopeGroup& sg, pdata::LogRecord& r, absl::Time now) {
  for (const auto& p : exclude_) removeField(r, p);

  identity(r, key_);
  const Hashed key = Hashed::of(key_.view());
  auto it = sg.index.find(key);
  if (it == sg.index.end()) {
    // The first record of an aggregate stays where it lies when it lies in arena_ (a batch whose
    // arena became arena_); otherwise it is copied while the consume call has it at hand, and made
    // whole before it is kept: a refused allocation leaves no entry without its record.
    pdata::LogRecord* first = &r;
    if (r.GetArena() != arena_.get()) {
      first = pdata::make<pdata::LogRecord>(arena_.get());
      first->CopyFrom(r);
    }
    const std::string_view text = keys_->copy(key_.view());
    Entry& fresh = sg.entries.emplace_back();
    fresh.record = first;
    fresh.firstObserved = now;
    it = sg.index.emplace(Hashed{text, key.hash}, sg.entries.size() - 1).first;
  }
  Entry& e = sg.entries[it->second];
  ++e.count;
  e.lastObserved = now;
  const uint64_t ts = r.time_unix_nano() != 0 ? r.time_unix_nano() : r.observed_time_unix_nano();
  if (ts != 0) {
    e.firstEvent = e.firstEvent ? std::min(*e.firstEvent, ts) : ts;
    e.lastEvent = e.lastEvent ? std::max(*e.lastEvent, ts) : ts;
  }
}

void logDedupProcessor::forget() noexcept {
  groups_.clear();
  resources_.clear();
  layouts_.clear();
  haveLayout_ = false;  // its layout's number is gone
}

void logDedupProcessor::flush() {
  if (groups_.empty()) return;
  // Nothing is held once the batch has been handed on, or given up part way.
  absl::Cleanup told = [this] { emitter_.tellNothingHeld(); };
  pdata::LogsData out(std::exchange(arena_, pdata::newArena()));
  // The aggregates live in out's arena from here on: they are let go of whether the batch is made
  // whole or an allocation is refused part way (and the batch goes with what it holds).
  absl::Cleanup forgotten = [this] { forget(); };
  const absl::Time now = clock_->now();
  const auto nowNanos = static_cast<uint64_t>(absl::ToUnixNanos(now));
  StampTexts observed(zone_), events(zone_);
  AggregatePuts puts({cfg_.log_count_attribute, "first_observed_timestamp",
                      "last_observed_timestamp", "first_event_timestamp", "last_event_timestamp"},
                     out.arena().get());
  // The shapes and the records live in the batch's arena and become its parts as they are.
  out->mutable_resource_logs()->Reserve(static_cast<int>(groups_.size()));
  for (auto& rg : groups_) {
    out->mutable_resource_logs()->UnsafeArenaAddAllocated(rg.shape);
    rg.shape->mutable_scope_logs()->Reserve(static_cast<int>(rg.scopes.size()));
    for (auto& sg : rg.scopes) {
      rg.shape->mutable_scope_logs()->UnsafeArenaAddAllocated(sg.shape);
      pdata::List<pdata::LogRecord>* records = sg.shape->mutable_log_records();
      records->Reserve(static_cast<int>(sg.entries.size()));
      for (auto& e : sg.entries) {
        pdata::LogRecord* r = e.record;
        records->UnsafeArenaAddAllocated(r);
        r->set_time_unix_nano(nowNanos);
        r->set_observed_time_unix_nano(nowNanos);
        puts.start(r->mutable_attributes());
        puts.put(0)->set_int_value(e.count);
        puts.put(1)->set_string_value(pdata::str(observed.of(e.firstObserved)));
        puts.put(2)->set_string_value(pdata::str(observed.of(e.lastObserved)));
        if (e.firstEvent) {
          puts.put(3)->set_string_value(
              pdata::str(events.of(absl::FromUnixNanos(static_cast<int64_t>(*e.firstEvent)))));
          puts.put(4)->set_string_value(
              pdata::str(events.of(absl::FromUnixNanos(static_cast<int64_t>(*e.lastEvent)))));
        }
      }
    }
  }
  std::move(forgotten).Invoke();
  keys_ = std::make_unique<pdata::Arena>();  // after the indexes that held its texts
  emitter_.forwardFromTick(std::move(out));
}

Error logDedupProcessor::consumeLogs(const RequestContext& ctx, pdata::LogsData ld) {
  const absl::Time now = clock_->now();
  std::lock_guard lock(mu_);
  try {
    Error err = take(ctx, std::move(ld), now);
    if (!groups_.empty()) emitter_.tellHeldUntilNextTick();
    return err;
  } catch (...) {
    // An allocation refused part way may leave a group indexed without its shape: what is held
    // is given up whole.
    forget();
    throw;
  }
}

Error logDedupProcessor::take(const RequestContext& ctx, pdata::LogsData ld, absl::Time now) {
  haveLayout_ = false;  // its keys are views into the batch of the call before
  if (!conditions_) {
    // Every record is taken. When nothing is held yet and the batch is the only holder of its
    // arena, nobody else makes anything there from now on: the arena becomes arena_, and the
    // aggregates' first records stay where they lie instead of being copied.
    if (groups_.empty() && ld.arena().use_count() == 1) arena_ = ld.arena();
    for (auto& rl : *ld->mutable_resource_logs()) {
      for (auto& sl : *rl.mutable_scope_logs()) {
        if (sl.log_records().empty()) continue;
        ScopeGroup& sg = groupOf(rl, sl);
        for (auto& r : *sl.mutable_log_records()) aggregate(sg, r, now);
      }
    }
    return {};
  }
  // Which records are eligible, decided for all before any is taken, so that a condition that
  // fails leaves the processor as it was.
  std::vector<bool> eligible;
  for (auto& rl : *ld->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      for (auto& r : *sl.mutable_log_records()) {
        auto tc = ottl::TransformContext::forLog(rl, sl, r);
        auto held = conditions_->eval(tc);
        if (!held.ok()) return held.error();
        eligible.push_back(*held);
      }
    }
  }
  size_t i = 0;
  for (auto& rl : *ld->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      auto* records = sl.mutable_log_records();
      const size_t first = i;
      // The scope's group, found at its first eligible record.
      ScopeGroup* sg = nullptr;
      for (auto& r : *records) {
        if (!eligible[i++]) continue;
        if (sg == nullptr) sg = &groupOf(rl, sl);
        aggregate(*sg, r, now);
      }
      size_t j = first;
      pdata::removeIf(records, [&](const pdata::LogRecord&) { return eligible[j++]; });
    }
    pdata::removeIf(rl.mutable_scope_logs(),
                    [](const pdata::ScopeLogs& sl) { return sl.log_records().empty(); });
  }
  pdata::removeIf(ld->mutable_resource_logs(),
                  [](const pdata::ResourceLogs& rl) { return rl.scope_logs().empty(); });
  if (pdata::logRecordCount(ld) == 0) return {};
  return emitter_.forward(ctx, std::move(ld));
}

}  // namespace platform::processors::log_dedup
