// The metrics_transform processor. Transforms run in order over every resource's scopes, each on
// the result of the ones before it:
//   update   renames the selected metrics and applies the operations to them in place;
//   insert   appends a copy of each selected metric (only its selected data points), renamed and
//            operated on, after the scope's metrics;
//   combine  merges the data points of all selected metrics of a scope into one new metric (labels
//            from the name pattern's submatches added), appended after the scope's metrics, and
//            removes the originals; metrics of differing kind, unit or label keys are left as
//            they are;
//   group    moves the selected metrics to a new resource made of the original one plus
//            group_resource_labels, appended after the batch's resources.
// A metric is selected when its name matches include (whole with match_type strict, by search
// with regexp) and, with experimental_match_labels, when one of its data points carries every
// label (value equal, or matching the pattern; a missing label reads as ""). With labels, update's
// operations touch only the points that match, and add_label, delete_label_value and both
// aggregations are skipped unless every point matches.
#pragma once

#include <re2/re2.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/component/component.h"
#include "platform/log/log.h"
#include "platform/pdata/string_keys.h"
#include "platform/processors/metrics_transform/config.h"

namespace platform::processors::metrics_transform {

enum class Aggregation { None, Sum, Mean, Min, Max };

// An operation with its settings prepared once.
struct CompiledOperation {
  Operation cfg;
  Aggregation aggregation = Aggregation::None;
  pdata::StringMap<std::string> valueRenames;  // update_label
  pdata::StringSet labelSet;                   // aggregate_labels
  pdata::StringSet aggregatedValues;           // aggregate_label_values
};

struct CompiledTransform {
  Transform cfg;
  bool regexp = false;
  std::shared_ptr<const re2::RE2> include;  // regexp only
  // experimental_match_labels: the label, its value and (regexp) its pattern.
  struct Label {
    std::string key;
    std::string value;
    std::shared_ptr<const re2::RE2> pattern;
  };
  std::vector<Label> matchLabels;
  Aggregation aggregation = Aggregation::None;
  std::vector<CompiledOperation> operations;
};

// Compiles the settings after the creation checks.
Result<std::vector<CompiledTransform>> compile(const Config& cfg, const std::string& version);

class metricsTransformProcessor {
 public:
  metricsTransformProcessor(log::Logger logger, std::vector<CompiledTransform> transforms)
      : logger_(std::move(logger)), transforms_(std::move(transforms)) {}

  Result<pdata::MetricsData> processMetrics(const RequestContext& ctx, pdata::MetricsData md) const;

 private:
  log::Logger logger_;
  std::vector<CompiledTransform> transforms_;
};

}  // namespace platform::processors::metrics_transform
