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
        {"metrics", &MetricsFilter::metrics,
         confmap::Doc{"Metric names, compared as `match_type` says."}},
        {"match_type", &MetricsFilter::match_type,
         confmap::Doc{
             "How the names are compared: `strict` (whole) or `regexp` (pattern search)."}},
        {"regexp", &MetricsFilter::regexp, confmap::Doc{"Options of the `regexp` comparisons."}},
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
        {"key", &LabelFilter::key, confmap::Doc{"The pod label's key."}},
        {"value", &LabelFilter::value, confmap::Doc{"The value compared with."}},
        {"op", &LabelFilter::op,
         confmap::Doc{"The Kubernetes operator: `=`, `==`, `!=`, `in`, `notin`, `gt` or `lt`."}}};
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
        {"node", &AttributesFilter::node, confmap::Doc{"Only pods on this node."}},
        {"namespace", &AttributesFilter::namespace_, confmap::Doc{"Only pods in this namespace."}},
        {"labels", &AttributesFilter::labels,
         confmap::Doc{"Label requirements the pods must all meet."}},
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
        {"strategy", &Config::strategy,
         confmap::Doc{"`true_reset_point`, `subtract_initial_point`, `start_time_metric` or "
                      "`start_time_attribute`."}},
        {"gc_interval", &Config::gc_interval,
         confmap::Doc{"How often streams without new points are forgotten; nothing ages within one "
                      "request."}},
        {"start_time_metric_regex", &Config::start_time_metric_regex,
         confmap::Doc{"`start_time_metric`: pattern of the metric holding a resource's start time "
                      "(in seconds); empty: `process_start_time(_seconds)`."}},
        {"include_metrics", &Config::include_metrics,
         confmap::Doc{"The metrics handled; empty: all."}},
        {"exclude_metrics", &Config::exclude_metrics, confmap::Doc{"Metrics left as they are."}},
        {"attributes_filters", &Config::attributes_filters,
         confmap::Doc{"`start_time_attribute`: which pods are read from the Kubernetes API."}},
        {"skip_if_ct_exists", &Config::skip_if_ct_exists,
         confmap::Doc{"`start_time_attribute`: whether points that have a start time keep it."}},
        {"use_container_readiness_time", &Config::use_container_readiness_time,
         confmap::Doc{"Accepted; the pod's start time is used."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::metric_start_time
