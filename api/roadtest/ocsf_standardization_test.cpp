// The processor through the service's transform road: request body in, status and body out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include "api/apitest/apitest.h"
#include "components/processor/ocsfstandardizationprocessor/factory.h"
#include "components/processor/ocsfstandardizationprocessor/ocsf/testdata/test_release.h"
#include "components/processor/ocsfstandardizationprocessor/processor.h"
#include "platform/json/writer.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/nesting.h"

namespace morvex::components::ocsfstandardizationprocessor {
namespace {

using ::testing::HasSubstr;
namespace pdata = platform::pdata;

using api::apitest::Answer;
using pdata::DynamicMap;

Answer transform(const api::apitest::Road& road, const std::string& otlpJson,
                 const std::string& processors) {
  return road.transform<api::logsAPI>(otlpJson, processors);
}

constexpr const char* kLogs =
    R"({"resourceLogs":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
    R"("scopeLogs":[{"logRecords":[)"
    R"({"timeUnixNano":"1704164645678000000","body":{"stringValue":"login ok"},"attributes":[)"
    R"({"key":"event","value":{"stringValue":"login"}},{"key":"user","value":{"stringValue":"alice"}},)"
    R"({"key":"activity","value":{"stringValue":"1"}}]},)"
    R"({"body":{"stringValue":"noise"},"attributes":[{"key":"event","value":{"stringValue":"other"}}]})"
    R"(]}]}]})";

std::string chain(const std::string& version, const std::string& extra = "") {
  return R"([{"type":"ocsf_standardization","params":{"ocsf_version":")" + version +
         R"(","event_mappings":[{"filter":"attributes.event == \"login\"","class_id":3002,)"
         R"("field_mappings":[)"
         R"({"from":"attributes.activity","to":"activity_id"},)"
         R"({"to":"severity_id","default":1},)"
         R"({"from":"timestamp","to":"time_text"},)"
         R"({"to":"time","default":1704164645678},)"
         R"({"to":"user.type_id","default":1},)"
         R"({"from":"attributes.user","to":"user.name"},)"
         R"({"from":"resource.host","to":"service.name"},)"
         R"({"to":"metadata.product.vendor_name","default":"v"},)"
         R"({"to":"metadata.product.name","default":"p"}]}])" +
         extra + "}}]";
}

TEST(OCSFTransform, RebuildsMatchingRecordsOnTheTestRelease) {
  auto releases = std::make_shared<ocsf::Releases>(ocsf::testReleases(OCSFVersions));
  ASSERT_TRUE(ocsf::testSchema().ok()) << ocsf::testSchema().error().text();
  auto sink = std::make_shared<platform::log::MemorySink>();
  const api::apitest::Road factory(
      {newFactoryWithReleases(releases)},
      platform::log::Logger::create(platform::log::Level::Debug, sink));

  // "time_text" has no type, and a point in time cannot be stored: drop it from the chain first.
  std::string processors = chain("1.0.0");
  const std::string timeText = R"({"from":"timestamp","to":"time_text"},)";
  processors.erase(processors.find(timeText), timeText.size());

  Answer a = transform(factory, kLogs, processors);
  ASSERT_EQ(a.status, 200) << a.message;
  auto batch = platform::otlpjson::decodeLogs(a.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(batch.ok()) << batch.error().text();
  ASSERT_EQ((*batch)->resource_logs_size(), 1);
  const auto& records = (*batch)->resource_logs(0).scope_logs(0).log_records();
  ASSERT_EQ(records.size(), 1);  // the record no mapping takes is gone
  const auto event = pdata::toDynamic(records[0].body());
  ASSERT_TRUE(event.isMap());
  const auto& b = event.asMap();
  EXPECT_EQ(b.at("class_uid").asInt(), 3002);
  EXPECT_EQ(b.at("category_uid").asInt(), 3);
  EXPECT_EQ(b.at("activity_id").asInt(), 1);
  EXPECT_EQ(b.at("type_uid").asInt(), 300201);
  EXPECT_EQ(b.at("time").asInt(), 1704164645678);
  EXPECT_EQ(b.at("service").asMap().at("name").asString(), "h1");
  EXPECT_EQ(b.at("user").asMap().at("name").asString(), "alice");
  EXPECT_EQ(b.at("metadata").asMap().at("version").asString(), "1.0.0");
  EXPECT_EQ(pdata::getAttribute(records[0].attributes(), "ocsf.class_uid")->int_value(), 3002);

  // A point in time mapped to an untyped attribute: the event cannot be stored, the record goes.
  Answer dropped = transform(factory, kLogs, chain("1.0.0"));
  ASSERT_EQ(dropped.status, 200) << dropped.message;
  auto empty = platform::otlpjson::decodeLogs(dropped.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ((*empty)->resource_logs_size(), 0);
  bool logged = false;
  for (const auto& l : sink->lines())
    logged = logged || l.find("failed to set log body") != std::string::npos;
  EXPECT_TRUE(logged);

  // Validation findings drop the record; switched off, the same event is kept.
  std::string invalid = processors;
  const std::string userName = R"({"from":"attributes.user","to":"user.name"},)";
  invalid.erase(invalid.find(userName), userName.size());
  Answer refused = transform(factory, kLogs, invalid);
  ASSERT_EQ(refused.status, 200) << refused.message;
  EXPECT_EQ((*platform::otlpjson::decodeLogs(refused.payload, std::make_shared<pdata::Arena>()))
                ->resource_logs_size(),
            0);
  Answer kept = transform(
      factory, kLogs, invalid.substr(0, invalid.size() - 3) + R"(,"runtime_validation":false}}])");
  ASSERT_EQ(kept.status, 200) << kept.message;
  EXPECT_EQ((*platform::otlpjson::decodeLogs(kept.payload, std::make_shared<pdata::Arena>()))
                ->resource_logs_size(),
            1);
}

// The transform road with the processor on the test release, logging into `sink`.
api::apitest::Road testReleaseRoad(const std::shared_ptr<platform::log::MemorySink>& sink) {
  EXPECT_TRUE(ocsf::testSchema().ok()) << ocsf::testSchema().error().text();
  auto releases = std::make_shared<ocsf::Releases>(ocsf::testReleases(OCSFVersions));
  return api::apitest::Road({newFactoryWithReleases(releases)},
                            platform::log::Logger::create(platform::log::Level::Debug, sink));
}

TEST(OCSFTransform, IntegerDefaultsArriveAsIntegers) {
  // A class the release does not type: the default is written as the request gave it, and an
  // integer activity makes the type_uid.
  const auto road = testReleaseRoad(std::make_shared<platform::log::MemorySink>());
  Answer a =
      transform(road, kLogs,
                R"([{"type":"ocsf_standardization","params":{"ocsf_version":"1.0.0",)"
                R"("runtime_validation":false,"event_mappings":[{"class_id":9999,)"
                R"("field_mappings":[{"to":"activity_id","default":3},)"
                R"({"to":"count","default":9007199254740993},{"to":"ratio","default":3.0}]}]}}])");
  ASSERT_EQ(a.status, 200) << a.message;
  auto batch = platform::otlpjson::decodeLogs(a.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(batch.ok()) << batch.error().text();
  const auto event =
      pdata::toDynamic((*batch)->resource_logs(0).scope_logs(0).log_records(0).body());
  const auto& b = event.asMap();
  EXPECT_TRUE(b.at("activity_id") == pdata::DynamicValue::ofInt64(3));
  EXPECT_TRUE(b.at("type_uid") == pdata::DynamicValue::ofInt64(999903));
  EXPECT_TRUE(b.at("count") == pdata::DynamicValue::ofInt64(9007199254740993));  // not rounded
  EXPECT_TRUE(b.at("ratio") == pdata::DynamicValue::ofDouble(3));
}

TEST(OCSFTransform, TargetPathsBuildNoMoreThanTheEncoderWrites) {
  auto sink = std::make_shared<platform::log::MemorySink>();
  const auto road = testReleaseRoad(sink);
  const auto chainTo = [](size_t segments, const std::string& value) {
    std::string to = "a";
    for (size_t i = 1; i < segments; ++i) to += ".a";
    return R"([{"type":"ocsf_standardization","params":{"ocsf_version":"1.0.0",)"
           R"("runtime_validation":false,"event_mappings":[{"class_id":9999,)"
           R"("field_mappings":[{"to":")" +
           to + R"(",)" + value + "}]}]}}]";
  };
  // At the limit: the value sits at level 128 of the body, and the answer carries it.
  Answer atLimit = transform(road, kLogs, chainTo(kMaxToSegments, R"("default":1)"));
  ASSERT_EQ(atLimit.status, 200) << atLimit.message;
  auto batch = platform::otlpjson::decodeLogs(atLimit.payload, std::make_shared<pdata::Arena>());
  ASSERT_TRUE(batch.ok()) << batch.error().text();
  const auto& records = (*batch)->resource_logs(0).scope_logs(0).log_records();
  ASSERT_EQ(records.size(), 2);
  EXPECT_EQ(pdata::valueDepth(records[0].body()), pdata::kMaxValueDepth);

  // One segment more is refused when the pipeline is built.
  Answer past = transform(road, kLogs, chainTo(kMaxToSegments + 1, R"("default":1)"));
  EXPECT_EQ(past.status, 400);
  EXPECT_THAT(past.message, HasSubstr("to has more than 127 segments"));

  // A map written at the deepest path would reach past the limit: those records are dropped
  // (and logged), and the answer is still written.
  Answer mapped = transform(road, kLogs, chainTo(kMaxToSegments, R"("from":"attributes")"));
  ASSERT_EQ(mapped.status, 200) << mapped.message;
  EXPECT_THAT(mapped.payload, ::testing::Not(HasSubstr("kvlistValue")));
  bool logged = false;
  for (const auto& l : sink->lines()) {
    logged = logged || l.find("values nested more than 128 levels deep") != std::string::npos;
  }
  EXPECT_TRUE(logged);
}

