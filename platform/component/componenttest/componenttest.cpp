#include "platform/component/componenttest/componenttest.h"

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include "platform/confmap/conf.h"
#include "platform/confmap/yaml_provider.h"

namespace platform::component::componenttest {

namespace {

struct ForeignConfig : Config {
  Error unmarshal(const confmap::Conf&) override { return {}; }
};

}  // namespace

void expectRefusesForeignConfig(const ProcessorFactory& factory, std::string_view want) {
  const ForeignConfig foreign;
  const ProcessorSettings set;
  const auto ctx = RequestContext::background();
  int offered = 0;
  forEachSignal([&]<class Batch>(std::type_identity<Batch>) {
    using S = SignalOf<Batch>;
    if (factory.stability(S::signal) == Stability::Undefined) return;
    ++offered;
    auto made = factory.create<Batch>(ctx, set, foreign, nullptr);
    ASSERT_FALSE(made.ok()) << S::name << ": a foreign record was accepted";
    EXPECT_EQ(made.error().text(), want) << S::name;
  });
  EXPECT_GT(offered, 0) << "the factory offers no signal";
}

Error Recorder::ConsumeLogs(const RequestContext&, pdata::LogsData ld) {
  std::lock_guard lock(mu_);
  logs.push_back(std::move(ld));
  return answer;
}

Error Recorder::ConsumeMetrics(const RequestContext&, pdata::MetricsData md) {
  std::lock_guard lock(mu_);
  metrics.push_back(std::move(md));
  return answer;
}

Error Recorder::ConsumeTraces(const RequestContext&, pdata::TracesData td) {
  std::lock_guard lock(mu_);
  traces.push_back(std::move(td));
  return answer;
}

size_t Recorder::metricsSize() const {
  std::lock_guard lock(mu_);
  return metrics.size();
}

std::vector<std::string> logField(const std::vector<std::string>& lines, std::string_view key) {
  std::vector<std::string> out;
  const std::string prefix = absl::StrCat("\"", std::string(key), "\":\"");
  for (const auto& line : lines) {
    size_t at = line.find(prefix);
    if (at == std::string::npos) {
      out.emplace_back();
      continue;
    }
    at += prefix.size();
    out.push_back(line.substr(at, line.find('"', at) - at));
  }
  return out;
}

Error unmarshalYaml(Config& cfg, std::string_view yaml) {
  auto tree = confmap::parseYaml(yaml);
  if (!tree.ok()) return tree.error();
  auto conf = confmap::Conf::of(*tree);
  if (!conf.ok()) return conf.error();
  return cfg.unmarshal(*conf);
}

}  // namespace platform::component::componenttest
