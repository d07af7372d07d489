// The processor on batches built in code, and its configuration checks and factory.
#include "components/processor/asimstandardizationprocessor/processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/processor/asimstandardizationprocessor/factory.h"
#include "platform/clock/clocktest/fake_clock.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/nesting.h"

namespace morvex::components::asimstandardizationprocessor {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace log = platform::log;
namespace clocktest = platform::clock::clocktest;
namespace componenttest = platform::component::componenttest;

DynamicValue text(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue i64(int64_t v) { return DynamicValue::ofInt64(v); }
DynamicValue map(DynamicMap m) { return DynamicValue::ofMap(std::move(m)); }

FieldMapping from(std::string expr, std::string to, DynamicValue def = {}) {
  return FieldMapping{std::move(expr), std::move(to), std::move(def)};
}
FieldMapping fixed(std::string to, DynamicValue def) {
  return FieldMapping{"", std::move(to), std::move(def)};
}

// Field mappings that give every common required column but the time columns and "Dvc".
std::vector<FieldMapping> requiredFields() {
  return {
      fixed("EventCount", i64(1)),           fixed("EventType", text("Logon")),
      fixed("EventResult", text("Success")), fixed("EventProduct", text("p")),
      fixed("EventVendor", text("v")),       fixed("EventSchemaVersion", text("0.1.0")),
  };
}

std::vector<FieldMapping> withRequired(std::vector<FieldMapping> extra) {
  std::vector<FieldMapping> out = requiredFields();
  out.push_back(from("timestamp", "EventStartTime"));
  out.push_back(from("timestamp", "EventEndTime"));
  out.push_back(fixed("Dvc", text("host-1")));
  for (auto& f : extra) out.push_back(std::move(f));
  return out;
}

EventMapping mapping(std::string table, std::vector<FieldMapping> fields, std::string filter = "") {
  return EventMapping{std::move(filter), std::move(table), std::move(fields)};
}

// 2024-01-02T03:04:05.678Z
constexpr uint64_t kRecordTime = 1704164645678000000;

class Processor : public ::testing::Test {
 protected:
  void SetUp() override { logger = log::Logger::create(log::Level::Debug, sink); }

  Config config(std::vector<EventMapping> mappings, std::optional<bool> validation = {}) {
    Config c;
    c.EventMappings = std::move(mappings);
    c.RuntimeValidation = validation;
    return c;
  }

  std::shared_ptr<asimStandardizationProcessor> make(const Config& c) {
    auto p = newASIMStandardizationProcessor(
        logger, c, std::make_shared<clocktest::FakeClock>(absl::FromUnixSeconds(7)));
    EXPECT_TRUE(p.ok()) << p.error().text();
    return p.ok() ? *p : nullptr;
  }

  // One resource with one scope holding one record per attribute map, each with the body
  // {"msg": "original"} and the time kRecordTime.
  static pdata::LogsData batch(const std::vector<DynamicMap>& records) {
    pdata::LogsData ld;
    auto* rl = ld->add_resource_logs();
    pdata::AttributeMap(rl->mutable_resource()->mutable_attributes()).putStr("host", "h1");
    auto* sl = rl->add_scope_logs();
    for (const auto& attrs : records) {
      auto* r = sl->add_log_records();
      r->set_time_unix_nano(kRecordTime);
      DynamicMap body{{"msg", text("original")}};
      EXPECT_TRUE(pdata::fromDynamic(map(body), r->mutable_body()).ok());
      EXPECT_TRUE(pdata::fromDynamicMap(attrs, r->mutable_attributes()).ok());
    }
    return ld;
  }

  // The bodies of the records that remain.
  std::vector<DynamicMap> run(const asimStandardizationProcessor& p, pdata::LogsData ld) {
    auto out = p.processLogs(platform::RequestContext::background(), std::move(ld));
    EXPECT_TRUE(out.ok());
    std::vector<DynamicMap> rows;
    for (const auto& rl : (*out)->resource_logs()) {
      for (const auto& sl : rl.scope_logs()) {
        for (const auto& r : sl.log_records()) {
          const DynamicValue b = pdata::toDynamic(r.body());
          rows.push_back(b.isMap() ? b.asMap() : DynamicMap{});
        }
      }
    }
    return rows;
  }

  std::vector<DynamicMap> runOne(const Config& c, const DynamicMap& attrs = {}) {
    auto p = make(c);
    if (!p) return {};
    return run(*p, batch({attrs}));
  }

  // The log lines whose message is `msg`.
  std::vector<std::string> lines(std::string_view msg) {
    std::vector<std::string> out;
    for (const auto& l : sink->lines()) {
      if (l.find("\"message\":\"" + std::string(msg) + "\"") != std::string::npos) out.push_back(l);
    }
    return out;
  }

  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  log::Logger logger;
};

TEST_F(Processor, BuildsTheRowAndTagsTheStream) {
  auto p = make(config({mapping(
      "ASimAuthenticationEventLogs",
      withRequired(
          {from("attributes.user", "TargetUsername"), from("resource.host", "DvcHostname"),
           from("attributes.port", "SrcPortNumber"), from("attributes.absent", "SrcIpAddr"),
           from("attributes.absent", "SrcHostname", text("-")), fixed("Custom", i64(5))}))}));
  auto out = p->processLogs(platform::RequestContext::background(),
                            batch({{{"user", text("alice")}, {"port", text("22")}}}));
  ASSERT_TRUE(out.ok());
  const auto& record = (*out)->resource_logs(0).scope_logs(0).log_records(0);
  EXPECT_EQ(pdata::getAttribute(record.attributes(), "sentinel_stream_name")->string_value(),
            "Custom-ASimAuthenticationEventLogs");
  const DynamicMap row = pdata::toDynamic(record.body()).asMap();
  EXPECT_EQ(row.at("TargetUsername"), text("alice"));
  EXPECT_EQ(row.at("DvcHostname"), text("h1"));
  EXPECT_EQ(row.at("SrcPortNumber"), i64(22));  // "int": the text converted
  EXPECT_EQ(row.count("SrcIpAddr"), 0u);        // null and no default: left out
  EXPECT_EQ(row.at("SrcHostname"), text("-"));  // null: the default
  EXPECT_EQ(row.at("Custom"), i64(5));          // undeclared: unchanged
  EXPECT_EQ(row.at("EventSchema"), text("Authentication"));
  EXPECT_EQ(row.at("EventStartTime"), text("2024-01-02T03:04:05.678Z"));
  EXPECT_EQ(row.at("TimeGenerated"), text("2024-01-02T03:04:05.678Z"));  // from EventEndTime
  EXPECT_EQ(row.at("AdditionalFields"), map({{"msg", text("original")}}));
  EXPECT_EQ(row.at("EventCount"), i64(1));
  EXPECT_EQ(row.size(), 17u);
  EXPECT_THAT(sink->lines(), IsEmpty());
}

TEST_F(Processor, NoMappingsEmptiesTheBatchAndEmptyScopesAndResourcesGo) {
  auto p = make(config({}));
  EXPECT_THAT(run(*p, batch({{}, {}})), IsEmpty());
  // Scopes and resources that were empty already go too, also when no record is removed.
  auto keep = make(config({mapping("ASimDnsActivityLogs", {}, "")}, false));
  pdata::LogsData ld = batch({{}});
  ld->mutable_resource_logs(0)->add_scope_logs();
  ld->add_resource_logs();
  auto out = keep->processLogs(platform::RequestContext::background(), std::move(ld));
  ASSERT_TRUE(out.ok());
  ASSERT_EQ((*out)->resource_logs_size(), 1);
  EXPECT_EQ((*out)->resource_logs(0).scope_logs_size(), 1);
  EXPECT_THAT(sink->lines(), IsEmpty());  // removals are silent
}

TEST_F(Processor, TheFirstMatchingMappingWins) {
  auto p = make(config(
      {mapping("ASimDnsActivityLogs", {fixed("X", text("failing"))}, "int(attributes.user) > 0"),
       mapping("ASimWebSessionLogs", {fixed("X", text("web"))}, "attributes.user == 'alice'"),
       mapping("ASimFileEventLogs", {fixed("X", text("file"))}, "")},
      false));
  const auto rows = run(*p, batch({{{"user", text("alice")}}, {{"user", text("bob")}}}));
  ASSERT_EQ(rows.size(), 2u);
  // A filter whose run fails does not match, silently; the next one is tried.
  EXPECT_EQ(rows[0].at("X"), text("web"));
  EXPECT_EQ(rows[0].at("EventSchema"), text("WebSession"));
  EXPECT_EQ(rows[1].at("X"), text("file"));
  EXPECT_THAT(sink->lines(), IsEmpty());
}

TEST_F(Processor, ARunErrorIsLoggedAndTheDefaultTaken) {
  auto rows = runOne(config({mapping("ASimDnsActivityLogs",
                                     {from("int(attributes.user)", "DnsQuery", text("fallback")),
                                      from("int(attributes.user)", "DnsQueryTypeName")})},
                            false),
                     {{"user", text("alice")}});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("DnsQuery"), text("fallback"));
  EXPECT_EQ(rows[0].count("DnsQueryTypeName"), 0u);
  const auto logged = lines("Failed to evaluate expression");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_THAT(logged[0], AllOf(HasSubstr(R"("level":"error")"), HasSubstr(R"("field":"DnsQuery")"),
                               HasSubstr(R"("error":"cannot convert \"alice\" to int)")));
}

TEST_F(Processor, EventSchemaIsTheTables) {
  auto rows =
      runOne(config({mapping("ASimDnsActivityLogs", {fixed("EventSchema", text("Mine"))})}, false));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("EventSchema"), text("Dns"));
}