TEST(OCSFTransform, TheServiceRefusesReleasesWithoutDataAndBadVersions) {
  const api::apitest::Road factory({NewFactory()});
  for (const auto& version : OCSFVersions) {
    if (ocsf::builtinReleases().find(version).ok()) continue;  // its data has landed
    Answer a = transform(factory, kLogs, chain(version));
    EXPECT_EQ(a.status, 400) << version;
    EXPECT_THAT(a.message,
                HasSubstr("OCSF version " + version + " has no schema data in this build"));
  }
  Answer bad = transform(factory, kLogs, chain("v1.0.0"));
  EXPECT_EQ(bad.status, 400);
  EXPECT_THAT(bad.message, HasSubstr(": invalid OCSF version: v1.0.0"));
  Answer none = transform(factory, kLogs, R"([{"type":"ocsf_standardization"}])");
  EXPECT_EQ(none.status, 400);
  EXPECT_THAT(none.message, HasSubstr(": must provide an OCSF version"));
}

// Release 1.0.0 as built into the program.

std::string attr(const std::string& key, const std::string& value) {
  return R"({"key":")" + key + R"(","value":{"stringValue":")" + value + R"("}})";
}

// One login record of host "h1"; `extra` adds attributes.
std::string loginLogs(const std::string& extra = "") {
  return R"({"resourceLogs":[{"resource":{"attributes":[)" + attr("host", "h1") +
         R"(]},"scopeLogs":[{"logRecords":[{"timeUnixNano":"1704164645678000000","attributes":[)" +
         attr("event", "login") + "," + attr("user", "alice") + "," + attr("activity", "1") + "," +
         attr("mfa", "true") + "," + attr("when", "2024-01-02T03:04:05.678Z") + "," +
         attr("port", "443") + "," + attr("ip", "10.0.0.5") + extra + "]}]}]}]}";
}

// An authentication (3002) mapping of release 1.0.0; `fields` adds field mappings.
std::string authenticationChain(const std::string& fields) {
  return R"([{"type":"ocsf_standardization","params":{"ocsf_version":"1.0.0","event_mappings":[)"
         R"({"filter":"attributes.event == \"login\"","class_id":3002,"field_mappings":[)"
         R"({"from":"attributes.activity","to":"activity_id"},)"
         R"({"to":"severity_id","default":1},)"
         R"({"from":"attributes.mfa","to":"is_mfa"},)"
         R"({"from":"resource.host","to":"service.name"},)"
         R"({"to":"metadata.product.vendor_name","default":"v"},)"
         R"({"to":"metadata.product.name","default":"p"})" +
         fields + "]}]}}]";
}

class Release100Service : public ::testing::Test {
 protected:
  void SetUp() override {
    logger = platform::log::Logger::create(platform::log::Level::Debug, sink);
    road = std::make_unique<api::apitest::Road>(platform::otelcol::ProcessorList{NewFactory()},
                                                logger);
  }

  // The records of the answer's batch.
  std::vector<DynamicMap> bodies(const Answer& a) {
    std::vector<DynamicMap> out;
    auto batch = platform::otlpjson::decodeLogs(a.payload, std::make_shared<pdata::Arena>());
    EXPECT_TRUE(batch.ok()) << batch.error().text();
    if (!batch.ok()) return out;
    for (const auto& rl : (*batch)->resource_logs())
      for (const auto& sl : rl.scope_logs())
        for (const auto& r : sl.log_records()) {
          auto body = pdata::toDynamic(r.body());
          out.push_back(body.isMap() ? body.asMap() : DynamicMap{});
        }
    return out;
  }

  // The "error" field of each log line with the message `msg`.
  std::vector<std::string> loggedErrors(const std::string& msg) {
    std::vector<std::string> out;
    simdjson::dom::parser parser;
    for (const auto& line : sink->lines()) {
      if (line.find(msg) == std::string::npos) continue;
      const simdjson::padded_string padded(line);
      std::string_view error;
      if (parser.parse(padded)["error"].get(error)) {
        ADD_FAILURE() << "no error field: " << line;
        continue;
      }
      out.emplace_back(error);
    }
    return out;
  }

