// Configuration of the drain processor.
#pragma once

#include <absl/time/time.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::drain {

class Config : public component::ConfigRecord<Config> {
 public:
  int64_t tree_depth = 4;           // depth of the parse tree; at least 3
  double merge_threshold = 0.4;     // share of equal tokens that joins a line to a cluster
  int64_t max_node_children = 100;  // children of one inner node at most
  int64_t max_clusters = 0;         // clusters kept, least recently used evicted; 0: no limit
  std::vector<std::string> extra_delimiters;  // token delimiters besides white space
  std::string body_field;  // top-level key of a map body whose value is templated
  std::string template_attribute = "log.record.template";
  std::vector<std::string> seed_templates;  // trained on at start
  std::vector<std::string> seed_logs;       // trained on at start
  int64_t warmup_min_clusters = 0;  // clusters seen before records are annotated; 0: from the first
  // The storage extension that keeps the tree across restarts; the host offers none.
  std::optional<std::string> storage;
  absl::Duration save_interval = absl::ZeroDuration();

  // The published configuration check.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"tree_depth", &Config::tree_depth, confmap::Doc{"Depth of the parse tree; at least 3."}},
        {"merge_threshold", &Config::merge_threshold,
         confmap::Doc{"Share of equal tokens that joins a line to a cluster, from 0 to 1."}},
        {"max_node_children", &Config::max_node_children,
         confmap::Doc{"Most children of one inner node."}},
        {"max_clusters", &Config::max_clusters,
         confmap::Doc{"Most clusters kept, the least recently used evicted; 0: no limit."}},
        {"extra_delimiters", &Config::extra_delimiters,
         confmap::Doc{"Token delimiters besides white space."}},
        {"body_field", &Config::body_field,
         confmap::Doc{"Top-level key of a map body whose value's text is templated; empty: the "
                      "whole body."}},
        {"template_attribute", &Config::template_attribute,
         confmap::Doc{"Attribute that receives the record's template."}},
        {"seed_templates", &Config::seed_templates,
         confmap::Doc{"Templates trained on when the processor starts."}},
        {"seed_logs", &Config::seed_logs,
         confmap::Doc{"Log lines trained on when the processor starts, after the templates."}},
        {"warmup_min_clusters", &Config::warmup_min_clusters,
         confmap::Doc{
             "Clusters that must exist before records are annotated; 0: from the first record."}},
        {"storage", &Config::storage,
         confmap::Doc{"Storage extension that keeps the tree; the host offers none, so setting it "
                      "fails at start."}},
        {"save_interval", &Config::save_interval,
         confmap::Doc{"How often the tree is saved to `storage`; must not be negative."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::drain
