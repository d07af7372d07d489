// The 128-bit item hash the filters share: a MurmurHash3-style mix over the item's bytes with a
// fixed seed, so a run is reproducible.
#pragma once

#include <cstdint>
#include <string_view>

namespace morvex::components::amqfilter::detail {

struct Hash128 {
  uint64_t h1;
  uint64_t h2;
};

Hash128 hash128(std::string_view data);

// A 64-bit finaliser that spreads every input bit over the output.
inline uint64_t mix64(uint64_t k) {
  k ^= k >> 33;
  k *= 0xff51afd7ed558ccdULL;
  k ^= k >> 33;
  k *= 0xc4ceb9fe1a85ec53ULL;
  k ^= k >> 33;
  return k;
}

}  // namespace morvex::components::amqfilter::detail