  // One mapping of release `version` for class `classID` with `profiles` (a JSON list) and the
  // field mappings `fields` (JSON objects, comma-separated) after the ones every event needs.
  static std::string releaseChain(const std::string& version, int64_t classID,
                                  const std::string& profiles, const std::string& fields) {
    return R"([{"type":"ocsf_standardization","params":{"ocsf_version":")" + version +
           R"(","event_mappings":[{"class_id":)" + std::to_string(classID) + R"(,"profiles":)" +
           profiles + R"(,"field_mappings":[)" +
           R"({"to":"severity_id","default":1},{"to":"time","default":1704164645678},)"
           R"({"to":"metadata.product.vendor_name","default":"v"},)"
           R"({"to":"metadata.product.name","default":"p"},)" +
           fields + "]}]}}]";
  }

  // A mapping of one class sent through the service with the login record (and its attribute
  // "big" of 70000): kept with its class, category and type, or dropped with its findings joined
  // in the rejection log line.
  struct KeptOrDropped {
    std::string what;
    int64_t classID;
    std::string profiles, fields;
    int64_t category;      // of a kept event
    std::string findings;  // empty: the event is kept
  };

  void expectKeptOrDropped(const std::string& version, const std::vector<KeptOrDropped>& cases) {
    const std::string logs = loginLogs(std::string(",").append(attr("big", "70000")));
    for (const auto& c : cases) {
      sink->clear();
      Answer a = transform(*road, logs, releaseChain(version, c.classID, c.profiles, c.fields));
      ASSERT_EQ(a.status, 200) << c.what << ": " << a.message;
      const auto events = bodies(a);
      if (c.findings.empty()) {
        ASSERT_EQ(events.size(), 1u) << c.what;
        EXPECT_THAT(loggedErrors(std::string(kRejectedEventMessage)), ::testing::IsEmpty())
            << c.what;
        const auto& e = events[0];
        EXPECT_EQ(e.at("class_uid").asInt(), c.classID) << c.what;
        EXPECT_EQ(e.at("category_uid").asInt(), c.category) << c.what;
        EXPECT_EQ(e.at("type_uid").asInt(), c.classID * 100 + e.at("activity_id").asInt())
            << c.what;
        EXPECT_EQ(e.at("metadata").asMap().at("version").asString(), version) << c.what;
      } else {
        EXPECT_TRUE(events.empty()) << c.what;
        EXPECT_THAT(loggedErrors(std::string(kRejectedEventMessage)),
                    ::testing::ElementsAre(c.findings))
            << c.what;
      }
    }
  }

  std::shared_ptr<platform::log::MemorySink> sink = std::make_shared<platform::log::MemorySink>();
  platform::log::Logger logger;
  std::unique_ptr<api::apitest::Road> road;
};

TEST_F(Release100Service, AnAuthenticationEventIsCoercedValidatedAndReturned) {
  Answer a =
      transform(*road, loginLogs(),
                authenticationChain(R"(,{"from":"attributes.when","to":"time"},)"
                                    R"({"to":"user.type_id","default":1},)"
                                    R"({"from":"attributes.user","to":"user.name"},)"
                                    R"({"from":"attributes.ip","to":"src_endpoint.ip"},)"
                                    R"({"from":"attributes.port","to":"src_endpoint.port"})"));
  ASSERT_EQ(a.status, 200) << a.message;
  EXPECT_THAT(loggedErrors(std::string(kRejectedEventMessage)), ::testing::IsEmpty());
  auto events = bodies(a);
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  EXPECT_EQ(e.at("class_uid").asInt(), 3002);
  EXPECT_EQ(e.at("category_uid").asInt(), 3);
  EXPECT_EQ(e.at("activity_id").asInt(), 1);  // the text "1", coerced by the type "integer"
  EXPECT_EQ(e.at("type_uid").asInt(), 300201);
  EXPECT_EQ(e.at("time").asInt(), 1704164645678);  // RFC 3339 text to milliseconds
  ASSERT_TRUE(e.at("is_mfa").isBool());            // the text "true" to a boolean
  EXPECT_TRUE(e.at("is_mfa").asBool());
  const auto& src = e.at("src_endpoint").asMap();
  ASSERT_TRUE(src.at("port").isInteger());
  EXPECT_EQ(src.at("port").asInt(), 443);
  EXPECT_EQ(src.at("ip").asString(), "10.0.0.5");
  EXPECT_EQ(e.at("user").asMap().at("name").asString(), "alice");
  EXPECT_EQ(e.at("metadata").asMap().at("version").asString(), "1.0.0");
}

TEST_F(Release100Service, FindingsAreLoggedInTheRecipesOrderAndTheRecordGoes) {
  // No time; a nested user with a type outside its set; an over-long message; a wrong HTTP
  // method; an address that is none.
  const std::string user =
      R"(,{"key":"who","value":{"kvlistValue":{"values":[)"
      R"({"key":"type_id","value":{"intValue":"7"}},{"key":"name","value":{"stringValue":"bob"}}]}}})";
  Answer a =
      transform(*road,
                loginLogs(user + "," + attr("long", std::string(70000, 'x')) + "," +
                          attr("badip", "10.0.0.300")),
                authenticationChain(R"(,{"from":"attributes.who","to":"user"},)"
                                    R"({"from":"attributes.long","to":"message"},)"
                                    R"({"to":"http_request.http_method","default":"get"},)"
                                    R"({"from":"attributes.badip","to":"src_endpoint.ip"})"));
  ASSERT_EQ(a.status, 200) << a.message;
  EXPECT_TRUE(bodies(a).empty());
  EXPECT_THAT(loggedErrors(std::string(kRejectedEventMessage)),
              ::testing::ElementsAre("time is required\n"
                                     "message: length 70000 exceeds max 65535\n"
                                     "http_request: http_method: invalid value \"get\"\n"
                                     "src_endpoint: ip: invalid value \"10.0.0.300\"\n"
                                     "user: type_id: invalid value 7"));
}

TEST_F(Release100Service, CoercedIntegersAreValidated) {
  // "activity_id" and "severity_id" are typed "integer": the values coerced from the record's texts
  // are checked against their sets like any other integer.
  struct Case {
    std::string activity;
    std::string severity;
    std::string want;  // empty: the event is kept
  };
  const std::vector<Case> cases = {
      {"2", "1", ""},
      {"99", "6", ""},
      {"7", "1", "activity_id: invalid value 7\ntype_uid: invalid value 300207"},
      {"1", "9", "severity_id: invalid value 9"},
      {"-1", "100",
       "activity_id: invalid value -1\nseverity_id: invalid value 100\n"
       "type_uid: invalid value 300199"},
  };
  for (const auto& c : cases) {
    sink->clear();
    std::string extra = ",";
    extra.append(attr("act", c.activity)).append(",").append(attr("sev", c.severity));
    Answer a = transform(*road, loginLogs(extra),
                         authenticationChain(R"(,{"to":"time","default":1704164645678},)"
                                             R"({"to":"user.type_id","default":1},)"
                                             R"({"from":"attributes.user","to":"user.name"},)"
                                             R"({"from":"attributes.act","to":"activity_id"},)"
                                             R"({"from":"attributes.sev","to":"severity_id"})"));
    ASSERT_EQ(a.status, 200) << a.message;
    const auto kept = bodies(a);
    if (c.want.empty()) {
      ASSERT_EQ(kept.size(), 1u) << c.activity << " " << c.severity;
      EXPECT_EQ(kept[0].at("activity_id").asInt(), std::stoll(c.activity));
      EXPECT_THAT(loggedErrors(std::string(kRejectedEventMessage)), ::testing::IsEmpty());
    } else {
      EXPECT_TRUE(kept.empty()) << c.activity << " " << c.severity;
      EXPECT_THAT(loggedErrors(std::string(kRejectedEventMessage)), ::testing::ElementsAre(c.want));
    }
  }
}

