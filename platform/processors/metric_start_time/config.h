// Configuration of the metric_start_time processor.
#pragma once

#include <absl/time/time.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/processors/shared/matcher.h"

namespace platform::processors::metric_start_time {

// The metrics a filter section names: names compared strictly or as patterns.
struct MetricsFilter {
  std::vector<std::string> metrics;
  std::string match_type;
  std::optional<shared::RegexpOptions> regexp;
  static const confmap::Fields<MetricsFilter>& configFields() {
    static const confmap::Fields<MetricsFilter> fields{
        {"metrics", &MetricsFilter::metrics},
        {"match_type", &MetricsFilter::match_type},
        {"regexp", &MetricsFilter::regexp},
    };
    return fields;
  }
};

// A label selector requirement: key, Kubernetes operator ("=", "==", "!=", "in", "notin", "gt",
// "lt") and one value.
struct LabelFilter {
  std::string key;
  std::string value;
  std::string op;
  static const confmap::Fields<LabelFilter>& configFields() {
    static const confmap::Fields<LabelFilter> fields{
        {"key", &LabelFilter::key}, {"value", &LabelFilter::value}, {"op", &LabelFilter::op}};
    return fields;
  }
};

// Which pods the start_time_attribute strategy watches in the Kubernetes API.
struct AttributesFilter {
  std::string node;
  std::string namespace_;
  std::vector<LabelFilter> labels;
  static const confmap::Fields<AttributesFilter>& configFields() {
    static const confmap::Fields<AttributesFilter> fields{
        {"node", &AttributesFilter::node},
        {"namespace", &AttributesFilter::namespace_},
        {"labels", &AttributesFilter::labels},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  // "true_reset_point", "subtract_initial_point", "start_time_metric" or "start_time_attribute".
  std::string strategy = "true_reset_point";
  absl::Duration gc_interval = absl::Minutes(10);
  // start_time_metric: the metric holding a resource's start time (empty: process_start_time).
  std::string start_time_metric_regex;
  MetricsFilter include_metrics;
  MetricsFilter exclude_metrics;
  // start_time_attribute only.
  AttributesFilter attributes_filters;
  bool skip_if_ct_exists = false;  // metrics whose first point has a start keep their starts
  bool use_container_readiness_time = false;  // accepted; the pod's start time is used
  // The published configuration check: the strategy, the interval and the start metric pattern.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"strategy", &Config::strategy},
        {"gc_interval", &Config::gc_interval},
        {"start_time_metric_regex", &Config::start_time_metric_regex},
        {"include_metrics", &Config::include_metrics},
        {"exclude_metrics", &Config::exclude_metrics},
        {"attributes_filters", &Config::attributes_filters},
        {"skip_if_ct_exists", &Config::skip_if_ct_exists},
        {"use_container_readiness_time", &Config::use_container_readiness_time},
    };
    return fields;
  }
};

}  // namespace platform::processors::metric_start_time
