#include "components/processor/ocsfstandardizationprocessor/ocsf/event.h"

#include <absl/strings/str_split.h>

#include <algorithm>
#include <new>

#include "platform/pdata/convert.h"
#include "platform/pdata/nesting.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {

namespace pdata = platform::pdata;
using platform::Error;

namespace {

void setNestedIn(DynamicMap& body, const std::string* first, const std::string* last,
                 DynamicValue value) {
  DynamicMap* current = &body;
  for (; first + 1 < last; ++first) {
    DynamicValue& slot = (*current)[*first];
    if (!slot.isMap()) slot = DynamicValue::ofMap({});
    current = &slot.mutableMap();
  }
  (*current)[*first] = std::move(value);
}

}  // namespace

void setNestedValue(DynamicMap& body, const std::vector<std::string>& path, DynamicValue value) {
  setNestedIn(body, path.data(), path.data() + path.size(), std::move(value));
}

void setNestedValue(DynamicMap& body, std::string_view path, DynamicValue value) {
  setNestedValue(
      body,
      std::vector<std::string>(absl::StrSplit(absl::string_view(path.data(), path.size()), '.')),
      std::move(value));
}

const DynamicValue Event::kNull;

void Event::reset() {
  for (size_t i = 0; i < used_; ++i) maps_[i].clear();
  leaves_.clear();
  // Values of the last record are let go now, not when their places are taken again.
  for (size_t i = 0; i < heldUsed_; ++i) *held_[i] = DynamicValue();
  heldUsed_ = 0;
  if (maps_.empty()) maps_.emplace_back();
  used_ = 1;
}

void Event::copyFrom(const Event& model) {
  reset();
  if (maps_.size() < model.used_) maps_.resize(model.used_);
  for (size_t i = 0; i < model.used_; ++i) maps_[i] = model.maps_[i];
  used_ = model.used_;
  // The model's values, none of them this event's own.
  leaves_.assign(model.leaves_.begin(), model.leaves_.end());
  for (Leaf& leaf : leaves_) leaf.own = nullptr;
}

int32_t Event::newMap() {
  if (used_ == maps_.size()) maps_.emplace_back();
  maps_[used_].clear();
  return static_cast<int32_t>(used_++);
}

size_t Event::entry(int32_t map, std::string_view key, const Hint* hint) {
  std::vector<Entry>& entries = maps_[static_cast<size_t>(map)];
  size_t i = 0;
  int c = -1;
  if (hint != nullptr && hint->row != nullptr && hint->slot >= 0) {
    // The slots of one row are in the order of their names: an entry holding a slot of the hint's
    // row compares by it.
    const Validator* row = hint->row;
    const int32_t slot = hint->slot;
    for (; i < entries.size(); ++i) {
      const Entry& at = entries[i];
      c = at.row == row && at.slot >= 0 ? at.slot - slot : compareKeys(at.key, key);
      if (c >= 0) break;
    }
  } else {
    while (i < entries.size() && (c = compareKeys(entries[i].key, key)) < 0) ++i;
  }
  if (i == entries.size() || c != 0) {
    const Entry made = hint != nullptr ? Entry{key, -1, -1, hint->row, hint->slot}
                                       : Entry{key, -1, -1, nullptr, -1};
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), made);
  }
  return i;
}

DynamicValue* Event::hold(DynamicValue value) {
  if (heldUsed_ == held_.size()) held_.push_back(std::make_unique<DynamicValue>());
  DynamicValue* place = held_[heldUsed_++].get();
  *place = std::move(value);
  return place;
}

void Event::setLeaf(int32_t map, std::string_view key, DynamicValue&& owned,
                    const DynamicValue* borrowed, const Hint* hint) {
  Entry& e = maps_[static_cast<size_t>(map)][entry(map, key, hint)];
  e.map = -1;
  e.checkedBy = nullptr;
  Leaf leaf{borrowed, nullptr};
  if (borrowed == nullptr) {
    leaf.own = hold(std::move(owned));
    leaf.value = leaf.own;
  }
  if (e.leaf < 0) {
    e.leaf = static_cast<int32_t>(leaves_.size());
    leaves_.push_back(leaf);
  } else {
    leaves_[static_cast<size_t>(e.leaf)] = leaf;
  }
}

void Event::set(int32_t map, std::string_view key, DynamicValue value) {
  setLeaf(map, key, std::move(value), nullptr);
}

void Event::setBorrowed(int32_t map, std::string_view key, const DynamicValue& value) {
  setLeaf(map, key, DynamicValue(), &value);
}

void Event::set(std::string_view key, DynamicValue value, const Hint* hint) {
  setLeaf(kRoot, key, std::move(value), nullptr, hint);
}

void Event::setBorrowed(std::string_view key, const DynamicValue& value) {
  setBorrowed(kRoot, key, value);
}

int32_t Event::mapAt(int32_t map, std::string_view key) {
  const size_t i = entry(map, key);
  if (maps_[static_cast<size_t>(map)][i].map >= 0) return maps_[static_cast<size_t>(map)][i].map;
  const int32_t made = newMap();
  Entry& e = maps_[static_cast<size_t>(map)][i];
  e.map = made;
  e.leaf = -1;
  e.checkedBy = nullptr;
  return made;
}

