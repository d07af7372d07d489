#include "components/processor/ocsfstandardizationprocessor/ocsf/event.h"

#include <absl/strings/str_split.h>

#include "platform/pdata/convert.h"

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
  if (maps_.empty()) maps_.emplace_back();
  used_ = 1;
}

int32_t Event::newMap() {
  if (used_ == maps_.size()) maps_.emplace_back();
  maps_[used_].clear();
  return static_cast<int32_t>(used_++);
}

size_t Event::entry(int32_t map, std::string_view key) {
  std::vector<Entry>& entries = maps_[static_cast<size_t>(map)];
  size_t i = 0;
  int c = -1;
  while (i < entries.size() && (c = compareKeys(entries[i].key, key)) < 0) ++i;
  if (i == entries.size() || c != 0) {
    entries.insert(entries.begin() + static_cast<std::ptrdiff_t>(i), Entry{key, -1, -1});
  }
  return i;
}

DynamicValue& Event::leafOf(Entry& e) {
  if (e.leaf < 0) {
    e.leaf = static_cast<int32_t>(leaves_.size());
    leaves_.emplace_back();
  }
  return leaves_[static_cast<size_t>(e.leaf)];
}

void Event::set(int32_t map, std::string_view key, DynamicValue value) {
  Entry& e = maps_[static_cast<size_t>(map)][entry(map, key)];
  e.map = -1;
  leafOf(e) = std::move(value);
}

void Event::set(std::string_view key, DynamicValue value) { set(kRoot, key, std::move(value)); }

int32_t Event::mapAt(int32_t map, std::string_view key) {
  const size_t i = entry(map, key);
  if (maps_[static_cast<size_t>(map)][i].map >= 0) return maps_[static_cast<size_t>(map)][i].map;
  const int32_t made = newMap();
  Entry& e = maps_[static_cast<size_t>(map)][i];
  e.map = made;
  e.leaf = -1;
  return made;
}

void Event::set(const std::vector<std::string>& path, DynamicValue value) {
  int32_t map = kRoot;
  for (size_t s = 0; s + 1 < path.size(); ++s) {
    const size_t i = entry(map, path[s]);
    Entry* e = &maps_[static_cast<size_t>(map)][i];
    if (e->map >= 0) {
      map = e->map;
      continue;
    }
    if (e->leaf >= 0 && leaves_[static_cast<size_t>(e->leaf)].isMap()) {
      setNestedIn(leaves_[static_cast<size_t>(e->leaf)].mutableMap(), path.data() + s + 1,
                  path.data() + path.size(), std::move(value));
      return;
    }
    const int32_t made = newMap();
    e = &maps_[static_cast<size_t>(map)][i];
    e->map = made;
    e->leaf = -1;
    map = made;
  }
  set(map, path.back(), std::move(value));
}

Error Event::write(pdata::KeyValues* out, int level) const { return writeMap(kRoot, out, level); }

Error Event::writeMap(int32_t map, pdata::KeyValues* out, int level) const {
  const std::vector<Entry>& entries = maps_[static_cast<size_t>(map)];
  out->Clear();
  out->Reserve(static_cast<int>(entries.size()));
  for (const Entry& e : entries) {
    pdata::KeyValue* kv = out->Add();
    kv->set_key(e.key.data(), e.key.size());
    // A map the event made is at most as deep as the longest mapped path, which the configuration
    // keeps within the data model's limit.
    Error err = e.map >= 0
                    ? writeMap(e.map, kv->mutable_value()->mutable_kvlist_value()->mutable_values(),
                               level + 1)
                    : pdata::fromDynamic(leaf(e), kv->mutable_value(), level);
    if (err) return err;
  }
  return {};
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
