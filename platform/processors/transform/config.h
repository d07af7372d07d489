// Configuration of the transform processor: OTTL statements per signal (flat lists whose contexts
// are inferred, or groups with a context, conditions and an error mode of their own) and the
// processor's error mode.
#pragma once

#include <string>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/pdata/dynamic_value.h"

namespace platform::processors::transform {

// A group of statements: its context (inferred when empty), the conditions of which one must hold
// for the statements to run, the statements, its error mode (the processor's when empty), and
// whether its cache is the one the other sharing groups see for the same item.
struct StatementGroup {
  std::string context;
  std::vector<std::string> conditions;
  std::vector<std::string> statements;
  std::string error_mode;
  bool shared_cache = false;
  static const confmap::Fields<StatementGroup>& configFields() {
    static const confmap::Fields<StatementGroup> fields{
        {"context", &StatementGroup::context,
         confmap::Doc{"The OTTL context the statements run in; empty: inferred from them."}},
        {"conditions", &StatementGroup::conditions,
         confmap::Doc{"OTTL conditions, one of which must hold for an item before the statements "
                      "run on it."}},
        {"statements", &StatementGroup::statements,
         confmap::Doc{"OTTL statements, run in order on each item of the context."}},
        {"error_mode", &StatementGroup::error_mode,
         confmap::Doc{"What a failing statement does; empty: the processor's `error_mode`."}},
        {"shared_cache", &StatementGroup::shared_cache,
         confmap::Doc{"Whether the group's cache is the one the other sharing groups see for the "
                      "same item."}},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::string error_mode = "ignore";
  // Each element is a statement text or a StatementGroup.
  std::vector<pdata::DynamicValue> trace_statements;
  std::vector<pdata::DynamicValue> metric_statements;
  std::vector<pdata::DynamicValue> log_statements;
  // Profiles are not a signal of this service: accepted and never used.
  pdata::DynamicValue profile_statements;
  bool flatten_data = false;
  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{
        {"error_mode", &Config::error_mode,
         confmap::Doc{"What a statement that fails does: `ignore` (logged, processing goes on), "
                      "`silent` or `propagate` (the batch fails)."}},
        {"trace_statements", &Config::trace_statements,
         confmap::Doc{"Trace statements: texts (context inferred) or groups with `context`, "
                      "`conditions`, `statements`."}},
        {"metric_statements", &Config::metric_statements,
         confmap::Doc{"Metric statements: texts (context inferred) or groups with `context`, "
                      "`conditions`, `statements`."}},
        {"log_statements", &Config::log_statements,
         confmap::Doc{"Log statements: texts (context inferred) or groups with `context`, "
                      "`conditions`, `statements`."}},
        {"profile_statements", &Config::profile_statements,
         confmap::Doc{"Accepted and never used: profiles are not a signal here."}},
        {"flatten_data", &Config::flatten_data,
         confmap::Doc{"Whether log records get a resource and scope of their own while statements "
                      "run; `true` is refused here."}},
    };
    return fields;
  }
};

}  // namespace platform::processors::transform
