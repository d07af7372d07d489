// The ASIM standardization processor through the service's transform road: request body in,
// status and body out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "api/apitest/apitest.h"
#include "components/processor/asimstandardizationprocessor/factory.h"
#include "platform/json/writer.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"

namespace morvex::components::asimstandardizationprocessor {
namespace {

using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
namespace pdata = platform::pdata;
using api::apitest::Answer;
using pdata::DynamicMap;
using pdata::DynamicValue;

std::string jsonText(std::string_view s) {
  std::string out;
  platform::json::appendString(out, s);
  return out;
}

// A column filled from a record attribute, the attribute's text and the value the row must hold.
struct Column {
  std::string name;
  std::string input;
  DynamicValue want;
};

struct TableCase {
  std::string table;
  std::string eventSchema;
  std::vector<Column> columns;
};

DynamicValue text(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue i64(int64_t v) { return DynamicValue::ofInt64(v); }

// One sample event per table, with columns of the table's own types.
const std::vector<TableCase>& tableCases() {
  static const std::vector<TableCase> cases = {
      {"ASimAuditEventLogs",
       "AuditEvent",
       {{"Operation", "Set-Mailbox", text("Set-Mailbox")},
        {"TargetPortNumber", "443", i64(443)},
        {"SrcGeoLatitude", "47.6", DynamicValue::ofDouble(47.6)},
        {"ThreatIsActive", "yes", DynamicValue::ofBool(true)},
        {"ThreatFirstReportedTime", "2024-01-02 03:04:05", text("2024-01-02T03:04:05Z")}}},
      {"ASimAuthenticationEventLogs",
       "Authentication",
       {{"LogonMethod", "Password", text("Password")},
        {"TargetUsername", "alice", text("alice")},
        {"TargetRiskLevel", " 20 ", i64(20)}}},
      {"ASimDhcpEventLogs",
       "Dhcp",
       {{"DhcpLeaseDuration", "3600", i64(3600)},
        {"SrcMacAddr", "00:11:22:33:44:55", text("00:11:22:33:44:55")},
        {"SrcGeoLongitude", "-122.3", DynamicValue::ofDouble(-122.3)}}},
      {"ASimDnsActivityLogs",
       "Dns",
       {{"DnsQuery", "example.com", text("example.com")},
        {"DnsQueryType", "0x1c", i64(28)},
        {"DnsFlagsRecursionDesired", "TRUE", DynamicValue::ofBool(true)},
        {"ThreatFirstReportedTime", "2024-01-02 03:04:05", text("2024-01-02 03:04:05")}}},
      {"ASimFileEventLogs",
       "FileEvent",
       {{"TargetFilePath", "/tmp/a.txt", text("/tmp/a.txt")},
        {"TargetFileSize", "5000000000", i64(5000000000)},
        {"TargetFileCreationTime", "2024-01-02T03:04:05+02:00", text("2024-01-02T01:04:05Z")}}},
      {"ASimNetworkSessionLogs",
       "NetworkSession",
       {{"DstBytes", "123456789012", i64(123456789012)},
        {"DstPortNumber", "443.0", i64(443)},
        {"TcpFlagsSyn", "1", DynamicValue::ofBool(true)},
        {"NetworkProtocol", "TCP", text("TCP")}}},
      {"ASimProcessEventLogs",
       "ProcessEvent",
       {{"TargetProcessName", "sshd", text("sshd")},
        {"TargetProcessFileSize", "2048", i64(2048)},
        {"TargetProcessIsHidden", "no", DynamicValue::ofBool(false)},
        {"TargetProcessCreationTime", "2024-01-02T03:04:05.5", text("2024-01-02T03:04:05.5Z")}}},
      {"ASimRegistryEventLogs",
       "RegistryEvent",
       {{"RegistryKey", "HKLM\\Software\\X", text("HKLM\\Software\\X")},
        {"RuleNumber", "7", i64(7)},
        {"ThreatIsActive", "false", DynamicValue::ofBool(false)}}},
      {"ASimUserManagementActivityLogs",
       "UserManagement",
       {{"TargetUsername", "bob", text("bob")},
        {"SrcPortNumber", "8080", i64(8080)},
        {"SrcGeoLatitude", "1e1", DynamicValue::ofDouble(10)}}},
      {"ASimWebSessionLogs",
       "WebSession",
       {{"Url", "https://example.com/?a=<b>", text("https://example.com/?a=<b>")},
        {"HttpResponseTime", "120", i64(120)},
        {"SrcBytes", "9007199254740993", i64(9007199254740993)},
        {"ThreatLastReportedTime", "2024-01-02T03:04:05Z", text("2024-01-02T03:04:05Z")}}},
  };
  return cases;
}

// The field mappings that fill the common required columns.
const std::string kRequired =
    R"({"to":"EventCount","default":1},{"to":"EventType","default":"Activity"},)"
    R"({"to":"EventResult","default":"Success"},{"to":"EventProduct","default":"Product"},)"
    R"({"to":"EventVendor","default":"Vendor"},{"to":"EventSchemaVersion","default":"0.1.0"},)"
    R"({"from":"timestamp","to":"EventStartTime"},{"from":"timestamp","to":"EventEndTime"},)"
    R"({"from":"resource.host","to":"Dvc"})";

// One event mapping per table: its records are those whose attribute "kind" names the table.
std::string tenTablesChain() {
  std::string mappings;
  for (const auto& c : tableCases()) {
    if (!mappings.empty()) mappings += ",";
    mappings += R"({"filter":"attributes.kind == ')" + c.table + R"('","target_table":")" +
                c.table + R"(","field_mappings":[)" + kRequired;
    for (const auto& col : c.columns) {
      mappings += R"(,{"from":"attributes.)" + col.name + R"(","to":")" + col.name + R"("})";
    }
    mappings += "]}";
  }
  return R"([{"type":"asim_standardization","params":{"event_mappings":[)" + mappings + "]}}]";
}

std::string attr(const std::string& key, const std::string& value) {
  return R"({"key":)" + jsonText(key) + R"(,"value":{"stringValue":)" + jsonText(value) + "}}";
}

// One record per table, and one that no mapping takes.
std::string tenTablesLogs() {
  std::string records;
  for (const auto& c : tableCases()) {
    std::string attrs = attr("kind", c.table);
    for (const auto& col : c.columns) {
      attrs += ',';
      attrs += attr(col.name, col.input);
    }
    records += R"({"timeUnixNano":"1704164645678000000","body":{"kvlistValue":{"values":[)" +
               attr("raw", "event of " + c.table) + R"(]}},"attributes":[)" + attrs + "]},";
  }
  records += R"({"body":{"stringValue":"noise"},"attributes":[)" + attr("kind", "other") + "]}";
  return R"({"resourceLogs":[{"resource":{"attributes":[)" + attr("host", "dvc-1") +
         R"(]},"scopeLogs":[{"logRecords":[)" + records + "]}]}]}";
}

class ASIMRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    road = std::make_unique<api::apitest::Road>(
        platform::otelcol::ProcessorList{NewFactory()},
        platform::log::Logger::create(platform::log::Level::Debug, sink));
  }

