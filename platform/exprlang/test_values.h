// Short constructors and printing of values for the tests of this folder.
#pragma once

#include <ostream>
#include <string>
#include <utility>

#include "platform/pdata/dynamic_value.h"
#include "platform/pdata/value_text.h"

namespace platform::pdata {

// Lets test failures show values as "<type> <text>".
inline void PrintTo(const DynamicValue& v, std::ostream* os) {
  *os << v.typeName() << " " << pdata::formatValue(v);
}

}  // namespace platform::pdata

namespace platform::exprlang::testing {

using pdata::DynamicList;
using pdata::DynamicMap;
using pdata::DynamicValue;

inline DynamicValue S(std::string s) { return DynamicValue::ofString(std::move(s)); }
inline DynamicValue I(int64_t v) { return DynamicValue::ofInt(v); }
inline DynamicValue I64(int64_t v) { return DynamicValue::ofInt64(v); }
inline DynamicValue I32(int32_t v) { return DynamicValue::ofInt32(v); }
inline DynamicValue D(double v) { return DynamicValue::ofDouble(v); }
inline DynamicValue B(bool v) { return DynamicValue::ofBool(v); }
inline DynamicValue N() { return DynamicValue(); }
inline DynamicValue T(absl::Time t) { return DynamicValue::ofTime(t); }
inline DynamicValue Dur(absl::Duration d) { return DynamicValue::ofDuration(d); }
inline DynamicValue L(DynamicList items) { return DynamicValue::ofList(std::move(items)); }
inline DynamicValue M(DynamicMap m) { return DynamicValue::ofMap(std::move(m)); }

}  // namespace platform::exprlang::testing
