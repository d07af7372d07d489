// Attributes of spans and metric samples.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace platform::telemetry {

using AttributeValue = std::variant<std::string, bool, int64_t, double>;

struct Attribute {
  std::string key;
  AttributeValue value;
  friend bool operator==(const Attribute&, const Attribute&) = default;
};

using Attributes = std::vector<Attribute>;

}  // namespace platform::telemetry
