#include "components/processor/topologyprocessor/processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <snappy.h>

#include "components/processor/topologyprocessor/factory.h"
#include "components/processor/topologyprocessor/reporter.h"
#include "platform/clock/clocktest/fake_clock.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/opamp/opamptest/opamptest.h"

namespace morvex::components::topologyprocessor {
namespace {

using platform::component::componenttest::logField;
using platform::component::componenttest::unmarshalYaml;
using platform::opamp::opamptest::FakeHost;
using platform::opamp::opamptest::FakeOpAMPExtension;
using platform::opamp::opamptest::PlainExtension;
namespace errors = platform::errors;

const RequestContext bg = RequestContext::background();

struct Made {
  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  std::shared_ptr<topologyProcessor> p;
};

Made make(const std::string& id, const std::string& yaml = "{}") {
  Made m;
  Config cfg;
  EXPECT_TRUE(unmarshalYaml(cfg, yaml).ok()) << yaml;
  component::ProcessorSettings set;
  set.id = *component::ComponentID::parse(id);
  set.telemetry.logger = log::Logger::create(log::Level::Debug, m.sink);
  m.p = createOrGetProcessor(cfg, set);
  return m;
}

platform::context::Metadata fullHeaders() {
  return {{"x-tessaline-configuration", {"conf"}},
          {"x-tessaline-account-id", {"acct"}},
          {"x-tessaline-organization-id", {"org"}},
          {"x-tessaline-resource-name", {"gw-2", "ignored"}}};
}

TEST(TopologyProcessor, RecordsTheGatewayTheHeadersName) {
  struct Case {
    const char* name;
    platform::context::Metadata md;
    bool recorded;
  };
  auto missing = fullHeaders();
  missing.erase("x-tessaline-account-id");
  auto emptyFirst = fullHeaders();
  emptyFirst["x-tessaline-organization-id"] = {"", "org"};
  const Case cases[] = {
      {"all four", fullHeaders(), true},
      {"one missing", missing, false},
      {"an empty first value", emptyFirst, false},
      {"none", {}, false},
  };
  for (const auto& c : cases) {
    Made m = make("topology/h", "configuration: c\norganizationID: o\naccountID: a");
    auto out = m.p->process(bg.withClientMetadata(c.md), pdata::LogsData());
    ASSERT_TRUE(out.ok()) << c.name;
    TopoInfo info = getTopoInfoFromState(*m.p->state());
    EXPECT_EQ(info.GatewaySource,
              (GatewayInfo{
                  .OrganizationID = "o", .AccountID = "a", .Configuration = "c", .GatewayID = "h"}))
        << c.name;
    ASSERT_EQ(info.GatewayDestinations.size(), c.recorded ? 1u : 0u) << c.name;
    if (c.recorded) {
      EXPECT_EQ(info.GatewayDestinations[0].Gateway, (GatewayInfo{.OrganizationID = "org",
                                                                  .AccountID = "acct",
                                                                  .Configuration = "conf",
                                                                  .GatewayID = "gw-2"}));
    }
    ASSERT_TRUE(m.p->shutdown(bg).ok());
  }
}

TEST(TopologyProcessor, ASecondBatchFromOneGatewayKeepsOneNewerEntry) {
  Made m = make("topology/again");
  const RequestContext ctx = bg.withClientMetadata(fullHeaders());
  ASSERT_TRUE(m.p->process(ctx, pdata::MetricsData()).ok());
  const absl::Time first = getTopoInfoFromState(*m.p->state()).GatewayDestinations[0].LastUpdated;
  absl::SleepFor(absl::Milliseconds(2));
  ASSERT_TRUE(m.p->process(ctx, pdata::TracesData()).ok());
  TopoInfo info = getTopoInfoFromState(*m.p->state());
  ASSERT_EQ(info.GatewayDestinations.size(), 1u);
  EXPECT_GT(info.GatewayDestinations[0].LastUpdated, first);
  ASSERT_TRUE(m.p->shutdown(bg).ok());
}

TEST(TopologyProcessor, GatewayIdOfTheComponentId) {
  Made named = make("topology/edge-1");
  Made plain = make("topology");
  EXPECT_EQ(named.p->state()->GatewaySource.GatewayID, "edge-1");
  EXPECT_EQ(plain.p->state()->GatewaySource.GatewayID, "topology");
  ASSERT_TRUE(named.p->shutdown(bg).ok());
  ASSERT_TRUE(plain.p->shutdown(bg).ok());
}

TEST(TopologyRegistry, KeepsTheFirstStateAndReportsOnlyStatesWithRoutes) {
  ResettableTopologyRegistry r;
  auto a = std::make_shared<TopoState>(GatewayInfo{"", "", "", "a"});
  auto clock = std::make_shared<platform::clock::clocktest::FakeClock>();
  auto b = std::make_shared<TopoState>(GatewayInfo{"", "", "", "b"}, clock);
  ASSERT_TRUE(r.RegisterTopologyState("topology/a", a).ok());
  ASSERT_TRUE(r.RegisterTopologyState("topology/b", b).ok());
  EXPECT_EQ(r.RegisterTopologyState("topology/a", b).text(),
            "topology for processor \"topology/a\" was already registered");
  EXPECT_TRUE(r.TopologyInfos().empty());
  EXPECT_EQ(encodeTopologyInfos(r.TopologyInfos()), "[]");
  b->UpsertRoute(bg, {"", "", "", "x"});
  auto infos = r.TopologyInfos();
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_EQ(infos[0].GatewaySource.GatewayID, "b");
  ASSERT_EQ(infos[0].GatewayDestinations.size(), 1u);
  EXPECT_EQ(infos[0].GatewayDestinations[0].LastUpdated, clock->now());  // dated by its clock
}

TEST(TopologyRegistry, JSONFormOfTheRecords) {
  const absl::Time t = absl::FromUnixSeconds(1704164645);  // 2024-01-02T03:04:05Z
  const std::vector<TopoInfo> infos = {
      {.GatewaySource = {.OrganizationID = "o<1>",
                         .AccountID = "a&b",
                         .Configuration = "c\u2028",
                         .GatewayID = "bad\xff"},
       .GatewayDestinations = {{{"o", "a", "c", "g"}, t + absl::Milliseconds(500)},
                               {{"o", "a", "c", "h"}, t},
                               {{"o", "a", "c", "i"}, t + absl::Nanoseconds(123456789)}}},
  };
  EXPECT_EQ(
      encodeTopologyInfos(infos),
      R"([{"gatewaySource":{"organizationID":"o\u003c1\u003e","accountID":"a\u0026b",)"
      R"("configuration":"c\u2028","gatewayID":"bad\ufffd"},"gatewayDestinations":[)"
      R"({"gateway":{"organizationID":"o","accountID":"a","configuration":"c","gatewayID":"g"},)"
      R"("lastUpdated":"2024-01-02T03:04:05.5Z"},)"
      R"({"gateway":{"organizationID":"o","accountID":"a","configuration":"c","gatewayID":"h"},)"
      R"("lastUpdated":"2024-01-02T03:04:05Z"},)"
      R"({"gateway":{"organizationID":"o","accountID":"a","configuration":"c","gatewayID":"i"},)"
      R"("lastUpdated":"2024-01-02T03:04:05.123456789Z"}]}])");
}

TEST(TopologyProcessor, StartBranches) {
  class Refusing : public PlainExtension, public TopoRegistry {
   public:
    Error RegisterTopologyState(const std::string&, std::shared_ptr<TopoState>) override {
      return errors::make("full");
    }
    void Reset() override {}
  };
  struct Case {
    const char* name;
    std::string yaml;
    std::shared_ptr<component::Component> ext;
    std::string wantError;
    std::string wantWarn;
  };
  const Case cases[] = {
      {"opamp missing", "opamp: opamp", nullptr, "opamp extension \"opamp\" does not exist", ""},
      {"opamp missing with global", "opamp: opamp\nglobal: {interval: 1s}", nullptr,
       "opamp extension \"opamp\" does not exist", ""},
      {"tessaline wrong kind", "tessaline_extension: agent", std::make_shared<PlainExtension>(),
       "extension \"agent\" is not an topology state registry",
       "tessaline_extension is deprecated; configure opamp instead."},
      {"tessaline refuses", "tessaline_extension: agent", std::make_shared<Refusing>(),
       "register topology state: full", ""},
      {"global without opamp", "global: {interval: 1s}", nullptr, "",
       "global is set but opamp is not; ignoring global settings."},
  };
  int n = 0;
  for (const auto& c : cases) {
    Made m = make("topology/start" + std::to_string(n++), c.yaml);
    FakeHost host;
    if (c.ext) host.extensions[*component::ComponentID::parse("agent")] = c.ext;
    EXPECT_EQ(m.p->start(bg, host).text(), c.wantError) << c.name;
    EXPECT_TRUE(m.p->start(bg, host).ok()) << c.name;
    if (!c.wantWarn.empty()) {
      EXPECT_THAT(logField(m.sink->lines(), "message"), ::testing::Contains(c.wantWarn)) << c.name;
    }
    EXPECT_TRUE(m.p->shutdown(bg).ok());
  }
  EXPECT_EQ(reporter().refs(), 0);
  // A second instance of an id already in the process-wide registry only warns.
  FakeHost host;
  Made again = make("topology/start4");
  EXPECT_TRUE(again.p->start(bg, host).ok());
  EXPECT_THAT(
      again.sink->lines().back(),
      ::testing::HasSubstr("Failed to register topology state with tessaline agent registry."));
  EXPECT_TRUE(again.p->shutdown(bg).ok());
}

TEST(TopologyProcessor, ReportsThroughTheOpAMPExtension) {
  auto ext = std::make_shared<FakeOpAMPExtension>();
  FakeHost host;
  host.extensions[*component::ComponentID::parse("opamp")] = ext;
  Made m = make("topology/rep",
                "opamp: opamp\nglobal: {interval: 5ms}\nconfiguration: c\norganizationID: o\n"
                "accountID: a");
  ASSERT_TRUE(m.p->start(bg, host).ok());
  auto h = ext->lastHandler();
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->capability(), "com.tessaline.topology");
  ASSERT_TRUE(h->waitAccepted(1));
  EXPECT_EQ(h->accepted()[0].type, "reportTopology");
  EXPECT_EQ(h->accepted()[0].payload, std::string("\x02\x04[]"));