TEST_F(Release100Service, AWindowsRegistryEventCarriesItsCategoryAndIsKept) {
  const std::string chain =
      R"([{"type":"ocsf_standardization","params":{"ocsf_version":"1.0.0","event_mappings":[)"
      R"({"class_id":201001,"field_mappings":[)"
      R"({"to":"activity_id","default":1},{"to":"severity_id","default":1},)"
      R"({"to":"time","default":1704164645678},)"
      R"({"to":"metadata.product.vendor_name","default":"v"},)"
      R"({"to":"metadata.product.name","default":"p"},)"
      R"({"to":"actor.user.type_id","default":1},{"from":"attributes.user","to":"actor.user.name"},)"
      R"({"to":"device.type_id","default":1},{"from":"resource.host","to":"device.hostname"},)"
      R"({"to":"reg_key.path","default":"HKLM\\Software\\Example"}]}]}}])";
  Answer a = transform(*road, loginLogs(), chain);
  ASSERT_EQ(a.status, 200) << a.message;
  EXPECT_THAT(loggedErrors(std::string(kRejectedEventMessage)), ::testing::IsEmpty());
  const auto events = bodies(a);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("class_uid").asInt(), 201001);
  EXPECT_EQ(events[0].at("category_uid").asInt(), 1);
  EXPECT_EQ(events[0].at("type_uid").asInt(), 20100101);
}

// Mappings the release service tests share: a user with its type, and the two endpoints of a
// network event.
const char* const kUserMappings = R"({"to":"user.type_id","default":1},)"
                                  R"({"from":"attributes.user","to":"user.name"},)"
                                  R"({"from":"resource.host","to":"service.name"})";
const char* const kEndpointMappings = R"({"from":"attributes.ip","to":"dst_endpoint.ip"},)"
                                      R"({"to":"src_endpoint.ip","default":"10.0.0.9"},)"
                                      R"({"from":"attributes.port","to":"src_endpoint.port"})";

// Release 1.1.0 as built into the program: events of three categories through the service.

class Release110Service : public Release100Service {};

TEST_F(Release110Service, EventsOfThreeCategoriesAreKeptOrDroppedWithTheirFindings) {
  const std::string user = kUserMappings;
  const std::string endpoints = kEndpointMappings;
  const std::string registry = R"({"to":"actor.user.type_id","default":1},)"
                               R"({"from":"attributes.user","to":"actor.user.name"},)"
                               R"({"to":"device.type_id","default":1},)"
                               R"({"from":"resource.host","to":"device.hostname"})";
  const std::vector<KeptOrDropped> cases = {
      {"authentication", 3002, "[]", R"({"from":"attributes.activity","to":"activity_id"},)" + user,
       3, ""},
      {"authentication without a user name, an unknown logon type", 3002, "[]",
       R"({"from":"attributes.activity","to":"activity_id"},{"to":"logon_type_id","default":6},)"
       R"({"to":"user.type_id","default":1},{"from":"resource.host","to":"service.name"})",
       0, "logon_type_id: invalid value 6\nuser: at least one of [account, name, uid] must be set"},
      {"network activity under security control", 4001, R"(["security_control"])",
       R"({"to":"activity_id","default":6},{"to":"action_id","default":1},)" + endpoints, 4, ""},
      {"network activity with a bad address, a port out of range and no action", 4001,
       R"(["security_control"])",
       R"({"to":"activity_id","default":6},{"to":"dst_endpoint.ip","default":"10.0.0.300"},)"
       R"({"to":"src_endpoint.ip","default":"10.0.0.9"},{"from":"attributes.big","to":"src_endpoint.port"})",
       0,
       "dst_endpoint: ip: invalid value \"10.0.0.300\"\n"
       "src_endpoint: port: value 70000 is out of range [0, 65535]\n"
       "action_id is required"},
      {"registry key activity", 201001, "[]",
       R"({"to":"activity_id","default":9},{"to":"reg_key.path","default":"HKLM\\Software"},)" +
           registry,
       1, ""},
      {"registry key activity of an unknown activity, the key without its path", 201001, "[]",
       R"({"to":"activity_id","default":10},{"to":"reg_key.is_system","default":true},)" + registry,
       0,
       "activity_id: invalid value 10\ntype_uid: invalid value 20100110\n"
       "reg_key: path is required"},
  };
  expectKeptOrDropped("1.1.0", cases);
}

TEST_F(Release110Service, CoercionFollowsTheReleaseTypes) {
  // "type_uid" is "long" and the source port is "integer": both arrive as integers.
  Answer a = transform(*road, loginLogs(),
                       releaseChain("1.1.0", 4001, "[]",
                                    R"({"to":"activity_id","default":1},)"
                                    R"({"from":"attributes.ip","to":"dst_endpoint.ip"},)"
                                    R"({"to":"src_endpoint.ip","default":"10.0.0.9"},)"
                                    R"({"from":"attributes.port","to":"src_endpoint.port"},)"
                                    R"({"from":"attributes.when","to":"time"})"));
  ASSERT_EQ(a.status, 200) << a.message;
  const auto events = bodies(a);
  ASSERT_EQ(events.size(), 1u);
  const auto& src = events[0].at("src_endpoint").asMap();
  ASSERT_TRUE(src.at("port").isInteger());
  EXPECT_EQ(src.at("port").asInt(), 443);
  EXPECT_EQ(events[0].at("time").asInt(), 1704164645678);
  EXPECT_EQ(events[0].at("type_uid").asInt(), 400101);
}

// Release 1.5.0 as built into the program: events of three categories, one of them a class the
// release brings, through the service.

class Release150Service : public Release100Service {};

