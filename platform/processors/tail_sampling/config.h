// Configuration of the tail_sampling processor.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::tail_sampling {

struct LatencyCfg {
  int64_t threshold_ms = 0;        // lower bound of the trace's duration
  int64_t upper_threshold_ms = 0;  // upper bound; 0: none
  static const confmap::Fields<LatencyCfg>& configFields() {
    static const confmap::Fields<LatencyCfg> fields{
        {"threshold_ms", &LatencyCfg::threshold_ms,
         confmap::Doc{"`latency`: traces lasting at least this many milliseconds are sampled."}},
        {"upper_threshold_ms", &LatencyCfg::upper_threshold_ms,
         confmap::Doc{"`latency`: and at most this many; 0: no upper bound."}},
    };
    return fields;
  }
};

struct NumericAttributeCfg {
  std::string key;
  std::optional<int64_t> min_value;  // unset: no lower bound
  std::optional<int64_t> max_value;  // unset: no upper bound
  bool invert_match = false;
  static const confmap::Fields<NumericAttributeCfg>& configFields() {
    static const confmap::Fields<NumericAttributeCfg> fields{
        {"key", &NumericAttributeCfg::key, confmap::Doc{"The attribute whose number is compared."}},
        {"min_value", &NumericAttributeCfg::min_value,
         confmap::Doc{"Lowest value sampled; unset: no lower bound."}},
        {"max_value", &NumericAttributeCfg::max_value,
         confmap::Doc{"Highest value sampled; unset: no upper bound."}},
        {"invert_match", &NumericAttributeCfg::invert_match,
         confmap::Doc{"Whether traces outside the range are sampled instead."}},
    };
    return fields;
  }
};

struct ProbabilisticCfg {
  std::string hash_salt;
  double sampling_percentage = 0;
  static const confmap::Fields<ProbabilisticCfg>& configFields() {
    static const confmap::Fields<ProbabilisticCfg> fields{
        {"hash_salt", &ProbabilisticCfg::hash_salt,
         confmap::Doc{"Salt of the trace-id hash; collectors that decide alike share it."}},
        {"sampling_percentage", &ProbabilisticCfg::sampling_percentage,
         confmap::Doc{"Percentage of traces sampled."}},
    };
    return fields;
  }
};

struct StatusCodeCfg {
  std::vector<std::string> status_codes;  // "OK", "ERROR", "UNSET"
  static const confmap::Fields<StatusCodeCfg>& configFields() {
    static const confmap::Fields<StatusCodeCfg> fields{
        {"status_codes", &StatusCodeCfg::status_codes,
         confmap::Doc{
             "Span status codes (`OK`, `ERROR`, `UNSET`); a trace with a span of one is sampled."}},
    };
    return fields;
  }
};

struct StringAttributeCfg {
  std::string key;
  std::vector<std::string> values;
  bool enabled_regex_matching = false;
  int cache_max_size = 0;  // results of the patterns kept per value; 0: 128
  bool invert_match = false;
  static const confmap::Fields<StringAttributeCfg>& configFields() {
    static const confmap::Fields<StringAttributeCfg> fields{
        {"key", &StringAttributeCfg::key, confmap::Doc{"The attribute whose text is compared."}},
        {"values", &StringAttributeCfg::values,
         confmap::Doc{"Values sampled (patterns with `enabled_regex_matching`)."}},
        {"enabled_regex_matching", &StringAttributeCfg::enabled_regex_matching,
         confmap::Doc{"Whether `values` are patterns."}},
        {"cache_max_size", &StringAttributeCfg::cache_max_size,
         confmap::Doc{"Pattern results kept per value; 0: 128."}},
        {"invert_match", &StringAttributeCfg::invert_match,
         confmap::Doc{"Whether traces without such a value are sampled instead."}},
    };
    return fields;
  }
};

struct RateLimitingCfg {
  int64_t spans_per_second = 0;
  static const confmap::Fields<RateLimitingCfg>& configFields() {
    static const confmap::Fields<RateLimitingCfg> fields{
        {"spans_per_second", &RateLimitingCfg::spans_per_second,
         confmap::Doc{"Spans sampled per second at most."}},
    };
    return fields;
  }
};

