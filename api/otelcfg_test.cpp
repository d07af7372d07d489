// The collector configuration of a request's chain: what buildOtelCfg makes of it, and the exact
// texts of its resolution errors, including which error wins when several entries are wrong.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/transform.h"
#include "platform/component/config_record.h"
#include "platform/component/processor_kit.h"
#include "platform/otelcol/factories.h"
#include "platform/otelcol/nop.h"

namespace morvex::api {
namespace {

namespace component = platform::component;
namespace confmap = platform::confmap;
namespace otelcol = platform::otelcol;
namespace pd = platform::pdata;

struct RecConfig : component::ConfigRecord<RecConfig> {
  std::string text = "default";
  int64_t count = 1;
  std::vector<std::string> items;
  static const confmap::Fields<RecConfig>& configFields() {
    static const confmap::Fields<RecConfig> fields{
        {"text", &RecConfig::text}, {"count", &RecConfig::count}, {"items", &RecConfig::items}};
    return fields;
  }
};

struct Passing {
  Result<pd::LogsData> processLogs(const platform::RequestContext&, pd::LogsData b) { return b; }
};

std::shared_ptr<const component::ProcessorFactory> recFactory(std::string_view type) {
  return component::makeProcessorFactory<RecConfig>(
      {.type = type,
       .signals = {{component::Signal::Logs, component::Stability::Alpha}},
       .capabilities = {},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [](const component::ProcessorSettings&, const RecConfig&) {
        return std::make_shared<Passing>();
      });
}

const otelcol::ComponentFactories& factories() {
  static const otelcol::ComponentFactories f = *otelcol::makeFactories(
      {otelcol::NewNopReceiverFactory()}, {recFactory("rec"), recFactory("other")},
      {otelcol::NewNopExporterFactory()});
  return f;
}

// The chain of a request body's "processors" text.
std::vector<payloads::Processor> chain(const std::string& processors) {
  auto req = payloads::decodeTransformRequest(R"({"otlp_json_payload":"{}","processors":)" +
                                              processors + "}");
  EXPECT_TRUE(req.ok()) << req.error().text();
  return req.ok() ? req->Processors : std::vector<payloads::Processor>{};
}

Result<otelcol::CollectorConfig> build(const std::string& processors,
                                       std::string_view signal = "logs") {
  return buildOtelCfg(platform::RequestContext::background(), chain(processors), signal,
                      factories());
}

std::vector<std::string> ids(const std::vector<component::ComponentID>& list) {
  std::vector<std::string> out;
  for (const auto& id : list) out.push_back(id.str());
  return out;
}

template <class M>
std::vector<std::string> keys(const M& m) {
  std::vector<std::string> out;
  for (const auto& [id, v] : m) out.push_back(id.str());
  return out;
}

TEST(BuildOtelCfg, AChainBecomesOnePipelineOfNumberedProcessors) {
  auto cfg =
      build(R"([{"type":"rec","params":{"text":"a","items":"${yaml:[x, y]}"}},{"type":"geoip"},)"
            R"({"type":"other"},{"type":"rec","params":null}])",
            "metrics");
  ASSERT_TRUE(cfg.ok()) << cfg.error().text();
  EXPECT_THAT(keys(cfg->receivers), testing::ElementsAre("nop"));
  EXPECT_THAT(keys(cfg->exporters), testing::ElementsAre("nop"));
  EXPECT_THAT(keys(cfg->processors), testing::ElementsAre("other/1", "rec/0", "rec/2"));
  ASSERT_THAT(keys(cfg->pipelines), testing::ElementsAre("metrics"));
  const auto& p = cfg->pipelines.begin()->second;
  EXPECT_THAT(ids(p.receivers), testing::ElementsAre("nop"));
  EXPECT_THAT(ids(p.processors), testing::ElementsAre("rec/0", "other/1", "rec/2"));
  EXPECT_THAT(ids(p.exporters), testing::ElementsAre("nop"));

  const auto* first = dynamic_cast<const RecConfig*>(cfg->processors.at(p.processors[0]).get());
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->describe(), "{Text:a Count:1 Items:[x y]}");
  EXPECT_EQ(cfg->processors.at(p.processors[2])->describe(), "{Text:default Count:1 Items:[]}");
}

TEST(BuildOtelCfg, AnEmptyChainHasNoPipeline) {
  for (const char* processors : {"[]", R"([{"type":"geoip"}])"}) {
    auto cfg = build(processors, "traces");
    ASSERT_TRUE(cfg.ok()) << cfg.error().text();
    EXPECT_TRUE(cfg->processors.empty()) << processors;
    EXPECT_TRUE(cfg->pipelines.empty()) << processors;
    EXPECT_THAT(keys(cfg->receivers), testing::ElementsAre("nop"));
    EXPECT_THAT(keys(cfg->exporters), testing::ElementsAre("nop"));
  }
}

// Expansion of every entry comes first, then the nesting check of every entry, then the decoding,
// each over the entries in the order of their identifiers' text ("rec/10" before "rec/2").
TEST(BuildOtelCfg, ErrorsAndWhichOneWins) {
  const std::string resolveFailed =
      "failed to get create OTEL config: cannot resolve the configuration: ";
  const std::string decodeFailed =
      "failed to get create OTEL config: cannot unmarshal the configuration: decoding failed due "
      "to the following error(s):\n\nerror decoding 'processors': ";
  std::string deep = "1";
  for (int i = 0; i < 130; ++i) deep = "[" + deep + "]";
  std::string eleven;
  for (int i = 0; i < 11; ++i) {
    eleven += i == 0 ? "[" : ",";
    eleven += i == 2    ? R"({"type":"rec","params":{"count":"two"}})"
              : i == 10 ? R"({"type":"rec","params":{"ten":1}})"
                        : R"({"type":"rec"})";
  }
  eleven += "]";
  const struct {
    std::string processors;
    std::string error;
  } cases[] = {
      {R"([{"type":"rec"},{"type":"nosuch"}])",
       decodeFailed + "unknown type: \"nosuch\" for id: \"nosuch/1\" (valid values: [other rec])"},
      {R"([{"type":"rec","params":{"bogus":1,"count":1.5}}])",
       decodeFailed +
           "error reading configuration for \"rec/0\": decoding failed due to the following "
           "error(s):\n\n'count' expected an integer, got float64 1.5\n'' has invalid keys: bogus"},
      {R"([{"type":"rec","params":{"text":"${env:HOME}"}}])",
       resolveFailed +
           "scheme \"env\" is not supported for uri \"env:HOME\" (only \"yaml\" is available)"},
      {R"([{"type":"rec","params":{"items":)" + deep + "}}]",
       resolveFailed + "settings of rec/0 nested more than 128 levels deep"},
      // A wrong key of the first entry loses to the failed expansion of the second.
      {R"([{"type":"rec","params":{"bogus":1}},{"type":"rec","params":{"text":"${env:X}"}}])",
       resolveFailed +
           "scheme \"env\" is not supported for uri \"env:X\" (only \"yaml\" is available)"},
      // An unknown type loses to settings nested too deep further on.
      {R"([{"type":"nosuch"},{"type":"rec","params":{"items":)" + deep + "}}]",
       resolveFailed + "settings of rec/1 nested more than 128 levels deep"},
      // Of two wrong entries, the first by identifier text: "rec/10" before "rec/2".
      {eleven, decodeFailed +
                   "error reading configuration for \"rec/10\": decoding failed due to the "
                   "following error(s):\n\n'' has invalid keys: ten"},
      // "other/1" comes before "rec/0".
      {R"([{"type":"rec","params":{"a":1}},{"type":"other","params":{"b":1}}])",
       decodeFailed +
           "error reading configuration for \"other/1\": decoding failed due to the following "
           "error(s):\n\n'' has invalid keys: b"},
  };
  for (const auto& c : cases) {
    auto cfg = build(c.processors);
    ASSERT_FALSE(cfg.ok()) << c.processors;
    EXPECT_EQ(cfg.error().text(), c.error) << c.processors;
  }
}

}  // namespace
}  // namespace morvex::api
