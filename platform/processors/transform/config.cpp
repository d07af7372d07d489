#include "platform/processors/transform/config.h"

namespace platform::processors::transform {

const confmap::Fields<StatementGroup>& StatementGroup::configFields() {
  static const confmap::Fields<StatementGroup> fields{
      {"context", &StatementGroup::context},           {"conditions", &StatementGroup::conditions},
      {"statements", &StatementGroup::statements},     {"error_mode", &StatementGroup::error_mode},
      {"shared_cache", &StatementGroup::shared_cache},
  };
  return fields;
}

const confmap::Fields<Config>& Config::configFields() {
  static const confmap::Fields<Config> fields{
      {"error_mode", &Config::error_mode},
      {"trace_statements", &Config::trace_statements},
      {"metric_statements", &Config::metric_statements},
      {"log_statements", &Config::log_statements},
      {"profile_statements", &Config::profile_statements},
      {"flatten_data", &Config::flatten_data},
  };
  return fields;
}

}  // namespace platform::processors::transform