void Event::set(const std::vector<std::string>& path, DynamicValue value, const Hint* hints) {
  setAt(path, std::move(value), nullptr, hints);
}

void Event::setBorrowed(const std::vector<std::string>& path, const DynamicValue& value,
                        const Hint* hints) {
  setAt(path, DynamicValue(), &value, hints);
}

void Event::setAt(const std::vector<std::string>& path, DynamicValue&& owned,
                  const DynamicValue* borrowed, const Hint* hints) {
  int32_t map = kRoot;
  for (size_t s = 0; s + 1 < path.size(); ++s) {
    const size_t i = entry(map, path[s], hints != nullptr ? hints + s : nullptr);
    Entry* e = &maps_[static_cast<size_t>(map)][i];
    if (e->map >= 0) {
      map = e->map;
      continue;
    }
    if (e->leaf >= 0 && leaves_[static_cast<size_t>(e->leaf)].value->isMap()) {
      // The map value is changed in the event's own copy, never where it was borrowed from.
      Leaf& leaf = leaves_[static_cast<size_t>(e->leaf)];
      e->checkedBy = nullptr;
      if (leaf.own == nullptr) {
        leaf.own = hold(*leaf.value);
        leaf.value = leaf.own;
      }
      setNestedIn(leaf.own->mutableMap(), path.data() + s + 1, path.data() + path.size(),
                  borrowed != nullptr ? DynamicValue(*borrowed) : std::move(owned));
      return;
    }
    const int32_t made = newMap();
    e = &maps_[static_cast<size_t>(map)][i];
    e->map = made;
    e->leaf = -1;
    e->checkedBy = nullptr;
    map = made;
  }
  setLeaf(map, path.back(), std::move(owned), borrowed,
          hints != nullptr ? hints + (path.size() - 1) : nullptr);
}

Error Event::write(pdata::KeyValues* out, int level, WrittenKeys* keys) const {
  return writeMap(kRoot, out, level, keys,
                  [this](const Entry& e) -> const DynamicValue& { return leaf(e); });
}

int32_t Event::leafAt(const std::vector<std::string>& path) const {
  int32_t map = kRoot;
  for (size_t s = 0; s < path.size(); ++s) {
    const Entry* found = nullptr;
    for (const Entry& e : entries(map)) {
      if (e.key == path[s]) {
        found = &e;
        break;
      }
    }
    if (found == nullptr) return -1;
    if (s + 1 == path.size()) return found->map >= 0 ? -1 : found->leaf;
    if (found->map < 0) return -1;
    map = found->map;
  }
  return -1;
}

void Event::WrittenKeys::copy(pdata::KeyValue* kv, std::string_view key, Place& place) {
  kv->set_key(pdata::str(key));
  if (!key.empty()) place = Place{key.data(), key.size(), kv->key().data()};
}

template <class LeafOf>
Error Event::writeMap(int32_t map, pdata::KeyValues* out, int level, WrittenKeys* keys,
                      const LeafOf& leafOf) const {
  const std::vector<Entry>& entries = maps_[static_cast<size_t>(map)];
  out->Clear();
  out->Reserve(static_cast<int>(entries.size()));
  // The map's pairs, made side by side in one allocation.
  pdata::Arena* arena = out->arena();
  if (entries.empty()) return {};
  auto* pairs = static_cast<pdata::KeyValue*>(
      arena->allocate(entries.size() * sizeof(pdata::KeyValue), alignof(pdata::KeyValue)));
  const bool leavesFit = level <= pdata::kMaxValueDepth;
  for (const Entry& e : entries) {
    pdata::KeyValue* kv = new (pairs++) pdata::KeyValue(arena);
    out->UnsafeArenaAddAllocated(kv);
    if (keys != nullptr) {
      keys->put(kv, e.key);
    } else {
      kv->set_key(pdata::str(e.key));
    }
    if (e.map < 0 && leavesFit) {
      // Texts and integers, most of an event's leaves, written here as fromDynamic writes them.
      const DynamicValue& v = leafOf(e);
      if (v.isString()) {
        kv->mutable_value()->set_string_value(v.asString());
        continue;
      }
      if (v.isInteger()) {
        kv->mutable_value()->set_int_value(v.asInt());
        continue;
      }
    }
    // A map the event made is at most as deep as the longest mapped path, which the configuration
    // keeps within the data model's limit.
    Error err = e.map >= 0
                    ? writeMap(e.map, kv->mutable_value()->mutable_kvlist_value()->mutable_values(),
                               level + 1, keys, leafOf)
                    : pdata::fromDynamic(leafOf(e), kv->mutable_value(), level);
    if (err) return err;
  }
  return {};
}

