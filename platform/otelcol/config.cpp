#include "platform/otelcol/config.h"

#include "platform/confmap/decode.h"
#include "platform/otelcol/nop.h"

namespace platform::otelcol {

namespace {
const confmap::Fields<EmptyConfig>& emptyFields() {
  static const confmap::Fields<EmptyConfig> fields{};
  return fields;
}
}  // namespace

Error EmptyConfig::unmarshal(const confmap::Conf& conf) {
  if (conf.empty()) return {};  // nothing to refuse
  return confmap::decode(conf, *this, emptyFields());
}

std::shared_ptr<const component::ReceiverFactory> NewNopReceiverFactory() {
  static const auto f = std::make_shared<const component::ReceiverFactory>(
      *ComponentType::make("nop"), [] { return std::make_unique<EmptyConfig>(); });
  return f;
}

std::shared_ptr<const component::ExporterFactory> NewNopExporterFactory() {
  static const auto f = std::make_shared<const component::ExporterFactory>(
      *ComponentType::make("nop"), [] { return std::make_unique<EmptyConfig>(); });
  return f;
}

}  // namespace platform::otelcol
