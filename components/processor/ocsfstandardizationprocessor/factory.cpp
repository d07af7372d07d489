#include "components/processor/ocsfstandardizationprocessor/factory.h"

#include "components/processor/ocsfstandardizationprocessor/processor.h"
#include "platform/component/adapter.h"

namespace morvex::components::ocsfstandardizationprocessor {

const Error errInvalidConfigType =
    platform::errors::make("config is not of type ocsfstandardizationprocessor.Config");

namespace {

std::shared_ptr<const ocsf::Releases> builtin() {
  // The built-in set lives for the whole program.
  return std::shared_ptr<const ocsf::Releases>(&ocsf::builtinReleases(),
                                               [](const ocsf::Releases*) {});
}

std::shared_ptr<const component::ProcessorFactory> makeFactory(
    std::shared_ptr<const ocsf::Releases> releases) {
  auto f = std::make_shared<component::ProcessorFactory>(
      *component::ComponentType::make("ocsf_standardization"),
      [releases]() -> std::unique_ptr<component::Config> {
        auto cfg = std::make_unique<Config>();
        cfg->releases = releases;
        return cfg;
      });
  f->withLogs(createLogsProcessor, component::Stability::Alpha);
  return f;
}

}  // namespace

std::shared_ptr<const component::ProcessorFactory> NewFactory() {
  static const std::shared_ptr<const component::ProcessorFactory> factory = makeFactory(builtin());
  return factory;
}

std::shared_ptr<const component::ProcessorFactory> newFactoryWithReleases(
    std::shared_ptr<const ocsf::Releases> releases) {
  return makeFactory(std::move(releases));
}

std::unique_ptr<component::Config> createDefaultConfig() {
  auto cfg = std::make_unique<Config>();
  cfg->releases = builtin();
  return cfg;
}

Result<std::shared_ptr<component::LogsProcessor>> createLogsProcessor(
    const RequestContext&, const component::ProcessorSettings& set, const component::Config& cfg,
    std::shared_ptr<component::LogsConsumer> next) {
  const auto* c = dynamic_cast<const Config*>(&cfg);
  if (c == nullptr) return errInvalidConfigType;
  auto p = newOCSFStandardizationProcessor(set.telemetry.logger, *c);
  if (!p.ok()) return p.error();
  component::AdapterOptions options;
  options.capabilities = {.MutatesData = true};
  return component::NewLogsProcessorAdapter(
      std::move(next),
      [p = *p](const RequestContext& ctx, pdata::LogsData ld) {
        return p->processLogs(ctx, std::move(ld));
      },
      std::move(options));
}

}  // namespace morvex::components::ocsfstandardizationprocessor
