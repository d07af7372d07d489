// TelemetryCounter: counts telemetry items by resource and by attribute set between two flushes of
// a count processor.
//
// Resources and attribute sets are told apart by their key: the compact JSON text of the map with
// the keys of every level sorted (texts escaped, bytes as base64, numbers in their shortest form).
// Two maps count together exactly when their texts are equal, so the integer 1 and the double 1.0
// count as one, and so do bytes and the text of their base64 form. A map that cannot be written as
// JSON (a NaN or an infinity in it) has the empty key. The map first counted under a key is the
// one kept.
//
// The counter takes no lock; its owner serialises every call.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "platform/pdata/dynamic_value.h"

namespace morvex::components::counter {

using platform::pdata::DynamicMap;

// The key of a map: its canonical JSON text, or "" when it cannot be written as JSON.
std::string mapKey(const DynamicMap& m);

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
  const std::map<std::string, AttributeCounter>& Attributes() const { return attributes; }
  // Counts one item with this attribute set.
  void Add(const DynamicMap& attrs);

 private:
  DynamicMap values;
  std::map<std::string, AttributeCounter> attributes;
};

class TelemetryCounter {
 public:
  // Counts one item of `resource` with the attribute set `attrs`.
  void Add(const DynamicMap& resource, const DynamicMap& attrs);
  // Forgets every count.
  void Reset() { resources.clear(); }

  // By resource key, in key order.
  const std::map<std::string, ResourceCounter>& Resources() const { return resources; }

 private:
  std::map<std::string, ResourceCounter> resources;
};

}  // namespace morvex::components::counter
