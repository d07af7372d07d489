// The process-wide source of uniform random numbers, safe to use from any thread.
#pragma once

#include <functional>

namespace platform::random {

// A uniform double in [0, 1).
double Float64();

// A source of uniform doubles in [0, 1), for code that lets tests choose the numbers it draws.
using Float64Source = std::function<double()>;

}  // namespace platform::random
