// Conf: a read-only view over one section of a configuration document (a map value), as handed to
// the decoder and to records that decode themselves. Besides the values it says whether the
// configuration named a key at all, which a default-valued record cannot tell.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/errors/errors.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::confmap {

class Conf {
 public:
  // An empty section at the root.
  Conf() = default;
  // A section over `map` at `path` ("" for the root, "a.b" below it; used in error texts).
  explicit Conf(pdata::DynamicMap map, std::string path = "");
  // A section over a map value; a null value gives an empty section; any other kind is an error.
  static Result<Conf> of(const pdata::DynamicValue& value, std::string path = "");

  // True when the configuration names `key` (also with a null value). Keys are case-sensitive.
  bool has(std::string_view key) const { return find(key) != nullptr; }
  // The value of `key`, or nullptr when the key is not named.
  const pdata::DynamicValue* get(std::string_view key) const { return find(key); }
  // The named keys in byte order.
  std::vector<std::string> keys() const;
  bool empty() const { return map().empty(); }

  // The section below `key`: empty when the key is absent or null, an error when its value is not
  // a map.
  Result<Conf> sub(std::string_view key) const;

  const pdata::DynamicMap& map() const;
  // The whole section as a map value (shares the map); null for an empty section.
  const pdata::DynamicValue& value() const { return value_; }
  const std::string& path() const { return path_; }
  // The path of an entry of this section ("key" at the root, "path.key" below).
  std::string childPath(std::string_view key) const;

 private:
  Conf(pdata::DynamicValue mapValue, std::string path)
      : value_(std::move(mapValue)), path_(std::move(path)) {}
  const pdata::DynamicValue* find(std::string_view key) const { return value_.find(key); }

  pdata::DynamicValue value_;  // a map, or null for an empty section
  std::string path_;
};

}  // namespace platform::confmap
