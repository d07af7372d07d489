#include "platform/processors/probabilistic_sampler/config.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/strings/format.h"
#include "platform/strings/number.h"

namespace platform::processors::probabilistic_sampler {
namespace {

// The smallest sampling probability a 56-bit threshold expresses, 2^-56.
constexpr double kMinSamplingProbability = 1.0 / 72057594037927936.0;
// Hexadecimal digits of a threshold.
constexpr int kNumHexDigits = 14;

// A single-precision number in its shortest form that reads back the same ("%g" of a float32):
// the fewest significant digits that round-trip, written as the shortest double of that decimal.
std::string formatFloat32(float v) {
  if (!std::isfinite(v)) return strings::formatFloat(static_cast<double>(v));
  char buf[64];
  for (int digits = 1; digits <= 9; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*e", digits - 1, static_cast<double>(v));
    if (std::strtof(buf, nullptr) == v) break;
  }
  return strings::formatFloat(std::strtod(buf, nullptr));
}

}  // namespace

Error Config::Validate() const {
  // The mode is read with the settings, before the rest is checked.
  if (!mode.empty() && mode != "hash_seed" && mode != "equalizing" && mode != "proportional") {
    return errors::make("unsupported sampler mode " + strings::quote(mode));
  }
  const double pct = static_cast<double>(sampling_percentage);
  if (std::isinf(pct) || std::isnan(pct)) {
    return errors::make("sampling rate is invalid: " + strings::formatFloat(pct, 'f', 6) + "%");
  }
  const double ratio = pct / 100.0;
  if (ratio < 0) {
    return errors::make("sampling rate is negative: " + strings::formatFloat(pct, 'f', 6) + "%");
  }
  // 0 samples nothing; above 1 samples everything.
  if (ratio != 0 && ratio < kMinSamplingProbability) {
    return errors::make("sampling rate is too small: " + formatFloat32(sampling_percentage) + "%");
  }
  if (!attribute_source.empty() && attribute_source != "traceID" && attribute_source != "record") {
    return errors::make("invalid attribute source: " + attribute_source +
                        ". Expected: traceID or record");
  }
  if (sampling_precision == 0) return errors::make("invalid sampling precision: 0");
  if (sampling_precision > kNumHexDigits) {
    return errors::make("sampling precision is too great, should be <= 14: " +
                        std::to_string(sampling_precision));
  }
  return {};
}

}  // namespace platform::processors::probabilistic_sampler