TEST_F(Processor, AdditionalFieldsHoldTheIncomingBody) {
  // A map body, no attribution: the body itself, not coerced; a mapped value is replaced.
  auto rows = runOne(
      config({mapping("ASimDnsActivityLogs", {fixed("AdditionalFields", text("mapped"))})}, false));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("AdditionalFields"), map({{"msg", text("original")}}));

  // With attribution fields: the body under "OriginalEvent", the pairs under "Attribution".
  Config c = config({mapping("ASimDnsActivityLogs", {})}, false);
  c.AttributionFields = {{"source", "a"}, {"team", "b"}};
  rows = runOne(c);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("AdditionalFields"),
            map({{"OriginalEvent", map({{"msg", text("original")}})},
                 {"Attribution", map({{"source", text("a")}, {"team", text("b")}})}}));

  // An empty body: no "OriginalEvent"; without attribution a mapped value stays.
  auto p = make(c);
  pdata::LogsData ld = batch({{}});
  ld->mutable_resource_logs(0)->mutable_scope_logs(0)->mutable_log_records(0)->clear_body();
  rows = run(*p, std::move(ld));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("AdditionalFields"),
            map({{"Attribution", map({{"source", text("a")}, {"team", text("b")}})}}));
  auto plain = make(
      config({mapping("ASimDnsActivityLogs", {fixed("AdditionalFields", text("mapped"))})}, false));
  ld = batch({{}});
  ld->mutable_resource_logs(0)->mutable_scope_logs(0)->mutable_log_records(0)->clear_body();
  rows = run(*plain, std::move(ld));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("AdditionalFields"), text("mapped"));
}

