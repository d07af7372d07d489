#include "platform/processors/tail_sampling/policy.h"

#include <absl/strings/str_split.h>
#include <absl/strings/strip.h>
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "platform/lru/lru.h"
#include "platform/memory/unrefused.h"
#include "platform/ottl/functions.h"
#include "platform/ottl/ottl.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/string_keys.h"
#include "platform/strings/patterns.h"
#include "platform/strings/regexp_syntax.h"

namespace platform::processors::tail_sampling {

namespace {

using Built = Result<std::unique_ptr<Evaluator>>;

// Whether `match` holds for the attributes of any resource or any span of the trace.
template <class Match>
bool anyAttributes(const TraceView& t, const Match& match) {
  for (const auto* part : t.trace.parts) {
    if (match(part->resource().attributes())) return true;
    for (const auto& ss : part->scope_spans()) {
      for (const auto& span : ss.spans()) {
        if (match(span.attributes())) return true;
      }
    }
  }
  return false;
}

template <class Fn>
void eachSpan(const TraceView& t, const Fn& fn) {
  for (const auto* part : t.trace.parts) {
    for (const auto& ss : part->scope_spans()) {
      for (const auto& span : ss.spans()) fn(span);
    }
  }
}

// Sums and differences of span and byte counts saturate at the ends of int64_t: settings may sit
// at the limits (a rate of int64 max, shares that add up to more than it).
int64_t saturatingAdd(int64_t a, int64_t b) {
  int64_t out;
  if (!__builtin_add_overflow(a, b, &out)) return out;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}
int64_t saturatingSub(int64_t a, int64_t b) {
  int64_t out;
  if (!__builtin_sub_overflow(a, b, &out)) return out;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

Decision matched(bool any, bool invert) {
  if (invert) return any ? Decision::InvertNotSampled : Decision::InvertSampled;
  return any ? Decision::Sampled : Decision::NotSampled;
}

class AlwaysSample final : public Evaluator {
 public:
  Result<Decision> evaluate(TraceView&) override { return Decision::Sampled; }
};

// The trace's duration: its earliest span start to its latest span end.
class Latency final : public Evaluator {
 public:
  explicit Latency(const LatencyCfg& c) : lower_(c.threshold_ms), upper_(c.upper_threshold_ms) {}
  Result<Decision> evaluate(TraceView& t) override {
    uint64_t start = std::numeric_limits<uint64_t>::max(), end = 0;
    eachSpan(t, [&](const pdata::Span& s) {
      start = std::min<uint64_t>(start, s.start_time_unix_nano());
      end = std::max<uint64_t>(end, s.end_time_unix_nano());
    });
    if (end < start) return Decision::NotSampled;
    const auto ms = static_cast<double>(end - start) / 1e6;
    const bool hit = upper_ == 0
                         ? ms >= static_cast<double>(lower_)
                         : ms >= static_cast<double>(lower_) && ms <= static_cast<double>(upper_);
    return hit ? Decision::Sampled : Decision::NotSampled;
  }

 private:
  int64_t lower_, upper_;
};

class NumericAttribute final : public Evaluator {
 public:
  explicit NumericAttribute(const NumericAttributeCfg& c)
      : key_(c.key),
        min_(c.min_value.value_or(std::numeric_limits<int64_t>::min())),
        max_(c.max_value.value_or(std::numeric_limits<int64_t>::max())),
        invert_(c.invert_match) {}
  Result<Decision> evaluate(TraceView& t) override {
    const bool any = anyAttributes(t, [&](const pdata::KeyValues& kvs) {
      const pdata::AnyValue* v = pdata::getAttribute(kvs, key_);
      return v != nullptr && v->value_case() == pdata::AnyValue::kIntValue &&
             v->int_value() >= min_ && v->int_value() <= max_;
    });
    return matched(any, invert_);
  }

 private:
  std::string key_;
  int64_t min_, max_;
  bool invert_;
};

class Probabilistic final : public Evaluator {
 public:
  explicit Probabilistic(const ProbabilisticCfg& c)
      : salt_(c.hash_salt.empty() ? "default-hash-seed" : c.hash_salt) {
    const double boundary =
        c.sampling_percentage / 100 * static_cast<double>(std::numeric_limits<uint64_t>::max());
    if (!(boundary > 0)) {
      threshold_ = 0;
    } else if (boundary >= 18446744073709551615.0) {
      threshold_ = std::numeric_limits<uint64_t>::max();
    } else {
      threshold_ = static_cast<uint64_t>(boundary);
    }
  }
  Result<Decision> evaluate(TraceView& t) override {
    return traceHash(salt_, t.id) <= threshold_ ? Decision::Sampled : Decision::NotSampled;
  }

 private:
  std::string salt_;
  uint64_t threshold_;
};

class StatusCode final : public Evaluator {
 public:
  explicit StatusCode(std::vector<pdata::StatusCode> codes) : codes_(std::move(codes)) {}
  Result<Decision> evaluate(TraceView& t) override {
    bool any = false;
    eachSpan(t, [&](const pdata::Span& s) {
      any = any || std::find(codes_.begin(), codes_.end(), s.status().code()) != codes_.end();
    });
    return any ? Decision::Sampled : Decision::NotSampled;
  }

 private:
  std::vector<pdata::StatusCode> codes_;
};

Built buildStatusCode(const StatusCodeCfg& c) {
  if (c.status_codes.empty()) return errors::make("expected at least one status code to filter on");
  std::vector<pdata::StatusCode> codes;
  for (const auto& s : c.status_codes) {
    if (s == "OK") {
      codes.push_back(pdata::Status::STATUS_CODE_OK);
    } else if (s == "ERROR") {
      codes.push_back(pdata::Status::STATUS_CODE_ERROR);
    } else if (s == "UNSET") {
      codes.push_back(pdata::Status::STATUS_CODE_UNSET);
    } else {
      return errors::make("unknown status code \"" + s + "\", supported: OK, ERROR, UNSET");
    }
  }
  return std::unique_ptr<Evaluator>(std::make_unique<StatusCode>(std::move(codes)));
}

class StringAttribute final : public Evaluator {
 public:
  StringAttribute(const StringAttributeCfg& c, std::vector<std::shared_ptr<const RE2>> patterns)
      : key_(c.key),
        values_(c.values.begin(), c.values.end()),
        patterns_(std::move(patterns)),
        regex_(c.enabled_regex_matching),
        invert_(c.invert_match),
        cacheSize_(c.cache_max_size > 0 ? static_cast<size_t>(c.cache_max_size) : 128) {}
  Result<Decision> evaluate(TraceView& t) override {
    Error refused;
    const bool any = anyAttributes(t, [&](const pdata::KeyValues& kvs) {
      const pdata::AnyValue* v = pdata::getAttribute(kvs, key_);
      if (v == nullptr || v->value_case() != pdata::AnyValue::kStringValue) return false;
      auto hit = matches(v->string_value(), t.request);
      if (!hit.ok()) refused = hit.error();
      return !hit.ok() || *hit;
    });
    if (refused) return refused;
    return matched(any, invert_);
  }

 private:
  // A search too long for the request's deadline is not run: the request is ended, and the policy
  // fails.
  Result<bool> matches(std::string_view text, const RequestContext* request) {
    if (!regex_) return values_.contains(text);
    const std::string value(text);
    if (const auto* hit = cache_.get(value)) return hit->value;
    bool any = false;
    for (const auto& p : patterns_) {
      if (Error e = strings::checkSearch(request, *p, value.size())) return e;
      if (strings::partialMatch(value, *p)) {
        any = true;
        break;
      }
    }
    cache_.set(value, any, cacheSize_);
    return any;
  }

  std::string key_;
  pdata::StringSet values_;
  std::vector<std::shared_ptr<const RE2>> patterns_;
  bool regex_, invert_;
  const size_t cacheSize_;
  lru::Map<std::string, bool> cache_;  // results of the patterns per value
};

Built buildStringAttribute(const StringAttributeCfg& c) {
  std::vector<std::shared_ptr<const RE2>> patterns;
  if (c.enabled_regex_matching) {
    for (const auto& v : c.values) {
      auto re = strings::compileGoRegexp(v);
      if (!re.ok()) {
        return errors::make("error parsing regexp: " + re.error().text() + ": `" + v + "`");
      }
      patterns.push_back(std::move(*re));
    }
  }
  return std::unique_ptr<Evaluator>(std::make_unique<StringAttribute>(c, std::move(patterns)));
}

// At most spans_per_second spans in the traces it samples within one second of the clock.
class RateLimiting final : public Evaluator {
 public:
  explicit RateLimiting(int64_t perSecond) : perSecond_(perSecond) {}
  Result<Decision> evaluate(TraceView& t) override {
    const int64_t second = absl::ToUnixSeconds(t.now);
    if (second != second_) {
      second_ = second;
      spent_ = 0;
    }
    const int64_t after = saturatingAdd(spent_, static_cast<int64_t>(t.trace.spans));
    if (after < perSecond_) {
      spent_ = after;
      return Decision::Sampled;
    }
    return Decision::NotSampled;
  }

 private:
  int64_t perSecond_;
  int64_t second_ = std::numeric_limits<int64_t>::min();
  int64_t spent_ = 0;
};

// A token bucket of bytes: full at first, refilled at bytes_per_second up to the burst capacity
// (twice bytes_per_second when not set, at most int64 max); a trace is sampled when its size is in
// the bucket, and takes it out.
class BytesLimiting final : public Evaluator {
 public:
  explicit BytesLimiting(const BytesLimitingCfg& c)
      : rate_(static_cast<double>(c.bytes_per_second)),
        capacity_(static_cast<double>(c.burst_capacity > 0
                                          ? c.burst_capacity
                                          : saturatingAdd(c.bytes_per_second, c.bytes_per_second))),
        tokens_(capacity_) {}
  Result<Decision> evaluate(TraceView& t) override {
    if (last_)
      tokens_ = std::min(capacity_, tokens_ + absl::ToDoubleSeconds(t.now - *last_) * rate_);
    last_ = t.now;
    const auto size = static_cast<double>(t.trace.byteSize());
    if (size <= tokens_) {
      tokens_ -= size;
      return Decision::Sampled;
    }
    return Decision::NotSampled;
  }

 private:
  double rate_, capacity_, tokens_;
  std::optional<absl::Time> last_;
};

class SpanCount final : public Evaluator {
 public:
  explicit SpanCount(const SpanCountCfg& c) : min_(c.min_spans), max_(c.max_spans) {}
  Result<Decision> evaluate(TraceView& t) override {
    const auto n = static_cast<int64_t>(t.trace.spans);
    const bool hit = n >= min_ && (max_ == 0 || n <= max_);
    return hit ? Decision::Sampled : Decision::NotSampled;
  }

 private:
  int64_t min_, max_;
};

// Sampled when a span's W3C trace state has the key with one of the values.
class TraceState final : public Evaluator {
 public:
  explicit TraceState(const TraceStateCfg& c)
      : key_(c.key), values_(c.values.begin(), c.values.end()) {}
  Result<Decision> evaluate(TraceView& t) override {
    bool any = false;
    eachSpan(t, [&](const pdata::Span& s) {
      if (any || s.trace_state().empty()) return;
      const std::string_view state = s.trace_state();
      for (absl::string_view member :
           absl::StrSplit(absl::string_view(state.data(), state.size()), ',')) {
        member = absl::StripAsciiWhitespace(member);
        const size_t eq = member.find('=');
        if (eq == absl::string_view::npos || member.substr(0, eq) != key_) continue;
        if (values_.contains(member.substr(eq + 1))) {
          any = true;
          return;
        }
      }
    });
    return any ? Decision::Sampled : Decision::NotSampled;
  }

 private:
  std::string key_;
  platform::memory::FlatHashSet<std::string> values_;
};

class BooleanAttribute final : public Evaluator {
 public:
  explicit BooleanAttribute(const BooleanAttributeCfg& c)
      : key_(c.key), value_(c.value), invert_(c.invert_match) {}
  Result<Decision> evaluate(TraceView& t) override {
    const bool any = anyAttributes(t, [&](const pdata::KeyValues& kvs) {
      const pdata::AnyValue* v = pdata::getAttribute(kvs, key_);
      return v != nullptr && v->value_case() == pdata::AnyValue::kBoolValue &&
             v->bool_value() == value_;
    });
    return matched(any, invert_);
  }

 private:
  std::string key_;
  bool value_, invert_;
};

// Sampled when a span condition holds for a span or a span event condition for a span event.
class OTTLCondition final : public Evaluator {
 public:
  OTTLCondition(std::optional<ottl::ConditionSequence> spans,
                std::optional<ottl::ConditionSequence> events)
      : spans_(std::move(spans)), events_(std::move(events)) {}
  Result<Decision> evaluate(TraceView& t) override {
    for (auto* part : t.trace.parts) {
      for (auto& ss : *part->mutable_scope_spans()) {
        for (auto& span : *ss.mutable_spans()) {
          if (spans_) {
            auto tc = ottl::TransformContext::forSpan(*part, ss, span);
            tc.withRequest(t.request);
            auto held = spans_->eval(tc);
            if (!held.ok()) return held.error();
            if (*held) return Decision::Sampled;
          }
          if (!events_) continue;
          int64_t i = 0;
          for (auto& ev : *span.mutable_events()) {
            auto tc = ottl::TransformContext::forSpanEvent(ev, i++, span, *ss.mutable_scope(),
                                                           *part->mutable_resource());
            tc.withRequest(t.request);
            auto held = events_->eval(tc);
            if (!held.ok()) return held.error();
            if (*held) return Decision::Sampled;
          }
        }
      }
    }
    return Decision::NotSampled;
  }

 private:
  std::optional<ottl::ConditionSequence> spans_, events_;
};

Result<std::optional<ottl::ConditionSequence>> parseConditions(
    ottl::ContextKind kind, const std::vector<std::string>& texts, ottl::ErrorMode mode) {
  if (texts.empty()) return std::optional<ottl::ConditionSequence>();
  auto parser = ottl::Parser::make(kind, ottl::standardConverters(kind));
  if (!parser.ok()) return parser.error();
  auto parsed = parser->parseConditions(texts);
  if (!parsed.ok()) return parsed.error();
  return std::optional<ottl::ConditionSequence>(std::in_place, std::move(*parsed), mode,
                                                ottl::ConditionLogic::Or);
}

Built buildOTTLCondition(const OTTLConditionCfg& c) {
  auto mode = ottl::parseErrorMode(c.error_mode);
  if (!mode.ok()) return mode.error();
  auto spans = parseConditions(ottl::ContextKind::Span, c.span, *mode);
  if (!spans.ok()) return spans.error();
  auto events = parseConditions(ottl::ContextKind::SpanEvent, c.spanevent, *mode);
  if (!events.ok()) return events.error();
  return std::unique_ptr<Evaluator>(
      std::make_unique<OTTLCondition>(std::move(*spans), std::move(*events)));
}

Error unknownType(const std::string& type) {
  return errors::make("unknown sampling policy type " + type);
}

// The leaf types, which every level of policy offers.
template <class C>
Built buildLeaf(const C& c) {
  const std::string& t = c.type;
  if (t == "always_sample") return std::unique_ptr<Evaluator>(std::make_unique<AlwaysSample>());
  if (t == "latency") return std::unique_ptr<Evaluator>(std::make_unique<Latency>(c.latency));
  if (t == "numeric_attribute") {
    return std::unique_ptr<Evaluator>(std::make_unique<NumericAttribute>(c.numeric_attribute));
  }
  if (t == "probabilistic") {
    return std::unique_ptr<Evaluator>(std::make_unique<Probabilistic>(c.probabilistic));
  }
  if (t == "status_code") return buildStatusCode(c.status_code);
  if (t == "string_attribute") return buildStringAttribute(c.string_attribute);
  if (t == "rate_limiting") {
    return std::unique_ptr<Evaluator>(
        std::make_unique<RateLimiting>(c.rate_limiting.spans_per_second));
  }
  if (t == "bytes_limiting") {
    return std::unique_ptr<Evaluator>(std::make_unique<BytesLimiting>(c.bytes_limiting));
  }
  if (t == "span_count") {
    return std::unique_ptr<Evaluator>(std::make_unique<SpanCount>(c.span_count));
  }
  if (t == "trace_state") {
    return std::unique_ptr<Evaluator>(std::make_unique<TraceState>(c.trace_state));
  }
  if (t == "boolean_attribute") {
    return std::unique_ptr<Evaluator>(std::make_unique<BooleanAttribute>(c.boolean_attribute));
  }
  if (t == "ottl_condition") return buildOTTLCondition(c.ottl_condition);
  return unknownType(t);
}

Result<std::vector<std::unique_ptr<Evaluator>>> buildSubs(const std::vector<SubPolicyCfg>& subs) {
  std::vector<std::unique_ptr<Evaluator>> out;
  for (const auto& s : subs) {
    auto e = buildLeaf(s);
    if (!e.ok()) return e.error();
    out.push_back(std::move(*e));
  }
  return out;
}

// Sampled when every sub-policy samples; `all` is the decision then (Sampled for and, Dropped for
// drop), NotSampled otherwise.
class AllOf final : public Evaluator {
 public:
  AllOf(std::vector<std::unique_ptr<Evaluator>> subs, Decision all)
      : subs_(std::move(subs)), all_(all) {}
  Result<Decision> evaluate(TraceView& t) override {
    for (auto& s : subs_) {
      auto d = s->evaluate(t);
      if (!d.ok()) return d.error();
      if (*d == Decision::NotSampled || *d == Decision::InvertNotSampled) {
        return Decision::NotSampled;
      }
    }
    return all_;
  }

 private:
  std::vector<std::unique_ptr<Evaluator>> subs_;
  Decision all_;
};

Built buildAllOf(const std::vector<SubPolicyCfg>& subs, Decision all) {
  auto built = buildSubs(subs);
  if (!built.ok()) return built.error();
  return std::unique_ptr<Evaluator>(std::make_unique<AllOf>(std::move(*built), all));
}

// The opposite of its sub-policy.
class Not final : public Evaluator {
 public:
  explicit Not(std::unique_ptr<Evaluator> sub) : sub_(std::move(sub)) {}
  Result<Decision> evaluate(TraceView& t) override {
    auto d = sub_->evaluate(t);
    if (!d.ok()) return d.error();
    switch (*d) {
      case Decision::Sampled:
      case Decision::InvertSampled:
        return Decision::NotSampled;
      case Decision::NotSampled:
      case Decision::InvertNotSampled:
        return Decision::Sampled;
      default:
        return *d;
    }
  }

 private:
  std::unique_ptr<Evaluator> sub_;
};

// The sub-policies in policy_order; the first that samples a trace keeps it when its share of
// max_total_spans_per_second (and the total) has room for the trace's spans in this second of the
// clock; otherwise the next is asked.
class Composite final : public Evaluator {
 public:
  struct Sub {
    std::unique_ptr<Evaluator> eval;
    int64_t allocated = 0;  // spans per second
    int64_t spent = 0;      // in the current second
  };
  Composite(std::vector<Sub> subs, int64_t maxTotal)
      : subs_(std::move(subs)), maxTotal_(maxTotal) {}
  Result<Decision> evaluate(TraceView& t) override {
    const int64_t second = absl::ToUnixSeconds(t.now);
    if (second != second_) {
      second_ = second;
      total_ = 0;
      for (auto& s : subs_) s.spent = 0;
    }
    const auto n = static_cast<int64_t>(t.trace.spans);
    for (auto& s : subs_) {
      auto d = s.eval->evaluate(t);
      if (!d.ok()) return d.error();
      if (*d != Decision::Sampled && *d != Decision::InvertSampled) continue;
      if (saturatingAdd(s.spent, n) <= s.allocated && saturatingAdd(total_, n) <= maxTotal_) {
        s.spent += n;
        total_ += n;
        return Decision::Sampled;
      }
    }
    return Decision::NotSampled;
  }

 private:
  std::vector<Sub> subs_;
  int64_t maxTotal_;
  int64_t second_ = std::numeric_limits<int64_t>::min();
  int64_t total_ = 0;
};

Built buildComposite(const std::string& name, const CompositeCfg& c) {
  // Shares: a listed policy takes its percent of the total (a percent of 0 or less: an equal share
  // of the total); the policies not listed share what the listed ones leave. Shares and their sum
  // saturate at the ends of int64_t.
  const int64_t total = c.max_total_spans_per_second;
  const auto count = static_cast<int64_t>(c.composite_sub_policy.size());
  platform::memory::FlatHashMap<std::string, int64_t> share;
  int64_t allocated = 0;
  for (const auto& r : c.rate_allocation) {
    int64_t s = count > 0 ? total / count : 0;
    if (r.percent > 0) {
      // In 128 bits: a percent of any total stays exact; above 100 percent it may not fit.
      const __int128 exact = static_cast<__int128>(r.percent) * total / 100;
      s = static_cast<int64_t>(std::clamp<__int128>(exact, std::numeric_limits<int64_t>::min(),
                                                    std::numeric_limits<int64_t>::max()));
    }
    share[r.policy] = s;
    allocated = saturatingAdd(allocated, s);
  }
  int64_t unlisted = 0;
  for (const auto& name2 : c.policy_order) {
    if (!share.contains(name2)) ++unlisted;
  }
  const int64_t rest =
      unlisted > 0 ? std::max<int64_t>(0, saturatingSub(total, allocated)) / unlisted : 0;

  std::vector<Composite::Sub> subs;
  for (const auto& want : c.policy_order) {
    const CompositeSubPolicyCfg* cfg = nullptr;
    for (const auto& s : c.composite_sub_policy) {
      if (s.name == want) {
        cfg = &s;
        break;
      }
    }
    if (cfg == nullptr) {
      return errors::make("composite policy \"" + name + "\": policy_order names \"" + want +
                          "\", which is not one of its composite_sub_policy");
    }
    Built e = cfg->type == "and" ? buildAllOf(cfg->and_.and_sub_policy, Decision::Sampled)
                                 : buildLeaf(*cfg);
    if (!e.ok()) return e.error();
    auto it = share.find(want);
    subs.push_back({std::move(*e), it != share.end() ? it->second : rest, 0});
  }
  return std::unique_ptr<Evaluator>(std::make_unique<Composite>(std::move(subs), total));
}

}  // namespace

uint64_t traceHash(std::string_view salt, std::string_view traceId) {
  uint64_t h = 14695981039346656037ull;
  for (std::string_view part : {salt, traceId}) {
    for (unsigned char c : part) {
      h ^= c;
      h *= 1099511628211ull;
    }
  }
  return h;
}

Result<std::unique_ptr<Evaluator>> buildPolicy(const PolicyCfg& cfg) {
  if (cfg.type == "and") return buildAllOf(cfg.and_.and_sub_policy, Decision::Sampled);
  if (cfg.type == "drop") return buildAllOf(cfg.drop.drop_sub_policy, Decision::Dropped);
  if (cfg.type == "not") {
    auto sub = buildLeaf(cfg.not_.not_sub_policy);
    if (!sub.ok()) return sub.error();
    return std::unique_ptr<Evaluator>(std::make_unique<Not>(std::move(*sub)));
  }
  if (cfg.type == "composite") return buildComposite(cfg.name, cfg.composite);
  return buildLeaf(cfg);
}

bool finalSampled(const std::vector<Decision>& decisions) {
  bool sampled = false, invertSampled = false, notSampled = false;
  for (Decision d : decisions) {
    switch (d) {
      case Decision::Dropped:
      case Decision::InvertNotSampled:
        return false;
      case Decision::Sampled:
        sampled = true;
        break;
      case Decision::InvertSampled:
        invertSampled = true;
        break;
      case Decision::NotSampled:
        notSampled = true;
        break;
      default:
        break;
    }
  }
  return sampled || (invertSampled && !notSampled);
}

}  // namespace platform::processors::tail_sampling