  ASSERT_TRUE(m.p->process(bg.withClientMetadata(fullHeaders()), pdata::LogsData()).ok());
  std::string json;
  for (int tries = 0; tries < 1000 && json.size() <= 2; ++tries) {
    const size_t have = h->accepted().size();
    ASSERT_TRUE(h->waitAccepted(have + 1));
    const std::string block = h->accepted()[have].payload;
    ASSERT_TRUE(snappy::Uncompress(block.data(), block.size(), &json));
  }
  EXPECT_THAT(json, ::testing::StartsWith(
                        R"([{"gatewaySource":{"organizationID":"o","accountID":"a",)"
                        R"("configuration":"c","gatewayID":"rep"},"gatewayDestinations":[)"
                        R"({"gateway":{"organizationID":"org","accountID":"acct",)"
                        R"("configuration":"conf","gatewayID":"gw-2"},"lastUpdated":")"));
  ASSERT_TRUE(m.p->shutdown(bg).ok());
  EXPECT_EQ(h->unregisterCalls(), 1);
}

TEST(TopologyConfig, Validate) {
  const std::pair<std::string, std::string> cases[] = {
      {"organizationID: o\naccountID: a", "`configuration` must be specified"},
      {"configuration: c\naccountID: a", "`organizationID` must be specified"},
      {"configuration: c\norganizationID: o", "`accountID` must be specified"},
      {"configuration: c\norganizationID: o\naccountID: a\nglobal: {interval: -1s}",
       "interval must be positive or 0"},
      {"configuration: c\norganizationID: o\naccountID: a\ninterval: 5s", ""},
  };
  for (const auto& [yaml, want] : cases) {
    Config cfg;
    ASSERT_TRUE(unmarshalYaml(cfg, yaml).ok()) << yaml;
    EXPECT_EQ(cfg.Validate().text(), want) << yaml;
  }
}

TEST(TopologyProcessor, FactoryServesEverySignal) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "topology");
  platform::component::componenttest::expectRefusesForeignConfig(*f, "invalid config type: {}");
}

}  // namespace
}  // namespace morvex::components::topologyprocessor