TEST_F(Release150Service, EventsOfThreeCategoriesAreKeptOrDroppedWithTheirFindings) {
  const std::string user = kUserMappings;
  const std::string endpoints = kEndpointMappings;
  const std::string evidence = R"({"to":"activity_id","default":1},)"
                               R"({"to":"query_result_id","default":1},)"
                               R"({"to":"device.type_id","default":1},)"
                               R"({"from":"resource.host","to":"device.hostname"},)";
  const std::vector<KeptOrDropped> cases = {
      {"authentication", 3002, "[]",
       R"({"from":"attributes.activity","to":"activity_id"},{"to":"logon_type_id","default":13},)" +
           user,
       3, ""},
      {"authentication of a logon type this release leaves out, by a user of a bad type", 3002,
       "[]",
       R"({"from":"attributes.activity","to":"activity_id"},{"to":"logon_type_id","default":6},)"
       R"({"to":"user.type_id","default":4},{"from":"attributes.user","to":"user.name"},)"
       R"({"from":"resource.host","to":"service.name"})",
       0, "logon_type_id: invalid value 6\nuser: type_id: invalid value 4"},
      {"network activity under security control", 4001, R"(["security_control"])",
       R"({"to":"activity_id","default":6},{"to":"action_id","default":4},)"
       R"({"to":"disposition_id","default":27},)" +
           endpoints,
       4, ""},
      {"network activity with a bad address, a port out of range and a bad disposition", 4001,
       R"(["security_control"])",
       R"({"to":"activity_id","default":6},{"to":"dst_endpoint.ip","default":"10.0.0.300"},)"
       R"({"to":"src_endpoint.ip","default":"10.0.0.9"},)"
       R"({"from":"attributes.big","to":"src_endpoint.port"},{"to":"disposition_id","default":28})",
       0,
       "dst_endpoint: ip: invalid value \"10.0.0.300\"\n"
       "src_endpoint: port: value 70000 is out of range [0, 65535]\n"
       "disposition_id: invalid value 28"},
      {"evidence of a process", 5040, "[]",
       evidence + R"({"to":"query_evidence.query_type_id","default":2},)"
                  R"({"from":"attributes.activity","to":"query_evidence.tcp_state_id"},)"
                  R"({"from":"attributes.port","to":"query_evidence.process.pid"})",
       5, ""},
      {"evidence of an unknown query type, its process without an identity", 5040, "[]",
       evidence + R"({"to":"query_evidence.query_type_id","default":19},)"
                  R"({"from":"attributes.big","to":"query_evidence.tcp_state_id"},)"
                  R"({"to":"query_evidence.process.name","default":"p"},)"
                  R"({"to":"query_result_id","default":6})",
       0,
       "query_result_id: invalid value 6\n"
       "query_evidence: query_type_id: invalid value 19\n"
       "tcp_state_id: invalid value 70000\n"
       "process: at least one of [cpid, pid, uid] must be set"},
  };
  expectKeptOrDropped("1.5.0", cases);
}

TEST_F(Release150Service, CoercionFollowsTheReleaseTypes) {
  // The evidence's texts arrive as the release types them: integers for the query type, the TCP
  // state and the process id, a long for the raw data size.
  Answer a = transform(
      *road, loginLogs(),
      releaseChain("1.5.0", 5040, "[]",
                   R"({"to":"activity_id","default":1},)"
                   R"({"to":"query_result_id","default":1},)"
                   R"({"to":"device.type_id","default":1},)"
                   R"({"from":"resource.host","to":"device.hostname"},)"
                   R"({"from":"attributes.activity","to":"query_evidence.query_type_id"},)"
                   R"({"from":"attributes.activity","to":"query_evidence.tcp_state_id"},)"
                   R"({"from":"attributes.port","to":"query_evidence.process.pid"},)"
                   R"({"from":"attributes.port","to":"raw_data_size"})"));
  ASSERT_EQ(a.status, 200) << a.message;
  const auto events = bodies(a);
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  ASSERT_TRUE(e.at("raw_data_size").isInteger());
  EXPECT_EQ(e.at("raw_data_size").asInt(), 443);
  const auto& q = e.at("query_evidence").asMap();
  ASSERT_TRUE(q.at("query_type_id").isInteger());
  EXPECT_EQ(q.at("query_type_id").asInt(), 1);
  EXPECT_EQ(q.at("tcp_state_id").asInt(), 1);
  EXPECT_EQ(q.at("process").asMap().at("pid").asInt(), 443);
}

// Release 1.4.0 as built into the program: events of four categories through the service, with
// what the release changes (host names unchecked, file hashes by pattern, the incident profile,
// the startup item's exactly-one group).

class Release140Service : public Release100Service {};

TEST_F(Release140Service, EventsOfFourCategoriesAreKeptOrDroppedWithTheirFindings) {
  const std::string fileActivity = R"({"to":"activity_id","default":1},)"
                                   R"({"from":"attributes.user","to":"actor.user.name"},)"
                                   R"({"to":"device.type_id","default":1},)"
                                   R"({"from":"resource.host","to":"device.hostname"},)"
                                   R"({"to":"file.name","default":"f"},)"
                                   R"({"to":"file.type_id","default":1},)"
                                   R"({"to":"file.signature.algorithm_id","default":1},)"
                                   R"({"to":"file.signature.digest.algorithm_id","default":1},)";
  const std::string finding = R"({"to":"activity_id","default":1},)"
                              R"({"from":"attributes.user","to":"finding_info.uid"},)"
                              R"({"from":"attributes.user","to":"assignee.name"},)";
  const std::string startup = R"({"to":"activity_id","default":1},)"
                              R"({"to":"query_result_id","default":1},)"
                              R"({"from":"attributes.user","to":"startup_item.name"},)"
                              R"({"to":"startup_item.start_type_id","default":1},)"
                              R"({"from":"attributes.port","to":"startup_item.process.pid"})";
  const std::string network = R"({"to":"activity_id","default":6},)"
                              R"({"to":"dst_endpoint.hostname","default":"not a host name!"},)"
                              R"({"to":"src_endpoint.ip","default":"10.0.0.9"},)"
                              R"({"to":"action_id","default":4},)";
  const std::vector<KeptOrDropped> cases = {
      {"file activity with a hexadecimal digest", 1001, "[]",
       fileActivity + R"({"to":"file.signature.digest.value","default":"ab12CD"})", 1, ""},
      {"file activity whose digest is not hexadecimal", 1001, "[]",
       fileActivity + R"({"to":"file.signature.digest.value","default":"0xab12"})", 0,
       "file: signature: digest: value: invalid value \"0xab12\""},
      {"data security finding of an incident", 2006, R"(["incident"])",
       finding + R"({"to":"data_security.detection_system_id","default":12},)"
                 R"({"to":"verdict_id","default":10})",
       2, ""},
      {"data security finding with an unknown detection system and verdict", 2006,
       R"(["incident"])",
       finding + R"({"to":"data_security.detection_system_id","default":13},)"
                 R"({"to":"verdict_id","default":11})",
       0, "data_security: detection_system_id: invalid value 13\nverdict_id: invalid value 11"},
      {"network activity to a host of any name, under security control", 4001,
       R"(["security_control"])",
       network + R"({"from":"attributes.port","to":"src_endpoint.port"},)"
                 R"({"to":"disposition_id","default":27})",
       4, ""},
      {"network activity with a bad MAC address, a port out of range and a bad action", 4001,
       R"(["security_control"])",
       network + R"({"from":"attributes.big","to":"src_endpoint.port"},)"
                 R"({"to":"dst_endpoint.mac","default":"aabbccddeeff"},)"
                 R"({"to":"action_id","default":5})",
       0,
       "dst_endpoint: mac: invalid value \"aabbccddeeff\"\n"
       "src_endpoint: port: value 70000 is out of range [0, 65535]\n"
       "action_id: invalid value 5"},
      {"startup item run by a process", 5022, "[]", startup, 5, ""},
      {"startup item run by a process and a job", 5022, "[]",
       startup + R"(,{"to":"startup_item.job.name","default":"j"})", 0,
       "startup_item: exactly one of [driver, job, process, win_service] must be set, got 2\n"
       "job: file is required"},
  };
  expectKeptOrDropped("1.4.0", cases);
}

