#include "platform/processors/probabilistic_sampler/processor.h"

#include <algorithm>

#include "platform/hash/digest.h"
#include "platform/pdata/attributes.h"
#include "platform/strings/format.h"
#include "platform/strings/number.h"

namespace platform::processors::probabilistic_sampler {

namespace {

constexpr uint32_t kHashBuckets = 0x4000;  // 14 bits
constexpr int kHashShift = 56 - 14;
// The record attributes that carry a log record's sampling information.
constexpr std::string_view kThresholdAttribute = "sampling.threshold";
constexpr std::string_view kRandomnessAttribute = "sampling.randomness";
// The randomness of an item that has none: every threshold but "never" keeps it.
constexpr uint64_t kAllProbabilities = kMaxAdjustedCount - 1;

enum class Priority { Defer, Must, MustNot };

bool allZero(std::string_view id) {
  return std::all_of(id.begin(), id.end(), [](char c) { return c == 0; });
}

// The last 56 bits of a 16-byte trace id.
uint64_t traceIdRandomness(std::string_view id) {
  uint64_t r = 0;
  for (size_t i = id.size() - 7; i < id.size(); ++i)
    r = (r << 8) | static_cast<unsigned char>(id[i]);
  return r;
}

// A priority value: 0 means never, another number always; a text counts as the number it reads as.
std::optional<double> priorityNumber(const pdata::AnyValue& v) {
  switch (v.value_case()) {
    case pdata::AnyValue::kIntValue:
      return static_cast<double>(v.int_value());
    case pdata::AnyValue::kDoubleValue:
      return v.double_value();
    case pdata::AnyValue::kStringValue:
      return strings::parseFloat(v.string_value());
    default:
      return std::nullopt;
  }
}

template <class Resources, class Scopes, class Items, class Keep>
void sampleAll(Resources* resources, Scopes scopesOf, Items itemsOf, Keep keep) {
  pdata::removeIf(resources, [&](const auto& cr) {
    auto& r = const_cast<std::remove_cvref_t<decltype(cr)>&>(cr);
    pdata::removeIf(scopesOf(r), [&](const auto& cs) {
      auto& s = const_cast<std::remove_cvref_t<decltype(cs)>&>(cs);
      pdata::removeIf(itemsOf(s), [&](const auto& ci) {
        return !keep(const_cast<std::remove_cvref_t<decltype(ci)>&>(ci));
      });
      return itemsOf(s)->empty();
    });
    return scopesOf(r)->empty();
  });
}

}  // namespace

Result<std::shared_ptr<samplerProcessor>> samplerProcessor::create(const Config& cfg, bool logs) {
  auto p = std::shared_ptr<samplerProcessor>(new samplerProcessor());
  p->cfg_ = cfg;
  if (cfg.mode == "proportional") {
    p->mode_ = Mode::Proportional;
  } else if (cfg.mode == "equalizing") {
    p->mode_ = Mode::Equalizing;
  } else if (cfg.mode == "hash_seed") {
    p->mode_ = Mode::HashSeed;
  } else if (cfg.mode.empty()) {
    p->mode_ = cfg.hash_seed != 0 || (logs && cfg.attribute_source != "traceID")
                   ? Mode::HashSeed
                   : Mode::Proportional;
  } else {
    return errors::make("unsupported sampler mode " + strings::quote(cfg.mode));
  }
  const float pct = std::min(cfg.sampling_percentage, 100.0f);
  p->ratio_ = static_cast<double>(pct) / 100;
  p->fixed_ = p->thresholdFor(pct);
  return p;
}

Threshold samplerProcessor::thresholdFor(float pct) const {
  pct = std::min(pct, 100.0f);
  if (mode_ == Mode::HashSeed) {
    // The bucket count is figured in single precision and truncated, as the hash sampler always
    // has; the buckets accepted are the top ones.
    const float share = pct / 100.0f;
    const float buckets = share * static_cast<float>(kHashBuckets);
    if (!(buckets >= 1)) return Threshold::never();
    const uint32_t accepted = std::min<uint32_t>(static_cast<uint32_t>(buckets), kHashBuckets);
    return Threshold{static_cast<uint64_t>(kHashBuckets - accepted) << kHashShift};
  }
  return probabilityToThreshold(static_cast<double>(pct) / 100, cfg_.sampling_precision)
      .value_or(Threshold::never());
}

uint64_t samplerProcessor::hashed(std::string_view bytes) const {
  char seed[4];
  for (int i = 0; i < 4; ++i) seed[i] = static_cast<char>((cfg_.hash_seed >> (8 * i)) & 0xff);
  uint32_t h = hash::fnv32a(std::string_view(seed, 4));
  h = hash::fnv32a(bytes, h);
  // From the most significant: the complement of the bucket (so that the lowest buckets are the
  // ones kept), 28 bits mixed from the hash's 18 unused ones, the bucket itself. Only the first 14
  // bits take part in a decision against a 14-bit threshold.
  const uint64_t bucket = h & (kHashBuckets - 1);
  const uint64_t unused = h >> 14;
  const uint64_t mixed = unused ^ (unused << 10);
  return (((kHashBuckets - 1) - bucket) << kHashShift) | (mixed << 14) | bucket;
}

bool samplerProcessor::sampleSpan(pdata::Span& span) const {
  Priority priority = Priority::Defer;
  if (const pdata::AnyValue* v = pdata::getAttribute(span.attributes(), "sampling.priority")) {
    if (auto n = priorityNumber(*v)) priority = *n == 0 ? Priority::MustNot : Priority::Must;
  }
  TraceState ts(span.trace_state());
  bool failed = false;
  uint64_t randomness = 0;
  if (mode_ == Mode::HashSeed) {
    failed = allZero(span.trace_id());
    randomness = failed ? kAllProbabilities : hashed(span.trace_id());
    // Sampling information already present belongs to another sampler; it is left alone.
    if (ts.randomness() || ts.threshold()) {
      failed = true;
    } else {
      ts.setRandomness(randomness);
    }
  } else if (ts.randomness()) {
    randomness = *ts.randomness();
  } else {
    failed = allZero(span.trace_id());
    randomness = failed ? kAllProbabilities : traceIdRandomness(span.trace_id());
  }
  if (!failed && mode_ != Mode::HashSeed && ts.threshold() &&
      !ts.threshold()->shouldSample(randomness)) {
    failed = true;  // the tracestate says the item should not have been sampled
  }
  Threshold threshold;
  if (failed && cfg_.fail_closed) {
    threshold = Threshold::never();
  } else {
    switch (mode_) {
      case Mode::HashSeed:
        threshold = fixed_;
        break;
      case Mode::Equalizing:
        threshold = ts.threshold() && fixed_.unsigned_ < ts.threshold()->unsigned_ ? *ts.threshold()
                                                                                   : fixed_;
        break;
      case Mode::Proportional: {
        const double incoming = ts.threshold() ? ts.threshold()->probability() : 1;
        threshold = probabilityToThreshold(incoming * ratio_, cfg_.sampling_precision)
                        .value_or(Threshold::never());
        break;
      }
    }
  }
  if (priority == Priority::Must) threshold = Threshold::always();
  if (priority == Priority::MustNot) threshold = Threshold::never();
  const bool sampled = threshold.shouldSample(randomness);
  if (sampled && !failed) {
    ts.setThreshold(threshold);
    span.set_trace_state(ts.serialize());
  }
  return sampled;
}

bool samplerProcessor::sampleLog(pdata::LogRecord& log) const {
  pdata::AttributeMap attrs(log.mutable_attributes());
  // Sampling information an earlier sampler left on the record: "sampling.threshold" (a T-value)
  // and "sampling.randomness" (an R-value). A text that does not read leaves the record's
  // information alone and the decision to fail_closed.
  Threshold arriving;
  bool hasArriving = false;
  std::optional<uint64_t> explicitRandomness;
  bool unreadable = false;
  auto text = [&](std::string_view key) -> std::string_view {
    const pdata::AnyValue* v = attrs.get(key);
    return v != nullptr && v->value_case() == pdata::AnyValue::kStringValue ? v->string_value()
                                                                            : std::string_view();
  };
  if (std::string_view t = text(kThresholdAttribute); !t.empty()) {
    auto parsed = Threshold::parse(t);
    hasArriving = parsed.has_value();
    arriving = parsed.value_or(Threshold{});
    unreadable = !hasArriving;
  }
  if (std::string_view r = text(kRandomnessAttribute); !r.empty()) {
    explicitRandomness = parseRValue(r);
    unreadable = unreadable || !explicitRandomness;
  }

  std::optional<uint64_t> randomness;
  auto fromAttribute = [&]() -> std::optional<uint64_t> {
    if (cfg_.from_attribute.empty()) return std::nullopt;
    const pdata::AnyValue* v = attrs.get(cfg_.from_attribute);
    if (v == nullptr) return std::nullopt;
    return hashed(v->value_case() == pdata::AnyValue::kBytesValue ? v->bytes_value()
                                                                  : pdata::asText(*v));
  };
  bool failed = unreadable;
  if (mode_ == Mode::HashSeed) {
    // Only "traceID" hashes the trace id; "record" and an empty source hash from_attribute.
    if (cfg_.attribute_source == "traceID") {
      // An absent trace id hashes as its 16 zero bytes.
      const std::string zeros(16, '\0');
      randomness = hashed(log.trace_id().empty() ? std::string_view(zeros) : log.trace_id());
    } else {
      randomness = fromAttribute();
    }
    // Sampling information already present belongs to another sampler; it is left alone.
    if (!unreadable && (explicitRandomness || hasArriving)) {
      failed = true;
    } else if (!unreadable && randomness) {
      attrs.putStr(kRandomnessAttribute, rvalue(*randomness));
    }
  } else if (!unreadable) {
    if (explicitRandomness) {
      randomness = explicitRandomness;
    } else if (!log.trace_id().empty() && !allZero(log.trace_id())) {
      randomness = traceIdRandomness(log.trace_id());
    } else {
      randomness = fromAttribute();
    }
  }
  if (!failed && !randomness) failed = true;
  if (!failed && hasArriving && !arriving.shouldSample(*randomness)) {
    // The record should not have been sampled with the threshold it carries.
    attrs.remove(kThresholdAttribute);
    hasArriving = false;
    failed = true;
  }

  Threshold threshold;
  if (failed) {
    if (cfg_.fail_closed) return false;
    threshold = Threshold::always();
  } else if (mode_ == Mode::Proportional) {
    const double incoming = hasArriving ? arriving.probability() : 1;
    threshold = probabilityToThreshold(incoming * ratio_, cfg_.sampling_precision)
                    .value_or(Threshold::never());
  } else {
    threshold = fixed_;
  }
  if (!cfg_.sampling_priority.empty()) {
    if (const pdata::AnyValue* v = attrs.get(cfg_.sampling_priority)) {
      if (auto n = priorityNumber(*v)) {
        threshold = *n == 0 ? Threshold::never() : thresholdFor(static_cast<float>(*n));
      }
    }
  }
  if (!threshold.shouldSample(randomness.value_or(kAllProbabilities))) return false;
  // A kept record carries the threshold it was kept with, unless it would loosen the one it
  // arrived with, or its own information did not read.
  const bool loosens = hasArriving && threshold.unsigned_ < arriving.unsigned_;
  if (!unreadable && !loosens) {
    attrs.putStr(kThresholdAttribute, threshold.tvalue());
  }
  return true;
}

Result<pdata::TracesData> samplerProcessor::processTraces(const RequestContext&,
                                                          pdata::TracesData td) const {
  sampleAll(
      td->mutable_resource_spans(), [](pdata::ResourceSpans& r) { return r.mutable_scope_spans(); },
      [](pdata::ScopeSpans& s) { return s.mutable_spans(); },
      [this](pdata::Span& span) { return sampleSpan(span); });
  return td;
}

Result<pdata::LogsData> samplerProcessor::processLogs(const RequestContext&,
                                                      pdata::LogsData ld) const {
  sampleAll(
      ld->mutable_resource_logs(), [](pdata::ResourceLogs& r) { return r.mutable_scope_logs(); },
      [](pdata::ScopeLogs& s) { return s.mutable_log_records(); },
      [this](pdata::LogRecord& log) { return sampleLog(log); });
  return ld;
}

}  // namespace platform::processors::probabilistic_sampler
