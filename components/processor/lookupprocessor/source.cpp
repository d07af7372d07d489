#include "components/processor/lookupprocessor/source.h"

#include <algorithm>

namespace morvex::components::lookupprocessor {

void setField(FieldMap& m, std::string name, std::string value) {
  for (auto& [n, v] : m) {
    if (n == name) {
      v = std::move(value);
      return;
    }
  }
  m.emplace_back(std::move(name), std::move(value));
}

const std::string* getField(const FieldMap& m, std::string_view name) {
  for (const auto& [n, v] : m) {
    if (n == name) return &v;
  }
  return nullptr;
}

FieldMap uniqueFields(FieldMap m) {
  std::stable_sort(m.begin(), m.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  FieldMap out;
  out.reserve(m.size());
  for (auto& entry : m) {
    if (!out.empty() && out.back().first == entry.first) {
      out.back().second = std::move(entry.second);
    } else {
      out.push_back(std::move(entry));
    }
  }
  return out;
}

const FieldMapPtr& emptyFieldMap() {
  static const FieldMapPtr empty = std::make_shared<const FieldMap>();
  return empty;
}

}  // namespace morvex::components::lookupprocessor