TEST_F(Release140Service, CoercionFollowsTheReleaseTypes) {
  // The startup item's process id arrives as an integer; 1.4.0 has no raw_data_size, so that
  // text stays a text.
  Answer a = transform(*road, loginLogs(),
                       releaseChain("1.4.0", 5022, "[]",
                                    R"({"to":"activity_id","default":1},)"
                                    R"({"to":"query_result_id","default":1},)"
                                    R"({"from":"attributes.user","to":"startup_item.name"},)"
                                    R"({"from":"attributes.activity",)"
                                    R"("to":"startup_item.start_type_id"},)"
                                    R"({"from":"attributes.port","to":"startup_item.process.pid"},)"
                                    R"({"from":"attributes.port","to":"raw_data_size"})"));
  ASSERT_EQ(a.status, 200) << a.message;
  const auto events = bodies(a);
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  ASSERT_TRUE(e.at("raw_data_size").isString());
  const auto& item = e.at("startup_item").asMap();
  ASSERT_TRUE(item.at("start_type_id").isInteger());
  EXPECT_EQ(item.at("start_type_id").asInt(), 1);
  EXPECT_EQ(item.at("process").asMap().at("pid").asInt(), 443);
}

// Release 1.2.0 as built into the program: events of three categories through the service, with
// what the release changes (class status sets, the action set of security control).

class Release120Service : public Release100Service {};

TEST_F(Release120Service, EventsOfThreeCategoriesAreKeptOrDroppedWithTheirFindings) {
  const std::string user = kUserMappings;
  const std::string endpoints = kEndpointMappings;
  const std::string finding = R"({"from":"attributes.activity","to":"activity_id"},)"
                              R"({"to":"finding_info.uid","default":"f-1"},)";
  const std::vector<KeptOrDropped> cases = {
      {"authentication", 3002, "[]",
       R"({"from":"attributes.activity","to":"activity_id"},{"to":"logon_type_id","default":5},)" +
           user,
       3, ""},
      {"authentication of a logon type the release leaves out, by a user of a bad type", 3002, "[]",
       R"({"from":"attributes.activity","to":"activity_id"},{"to":"logon_type_id","default":6},)"
       R"({"to":"user.type_id","default":4},{"from":"attributes.user","to":"user.name"},)"
       R"({"from":"resource.host","to":"service.name"})",
       0, "logon_type_id: invalid value 6\nuser: type_id: invalid value 4"},
      {"network activity under security control", 4001, R"(["security_control"])",
       R"({"to":"activity_id","default":6},{"to":"action_id","default":2},)"
       R"({"to":"disposition_id","default":27},)" +
           endpoints,
       4, ""},
      {"network activity with a bad address, a port out of range and actions of later releases",
       4001, R"(["security_control"])",
       R"({"to":"activity_id","default":6},{"to":"dst_endpoint.ip","default":"10.0.0.300"},)"
       R"({"to":"src_endpoint.ip","default":"10.0.0.9"},)"
       R"({"from":"attributes.big","to":"src_endpoint.port"},{"to":"action_id","default":3},)"
       R"({"to":"disposition_id","default":28})",
       0,
       "dst_endpoint: ip: invalid value \"10.0.0.300\"\n"
       "src_endpoint: port: value 70000 is out of range [0, 65535]\n"
       "action_id: invalid value 3\ndisposition_id: invalid value 28"},
      {"detection finding in a status of the findings", 2004, "[]",
       finding + R"({"to":"finding_info.title","default":"t"},{"to":"status_id","default":4})", 2,
       ""},
      {"detection finding in a status beyond them, at a risk level without 99, untitled", 2004,
       "[]", finding + R"({"to":"status_id","default":5},{"to":"risk_level_id","default":99})", 0,
       "risk_level_id: invalid value 99\nstatus_id: invalid value 5\n"
       "finding_info: title is required"},
      {"registry key activity", 201001, "[]",
       R"({"to":"activity_id","default":9},{"to":"reg_key.path","default":"HKLM\\Software"},)"
       R"({"to":"actor.user.type_id","default":1},{"from":"attributes.user","to":"actor.user.name"},)"
       R"({"to":"device.type_id","default":1},{"from":"resource.host","to":"device.hostname"})",
       1, ""},
  };
  expectKeptOrDropped("1.2.0", cases);
}

TEST_F(Release120Service, CoercionFollowsTheReleaseTypes) {
  // "duration" is "integer" in this release's class tables and "type_uid" "long": both arrive as
  // integers, as do the factor's type and the port.
  Answer a =
      transform(*road, loginLogs(),
                releaseChain("1.2.0", 3002, "[]",
                             R"({"from":"attributes.activity","to":"activity_id"},)"
                             R"({"from":"attributes.port","to":"duration"},)"
                             R"({"from":"attributes.activity","to":"auth_factors.factor_type_id"},)"
                             R"({"from":"attributes.mfa","to":"is_mfa"},)"
                             R"({"from":"attributes.port","to":"src_endpoint.port"},)"
                             R"({"to":"src_endpoint.ip","default":"10.0.0.9"},)" +
                                 std::string(R"({"to":"user.type_id","default":1},)"
                                             R"({"from":"attributes.user","to":"user.name"},)"
                                             R"({"from":"resource.host","to":"service.name"})")));
  ASSERT_EQ(a.status, 200) << a.message;
  const auto events = bodies(a);
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  ASSERT_TRUE(e.at("duration").isInteger());
  EXPECT_EQ(e.at("duration").asInt(), 443);
  EXPECT_EQ(e.at("type_uid").asInt(), 300201);
  EXPECT_TRUE(e.at("is_mfa").isBool());
  EXPECT_EQ(e.at("auth_factors").asMap().at("factor_type_id").asInt(), 1);
  EXPECT_EQ(e.at("src_endpoint").asMap().at("port").asInt(), 443);
}

// Release 1.3.0 as built into the program: events of three categories, among them an activity
// of a set with a gap and a class with its own status set, through the service.

class Release130Service : public Release100Service {};

