#include "platform/processors/filter/config.h"

namespace platform::processors::filter {

const confmap::Fields<ConditionGroup>& ConditionGroup::configFields() {
  static const confmap::Fields<ConditionGroup> fields{
      {"context", &ConditionGroup::context},
      {"conditions", &ConditionGroup::conditions},
      {"error_mode", &ConditionGroup::error_mode},
  };
  return fields;
}

const confmap::Fields<LogMatchProperties>& LogMatchProperties::configFields() {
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

const confmap::Fields<LogFilters>& LogFilters::configFields() {
  static const confmap::Fields<LogFilters> fields{
      {"include", &LogFilters::include},
      {"exclude", &LogFilters::exclude},
      {"resource", &LogFilters::resource},
      {"log_record", &LogFilters::log_record},
  };
  return fields;
}

const confmap::Fields<MetricMatchProperties>& MetricMatchProperties::configFields() {
  static const confmap::Fields<MetricMatchProperties> fields{
      {"match_type", &MetricMatchProperties::match_type},
      {"regexp", &MetricMatchProperties::regexp},
      {"metric_names", &MetricMatchProperties::metric_names},
      {"expressions", &MetricMatchProperties::expressions},
      {"resource_attributes", &MetricMatchProperties::resource_attributes},
  };
  return fields;
}

const confmap::Fields<MetricFilters>& MetricFilters::configFields() {
  static const confmap::Fields<MetricFilters> fields{
      {"include", &MetricFilters::include}, {"exclude", &MetricFilters::exclude},
      {"regexp", &MetricFilters::regexp},   {"resource", &MetricFilters::resource},
      {"metric", &MetricFilters::metric},   {"datapoint", &MetricFilters::datapoint},
  };
  return fields;
}

const confmap::Fields<TraceFilters>& TraceFilters::configFields() {
  static const confmap::Fields<TraceFilters> fields{
      {"resource", &TraceFilters::resource},
      {"span", &TraceFilters::span},
      {"spanevent", &TraceFilters::spanevent},
  };
  return fields;
}

const confmap::Fields<SpanMatchConfig>& SpanMatchConfig::configFields() {
  static const confmap::Fields<SpanMatchConfig> fields{
      {"include", &SpanMatchConfig::include},
      {"exclude", &SpanMatchConfig::exclude},
  };
  return fields;
}

const confmap::Fields<Config>& Config::configFields() {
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

}  // namespace platform::processors::filter