TEST_F(Processor, TimeGeneratedFallsBackInOrder) {
  // The end time as mapped, converted with it where the table types both as "datetime".
  auto rows = runOne(config(
      {mapping("ASimNetworkSessionLogs", {fixed("EventEndTime", text("2024-01-02 03:04:05")),
                                          fixed("EventStartTime", text("2020-01-01T00:00:00Z"))})},
      false));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("TimeGenerated"), text("2024-01-02T03:04:05Z"));
  EXPECT_EQ(rows[0].at("EventEndTime"), text("2024-01-02T03:04:05Z"));
  // A table that types the time columns as text keeps them as mapped.
  rows = runOne(config({mapping("ASimUserManagementActivityLogs",
                                {fixed("EventEndTime", text("2024-01-02 03:04:05"))})},
                       false));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("TimeGenerated"), text("2024-01-02 03:04:05"));
  EXPECT_EQ(rows[0].at("EventEndTime"), text("2024-01-02 03:04:05"));
  // Then the start time, the record's time, its observed time, and the clock.
  rows = runOne(config(
      {mapping("ASimDnsActivityLogs", {fixed("EventStartTime", text("2020-01-01T00:00:00Z"))})},
      false));
  EXPECT_EQ(rows.at(0).at("TimeGenerated"), text("2020-01-01T00:00:00Z"));
  auto p = make(config({mapping("ASimDnsActivityLogs", {})}, false));
  pdata::LogsData ld = batch({{}, {}, {}});
  auto* records = ld->mutable_resource_logs(0)->mutable_scope_logs(0)->mutable_log_records();
  records->Mutable(1)->set_time_unix_nano(0);
  records->Mutable(1)->set_observed_time_unix_nano(1700000000000000000);
  records->Mutable(2)->set_time_unix_nano(0);
  rows = run(*p, std::move(ld));
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].at("TimeGenerated"), text("2024-01-02T03:04:05.678Z"));
  EXPECT_EQ(rows[1].at("TimeGenerated"), text("2023-11-14T22:13:20Z"));
  EXPECT_EQ(rows[2].at("TimeGenerated"), text("1970-01-01T00:00:07Z"));
}