struct BytesLimitingCfg {
  int64_t bytes_per_second = 0;
  int64_t burst_capacity = 0;  // 0: twice bytes_per_second
  static const confmap::Fields<BytesLimitingCfg>& configFields() {
    static const confmap::Fields<BytesLimitingCfg> fields{
        {"bytes_per_second", &BytesLimitingCfg::bytes_per_second,
         confmap::Doc{"Bytes of spans sampled per second at most."}},
        {"burst_capacity", &BytesLimitingCfg::burst_capacity,
         confmap::Doc{"Bytes allowed in a burst; 0: twice `bytes_per_second`."}},
    };
    return fields;
  }
};

struct SpanCountCfg {
  int32_t min_spans = 0;
  int32_t max_spans = 0;  // 0: no upper bound
  static const confmap::Fields<SpanCountCfg>& configFields() {
    static const confmap::Fields<SpanCountCfg> fields{
        {"min_spans", &SpanCountCfg::min_spans, confmap::Doc{"Fewest spans a sampled trace has."}},
        {"max_spans", &SpanCountCfg::max_spans,
         confmap::Doc{"Most spans a sampled trace has; 0: no upper bound."}},
    };
    return fields;
  }
};

struct TraceStateCfg {
  std::string key;
  std::vector<std::string> values;
  static const confmap::Fields<TraceStateCfg>& configFields() {
    static const confmap::Fields<TraceStateCfg> fields{
        {"key", &TraceStateCfg::key, confmap::Doc{"The tracestate key compared."}},
        {"values", &TraceStateCfg::values,
         confmap::Doc{"Values of that key that sample the trace."}},
    };
    return fields;
  }
};

struct BooleanAttributeCfg {
  std::string key;
  bool value = false;
  bool invert_match = false;
  static const confmap::Fields<BooleanAttributeCfg>& configFields() {
    static const confmap::Fields<BooleanAttributeCfg> fields{
        {"key", &BooleanAttributeCfg::key, confmap::Doc{"The attribute whose bool is compared."}},
        {"value", &BooleanAttributeCfg::value, confmap::Doc{"The value that samples the trace."}},
        {"invert_match", &BooleanAttributeCfg::invert_match,
         confmap::Doc{"Whether traces without that value are sampled instead."}},
    };
    return fields;
  }
};

struct OTTLConditionCfg {
  std::string error_mode = "ignore";   // as the other OTTL processors here
  std::vector<std::string> span;       // span conditions
  std::vector<std::string> spanevent;  // span event conditions
  static const confmap::Fields<OTTLConditionCfg>& configFields() {
    static const confmap::Fields<OTTLConditionCfg> fields{
        {"error_mode", &OTTLConditionCfg::error_mode,
         confmap::Doc{
             "What a condition that fails to evaluate does: `ignore`, `silent` or `propagate`."}},
        {"span", &OTTLConditionCfg::span,
         confmap::Doc{"OTTL span conditions; a trace with a span one holds for is sampled."}},
        {"spanevent", &OTTLConditionCfg::spanevent,
         confmap::Doc{
             "OTTL span event conditions; a trace with an event one holds for is sampled."}},
    };
    return fields;
  }
};

// The settings every policy has: its name, its type and the block of each leaf type.
#define MORVEX_TAIL_SAMPLING_LEAF_MEMBERS \
  std::string name;                       \
  std::string type;                       \
  LatencyCfg latency;                     \
  NumericAttributeCfg numeric_attribute;  \
  ProbabilisticCfg probabilistic;         \
  StatusCodeCfg status_code;              \
  StringAttributeCfg string_attribute;    \
  RateLimitingCfg rate_limiting;          \
  BytesLimitingCfg bytes_limiting;        \
  SpanCountCfg span_count;                \
  TraceStateCfg trace_state;              \
  BooleanAttributeCfg boolean_attribute;  \
  OTTLConditionCfg ottl_condition;

