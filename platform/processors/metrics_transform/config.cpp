#include "platform/processors/metrics_transform/config.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "platform/strings/regexp_syntax.h"

namespace platform::processors::metrics_transform {

namespace {

const std::vector<std::string_view> kActions = {"insert", "update", "combine", "group"};
const std::vector<std::string_view> kOperationActions = {"add_label",
                                                         "update_label",
                                                         "delete_label_value",
                                                         "toggle_scalar_data_type",
                                                         "experimental_scale_value",
                                                         "aggregate_labels",
                                                         "aggregate_label_values"};
const std::vector<std::string_view> kAggregationTypes = {"sum", "mean", "min", "max"};
const std::vector<std::string_view> kMatchTypes = {"strict", "regexp"};
const std::vector<std::string_view> kSubmatchCases = {"lower", "upper"};

bool oneOf(std::string_view v, const std::vector<std::string_view>& set) {
  return std::find(set.begin(), set.end(), v) != set.end();
}

// `"<field>" must be in ["a" "b"]`.
Error mustBeIn(std::string_view field, const std::vector<std::string_view>& set) {
  std::string list;
  for (auto v : set) {
    if (!list.empty()) list += ' ';
    list += '"';
    list += v;
    list += '"';
  }
  return errors::make('"' + std::string(field) + "\" must be in [" + list + "]");
}

Error missingWhile(std::string_view field, std::string_view action) {
  return errors::make("missing required field \"" + std::string(field) + "\" while \"action\" is " +
                      std::string(action));
}

Error checkOperation(const Operation& op) {
  if (!oneOf(op.action, kOperationActions)) return mustBeIn("action", kOperationActions);
  if (op.action == "update_label" && op.label.empty()) return missingWhile("label", op.action);
  if (op.action == "add_label" && op.new_label.empty()) return missingWhile("new_label", op.action);
  if (op.action == "add_label" && op.new_value.empty()) return missingWhile("new_value", op.action);
  if (op.action == "experimental_scale_value" && op.experimental_scale == 0) {
    return missingWhile("experimental_scale", op.action);
  }
  if (!op.aggregation_type.empty() && !oneOf(op.aggregation_type, kAggregationTypes)) {
    return mustBeIn("aggregation_type", kAggregationTypes);
  }
  return {};
}

// "error parsing regexp: <why>: `<pattern>`" when the pattern does not compile.
Error compiles(const std::string& pattern) {
  auto re = strings::compileGoRegexp(pattern);
  if (re.ok()) return {};
  return errors::make("error parsing regexp: " + re.error().text() + ": `" + pattern + "`");
}

}  // namespace

Error Config::Validate() const {
  for (const auto& t : transforms) {
    if (t.include.empty()) return errors::make("missing required field \"include\"");
    if (!t.match_type.empty() && !oneOf(t.match_type, kMatchTypes)) {
      return mustBeIn("match_type", kMatchTypes);
    }
    if (t.match_type == "regexp") {
      if (Error e = compiles(t.include); !e.ok()) return errors::make("\"include\", " + e.text());
    }
    if (!oneOf(t.action, kActions)) return mustBeIn("action", kActions);
    if (t.action == "insert" && t.new_name.empty()) return missingWhile("new_name", t.action);
    if (t.action == "group" && t.group_resource_labels.empty()) {
      return missingWhile("group_resource_labels", t.action);
    }
    if (!t.aggregation_type.empty() && !oneOf(t.aggregation_type, kAggregationTypes)) {
      return mustBeIn("aggregation_type", kAggregationTypes);
    }
    if (!t.submatch_case.empty() && !oneOf(t.submatch_case, kSubmatchCases)) {
      return mustBeIn("submatch_case", kSubmatchCases);
    }
    for (size_t i = 0; i < t.operations.size(); ++i) {
      if (Error e = checkOperation(t.operations[i]); !e.ok()) {
        return errors::make("operation " + std::to_string(i + 1) + ": " + e.text());
      }
    }
  }
  // Then, as the filters are built, the label patterns of the regexp transforms.
  for (const auto& t : transforms) {
    if (t.match_type != "regexp") continue;
    for (const auto& [label, pattern] : t.experimental_match_labels) {
      if (Error e = compiles(pattern); !e.ok()) return e;
    }
  }
  return {};
}

}  // namespace platform::processors::metrics_transform