TEST_F(Processor, TimeGeneratedReadsRecordTimesAsUnsigned) {
  // Times at and above 2^63 nanoseconds: TimeGenerated from the record's time or its observed time
  // reads them as the "timestamp" field does.
  const struct {
    uint64_t time, observed;
    const char* want;
  } cases[] = {
      {18446744073709551615u, 0, "2554-07-21T23:34:33.709551615Z"},
      {0, 18446744073709551615u, "2554-07-21T23:34:33.709551615Z"},
      {9223372036854775808u, 0, "2262-04-11T23:47:16.854775808Z"},
      {0, 9223372036854775807u, "2262-04-11T23:47:16.854775807Z"},
  };
  auto fallback = make(config({mapping("ASimDnsActivityLogs", {})}, false));
  auto mapped =
      make(config({mapping("ASimDnsActivityLogs", {from("timestamp", "EventEndTime")})}, false));
  for (const auto& c : cases) {
    auto timed = [&] {
      pdata::LogsData ld = batch({{}});
      auto* r = ld->mutable_resource_logs(0)->mutable_scope_logs(0)->mutable_log_records(0);
      r->set_time_unix_nano(c.time);
      r->set_observed_time_unix_nano(c.observed);
      return ld;
    };
    auto rows = run(*fallback, timed());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].at("TimeGenerated"), text(c.want)) << c.time << " " << c.observed;
    if (c.time != 0) {
      rows = run(*mapped, timed());
      ASSERT_EQ(rows.size(), 1u);
      EXPECT_EQ(rows[0].at("EventEndTime"), text(c.want));
    }
  }
}

TEST_F(Processor, AColumnThatDoesNotConvertIsDroppedThenTheRowFailsValidation) {
  std::vector<FieldMapping> fields = requiredFields();
  fields.push_back(fixed("EventStartTime", text("2024-01-02T03:04:05Z")));
  fields.push_back(fixed("EventEndTime", text("yesterday")));
  fields.push_back(fixed("Dvc", text("d")));
  fields.push_back(fixed("EventCount", text("abc")));
  auto rows = runOne(config({mapping("ASimNetworkSessionLogs", fields)}));
  EXPECT_THAT(rows, IsEmpty());
  const auto warned = lines("ASIM column coercion failed; dropping field");
  ASSERT_EQ(warned.size(), 3u);  // EventCount, EventEndTime and the TimeGenerated copied from it
  std::vector<std::string> columns = componenttest::logField(warned, "column");
  std::sort(columns.begin(), columns.end());
  EXPECT_THAT(columns, ElementsAre("EventCount", "EventEndTime", "TimeGenerated"));
  EXPECT_THAT(warned, testing::Contains(
                          AllOf(HasSubstr(R"("level":"warn")"),
                                HasSubstr(R"("target_table":"ASimNetworkSessionLogs")"),
                                HasSubstr(R"("column":"EventCount")"), HasSubstr(R"("want":"int")"),
                                HasSubstr(R"("value":"abc")"))));
  const auto dropped = lines("ASIM record missing required columns; dropping");
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_THAT(
      dropped[0],
      AllOf(HasSubstr(R"("level":"warn")"), HasSubstr(R"("target_table":"ASimNetworkSessionLogs")"),
            HasSubstr(R"("missing":["TimeGenerated","EventCount","EventEndTime"])")));

  // Switched off, the row stays without them.
  rows = runOne(config({mapping("ASimNetworkSessionLogs", fields)}, false));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].count("EventCount"), 0u);
  EXPECT_EQ(rows[0].at("EventStartTime"), text("2024-01-02T03:04:05Z"));
}

