// Configuration of the metricsgeneration processor: rules that make new metrics from existing ones.
#pragma once

#include <string>
#include <vector>

#include "platform/component/config_record.h"

namespace platform::processors::metricsgeneration {

struct Rule {
  std::string name;     // the new metric's name
  std::string unit;     // the new metric's unit
  std::string type;     // calculate (metric1 <operation> metric2) or scale (metric1 <op> scale_by)
  std::string metric1;  // the first operand metric (a gauge or a sum)
  std::string metric2;  // the second operand metric of calculate (a gauge or a sum)
  std::string operation;  // add, subtract, multiply, divide, percent
  double scale_by = 0;    // the second operand of scale
  static const confmap::Fields<Rule>& configFields() {
    static const confmap::Fields<Rule> fields{
        {"name", &Rule::name},         {"unit", &Rule::unit},       {"type", &Rule::type},
        {"metric1", &Rule::metric1},   {"metric2", &Rule::metric2}, {"operation", &Rule::operation},
        {"scale_by", &Rule::scale_by},
    };
    return fields;
  }
};

class Config : public component::ConfigRecord<Config> {
 public:
  std::vector<Rule> rules;

  // The configuration check of the published component; creation refuses what it refuses.
  Error Validate() const override;

  static const confmap::Fields<Config>& configFields() {
    static const confmap::Fields<Config> fields{{"rules", &Config::rules}};
    return fields;
  }
};

}  // namespace platform::processors::metricsgeneration
