// Configuration of the metrics_transform processor: an ordered list of transforms, each selecting
// metrics by name (and optionally by data-point labels) and applying an action and operations.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/errors/errors.h"

namespace platform::processors::metrics_transform {

// Renames one label value.
struct ValueAction {
  std::string value;      // the current label value
  std::string new_value;  // the value to rename it to
  static const confmap::Fields<ValueAction>& configFields() {
    static const confmap::Fields<ValueAction> fields{
        {"value", &ValueAction::value, confmap::Doc{"The current label value."}},
        {"new_value", &ValueAction::new_value, confmap::Doc{"The value it is renamed to."}},
    };
    return fields;
  }
};

// One operation on the metrics a transform produces.
struct Operation {
  // add_label, update_label, delete_label_value, toggle_scalar_data_type,
  // experimental_scale_value, aggregate_labels, aggregate_label_values
  std::string action;
  std::string label;                           // the label to operate on
  std::string new_label;                       // the label's new name (add_label, update_label)
  std::vector<std::string> label_set;          // labels kept by aggregate_labels
  std::string aggregation_type;                // sum, mean, min, max
  std::vector<std::string> aggregated_values;  // values merged by aggregate_label_values
  std::string new_value;                       // value of add_label / aggregate_label_values
  std::vector<ValueAction> value_actions;      // value renames of update_label
  double experimental_scale = 0;               // factor of experimental_scale_value
  std::string label_value;                     // value whose points delete_label_value drops
  static const confmap::Fields<Operation>& configFields() {
    static const confmap::Fields<Operation> fields{
        {"action", &Operation::action,
         confmap::Doc{
             "`add_label`, `update_label`, `delete_label_value`, `toggle_scalar_data_type`, "
             "`experimental_scale_value`, `aggregate_labels` or `aggregate_label_values`."}},
        {"label", &Operation::label, confmap::Doc{"The label operated on."}},
        {"new_label", &Operation::new_label,
         confmap::Doc{"The label's new name (`add_label`, `update_label`)."}},
        {"label_set", &Operation::label_set, confmap::Doc{"The labels `aggregate_labels` keeps."}},
        {"aggregation_type", &Operation::aggregation_type,
         confmap::Doc{"How merged points combine: `sum`, `mean`, `min` or `max`."}},
        {"aggregated_values", &Operation::aggregated_values,
         confmap::Doc{"The label values `aggregate_label_values` merges."}},
        {"new_value", &Operation::new_value,
         confmap::Doc{
             "The value of `add_label`, or the merged value of `aggregate_label_values`."}},
        {"value_actions", &Operation::value_actions,
         confmap::Doc{"Label value renames of `update_label`."}},
        {"experimental_scale", &Operation::experimental_scale,
         confmap::Doc{"The factor of `experimental_scale_value`."}},
        {"label_value", &Operation::label_value,
         confmap::Doc{"The label value whose points `delete_label_value` drops."}},
    };
    return fields;
  }
};

struct Transform {
  std::string include;     // the metric name, or a pattern with match_type regexp
  std::string match_type;  // strict (also when empty) or regexp
  // Labels every selected data point must have (values compared as match_type says).
  std::map<std::string, std::string> experimental_match_labels;
  std::string action;    // update, insert, combine, group
  std::string new_name;  // the metric's new name; regexp submatches expand ($1, ${name})
  std::map<std::string, std::string> group_resource_labels;  // group: the new resource's labels
  std::string aggregation_type;                              // combine: how equal points merge
  std::string submatch_case;  // combine: lower or upper case for submatch label values
  std::vector<Operation> operations;
  static const confmap::Fields<Transform>& configFields() {
    static const confmap::Fields<Transform> fields{
        {"include", &Transform::include,
         confmap::Doc{"The metric name selected, or a pattern with `match_type: regexp`."}},
        {"match_type", &Transform::match_type,
         confmap::Doc{"`strict` (also when empty; the whole name) or `regexp` (pattern search)."}},
        {"experimental_match_labels", &Transform::experimental_match_labels,
         confmap::Doc{"Labels a data point must carry (values compared as `match_type` says) for "
                      "the metric to be selected."}},
        {"action", &Transform::action, confmap::Doc{"`update`, `insert`, `combine` or `group`."}},
        {"new_name", &Transform::new_name,
         confmap::Doc{"The metric's new name; regexp submatches expand (`$1`, `${name}`)."}},
        {"group_resource_labels", &Transform::group_resource_labels,
         confmap::Doc{"`group`: the labels of the new resource."}},
        {"aggregation_type", &Transform::aggregation_type,
         confmap::Doc{"`combine`: how equal points merge (`sum`, `mean`, `min`, `max`)."}},
        {"submatch_case", &Transform::submatch_case,
         confmap::Doc{"`combine`: `lower` or `upper` case for submatch label values."}},
        {"operations", &Transform::operations,
         confmap::Doc{"Operations on the metrics the transform produces, in order."}},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::vector<Transform> transforms;

  // The checks the processor runs when it is created.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"transforms", &Config::transforms,
         confmap::Doc{"The transforms, run in order, each on the result of the ones before."}}};
    return fields;
  }
};

}  // namespace platform::processors::metrics_transform