std::optional<WritePlan> WritePlan::of(const Event& shape, const std::vector<int32_t>& valueOf,
                                       int level) {
  WritePlan plan;
  // The maps in the order their runs are laid out, breadth first from the root, and their levels.
  std::vector<std::pair<int32_t, int>> maps = {{Event::kRoot, level}};
  for (size_t m = 0; m < maps.size(); ++m) {
    const auto [map, at] = maps[m];
    // Every map holds a leaf at its level or below, which could not be written there.
    if (at > pdata::kMaxValueDepth) return std::nullopt;
    const std::vector<Event::Entry>& entries = shape.entries(map);
    plan.runs_.push_back(
        Run{static_cast<uint32_t>(plan.pairs_.size()), static_cast<uint32_t>(entries.size()), at});
    for (const Event::Entry& e : entries) {
      // Keys of the same text share one copy, as the pairs of one arena may.
      auto key = std::find(plan.keys_.begin(), plan.keys_.end(), e.key);
      if (key == plan.keys_.end()) key = plan.keys_.insert(plan.keys_.end(), e.key);
      Pair p;
      p.key = static_cast<uint32_t>(key - plan.keys_.begin());
      p.what = What::Fixed;
      if (e.map >= 0) {
        p.what = What::List;
        p.index = static_cast<int32_t>(maps.size());
        maps.emplace_back(e.map, at + 1);
      } else if (e.leaf >= 0 && valueOf[static_cast<size_t>(e.leaf)] >= 0) {
        p.what = What::Value;
        p.index = valueOf[static_cast<size_t>(e.leaf)];
      } else {
        const DynamicValue& v = shape.leaf(e);
        if (v.isString()) {
          p.what = What::Text;
          p.text = v.asString();
        } else if (v.isInteger()) {
          p.what = What::Int;
          p.integer = v.asInt();
        } else {
          p.fixed = &v;
        }
      }
      plan.pairs_.push_back(p);
    }
  }
  // The order Event::write writes the pairs in: a map's pairs in turn, each map's below its pair.
  uint32_t order = 0;
  const auto number = [&](const auto& self, const Run& run) -> void {
    for (uint32_t i = run.first; i < run.first + run.count; ++i) {
      Pair& p = plan.pairs_[i];
      p.order = order++;
      if (p.what == What::List) self(self, plan.runs_[static_cast<size_t>(p.index)]);
    }
  };
  number(number, plan.runs_.front());
  return plan;
}

Error WritePlan::write(pdata::KeyValues* out, Keys& keys, const Value* values) const {
  if (keys.copies.size() != keys_.size()) {
    keys.copies.assign(keys_.size(), {});
    keys.lists.assign(runs_.size(), nullptr);
  }
  out->Clear();
  pdata::Arena* arena = out->arena();
  auto* const pairs = static_cast<pdata::KeyValue*>(
      arena->allocate(pairs_.size() * sizeof(pdata::KeyValue), alignof(pdata::KeyValue)));
  std::string_view* const copies = keys.copies.data();
  pdata::KeyValues** const lists = keys.lists.data();
  lists[0] = out;
  // The runs one after the other, each list made by the pair that holds it before its run comes.
  // A pair that cannot be stored leaves the rest to be written, so that the error given is the
  // first in the order Event::write meets them.
  Error failed;
  uint32_t failedAt = 0;
  const auto fail = [&](const Pair& p, Error err) {
    if (!failed || p.order < failedAt) {
      failed = std::move(err);
      failedAt = p.order;
    }
  };
  for (size_t r = 0; r < runs_.size(); ++r) {
    const Run& run = runs_[r];
    pdata::KeyValue* const first = pairs + run.first;
    const Pair* const plan = pairs_.data() + run.first;
    const uint32_t count = run.count;
    pdata::KeyValue** const places = lists[r]->UnsafeArenaAddPlaces(static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
      const Pair& p = plan[i];
      pdata::KeyValue* kv = new (first + i) pdata::KeyValue(arena);
      places[i] = kv;
      std::string_view& key = copies[p.key];
      if (key.data() != nullptr) {
        kv->share_key(key);
      } else {
        kv->set_key(pdata::str(keys_[p.key]));
        key = kv->key();
      }
      pdata::AnyValue* value = kv->mutable_value();
      switch (p.what) {
        case What::Int:
          value->set_int_value(p.integer);
          break;
        case What::Text:
          value->set_string_value(p.text);
          break;
        case What::Fixed:
          if (Error err = pdata::fromDynamic(*p.fixed, value, run.level)) fail(p, std::move(err));
          break;
        case What::Value: {
          // Texts and integers, most of a record's values, as fromDynamic writes them.
          const Value& v = values[p.index];
          if (v.value == nullptr) {
            value->set_string_value(v.text);
          } else if (v.value->isString()) {
            value->set_string_value(v.value->asString());
          } else if (v.value->isInteger()) {
            value->set_int_value(v.value->asInt());
          } else if (Error err = pdata::fromDynamic(*v.value, value, run.level)) {
            fail(p, std::move(err));
          }
          break;
        }
        case What::List:
          lists[p.index] = value->mutable_kvlist_value()->mutable_values();
          break;
      }
    }
  }
  return failed;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