TEST_F(Processor, ValidationRequiresDvcWhereTheTableDoesNotDeclareIt) {
  std::vector<FieldMapping> fields = requiredFields();
  fields.push_back(from("timestamp", "EventStartTime"));
  fields.push_back(from("timestamp", "EventEndTime"));
  EXPECT_THAT(runOne(config({mapping("ASimAuditEventLogs", fields)})), IsEmpty());
  EXPECT_THAT(lines("ASIM record missing required columns; dropping"),
              ElementsAre(HasSubstr(R"("missing":["Dvc"])")));
  // Mapped, it passes unconverted: the table does not declare it.
  fields.push_back(fixed("Dvc", i64(12)));
  auto rows = runOne(config({mapping("ASimAuditEventLogs", fields)}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Dvc"), i64(12));
  // Declared as "string" elsewhere, it is converted.
  rows = runOne(config({mapping("ASimDnsActivityLogs", fields)}));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("Dvc"), text("12"));
}

TEST_F(Processor, APointInTimeInAnUndeclaredColumnCannotBeStored) {
  auto rows = runOne(config(
      {mapping("ASimDnsActivityLogs", {from("timestamp", "When"), from("timestamp", "DnsQuery")})},
      false));
  EXPECT_THAT(rows, IsEmpty());
  EXPECT_THAT(lines("failed to set log body"),
              ElementsAre(AllOf(HasSubstr(R"("level":"error")"),
                                HasSubstr(R"("target_table":"ASimDnsActivityLogs")"),
                                HasSubstr(R"("error":)"))));
  // In a "string" or "datetime" column it becomes RFC 3339 text.
  rows = runOne(config({mapping("ASimDnsActivityLogs", {from("timestamp", "DnsQuery"),
                                                        from("timestamp", "EventEndTime")})},
                       false));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("DnsQuery"), text("2024-01-02T03:04:05.678Z"));
  EXPECT_EQ(rows[0].at("EventEndTime"), text("2024-01-02T03:04:05.678Z"));
}

TEST_F(Processor, ABodyAtTheNestingLimitCannotMoveDeeper) {
  // The incoming body is as deep as a value may be; under "AdditionalFields" (and deeper still
  // under "OriginalEvent") it would pass the limit, so the record goes instead of the answer.
  DynamicValue deep = text("leaf");
  while (platform::pdata::valueDepth(deep) < platform::pdata::kMaxValueDepth) {
    deep = map({{"a", deep}});
  }
  for (bool attribution : {false, true}) {
    SCOPED_TRACE(attribution);
    sink->clear();
    Config c = config({mapping("ASimDnsActivityLogs", {})}, false);
    if (attribution) c.AttributionFields = {{"source", "a"}};
    auto p = make(c);
    pdata::LogsData ld = batch({{}});
    auto* record = ld->mutable_resource_logs(0)->mutable_scope_logs(0)->mutable_log_records(0);
    ASSERT_TRUE(pdata::fromDynamic(deep, record->mutable_body()).ok());
    EXPECT_THAT(run(*p, std::move(ld)), IsEmpty());
    EXPECT_THAT(lines("failed to set log body"),
                ElementsAre(HasSubstr("values nested more than 128 levels deep")));
  }
}

TEST_F(Processor, TheStreamAttributeIsReplacedInPlace) {
  auto p = make(config({mapping("ASimDnsActivityLogs", {})}, false));
  pdata::LogsData ld = batch({{{"a", text("1")}, {"sentinel_stream_name", text("old")}}});
  auto out = p->processLogs(platform::RequestContext::background(), std::move(ld));
  ASSERT_TRUE(out.ok());
  const auto& attrs = (*out)->resource_logs(0).scope_logs(0).log_records(0).attributes();
  ASSERT_EQ(attrs.size(), 2);
  EXPECT_EQ(attrs[1].key(), "sentinel_stream_name");
  EXPECT_EQ(attrs[1].value().string_value(), "Custom-ASimDnsActivityLogs");
}

