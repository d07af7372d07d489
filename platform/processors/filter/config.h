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
        {"context", &ConditionGroup::context},
        {"conditions", &ConditionGroup::conditions},
        {"error_mode", &ConditionGroup::error_mode},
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
        {"match_type", &LogMatchProperties::match_type},
        {"resource_attributes", &LogMatchProperties::resource_attributes},
        {"record_attributes", &LogMatchProperties::record_attributes},
        {"severity_texts", &LogMatchProperties::severity_texts},
        {"severity_number", &LogMatchProperties::severity_number},
        {"bodies", &LogMatchProperties::bodies},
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
        {"include", &LogFilters::include},
        {"exclude", &LogFilters::exclude},
        {"resource", &LogFilters::resource},
        {"log_record", &LogFilters::log_record},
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
        {"match_type", &MetricMatchProperties::match_type},
        {"regexp", &MetricMatchProperties::regexp},
        {"metric_names", &MetricMatchProperties::metric_names},
        {"expressions", &MetricMatchProperties::expressions},
        {"resource_attributes", &MetricMatchProperties::resource_attributes},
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
        {"include", &MetricFilters::include}, {"exclude", &MetricFilters::exclude},
        {"regexp", &MetricFilters::regexp},   {"resource", &MetricFilters::resource},
        {"metric", &MetricFilters::metric},   {"datapoint", &MetricFilters::datapoint},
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
        {"resource", &TraceFilters::resource},
        {"span", &TraceFilters::span},
        {"spanevent", &TraceFilters::spanevent},
    };
    return fields;
  }
};

struct SpanMatchConfig {
  std::optional<shared::MatchProperties> include;
  std::optional<shared::MatchProperties> exclude;
  static const confmap::Fields<SpanMatchConfig>& configFields() {
    static const confmap::Fields<SpanMatchConfig> fields{
        {"include", &SpanMatchConfig::include},
        {"exclude", &SpanMatchConfig::exclude},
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
        {"error_mode", &Config::error_mode},
        {"trace_conditions", &Config::trace_conditions},
        {"metric_conditions", &Config::metric_conditions},
        {"log_conditions", &Config::log_conditions},
        {"profile_conditions", &Config::profile_conditions},
        {"profiles", &Config::profiles},
        {"traces", &Config::traces},
        {"metrics", &Config::metrics},
        {"logs", &Config::logs},
        {"spans", &Config::spans},
    };
    return fields;
  }
};

}  // namespace platform::processors::filter