  Answer transform(const std::string& logs, const std::string& chain) {
    return road->transform<api::logsAPI>(logs, chain);
  }

  // The log lines whose message is `msg`.
  std::vector<std::string> lines(std::string_view msg) {
    std::vector<std::string> out;
    for (const auto& l : sink->lines()) {
      if (l.find("\"message\":\"" + std::string(msg) + "\"") != std::string::npos) {
        out.push_back(l);
      }
    }
    return out;
  }

  std::shared_ptr<platform::log::MemorySink> sink = std::make_shared<platform::log::MemorySink>();
  std::unique_ptr<api::apitest::Road> road;
};

TEST_F(ASIMRoad, ASampleEventOfEachTableComesBackAsItsRow) {
  Answer a = transform(tenTablesLogs(), tenTablesChain());
  ASSERT_EQ(a.status, 200) << a.message;
  auto batch = platform::otlpjson::decodeLogs(a.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(batch.ok()) << batch.error().text();
  ASSERT_EQ((*batch)->resource_logs_size(), 1);
  const auto& records = (*batch)->resource_logs(0).scope_logs(0).log_records();
  ASSERT_EQ(records.size(), static_cast<int>(tableCases().size()));  // "other" is gone
  for (int i = 0; i < records.size(); ++i) {
    const TableCase& c = tableCases()[static_cast<size_t>(i)];
    SCOPED_TRACE(c.table);
    const auto& r = records[i];
    EXPECT_EQ(pdata::getAttribute(r.attributes(), "sentinel_stream_name")->string_value(),
              "Custom-" + c.table);
    const DynamicValue body = pdata::toDynamic(r.body());
    ASSERT_TRUE(body.isMap());
    const DynamicMap& row = body.asMap();
    EXPECT_EQ(row.at("EventSchema"), text(c.eventSchema));
    EXPECT_EQ(row.at("EventCount"), i64(1));
    EXPECT_EQ(row.at("Dvc"), text("dvc-1"));
    EXPECT_EQ(row.at("TimeGenerated"), text("2024-01-02T03:04:05.678Z"));
    EXPECT_EQ(row.at("EventStartTime"), text("2024-01-02T03:04:05.678Z"));
    EXPECT_EQ(row.at("AdditionalFields"),
              DynamicValue::ofMap({{"raw", text("event of " + c.table)}}));
    for (const auto& col : c.columns) EXPECT_EQ(row.at(col.name), col.want) << col.name;
    EXPECT_EQ(row.size(), 12 + c.columns.size());
  }
  EXPECT_TRUE(lines("ASIM column coercion failed; dropping field").empty());
}

TEST_F(ASIMRoad, RowsMissingRequiredColumnsAreDroppedAndLogged) {
  const std::string logs =
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"timeUnixNano":"1","attributes":[)" +
      attr("count", "many") + "]}]}]}]}";
  const std::string chain =
      R"([{"type":"asim_standardization","params":{"event_mappings":[)"
      R"({"target_table":"ASimDnsActivityLogs","field_mappings":[)"
      R"({"from":"attributes.count","to":"EventCount"},{"to":"EventType","default":"Query"}]}]}}])";
  Answer a = transform(logs, chain);
  ASSERT_EQ(a.status, 200) << a.message;
  EXPECT_EQ(a.payload, "{}");  // the record, its scope and its resource are gone
  EXPECT_THAT(lines("ASIM column coercion failed; dropping field"),
              ElementsAre(AllOf(HasSubstr(R"("column":"EventCount")"), HasSubstr(R"("want":"int")"),
                                HasSubstr(R"("value":"many")"))));
  EXPECT_THAT(
      lines("ASIM record missing required columns; dropping"),
      ElementsAre(AllOf(HasSubstr(R"("level":"warn")"),
                        HasSubstr(R"("target_table":"ASimDnsActivityLogs")"),
                        HasSubstr(R"("missing":["EventCount","EventStartTime","EventEndTime",)"
                                  R"("EventResult","EventProduct","EventVendor",)"
                                  R"("EventSchemaVersion","Dvc"])"))));

  // With runtime validation off the row is kept as it is.
  Answer kept =
      transform(logs, chain.substr(0, chain.size() - 3) + R"(,"runtime_validation":false}}])");
  ASSERT_EQ(kept.status, 200) << kept.message;
  EXPECT_THAT(kept.payload, AllOf(HasSubstr("Custom-ASimDnsActivityLogs"),
                                  HasSubstr(R"("TimeGenerated")"), HasSubstr(R"("Query")")));
}

TEST_F(ASIMRoad, BadSettingsAreRefused) {
  const std::string logs = tenTablesLogs();
  struct Refusal {
    std::string params;
    std::string message;
  };
  const std::vector<Refusal> cases = {
      {R"({"event_mappings":[{"target_table":"ASimNoSuchLogs"}]})",
       R"(event_mappings[0]: unknown target_table "ASimNoSuchLogs")"},
      {R"({"event_mappings":[{"target_table":"ASimDnsActivityLogs"},{"target_table":""}]})",
       R"(event_mappings[1]: unknown target_table "")"},
      {R"({"event_mappings":[{"target_table":"ASimDnsActivityLogs","field_mappings":[)"
       R"({"from":"attributes.a ==","to":"DnsQuery"}]}]})",
       "event_mappings[0]: compiling from expression: unexpected end of expression"},
      {R"({"event_mappings":[{"target_table":"ASimDnsActivityLogs","filter":"1 + 2"}]})",
       "event_mappings[0]: compiling filter expression: expected bool, but got int"},
      {R"({"event_mappings":[{"target_table":"ASimDnsActivityLogs","unknown":1}]})", "unknown"},
  };
  for (const auto& c : cases) {
    Answer a = transform(logs, R"([{"type":"asim_standardization","params":)" + c.params + "}]");
    EXPECT_EQ(a.status, 400) << c.params;
    EXPECT_THAT(a.message, HasSubstr(c.message));
  }
}

}  // namespace
}  // namespace morvex::components::asimstandardizationprocessor