TEST_F(Release130Service, EventsOfThreeCategoriesAreKeptOrDroppedWithTheirFindings) {
  const std::string user = kUserMappings;
  const std::string query = R"({"from":"resource.host","to":"query.hostname"},)"
                            R"({"from":"attributes.ip","to":"src_endpoint.ip"},)"
                            R"({"from":"attributes.port","to":"src_endpoint.port"})";
  const std::string remediation = R"({"to":"activity_id","default":1},)"
                                  R"({"to":"command_uid","default":"c1"},)"
                                  R"({"from":"attributes.port","to":"process.pid"},)";
  const std::vector<KeptOrDropped> cases = {
      {"authentication with the osint profile", 3002, R"(["osint"])",
       R"({"from":"attributes.activity","to":"activity_id"},{"to":"logon_type_id","default":7},)"
       R"({"to":"osint.type_id","default":1},{"to":"osint.value","default":"10.0.0.5"},)"
       R"({"to":"osint.name","default":"n"},{"to":"osint.tlp","default":"AMBER STRICT"},)" +
           user,
       3, ""},
      {"authentication of a logon type the release leaves out, by a user of a bad type", 3002,
       R"(["osint"])",
       R"({"from":"attributes.activity","to":"activity_id"},{"to":"logon_type_id","default":6},)"
       R"({"to":"osint.type_id","default":1},{"to":"osint.value","default":"10.0.0.5"},)"
       R"({"to":"osint.name","default":"n"},{"to":"user.type_id","default":4},)"
       R"({"from":"attributes.user","to":"user.name"},{"from":"resource.host","to":"service.name"})",
       0, "logon_type_id: invalid value 6\nuser: type_id: invalid value 4"},
      {"DNS traffic of activity 6, past the gap", 4003, "[]",
       R"({"to":"activity_id","default":6},{"to":"rcode_id","default":16},)" + query, 4, ""},
      {"DNS activity 3 in the gap, an rcode in the other gap and a bad host name", 4003, "[]",
       R"({"to":"activity_id","default":3},{"to":"rcode_id","default":12},)"
       R"({"to":"query.hostname","default":"-bad-"},)"
       R"({"from":"attributes.ip","to":"src_endpoint.ip"},)"
       R"({"from":"attributes.big","to":"src_endpoint.port"})",
       0,
       "activity_id: invalid value 3\nrcode_id: invalid value 12\n"
       "type_uid: invalid value 400303\n"
       "query: hostname: invalid value \"-bad-\"\n"
       "src_endpoint: port: value 70000 is out of range [0, 65535]"},
      {"process remediation that partially succeeded", 7003, "[]",
       remediation + R"({"to":"status_id","default":6})", 7, ""},
      {"process remediation of an unknown status and a process without an identity", 7003, "[]",
       R"({"to":"activity_id","default":1},{"to":"command_uid","default":"c1"},)"
       R"({"to":"process.name","default":"p"},{"to":"status_id","default":7})",
       0, "status_id: invalid value 7\nprocess: at least one of [pid, uid] must be set"},
  };
  expectKeptOrDropped("1.3.0", cases);
}

TEST_F(Release130Service, CoercionFollowsTheReleaseTypes) {
  // The DNS texts arrive as the release types them: integers for the rcode and the port, a long
  // for the duration; 1.3.0 has no raw_data_size, so that text stays a text.
  Answer a = transform(*road, loginLogs(),
                       releaseChain("1.3.0", 4003, "[]",
                                    R"({"from":"attributes.activity","to":"activity_id"},)"
                                    R"({"from":"attributes.activity","to":"rcode_id"},)"
                                    R"({"from":"attributes.port","to":"duration"},)"
                                    R"({"from":"attributes.ip","to":"src_endpoint.ip"},)"
                                    R"({"from":"attributes.port","to":"src_endpoint.port"},)"
                                    R"({"from":"attributes.port","to":"raw_data_size"})"));
  ASSERT_EQ(a.status, 200) << a.message;
  const auto events = bodies(a);
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  ASSERT_TRUE(e.at("rcode_id").isInteger());
  EXPECT_EQ(e.at("rcode_id").asInt(), 1);
  ASSERT_TRUE(e.at("duration").isInteger());
  EXPECT_EQ(e.at("duration").asInt(), 443);
  EXPECT_EQ(e.at("src_endpoint").asMap().at("port").asInt(), 443);
  EXPECT_TRUE(e.at("raw_data_size").isString());
  EXPECT_EQ(e.at("type_uid").asInt(), 400301);
}

// Release 1.6.0 as built into the program: an e-mail activity whose sender the class checks, the
// IAM analysis finding the release brings, and a Windows registry value whose binary data is
// checked as Base64, through the service.

class Release160Service : public Release100Service {};

TEST_F(Release160Service, EventsOfThreeCategoriesAreKeptOrDroppedWithTheirFindings) {
  const std::string email = R"({"to":"activity_id","default":1},)"
                            R"({"to":"email.to","default":"bob@example.com"},)";
  const std::string finding =
      R"({"to":"activity_id","default":1},)"
      R"({"from":"attributes.user","to":"finding_info.uid"},)"
      R"({"from":"attributes.when","to":"identity_activity_metrics.first_seen_time"},)";
  const std::string registry = R"({"to":"activity_id","default":1},)"
                               R"({"from":"attributes.user","to":"actor.user.name"},)"
                               R"({"to":"device.type_id","default":1},)"
                               R"({"from":"resource.host","to":"device.hostname"},)"
                               R"({"to":"reg_value.name","default":"n"},)"
                               R"({"to":"reg_value.path","default":"HKLM\\Software"},)";
  const std::vector<KeptOrDropped> cases = {
      {"e-mail activity with a well-formed sender and a fingerprint of the raw data", 4009, "[]",
       email + R"({"to":"direction_id","default":2},{"to":"from","default":"alice@example.com"},)"
               R"({"to":"raw_data_hash.algorithm_id","default":1},)"
               R"({"to":"raw_data_hash.value","default":"abc"})",
       4, ""},
      {"e-mail activity from a user name, of an unknown direction, with a bad raw-data hash", 4009,
       "[]",
       email + R"({"to":"direction_id","default":4},{"from":"attributes.user","to":"from"},)"
               R"({"to":"raw_data_hash.algorithm_id","default":1},)"
               R"({"to":"raw_data_hash.value","default":"xyz"})",
       0,
       "direction_id: invalid value 4\nfrom: invalid value \"alice\"\n"
       "raw_data_hash: value: invalid value \"xyz\""},
      {"IAM analysis finding under the incident profile", 2008, R"(["incident"])",
       finding + R"({"to":"status_id","default":6},{"to":"priority_id","default":2})", 2, ""},
      {"IAM analysis finding of unknown status, confidence and priority", 2008, R"(["incident"])",
       finding + R"({"to":"status_id","default":7},{"to":"confidence_id","default":4},)"
                 R"({"to":"priority_id","default":5})",
       0,
       "confidence_id: invalid value 4\nstatus_id: invalid value 7\npriority_id: invalid value 5"},
      {"registry value with Base64 binary data", 201002, "[]",
       registry + R"({"to":"reg_value.reg_binary_data","default":"QUI="})", 1, ""},
      {"registry value of an unknown type with unpadded binary data", 201002, "[]",
       registry + R"({"to":"reg_value.reg_binary_data","default":"QUJD"},)"
                  R"({"to":"reg_value.type_id","default":11})",
       0, "reg_value: type_id: invalid value 11\nreg_binary_data: invalid value \"QUJD\""},
  };
  expectKeptOrDropped("1.6.0", cases);
}

