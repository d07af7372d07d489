// The sizes of the protobuf binary encoding's fields, as byteSize (wire.h) sums them: shared by
// its walk and by the decoders that sum a batch's size as they read it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/pdata/model/common.h"

namespace platform::pdata::model::wire {

constexpr size_t varintSize(uint64_t v) {
  const int highBit = 63 - std::countl_zero(v | 1);
  return static_cast<size_t>((highBit * 9 + 73) / 64);
}

// A field with a one-byte tag holding `len` bytes.
// Lengths are nearly always below 128: the well-predicted test spares the varint's arithmetic.
inline size_t delimited(size_t len) {
  if (len < 128) [[likely]]
    return 2 + len;
  return 1 + varintSize(len) + len;
}
// Fields with a one-byte tag and implicit presence (left out when zero or empty).
inline size_t text(std::string_view s) { return s.empty() ? 0 : delimited(s.size()); }
inline size_t number(uint64_t v) { return v == 0 ? 0 : 1 + varintSize(v); }
inline size_t fixedSize(uint64_t v) { return v != 0 ? 9 : 0; }
// A double is left out only when it is +0.0.
inline size_t realSize(double v) { return std::bit_cast<uint64_t>(v) != 0 ? 9 : 0; }
// An enum goes out as an int32: a negative one sign-extended to ten bytes.
inline size_t enumSize(int32_t v) { return number(static_cast<uint64_t>(static_cast<int64_t>(v))); }
inline size_t sint32Size(int32_t v) {
  return number((static_cast<uint32_t>(v) << 1) ^ static_cast<uint32_t>(v >> 31));
}
template <class T>
size_t packedFixed64Size(const Values<T>& v) {
  return v.empty() ? 0 : delimited(8 * static_cast<size_t>(v.size()));
}
inline size_t packedVarintSize(const Values<uint64_t>& v) {
  if (v.empty()) return 0;
  size_t len = 0;
  for (uint64_t x : v) len += varintSize(x);
  return delimited(len);
}

}  // namespace platform::pdata::model::wire
