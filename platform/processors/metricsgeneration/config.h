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
        {"name", &Rule::name, confmap::Doc{"The new metric's name."}},
        {"unit", &Rule::unit, confmap::Doc{"The new metric's unit."}},
        {"type", &Rule::type,
         confmap::Doc{"`calculate` (metric1 <operation> metric2) or `scale` (metric1 <operation> "
                      "scale_by)."}},
        {"metric1", &Rule::metric1, confmap::Doc{"The first operand metric (a gauge or a sum)."}},
        {"metric2", &Rule::metric2,
         confmap::Doc{"The second operand metric of `calculate` (a gauge or a sum)."}},
        {"operation", &Rule::operation,
         confmap::Doc{
             "`add`, `subtract`, `multiply`, `divide` or `percent` (metric1 / metric2 * 100)."}},
        {"scale_by", &Rule::scale_by, confmap::Doc{"The second operand of `scale`."}},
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
    static const confmap::Fields<Config> fields{
        {"rules", &Config::rules,
         confmap::Doc{"The rules, applied in order, each making one new metric."}}};
    return fields;
  }
};

}  // namespace platform::processors::metricsgeneration