TEST_F(Release160Service, CoercionFollowsTheReleaseTypes) {
  // The texts arrive as the release types them: an integer for the fingerprint's algorithm, a
  // timestamp in milliseconds for the metrics' first sighting, text for the return path.
  Answer a = transform(
      *road, loginLogs(),
      releaseChain("1.6.0", 2008, "[]",
                   R"({"to":"activity_id","default":1},)"
                   R"({"from":"attributes.user","to":"finding_info.uid"},)"
                   R"({"from":"attributes.when","to":"identity_activity_metrics.first_seen_time"},)"
                   R"({"from":"attributes.activity","to":"raw_data_hash.algorithm_id"},)"
                   R"({"to":"raw_data_hash.value","default":"abc"},)"
                   R"({"from":"attributes.port","to":"confidence_score"})"));
  ASSERT_EQ(a.status, 200) << a.message;
  const auto events = bodies(a);
  ASSERT_EQ(events.size(), 1u);
  const auto& e = events[0];
  const auto& hash = e.at("raw_data_hash").asMap();
  ASSERT_TRUE(hash.at("algorithm_id").isInteger());
  EXPECT_EQ(hash.at("algorithm_id").asInt(), 1);
  ASSERT_TRUE(e.at("confidence_score").isInteger());
  EXPECT_EQ(e.at("confidence_score").asInt(), 443);
  const auto& metrics = e.at("identity_activity_metrics").asMap();
  ASSERT_TRUE(metrics.at("first_seen_time").isInteger());
  EXPECT_EQ(metrics.at("first_seen_time").asInt(), 1704164645678);
  EXPECT_EQ(e.at("category_uid").asInt(), 2);
  EXPECT_EQ(e.at("type_uid").asInt(), 200801);
}

// Release 1.7.0 as built into the program: events of three categories through the service, two
// of them classes the release brings, with what it changes (peripheral device types, the network
// proxy profile's traffic checked, user types up to 4, the findings' status 6).

class Release170Service : public Release100Service {};

TEST_F(Release170Service, EventsOfThreeCategoriesAreKeptOrDroppedWithTheirFindings) {
  // "attributes.nobody" gives no value: the mapping covers the field, the event lacks it.
  const std::string device = R"({"to":"device.type_id","default":1},)"
                             R"({"from":"resource.host","to":"device.hostname"},)";
  const std::string proxy = R"({"to":"activity_id","default":6},)"
                            R"({"from":"attributes.ip","to":"src_endpoint.ip"},)"
                            R"({"from":"attributes.port","to":"proxy_traffic.bytes"},)";
  const std::string finding = R"({"to":"activity_id","default":1},)"
                              R"({"to":"finding_info.title","default":"t"},)"
                              R"({"from":"attributes.user","to":"user.name"},)";
  const std::vector<KeptOrDropped> cases = {
      {"peripheral activity", 1010, "[]",
       device + R"({"from":"attributes.activity","to":"activity_id"},)"
                R"({"from":"attributes.user","to":"actor.user.name"},)"
                R"({"to":"peripheral_device.name","default":"usb0"},)"
                R"({"to":"peripheral_device.type_id","default":7})",
       1, ""},
      {"peripheral activity without its actor, of a device type the release does not know", 1010,
       "[]",
       device + R"({"from":"attributes.activity","to":"activity_id"},)"
                R"({"from":"attributes.nobody","to":"actor.user.name"},)"
                R"({"to":"peripheral_device.name","default":"usb0"},)"
                R"({"to":"peripheral_device.type_id","default":8})",
       0, "actor is required\nperipheral_device: type_id: invalid value 8"},
      {"network activity through a proxy", 4001, R"(["network_proxy"])",
       proxy + R"({"to":"observation_point_id","default":4},)"
               R"({"to":"proxy_traffic.timespan.duration","default":5})",
       4, ""},
      {"network activity at an unknown observation point, its proxy traffic of no duration", 4001,
       R"(["network_proxy"])",
       proxy + R"({"to":"observation_point_id","default":5},)"
               R"({"from":"attributes.nobody","to":"proxy_traffic.timespan.duration"},)"
               R"({"to":"proxy_traffic.timespan.type_id","default":10})",
       0,
       "observation_point_id: invalid value 5\n"
       "proxy_traffic: timespan: at least one of [duration, duration_days, duration_hours, "
       "duration_mins, duration_months, duration_secs, duration_weeks, duration_years, end_time, "
       "start_time] must be set\n"
       "type_id: invalid value 10"},
      {"IAM analysis finding", 2008, "[]",
       finding + R"({"to":"finding_info.uid","default":"f1"},{"to":"user.type_id","default":4},)"
                 R"({"to":"status_id","default":6},)"
                 R"({"from":"attributes.when","to":"identity_activity_metrics.first_seen_time"})",
       2, ""},
      {"IAM analysis finding without metrics, its finding without a uid, a bad status and user",
       2008, "[]",
       finding + R"({"from":"attributes.nobody","to":"finding_info.uid"},)"
                 R"({"to":"user.type_id","default":5},{"to":"status_id","default":7},)"
                 R"({"from":"attributes.nobody","to":"identity_activity_metrics.first_seen_time"})",
       0,
       "at least one of [access_analysis_result, applications, identity_activity_metrics, "
       "permission_analysis_results] must be set\n"
       "status_id: invalid value 7\n"
       "finding_info: uid is required\n"
       "user: type_id: invalid value 5"},
  };
  expectKeptOrDropped("1.7.0", cases);
}

TEST_F(Release170Service, CoercionFollowsTheReleaseTypes) {
  // The proxy's traffic counters are longs under the network proxy profile: the text arrives as
  // an integer.
  Answer a = transform(*road, loginLogs(),
                       releaseChain("1.7.0", 4001, R"(["network_proxy"])",
                                    R"({"from":"attributes.activity","to":"activity_id"},)"
                                    R"({"from":"attributes.ip","to":"src_endpoint.ip"},)"
                                    R"({"from":"attributes.port","to":"proxy_traffic.bytes"},)"
                                    R"({"from":"attributes.port","to":"src_endpoint.port"})"));
  ASSERT_EQ(a.status, 200) << a.message;
  const auto events = bodies(a);
  ASSERT_EQ(events.size(), 1u);
  const auto& bytes = events[0].at("proxy_traffic").asMap().at("bytes");
  ASSERT_TRUE(bytes.isInteger());
  EXPECT_EQ(bytes.asInt(), 443);
  EXPECT_EQ(events[0].at("type_uid").asInt(), 400101);
}

}  // namespace
}  // namespace morvex::components::ocsfstandardizationprocessor
