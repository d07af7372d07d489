#include "platform/processors/logstransform/config.h"

#include "platform/processors/logstransform/internal/registry.h"

namespace platform::processors::logstransform {

Error OperatorConfig::unmarshal(const confmap::Conf& conf) {
  settings = conf.map();
  auto op = internal::makeOperator(settings, false);
  if (!op.ok()) return op.error();
  return {};
}

std::string OperatorConfig::describe() const {
  std::string out;
  pdata::appendValue(out, pdata::DynamicValue::ofMap(settings));
  return out;
}

Error Config::Validate() const {
  if (operators.empty()) {
    return errors::make("no operators were configured for this logs transform processor");
  }
  return {};
}

}  // namespace platform::processors::logstransform
