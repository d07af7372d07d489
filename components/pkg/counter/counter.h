// TelemetryCounter: counts telemetry items by resource and by attribute set between two flushes of
// a count processor.
//
// Resources and attribute sets are told apart by their key, which stands for the compact JSON text
// of the map with the keys of every level sorted (texts escaped, bytes as base64, numbers in their
// shortest form) without writing it: a typed, length-prefixed encoding (pdata::appendJsonKey).
// Two maps count together exactly when their texts are equal, so the integer 1 and the double 1.0
// count as one, and so do bytes and the text of their base64 form. A map that cannot be written as
// JSON (a NaN or an infinity in it) has the empty key. The map first counted under a key is the
// one kept.
//
// The counter takes no lock; its owner serialises every call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/memory/unrefused.h"
#include "platform/pdata/dynamic_value.h"

namespace morvex::components::counter {

using platform::pdata::DynamicMap;

// The key of a map: equal for two maps exactly when their canonical JSON texts are, and "" when
// a map cannot be written as JSON.
std::string mapKey(const DynamicMap& m);

// The counters of `byKey` (ResourceCounter or AttributeCounter by key) in the byte order of their
// maps' canonical JSON texts ("" for a map that cannot be written as JSON), the order in which a
// flush writes them; the texts are written here, once per counter.
template <class ByKey>
std::vector<const typename ByKey::mapped_type*> inTextOrder(const ByKey& byKey);

class AttributeCounter {
 public:
  explicit AttributeCounter(DynamicMap values) : values(std::move(values)) {}

  const DynamicMap& Values() const { return values; }
  int64_t Count() const { return count; }
  void Add() { ++count; }

 private:
  DynamicMap values;
  int64_t count = 0;
};

class ResourceCounter {
 public:
  explicit ResourceCounter(DynamicMap values) : values(std::move(values)) {}

  const DynamicMap& Values() const { return values; }
  // By attribute key, in no order (see inTextOrder).
  const platform::memory::FlatHashMap<std::string, AttributeCounter>& Attributes() const {
    return attributes;
  }
  // Counts one item with this attribute set.
  void Add(const DynamicMap& attrs);

 private:
  DynamicMap values;
  platform::memory::FlatHashMap<std::string, AttributeCounter> attributes;
  std::string keyBuffer;
};

class TelemetryCounter {
 public:
  // Counts one item of `resource` with the attribute set `attrs`.
  void Add(const DynamicMap& resource, const DynamicMap& attrs) {
    ForResource(resource).Add(attrs);
  }
  // The counter of `resource`, made when it is first seen; a caller counting many items of one
  // resource looks it up once. It stays valid until Reset.
  ResourceCounter& ForResource(const DynamicMap& resource);
  // Forgets every count.
  void Reset() { resources.clear(); }

  // By resource key, in no order (see inTextOrder).
  const platform::memory::NodeHashMap<std::string, ResourceCounter>& Resources() const {
    return resources;
  }

 private:
  // Nodes, so that a ResourceCounter stays where it is while others are added.
  platform::memory::NodeHashMap<std::string, ResourceCounter> resources;
};

std::string jsonText(const DynamicMap& m);

template <class ByKey>
std::vector<const typename ByKey::mapped_type*> inTextOrder(const ByKey& byKey) {
  using Counter = typename ByKey::mapped_type;
  std::vector<std::pair<std::string, const Counter*>> texts;
  texts.reserve(byKey.size());
  for (const auto& [key, c] : byKey) texts.emplace_back(jsonText(c.Values()), &c);
  std::sort(texts.begin(), texts.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<const Counter*> out;
  out.reserve(texts.size());
  for (const auto& [text, c] : texts) out.push_back(c);
  return out;
}

}  // namespace morvex::components::counter