#define MORVEX_TAIL_SAMPLING_LEAF_FIELDS(R)                                                        \
  {"name", &R::name, confmap::Doc{"The policy's name."}},                                          \
      {"type", &R::type,                                                                           \
       confmap::Doc{"The policy's type: `always_sample`, `latency`, `numeric_attribute`, "         \
                    "`probabilistic`, `status_code`, `string_attribute`, `rate_limiting`, "        \
                    "`bytes_limiting`, `span_count`, `trace_state`, `boolean_attribute`, "         \
                    "`ottl_condition` (and `and`, `drop`, `not`, `composite` where allowed)."}},   \
      {"latency", &R::latency, confmap::Doc{"Settings of the `latency` type."}},                   \
      {"numeric_attribute", &R::numeric_attribute,                                                 \
       confmap::Doc{"Settings of the `numeric_attribute` type."}},                                 \
      {"probabilistic", &R::probabilistic, confmap::Doc{"Settings of the `probabilistic` type."}}, \
      {"status_code", &R::status_code, confmap::Doc{"Settings of the `status_code` type."}},       \
      {"string_attribute", &R::string_attribute,                                                   \
       confmap::Doc{"Settings of the `string_attribute` type."}},                                  \
      {"rate_limiting", &R::rate_limiting, confmap::Doc{"Settings of the `rate_limiting` type."}}, \
      {"bytes_limiting", &R::bytes_limiting,                                                       \
       confmap::Doc{"Settings of the `bytes_limiting` type."}},                                    \
      {"span_count", &R::span_count, confmap::Doc{"Settings of the `span_count` type."}},          \
      {"trace_state", &R::trace_state, confmap::Doc{"Settings of the `trace_state` type."}},       \
      {"boolean_attribute", &R::boolean_attribute,                                                 \
       confmap::Doc{"Settings of the `boolean_attribute` type."}},                                 \
  {                                                                                                \
    "ottl_condition", &R::ottl_condition, confmap::Doc {                                           \
      "Settings of the `ottl_condition` type."                                                     \
    }                                                                                              \
  }

// A policy inside and, drop and not: a leaf type only.
struct SubPolicyCfg {
  MORVEX_TAIL_SAMPLING_LEAF_MEMBERS
  static const confmap::Fields<SubPolicyCfg>& configFields() {
    static const confmap::Fields<SubPolicyCfg> fields{
        MORVEX_TAIL_SAMPLING_LEAF_FIELDS(SubPolicyCfg)};
    return fields;
  }
};

struct AndCfg {
  std::vector<SubPolicyCfg> and_sub_policy;
  static const confmap::Fields<AndCfg>& configFields() {
    static const confmap::Fields<AndCfg> fields{
        {"and_sub_policy", &AndCfg::and_sub_policy,
         confmap::Doc{"Policies that must all sample the trace."}}};
    return fields;
  }
};

struct DropCfg {
  std::vector<SubPolicyCfg> drop_sub_policy;
  static const confmap::Fields<DropCfg>& configFields() {
    static const confmap::Fields<DropCfg> fields{
        {"drop_sub_policy", &DropCfg::drop_sub_policy,
         confmap::Doc{"Policies that, when all match, drop the trace whatever the others say."}}};
    return fields;
  }
};

struct NotCfg {
  SubPolicyCfg not_sub_policy;
  static const confmap::Fields<NotCfg>& configFields() {
    static const confmap::Fields<NotCfg> fields{
        {"not_sub_policy", &NotCfg::not_sub_policy,
         confmap::Doc{"The policy whose answer is inverted."}}};
    return fields;
  }
};

// A policy inside composite: a leaf type or and.
struct CompositeSubPolicyCfg {
  MORVEX_TAIL_SAMPLING_LEAF_MEMBERS
  AndCfg and_;
  static const confmap::Fields<CompositeSubPolicyCfg>& configFields() {
    static const confmap::Fields<CompositeSubPolicyCfg> fields{
        MORVEX_TAIL_SAMPLING_LEAF_FIELDS(CompositeSubPolicyCfg),
        {"and", &CompositeSubPolicyCfg::and_, "And", confmap::Doc{"Settings of the `and` type."}}};
    return fields;
  }
};

struct RateAllocationCfg {
  std::string policy;
  int64_t percent = 0;
  static const confmap::Fields<RateAllocationCfg>& configFields() {
    static const confmap::Fields<RateAllocationCfg> fields{
        {"policy", &RateAllocationCfg::policy, confmap::Doc{"The name of a sub-policy."}},
        {"percent", &RateAllocationCfg::percent,
         confmap::Doc{"Its share of `max_total_spans_per_second`, in percent."}},
    };
    return fields;
  }
};

struct CompositeCfg {
  int64_t max_total_spans_per_second = 0;
  std::vector<std::string> policy_order;  // the sub-policies evaluated, in this order
  std::vector<CompositeSubPolicyCfg> composite_sub_policy;
  std::vector<RateAllocationCfg> rate_allocation;
  static const confmap::Fields<CompositeCfg>& configFields() {
    static const confmap::Fields<CompositeCfg> fields{
        {"max_total_spans_per_second", &CompositeCfg::max_total_spans_per_second,
         confmap::Doc{"Spans per second the composite samples at most."}},
        {"policy_order", &CompositeCfg::policy_order,
         confmap::Doc{"The sub-policies evaluated, in this order, by name."}},
        {"composite_sub_policy", &CompositeCfg::composite_sub_policy,
         confmap::Doc{"The sub-policies (a leaf type or `and`)."}},
        {"rate_allocation", &CompositeCfg::rate_allocation,
         confmap::Doc{"Each sub-policy's share of the spans per second."}},
    };
    return fields;
  }
};

