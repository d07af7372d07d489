#include "components/pkg/counter/counter.h"

#include "platform/pdata/convert.h"

namespace morvex::components::counter {

std::string mapKey(const DynamicMap& m) {
  std::string key;
  if (!platform::pdata::appendJsonKey(key, m)) key.clear();
  return key;
}

std::string jsonText(const DynamicMap& m) {
  std::string text;
  if (!platform::pdata::appendJson(text, m)) text.clear();
  return text;
}

void ResourceCounter::Add(const DynamicMap& attrs) {
  // Most items count under a key already there: the key is written into a buffer kept from one
  // item to the next and copied only for a new attribute set.
  keyBuffer.clear();
  if (!platform::pdata::appendJsonKey(keyBuffer, attrs)) keyBuffer.clear();
  auto it = attributes.find(keyBuffer);
  if (it == attributes.end()) it = attributes.emplace(keyBuffer, AttributeCounter(attrs)).first;
  it->second.Add();
}

ResourceCounter& TelemetryCounter::ForResource(const DynamicMap& resource) {
  std::string key = mapKey(resource);
  auto it = resources.find(key);
  if (it == resources.end())
    it = resources.emplace(std::move(key), ResourceCounter(resource)).first;
  return it->second;
}

}  // namespace morvex::components::counter
