// The probabilistic_sampler processor: keeps each span or log record with the configured
// probability, deciding from the item's randomness so that every collector decides alike.
//
// Modes: "hash_seed" (the randomness is a 14-bit FNV-1a hash of the seed (4 bytes, little-endian)
// and the trace id, or for logs of a record attribute's value, and the lowest hash buckets are
// kept; chosen when mode is empty and hash_seed is set, or for logs whose attribute_source is not
// "traceID": "record" or empty, both reading from_attribute and never the trace id),
// "proportional" (the default: the randomness is the trace id's last 56 bits or the tracestate's
// "rv", and the probability multiplies the one the tracestate's "th" already records) and
// "equalizing" (the threshold is the configured one unless the tracestate's is stricter). A kept
// span's tracestate records the threshold applied ("th", and in hash_seed mode the hash as "rv").
//
// Log records carry the same information in their attributes: "sampling.randomness" (written in
// hash_seed mode, read in the others) and "sampling.threshold" (the threshold a kept record was
// kept with; one that the record's randomness contradicts is removed).
//
// An item without randomness (an all-zero trace id, a missing attribute) is dropped when
// fail_closed, else kept unless the threshold keeps nothing. Spans with "sampling.priority" 0 are
// dropped and with another value kept; a log record's `sampling_priority` attribute gives its own
// percentage (0 drops it). Emptied scopes and resources are removed.
#pragma once

#include <memory>
#include <optional>

#include "platform/component/component.h"
#include "platform/processors/probabilistic_sampler/config.h"
#include "platform/processors/probabilistic_sampler/threshold.h"

namespace platform::processors::probabilistic_sampler {

enum class Mode { Proportional, Equalizing, HashSeed };

class samplerProcessor {
 public:
  static Result<std::shared_ptr<samplerProcessor>> create(const Config& cfg, bool logs);

  Result<pdata::TracesData> processTraces(const RequestContext& ctx, pdata::TracesData td) const;
  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const;

  // Whether a span is kept; its tracestate is updated when it is.
  bool sampleSpan(pdata::Span& span) const;
  // Whether a log record is kept; its sampling attributes are updated as it is.
  bool sampleLog(pdata::LogRecord& log) const;

 private:
  // The threshold this processor applies for the percentage `pct` (hash_seed: 14-bit buckets).
  Threshold thresholdFor(float pct) const;
  uint64_t hashed(std::string_view bytes) const;

  Config cfg_;
  Mode mode_ = Mode::Proportional;
  double ratio_ = 0;
  Threshold fixed_;  // hash_seed and equalizing
};

}  // namespace platform::processors::probabilistic_sampler
