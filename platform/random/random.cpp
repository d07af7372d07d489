#include "platform/random/random.h"

namespace platform::random {

std::mt19937_64& generator() {
  thread_local std::mt19937_64 rng = [] {
    std::random_device rd;
    std::seed_seq seed{rd(), rd(), rd(), rd()};
    return std::mt19937_64(seed);
  }();
  return rng;
}

double Float64() {
  // generate_canonical may round up to 1.0 on some platforms; 53 random bits over 2^53 cannot.
  return static_cast<double>(generator()() >> 11) * 0x1.0p-53;
}

}  // namespace platform::random
