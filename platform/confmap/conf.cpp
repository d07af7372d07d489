#include "platform/confmap/conf.h"

#include <utility>

#include "platform/confmap/decode.h"

namespace platform::confmap {

namespace {
const pdata::DynamicMap kEmptyMap;
}

Conf::Conf(pdata::DynamicMap map, std::string path)
    : value_(pdata::DynamicValue::ofMap(std::move(map))), path_(std::move(path)) {}

Result<Conf> Conf::of(const pdata::DynamicValue& value, std::string path) {
  if (value.isNull()) return Conf(pdata::DynamicValue(), std::move(path));
  if (!value.isMap()) return detail::kindError(path, "a map", value);
  return Conf(value, std::move(path));
}

std::vector<std::string> Conf::keys() const {
  std::vector<std::string> out;
  out.reserve(map().size());
  for (const auto& [key, v] : map()) out.push_back(key);
  return out;
}

Result<Conf> Conf::sub(std::string_view key) const {
  const pdata::DynamicValue* v = find(key);
  if (v == nullptr) return Conf(pdata::DynamicValue(), childPath(key));
  return of(*v, childPath(key));
}

const pdata::DynamicMap& Conf::map() const { return value_.isMap() ? value_.asMap() : kEmptyMap; }

std::string Conf::childPath(std::string_view key) const {
  if (path_.empty()) return std::string(key);
  return concat(path_, ".", key);
}

}  // namespace platform::confmap
