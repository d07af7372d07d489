// Configuration of the filter processor: OTTL conditions per signal (flat lists or groups, and the
// per-context blocks under `traces`, `metrics` and `logs`), the error mode, and the older
// include/exclude match blocks.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/pdata/dynamic_value.h"
#include "platform/processors/shared/matcher.h"

namespace platform::processors::filter {

// A group of `*_conditions`: its context (inferred when empty), its conditions and its error mode
// (the processor's when empty).
struct ConditionGroup {
  std::string context;
  std::vector<std::string> conditions;
  std::string error_mode;
  static const confmap::Fields<ConditionGroup>& configFields() {
    static const confmap::Fields<ConditionGroup> fields{
        {"context", &ConditionGroup::context,
         confmap::Doc{"The OTTL context of the conditions; empty: inferred from them."}},
        {"conditions", &ConditionGroup::conditions,
         confmap::Doc{"OTTL conditions; an item is dropped when one holds."}},
        {"error_mode", &ConditionGroup::error_mode,
         confmap::Doc{"What a failing condition does; empty: the processor's `error_mode`."}},
    };
    return fields;
  }
};

struct LogMatchProperties {
  std::string match_type;
  std::vector<shared::AttributeMatch> resource_attributes;
  std::vector<shared::AttributeMatch> record_attributes;
  std::vector<std::string> severity_texts;
  std::optional<shared::SeverityNumberMatch> severity_number;
  std::vector<std::string> bodies;
  static const confmap::Fields<LogMatchProperties>& configFields() {
    static const confmap::Fields<LogMatchProperties> fields{
        {"match_type", &LogMatchProperties::match_type,
         confmap::Doc{"How values are compared: `strict` or `regexp`."}},
        {"resource_attributes", &LogMatchProperties::resource_attributes,
         confmap::Doc{"Resource attributes the record's resource must all carry."}},
        {"record_attributes", &LogMatchProperties::record_attributes,
         confmap::Doc{"Attributes the record must all carry."}},
        {"severity_texts", &LogMatchProperties::severity_texts,
         confmap::Doc{"Severity texts, one of which the record's must match."}},
        {"severity_number", &LogMatchProperties::severity_number,
         confmap::Doc{"The lowest severity number the record must have."}},
        {"bodies", &LogMatchProperties::bodies,
         confmap::Doc{"Bodies (as text), one of which the record's must match."}},
    };
    return fields;
  }
};

struct LogFilters {
  std::optional<LogMatchProperties> include;
  std::optional<LogMatchProperties> exclude;
  std::vector<std::string> resource;
  std::vector<std::string> log_record;
  static const confmap::Fields<LogFilters>& configFields() {
    static const confmap::Fields<LogFilters> fields{
        {"include", &LogFilters::include,
         confmap::Doc{"Log records kept: those matching every property given here; the others are "
                      "dropped."}},
        {"exclude", &LogFilters::exclude,
         confmap::Doc{"Log records dropped: those matching every property given here."}},
        {"resource", &LogFilters::resource,
         confmap::Doc{"OTTL conditions on resources; a resource is dropped with its records when "
                      "one holds."}},
        {"log_record", &LogFilters::log_record,
         confmap::Doc{"OTTL conditions on log records; a record is dropped when one holds."}},
    };
    return fields;
  }
};

struct MetricMatchProperties {
  std::string match_type;
  std::optional<shared::RegexpOptions> regexp;
  std::vector<std::string> metric_names;
  std::vector<std::string> expressions;
  std::vector<shared::AttributeMatch> resource_attributes;
  static const confmap::Fields<MetricMatchProperties>& configFields() {
    static const confmap::Fields<MetricMatchProperties> fields{
        {"match_type", &MetricMatchProperties::match_type,
         confmap::Doc{"How metrics are matched: `strict`, `regexp` or `expr`."}},
        {"regexp", &MetricMatchProperties::regexp,
         confmap::Doc{"Options of the `regexp` comparisons."}},
        {"metric_names", &MetricMatchProperties::metric_names,
         confmap::Doc{"Metric names, one of which the metric's must match."}},
        {"expressions", &MetricMatchProperties::expressions,
         confmap::Doc{"Expressions over the metric, for `match_type: expr`."}},
        {"resource_attributes", &MetricMatchProperties::resource_attributes,
         confmap::Doc{"Resource attributes the metric's resource must all carry."}},
    };
    return fields;
  }
};

struct MetricFilters {
  std::optional<MetricMatchProperties> include;
  std::optional<MetricMatchProperties> exclude;
  std::optional<shared::RegexpOptions> regexp;
  std::vector<std::string> resource;
  std::vector<std::string> metric;
  std::vector<std::string> datapoint;
  static const confmap::Fields<MetricFilters>& configFields() {
    static const confmap::Fields<MetricFilters> fields{
        {"include", &MetricFilters::include,
         confmap::Doc{
             "Metrics kept: those matching the properties given here; the others are dropped."}},
        {"exclude", &MetricFilters::exclude,
         confmap::Doc{"Metrics dropped: those matching the properties given here."}},
        {"regexp", &MetricFilters::regexp, confmap::Doc{"Options of the `regexp` comparisons."}},
        {"resource", &MetricFilters::resource,
         confmap::Doc{"OTTL conditions on resources; a resource is dropped with its metrics when "
                      "one holds."}},
        {"metric", &MetricFilters::metric,
         confmap::Doc{"OTTL conditions on metrics; a metric is dropped when one holds."}},
        {"datapoint", &MetricFilters::datapoint,
         confmap::Doc{"OTTL conditions on data points; a point is dropped when one holds."}},
    };
    return fields;
  }
};

struct TraceFilters {
  std::vector<std::string> resource;
  std::vector<std::string> span;
  std::vector<std::string> spanevent;
  static const confmap::Fields<TraceFilters>& configFields() {
    static const confmap::Fields<TraceFilters> fields{
        {"resource", &TraceFilters::resource,
         confmap::Doc{
             "OTTL conditions on resources; a resource is dropped with its spans when one holds."}},
        {"span", &TraceFilters::span,
         confmap::Doc{"OTTL conditions on spans; a span is dropped when one holds."}},
        {"spanevent", &TraceFilters::spanevent,
         confmap::Doc{"OTTL conditions on span events; an event is dropped when one holds."}},
    };
    return fields;
  }
};

struct SpanMatchConfig {
  std::optional<shared::MatchProperties> include;
  std::optional<shared::MatchProperties> exclude;
  static const confmap::Fields<SpanMatchConfig>& configFields() {
    static const confmap::Fields<SpanMatchConfig> fields{
        {"include", &SpanMatchConfig::include,
         confmap::Doc{
             "Spans kept: those matching every property given here; the others are dropped."}},
        {"exclude", &SpanMatchConfig::exclude,
         confmap::Doc{"Spans dropped: those matching every property given here."}},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::string error_mode = "ignore";
  // Each element is a condition text or a ConditionGroup.
  std::vector<pdata::DynamicValue> trace_conditions;
  std::vector<pdata::DynamicValue> metric_conditions;
  std::vector<pdata::DynamicValue> log_conditions;
  // Profiles are not a signal of this service: accepted and never used.
  pdata::DynamicValue profile_conditions;
  pdata::DynamicValue profiles;
  TraceFilters traces;
  MetricFilters metrics;
  LogFilters logs;
  SpanMatchConfig spans;
  // The published configuration check: the OTTL blocks of a signal and its include/exclude blocks
  // exclude each other.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"error_mode", &Config::error_mode,
         confmap::Doc{"What a condition that fails to evaluate does: `ignore` (logged, the item "
                      "stays), `silent` or `propagate` (the batch fails)."}},
        {"trace_conditions", &Config::trace_conditions,
         confmap::Doc{"Trace conditions: texts (context inferred) or groups with `context`, "
                      "`conditions` and `error_mode`."}},
        {"metric_conditions", &Config::metric_conditions,
         confmap::Doc{"Metric conditions: texts (context inferred) or groups with `context`, "
                      "`conditions` and `error_mode`."}},
        {"log_conditions", &Config::log_conditions,
         confmap::Doc{"Log conditions: texts (context inferred) or groups with `context`, "
                      "`conditions` and `error_mode`."}},
        {"profile_conditions", &Config::profile_conditions,
         confmap::Doc{"Accepted and never used: profiles are not a signal here."}},
        {"profiles", &Config::profiles,
         confmap::Doc{"Accepted and never used: profiles are not a signal here."}},
        {"traces", &Config::traces,
         confmap::Doc{"OTTL conditions per trace context (`resource`, `span`, `spanevent`)."}},
        {"metrics", &Config::metrics,
         confmap::Doc{"OTTL conditions per metric context, or the older include/exclude blocks."}},
        {"logs", &Config::logs,
         confmap::Doc{"OTTL conditions per log context, or the older include/exclude blocks."}},
        {"spans", &Config::spans, confmap::Doc{"The older include/exclude blocks for spans."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::filter