// A policy of the list: any type.
struct PolicyCfg {
  MORVEX_TAIL_SAMPLING_LEAF_MEMBERS
  AndCfg and_;
  DropCfg drop;
  NotCfg not_;
  CompositeCfg composite;
  static const confmap::Fields<PolicyCfg>& configFields() {
    static const confmap::Fields<PolicyCfg> fields{
        MORVEX_TAIL_SAMPLING_LEAF_FIELDS(PolicyCfg),
        {"and", &PolicyCfg::and_, "And", confmap::Doc{"Settings of the `and` type."}},
        {"drop", &PolicyCfg::drop, confmap::Doc{"Settings of the `drop` type."}},
        {"not", &PolicyCfg::not_, "Not", confmap::Doc{"Settings of the `not` type."}},
        {"composite", &PolicyCfg::composite, confmap::Doc{"Settings of the `composite` type."}},
    };
    return fields;
  }
};

#undef MORVEX_TAIL_SAMPLING_LEAF_MEMBERS
#undef MORVEX_TAIL_SAMPLING_LEAF_FIELDS

struct DecisionCacheCfg {
  int sampled_cache_size = 0;      // trace ids of kept traces remembered; 0: none
  int non_sampled_cache_size = 0;  // trace ids of dropped traces remembered; 0: none
  static const confmap::Fields<DecisionCacheCfg>& configFields() {
    static const confmap::Fields<DecisionCacheCfg> fields{
        {"sampled_cache_size", &DecisionCacheCfg::sampled_cache_size,
         confmap::Doc{"Trace ids of kept traces remembered after they leave; 0: none."}},
        {"non_sampled_cache_size", &DecisionCacheCfg::non_sampled_cache_size,
         confmap::Doc{"Trace ids of dropped traces remembered after they leave; 0: none."}},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  absl::Duration decision_wait = absl::Seconds(30);  // from a trace's first span to its decision
  absl::Duration decision_wait_after_root_received = absl::ZeroDuration();  // 0: off
  uint64_t num_traces = 50000;                   // traces held; the oldest goes first
  bool block_on_overflow = false;                // never waits here (see processor.h)
  uint64_t expected_new_traces_per_sec = 0;      // sizes the trace table
  bool sample_on_first_match = false;            // stop at the first policy that samples
  bool drop_pending_traces_on_shutdown = false;  // shutdown hands nothing on in any case
  uint64_t maximum_trace_size_bytes = 0;         // larger traces are dropped early; 0: no limit
  DecisionCacheCfg decision_cache;
  std::vector<PolicyCfg> policies;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"decision_wait", &Config::decision_wait,
         confmap::Doc{"Time from a trace's first span to its decision."}},
        {"decision_wait_after_root_received", &Config::decision_wait_after_root_received,
         confmap::Doc{"Time from the root span's arrival to the decision, when sooner; 0: off."}},
        {"num_traces", &Config::num_traces,
         confmap::Doc{"Traces held at most; a new trace pushes the oldest out."}},
        {"block_on_overflow", &Config::block_on_overflow,
         confmap::Doc{"Accepted; a request never waits for room, so the oldest trace is pushed out "
                      "anyway."}},
        {"expected_new_traces_per_sec", &Config::expected_new_traces_per_sec,
         confmap::Doc{"Sizes the trace table."}},
        {"sample_on_first_match", &Config::sample_on_first_match,
         confmap::Doc{"Whether the decision stops at the first policy that samples."}},
        {"drop_pending_traces_on_shutdown", &Config::drop_pending_traces_on_shutdown,
         confmap::Doc{"Accepted; shutdown hands nothing on in any case."}},
        {"maximum_trace_size_bytes", &Config::maximum_trace_size_bytes,
         confmap::Doc{"Traces whose spans outgrow this are dropped at once; 0: no limit."}},
        {"decision_cache", &Config::decision_cache,
         confmap::Doc{
             "Trace ids remembered beyond the held traces, so late spans follow the decision."}},
        {"policies", &Config::policies,
         confmap::Doc{
             "The policies; a trace is kept when one samples it and no drop policy rules it out."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::tail_sampling