TEST(Creation, RefusesUnknownTablesAndBadExpressions) {
  struct Case {
    std::vector<EventMapping> mappings;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{mapping("ASimDnsActivityLogs", {}), mapping("", {})},
       R"(event_mappings[1]: unknown target_table "")"},
      {{mapping("asimdnsactivitylogs", {})},
       R"(event_mappings[0]: unknown target_table "asimdnsactivitylogs")"},
      {{mapping("ASimDnsActivityLogs", {fixed("", {}), from("attributes.x ==", "A")})},
       "event_mappings[0]: compiling from expression: unexpected end of expression"},
      // The field mappings are compiled before the filter.
      {{mapping("ASimDnsActivityLogs", {from("1 +", "A")}, "1 + 2")},
       "event_mappings[0]: compiling from expression: "},
      {{mapping("ASimDnsActivityLogs", {}, "1 + 2")},
       "event_mappings[0]: compiling filter expression: expected bool, but got int"},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.EventMappings = c.mappings;
    auto p = newASIMStandardizationProcessor(log::Logger(), cfg);
    ASSERT_FALSE(p.ok()) << c.want;
    EXPECT_THAT(p.error().text(), testing::StartsWith(c.want));
  }
  // Neither `to` nor the presence of from or default is checked here.
  Config cfg;
  cfg.EventMappings = {mapping("ASimDnsActivityLogs", {fixed("", {})})};
  EXPECT_TRUE(newASIMStandardizationProcessor(log::Logger(), cfg).ok());
}

TEST(Validate, ReturnsTheFirstFailure) {
  struct Case {
    std::vector<EventMapping> mappings;
    std::string want;  // empty: passes
  };
  const std::vector<Case> cases = {
      {{}, ""},
      {{mapping("ASimDnsActivityLogs", {fixed("A", text("x")), from("attributes.a", "B")},
                "attributes.a == 'x'")},
       ""},
      {{mapping("ASimDnsActivityLogs", {}), mapping("", {})},
       "event_mappings[1]: target_table is required"},
      {{mapping("Nope\n", {})}, R"(event_mappings[0]: unknown target_table "Nope\n")"},
      {{mapping("ASimDnsActivityLogs", {}, "1 + 2")},
       "event_mappings[0]: invalid filter expression: expected bool, but got int"},
      {{mapping("ASimDnsActivityLogs", {fixed("A", text("x")), from("attributes.a", "")})},
       "event_mappings[0].field_mappings[1]: to is required"},
      {{mapping("ASimDnsActivityLogs", {fixed("A", {})})},
       "event_mappings[0].field_mappings[0]: must have either from or default set"},
      {{mapping("ASimDnsActivityLogs", {from("attributes.x ==", "A")})},
       "event_mappings[0].field_mappings[0]: invalid from expression: unexpected end"},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.EventMappings = c.mappings;
    Error e = cfg.Validate();
    if (c.want.empty()) {
      EXPECT_TRUE(e.ok()) << e.text();
    } else {
      EXPECT_THAT(e.text(), testing::StartsWith(c.want));
    }
  }
}

TEST(Factory, MakesLogsProcessorsOnly) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "asim_standardization");
  componenttest::expectRefusesForeignConfig(
      *f, "config is not of type asimstandardizationprocessor.Config");
  auto cfg = f->CreateDefaultConfig();
  const auto& c = dynamic_cast<const Config&>(*cfg);
  EXPECT_TRUE(c.EventMappings.empty());
  EXPECT_FALSE(c.RuntimeValidation.has_value());
  EXPECT_TRUE(c.AttributionFields.empty());
  ASSERT_TRUE(componenttest::unmarshalYaml(*cfg, R"(
event_mappings:
  - filter: attributes.kind == "dns"
    target_table: ASimDnsActivityLogs
    field_mappings:
      - {from: attributes.q, to: DnsQuery}
      - {to: EventCount, default: 1}
runtime_validation: false
attribution_fields: {source: edge}
)")
                  .ok());
  const auto ctx = platform::RequestContext::background();
  auto next = std::make_shared<componenttest::Recorder>();
  auto p = f->CreateLogs(ctx, {}, *cfg, next);
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_TRUE((*p)->Capabilities().MutatesData);
  EXPECT_FALSE(f->CreateMetrics(ctx, {}, *cfg, next).ok());
  EXPECT_FALSE(f->CreateTraces(ctx, {}, *cfg, next).ok());
}

}  // namespace
}  // namespace morvex::components::asimstandardizationprocessor
