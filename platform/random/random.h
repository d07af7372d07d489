// The process-wide source of random numbers, safe to use from any thread: one generator per
// thread, each seeded from the system's entropy source, so draws need no lock.
#pragma once

#include <functional>
#include <random>

namespace platform::random {

// This thread's generator.
std::mt19937_64& generator();

// A uniform double in [0, 1).
double Float64();

// A source of uniform doubles in [0, 1), for code that lets tests choose the numbers it draws.
using Float64Source = std::function<double()>;

}  // namespace platform::random
