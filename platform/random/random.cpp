#include "platform/random/random.h"

#include <random>

namespace platform::random {

double Float64() {
  // One generator per thread, each seeded from the system's entropy source, so draws need no lock.
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // generate_canonical may round up to 1.0 on some platforms; 53 random bits over 2^53 cannot.
  return static_cast<double>(generator() >> 11) * 0x1.0p-53;
}

}  // namespace platform::random
