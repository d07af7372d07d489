// The processor on batches built in code, over the test release offered under every version name.
#include "components/processor/ocsfstandardizationprocessor/processor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/factory.h"
#include "components/processor/ocsfstandardizationprocessor/ocsf/testdata/test_release.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/value_text.h"

namespace morvex::components::ocsfstandardizationprocessor {
namespace {

using ::testing::HasSubstr;
namespace log = platform::log;
using platform::pdata::DynamicList;

DynamicValue text(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue native(int64_t v) { return DynamicValue::ofInt(v); }
DynamicValue i64(int64_t v) { return DynamicValue::ofInt64(v); }
DynamicValue map(DynamicMap m) { return DynamicValue::ofMap(std::move(m)); }

FieldMapping from(std::string expr, std::string to, DynamicValue def = {}) {
  return FieldMapping{std::move(expr), std::move(to), std::move(def)};
}
FieldMapping fixed(std::string to, DynamicValue def) {
  return FieldMapping{"", std::move(to), std::move(def)};
}

// The field mappings that make a valid authentication event of the test release.
std::vector<FieldMapping> authenticationFields() {
  return {
      from("attributes.activity", "activity_id"),
      fixed("severity_id", native(1)),
      from("timestamp", "time"),  // a point in time; replaced below where it must be stored
      fixed("user.type_id", native(1)),
      from("attributes.user", "user.name"),
      fixed("service.name", text("sshd")),
      fixed("metadata.product.vendor_name", text("v")),
      fixed("metadata.product.name", text("p")),
  };
}

class Processor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ocsf::testSchema().ok()) << ocsf::testSchema().error().text();
    logger = log::Logger::create(log::Level::Debug, sink);
    releases = std::make_shared<ocsf::Releases>(ocsf::testReleases(OCSFVersions));
  }

  Config config(std::vector<EventMapping> mappings, std::optional<bool> validation = {}) {
    Config c;
    c.OCSFVersion = "1.0.0";
    c.EventMappings = std::move(mappings);
    c.RuntimeValidation = validation;
    return c;
  }

  std::shared_ptr<ocsfStandardizationProcessor> make(const Config& c) {
    auto p = newOCSFStandardizationProcessor(logger, c, releases);
    EXPECT_TRUE(p.ok()) << p.error().text();
    return p.ok() ? *p : nullptr;
  }

  // A batch of one resource with one scope holding one record per attribute map.
  static pdata::LogsData batch(const std::vector<DynamicMap>& records) {
    pdata::LogsData ld;
    auto* rl = ld->add_resource_logs();
    pdata::AttributeMap(rl->mutable_resource()->mutable_attributes()).putStr("host", "h1");
    auto* sl = rl->add_scope_logs();
    for (const auto& attrs : records) {
      auto* r = sl->add_log_records();
      r->set_time_unix_nano(1704164645678000000);
      r->mutable_body()->set_string_value("original");
      EXPECT_TRUE(pdata::fromDynamicMap(attrs, r->mutable_attributes()).ok());
    }
    return ld;
  }

  static std::vector<const pdata::LogRecord*> records(const pdata::LogsData& ld) {
    std::vector<const pdata::LogRecord*> out;
    for (const auto& rl : ld->resource_logs())
      for (const auto& sl : rl.scope_logs())
        for (const auto& r : sl.log_records()) out.push_back(&r);
    return out;
  }

  // A value as it is written, its pairs in their order.
  static std::string written(const pdata::AnyValue& v) {
    if (!v.has_kvlist_value()) {
      std::string out;
      EXPECT_TRUE(pdata::appendJson(out, v));
      return out;
    }
    std::string out = "{";
    for (const auto& kv : v.kvlist_value().values()) {
      out.append(kv.key()).append(":").append(written(kv.value())).append(",");
    }
    return out + "}";
  }

  static DynamicMap body(const pdata::LogRecord& r) {
    DynamicValue v = pdata::toDynamic(r.body());
    return v.isMap() ? v.asMap() : DynamicMap{};
  }

  pdata::LogsData run(const Config& c, pdata::LogsData ld) {
    auto p = make(c);
    if (!p) return ld;
    auto out = p->processLogs(platform::RequestContext::background(), std::move(ld));
    EXPECT_TRUE(out.ok());
    return std::move(*out);
  }

  int logged(std::string_view textPart) {
    int n = 0;
    for (const auto& l : sink->lines()) n += l.find(textPart) != std::string::npos ? 1 : 0;
    return n;
  }

  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  log::Logger logger;
  std::shared_ptr<ocsf::Releases> releases;
};

TEST_F(Processor, BuildsTheEventFromTheHeadAndTheMappings) {
  std::vector<FieldMapping> fields = authenticationFields();
  fields[2] = from("attributes.when", "time");
  auto out =
      run(config({{"", 3002, {}, fields}}), batch({{{"activity", text("1")},
                                                    {"user", text("alice")},
                                                    {"when", text("2024-01-02T03:04:05.678Z")}}}));
  auto rs = records(out);
  ASSERT_EQ(rs.size(), 1u);
  DynamicMap b = body(*rs[0]);
  // Integers are stored as 64-bit integers whatever their kind in the event.
  EXPECT_TRUE(b.at("class_uid") == i64(3002));
  EXPECT_TRUE(b.at("category_uid") == i64(3));
  EXPECT_TRUE(b.at("activity_id") == i64(1));
  EXPECT_TRUE(b.at("type_uid") == i64(300201));
  EXPECT_TRUE(b.at("time") == i64(1704164645678));
  const DynamicMap& metadata = b.at("metadata").asMap();
  EXPECT_TRUE(metadata.at("version") == text("1.0.0"));
  EXPECT_EQ(metadata.count("profiles"), 0u);
  EXPECT_TRUE(metadata.at("product").asMap().at("vendor_name") == text("v"));
  EXPECT_TRUE(b.at("user").asMap().at("name") == text("alice"));
  // The record attribute, added; the time stamp kept.
  const pdata::AnyValue* uid = pdata::getAttribute(rs[0]->attributes(), "ocsf.class_uid");
  ASSERT_NE(uid, nullptr);
  EXPECT_EQ(uid->int_value(), 3002);
  EXPECT_EQ(rs[0]->time_unix_nano(), 1704164645678000000u);
}

TEST_F(Processor, ActivityAndTypeUID) {
  struct Case {
    DynamicValue activity;
    DynamicValue wantActivity;
    bool typeUID;
  };
  const std::vector<Case> cases = {
      {text("1"), i64(1), true},          // typed "integer": the text converts to a native integer
      {text("one"), text("one"), false},  // does not convert: written as it is, no type_uid
      {i64(2), i64(2), true},             // a 64-bit integer becomes a native one
  };
  for (const auto& c : cases) {
    auto out = run(config({{"", 3002, {}, {from("attributes.activity", "activity_id")}}}, false),
                   batch({{{"activity", c.activity}}}));
    DynamicMap b = body(*records(out)[0]);
    EXPECT_TRUE(b.at("activity_id") == c.wantActivity);
    EXPECT_EQ(b.count("type_uid"), c.typeUID ? 1u : 0u);
  }
  // Without a type (the base event has no entry), only a native integer writes type_uid.
  auto out = run(
      config({{"", 0, {}, {fixed("activity_id", native(99)), from("attributes.a", "x")}}}, false),
      batch({{{"a", i64(1)}}}));
  EXPECT_TRUE(body(*records(out)[0]).at("type_uid") == i64(99));
  out = run(config({{"", 0, {}, {from("attributes.activity", "activity_id")}}}, false),
            batch({{{"activity", i64(5)}}}));
  EXPECT_EQ(body(*records(out)[0]).count("type_uid"), 0u);
  // type_uid wraps around on overflow.
  out = run(config({{"", INT64_MAX, {}, {fixed("activity_id", native(1))}}}, false), batch({{}}));
  EXPECT_TRUE(body(*records(out)[0]).at("type_uid") ==
              i64(static_cast<int64_t>(static_cast<uint64_t>(INT64_MAX) * 100u + 1u)));
}

// Fields apply in their order, whether they are fixed or read by an expression: the later write
// of a path, or of a path above or below it, is the one that stays.
TEST_F(Processor, FieldsApplyInTheirOrder) {
  struct Case {
    std::vector<FieldMapping> fields;
    std::string key;
    DynamicValue want;
  };
  const std::vector<Case> cases = {
      {{from("attributes.user", "user"), fixed("user.type_id", native(1))},
       "user",
       map({{"type_id", i64(1)}})},
      {{fixed("user.type_id", native(1)), from("attributes.user", "user")}, "user", text("u")},
      {{from("attributes.missing", "x", text("default")), fixed("x", text("fixed"))},
       "x",
       text("fixed")},
      {{fixed("x", text("fixed")), from("attributes.missing", "x", text("default"))},
       "x",
       text("default")},
      {{from("attributes.activity", "activity_id"), fixed("type_uid", native(5))},
       "type_uid",
       i64(5)},
      {{fixed("type_uid", native(5)), from("attributes.activity", "activity_id")},
       "type_uid",
       i64(300202)},
      {{fixed("a", map({{"z", native(1)}})), from("attributes.user", "a.b"), fixed("c", native(2))},
       "a",
       map({{"z", i64(1)}, {"b", text("u")}})},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    auto out = run(config({{"", 3002, {}, cases[i].fields}}, false),
                   batch({{{"user", text("u")}, {"activity", text("2")}}}));
    ASSERT_EQ(records(out).size(), 1u) << i;
    const DynamicMap b = body(*records(out)[0]);
    ASSERT_EQ(b.count(cases[i].key), 1u) << i;
    EXPECT_TRUE(b.at(cases[i].key) == cases[i].want)
        << i << ": " << pdata::formatValue(b.at(cases[i].key));
  }
}

TEST_F(Processor, FirstMatchingMappingWinsAndUnmatchedRecordsGo) {
  Config c = config({{"attributes.kind == \"a\"", 1001, {}, {fixed("x", text("first"))}},
                     {"attributes.kind != \"c\"", 3002, {}, {fixed("x", text("second"))}}},
                    false);
  auto out = run(c, batch({{{"kind", text("a")}}, {{"kind", text("b")}}, {{"kind", text("c")}}}));
  auto rs = records(out);
  ASSERT_EQ(rs.size(), 2u);
  EXPECT_TRUE(body(*rs[0]).at("x") == text("first"));
  EXPECT_TRUE(body(*rs[1]).at("class_uid") == i64(3002));
  EXPECT_EQ(logged("\"message\":\"Dropping log record\",\"reason\":\"no match\""), 1);
  EXPECT_EQ(rs[1]->body().kvlist_value().values_size(), 4);  // head and x
}

TEST_F(Processor, NoMappingsEmptiesTheBatch) {
  pdata::LogsData ld = batch({{}, {}});
  ld->mutable_resource_logs(0)->add_scope_logs();  // arrives empty
  ld->add_resource_logs();                         // arrives without scopes
  auto out = run(config({}), std::move(ld));
  EXPECT_EQ(out->resource_logs_size(), 0);
  EXPECT_EQ(logged("\"Dropping log record\""), 2);
  EXPECT_EQ(logged("\"message\":\"Dropping scope\",\"reason\":\"no records\""), 2);
  EXPECT_EQ(logged("\"message\":\"Dropping resource\",\"reason\":\"no scopes\""), 2);
}

TEST_F(Processor, DefaultsAndMissingValues) {
  Config c =
      config({{"",
               3002,
               {},
               {from("attributes.missing", "a", text("dflt")), from("attributes.missing", "b"),
                from("attributes.n % 0", "c", native(7)), fixed("d", DynamicValue())}}},
             false);
  auto out = run(c, batch({{{"n", i64(5)}}}));
  DynamicMap b = body(*records(out)[0]);
  EXPECT_TRUE(b.at("a") == text("dflt"));
  EXPECT_EQ(b.count("b"), 0u);
  EXPECT_TRUE(b.at("c") == i64(7));
  EXPECT_EQ(b.count("d"), 0u);
  EXPECT_EQ(logged("\"message\":\"No value found for field, using default\",\"field\":\"a\","
                   "\"default\":\"dflt\""),
            1);
  EXPECT_EQ(logged("\"field\":\"b\",\"default\":null"), 1);
  // A failed run logs the error and then the default line.
  EXPECT_EQ(logged("\"level\":\"error\""), 1);
  EXPECT_EQ(logged("\"message\":\"Failed to evaluate expression\",\"field\":\"c\",\"error\":"
                   "\"integer divide by zero"),
            1);
  EXPECT_EQ(logged("\"field\":\"c\",\"default\":7"), 1);
}

TEST_F(Processor, ProfilesInTheHeadAndInValidation) {
  auto out =
      run(config({{"", 3002, {"host", "host"}, {fixed("x", native(1))}}}, false), batch({{}}));
  const DynamicMap metadata = body(*records(out)[0]).at("metadata").asMap();
  EXPECT_TRUE(metadata.at("profiles") == DynamicValue::ofList({text("host"), text("host")}));

  // With validation, the host profile's findings come twice, after the class's.
  std::vector<FieldMapping> fields = authenticationFields();
  fields[2] = fixed("time", native(5));
  fields.push_back(fixed("device.type_id", native(1)));
  out = run(config({{"", 3002, {"host", "host"}, fields}}),
            batch({{{"activity", text("1")}, {"user", text("u")}}}));
  EXPECT_TRUE(records(out).empty());
  EXPECT_EQ(logged(("\"message\":\"" + std::string(kRejectedEventMessage) + "\",") +
                   "\"error\":\"device: at least one of [hostname, instance_uid, interface_name, "
                   "interface_uid, ip, name, uid] must be set\\ndevice: at least one of"),
            1);
  EXPECT_EQ(logged("\"class_id\":3002"), 1);
}

TEST_F(Processor, MappingsOverwriteTheHead) {
  auto out = run(config({{"",
                          3002,
                          {"cloud"},
                          {fixed("metadata.version", text("9")), fixed("class_uid", native(1))}},
                         {"", 3002, {"cloud"}, {}}},
                        false),
                 batch({{}}));
  DynamicMap b = body(*records(out)[0]);
  EXPECT_TRUE(b.at("metadata").asMap().at("version") == text("9"));
  EXPECT_EQ(b.at("metadata").asMap().count("profiles"), 1u);
  EXPECT_TRUE(b.at("class_uid") == i64(1));
  // The attribute keeps class_id.
  EXPECT_EQ(pdata::getAttribute(records(out)[0]->attributes(), "ocsf.class_uid")->int_value(),
            3002);

  out = run(config({{"", 3002, {"cloud"}, {fixed("metadata", text("flat"))}}}, false), batch({{}}));
  EXPECT_TRUE(body(*records(out)[0]).at("metadata") == text("flat"));
}

TEST_F(Processor, ValidationOnUnlessSwitchedOff) {
  Config unknown = config({{"", 4242, {}, {fixed("x", native(1))}}});
  EXPECT_TRUE(records(run(unknown, batch({{}}))).empty());
  EXPECT_EQ(logged("\"error\":\"unknown class UID: 4242\",\"class_id\":4242"), 1);
  EXPECT_EQ(logged("\"message\":\"mapped log does not conform to OCSF spec\""), 1);
  unknown.RuntimeValidation = true;
  EXPECT_TRUE(records(run(unknown, batch({{}}))).empty());
  unknown.RuntimeValidation = false;
  EXPECT_EQ(records(run(unknown, batch({{}}))).size(), 1u);

  // A valid event passes validation and is stored.
  std::vector<FieldMapping> fields = authenticationFields();
  fields[2] = fixed("time", native(5));
  EXPECT_EQ(records(run(config({{"", 3002, {}, fields}}),
                        batch({{{"activity", text("2")}, {"user", text("u")}}})))
                .size(),
            1u);
}

// What the mapping fixes is validated as it is for every record; what an expression writes under
// the same key is validated record by record.
TEST_F(Processor, FixedAndMappedPartsAreValidatedAlike) {
  std::vector<FieldMapping> fields = authenticationFields();
  fields[2] = fixed("time", native(5));
  fields.resize(6);  // no product in "metadata"
  const std::vector<DynamicMap> twoRecords = {
      {{"activity", text("1")}, {"user", text("u")}},
      {{"activity", text("1")},
       {"user", text("w")},
       {"product", map({{"vendor_name", text("v")}, {"name", text("p")}})}}};
  const std::string finding = "\"error\":\"metadata: product is required\"";

  EXPECT_TRUE(records(run(config({{"", 3002, {}, fields}}), batch(twoRecords))).empty());
  EXPECT_EQ(logged(finding), 2);

  fields.push_back(from("attributes.product", "metadata.product"));
  auto out = run(config({{"", 3002, {}, fields}}), batch(twoRecords));
  ASSERT_EQ(records(out).size(), 1u);
  EXPECT_TRUE(body(*records(out)[0]).at("user").asMap().at("name") == text("w"));
  EXPECT_EQ(logged(finding), 3);

  // A fixed product that lacks its vendor, in every record.
  fields.back() = fixed("metadata.product.name", text("p"));
  EXPECT_TRUE(records(run(config({{"", 3002, {}, fields}}), batch(twoRecords))).empty());
  EXPECT_EQ(logged("\"error\":\"metadata: product: vendor_name is required\""), 2);
}

// A mapping whose paths lie apart writes each record whose fields all give a value in one shape
// made for it, and builds the others field by field; a fixed map above "user.type_id" makes
// a mapping that always builds them so. Both give every record the same event and log lines,
// the class's checks and the profile's alike.
TEST_F(Processor, TheMappingsShapeGivesTheEventsBuiltFieldByField) {
  std::vector<FieldMapping> fields = authenticationFields();
  fields[2] = fixed("time", native(5));
  fields.push_back(from("attributes.email", "user.email_addr"));
  fields.push_back(from("body", "message"));
  // Checked by the host profile's validator.
  fields.push_back(fixed("device.type_id", native(1)));
  fields.push_back(from("attributes.ip", "device.ip"));
  std::vector<FieldMapping> byField = fields;
  byField.insert(byField.begin(), fixed("user", map({})));
  struct Case {
    const char* name;
    DynamicMap attributes;
    const char* finding;  // the rejection's error, or empty where the record is kept
  };
  const std::vector<Case> cases = {
      {"valid", {{"activity", text("1")}, {"user", text("u")}, {"email", text("a@b.c")}}, ""},
      {"no e-mail", {{"activity", i64(2)}, {"user", text("u")}}, ""},
      {"an e-mail map",
       {{"activity", text("1")}, {"user", text("u")}, {"email", map({{"x", text("y")}})}},
       ""},
      {"an e-mail list",
       {{"activity", text("1")},
        {"user", text("u")},
        {"email", DynamicValue::ofList({text("a@b.c")})}},
       ""},
      {"activity past the enumeration",
       {{"activity", text("7")}, {"user", text("u")}, {"email", text("a@b.c")}},
       "activity_id: invalid value 7\\ntype_uid: invalid value 300207"},
      {"activity as text",
       {{"activity", text("one")}, {"user", text("u")}},
       "type_uid is required"},
      {"a bad e-mail",
       {{"activity", text("1")}, {"user", text("u")}, {"email", text("bad")}},
       "user: email_addr: invalid value \\\"bad\\\""},
      {"no user", {{"activity", text("1")}}, "user: at least one of [name, uid] must be set"},
      {"a bad address",
       {{"activity", text("1")},
        {"user", text("u")},
        {"email", text("a@b.c")},
        {"ip", text("10.0.0.x")}},
       "device: ip: invalid value \\\"10.0.0.x\\\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DynamicMap attributes = c.attributes;
    attributes.emplace("ip", text("10.0.0.1"));
    std::vector<std::string> lines[2];
    std::vector<std::string> bodies[2];
    for (int built = 0; built < 2; ++built) {
      sink->clear();
      auto out = run(config({{"", 3002, {"host"}, built ? byField : fields}}), batch({attributes}));
      for (const auto* r : records(out)) bodies[built].push_back(written(r->body()));
      // The lines without their time.
      for (std::string line : sink->lines()) {
        const size_t at = line.find("\"time\":\"");
        if (at != std::string::npos) line.erase(at, line.find('"', at + 8) + 2 - at);
        lines[built].push_back(std::move(line));
      }
    }
    EXPECT_EQ(bodies[0].size(), std::string_view(c.finding).empty() ? 1u : 0u);
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_EQ(lines[0], lines[1]);
    if (!std::string_view(c.finding).empty()) {
      EXPECT_EQ(logged(std::string("\"error\":\"") + c.finding + "\",\"class_id\":3002"), 1);
    }
  }
}

// Values read from the body, the attributes and the resource where they lie, of every kind,
// converted to the release's types, absent, and checked: the plan writes each record as the
// event built field by field does, and logs the same lines.
TEST_F(Processor, ValuesReadWhereTheyLieGiveTheEventsBuiltFieldByField) {
  std::vector<FieldMapping> fields = authenticationFields();
  fields[2] = fixed("time", native(5));
  fields.push_back(from("body", "message"));
  fields.push_back(from("attributes.mfa", "is_mfa"));                   // boolean
  fields.push_back(from("attributes[\"count\"]", "count", native(9)));  // integer
  fields.push_back(from("attributes.status", "status_id"));             // integer, 0-2 and 99
  fields.push_back(from("attributes.start", "start_time"));             // timestamp
  fields.push_back(from("attributes.dup", "status"));                   // the first pair
  fields.push_back(from("resource.host", "status_detail"));
  fields.push_back(from("resource.zone", "status_code", text("none")));
  std::vector<FieldMapping> byField = fields;
  byField.insert(byField.begin(), fixed("user", map({})));
  struct Case {
    const char* name;
    DynamicMap attributes;
    DynamicValue body;
    bool kept;
  };
  const DynamicMap base = {{"activity", text("1")}, {"user", text("u")}};
  const auto with = [&](DynamicMap more) {
    more.insert(base.begin(), base.end());
    return more;
  };
  const std::vector<Case> cases = {
      {"texts that convert",
       with({{"mfa", text("true")},
             {"count", text("3")},
             {"status", text("1")},
             {"start", text("2024-01-02T03:04:05Z")}}),
       text("a body longer than fifteen bytes"), true},
      {"texts that do not convert",
       with({{"mfa", text("yes")}, {"count", text("three")}, {"start", text("soon")}}), text(""),
       true},
      {"numbers and booleans",
       with({{"mfa", i64(0)},
             {"count", DynamicValue::ofDouble(2.5)},
             {"status", i64(2)},
             {"start", i64(123)}}),
       DynamicValue::ofBool(true), true},
      {"absent values and no body", base, DynamicValue(), true},
      {"a map and a list",
       with({{"mfa", map({{"a", i64(1)}})}, {"count", DynamicValue::ofList({})}}),
       map({{"k", text("v")}}), true},
      {"bytes", with({{"count", DynamicValue::ofBytes("\x01")}}), DynamicValue::ofBytes("b"), true},
      {"a status past the enumeration", with({{"status", text("5")}}), text("b"), false},
      {"an activity that is no integer", with({{"activity", text("one")}}), text("b"), false},
      {"a user of another kind", with({{"user", i64(7)}}), text("b"), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> lines[2];
    std::vector<std::string> bodies[2];
    for (int built = 0; built < 2; ++built) {
      sink->clear();
      pdata::LogsData in = batch({c.attributes});
      for (auto& rl : *in->mutable_resource_logs()) {
        for (auto& sl : *rl.mutable_scope_logs()) {
          for (auto& r : *sl.mutable_log_records()) {
            ASSERT_TRUE(pdata::fromDynamic(c.body, r.mutable_body(), 1).ok());
            if (c.body.isNull()) r.clear_body();
            // Two pairs of one key: the first is the one read.
            pdata::AttributeMap(r.mutable_attributes()).putStr("dup", "first");
            auto* second = r.mutable_attributes()->Add();
            second->set_key("dup");
            second->mutable_value()->set_string_value("second");
          }
        }
      }
      auto out = run(config({{"", 3002, {}, built ? byField : fields}}), std::move(in));
      for (const auto* r : records(out)) bodies[built].push_back(written(r->body()));
      for (std::string line : sink->lines()) {
        const size_t at = line.find("\"time\":\"");
        if (at != std::string::npos) line.erase(at, line.find('"', at + 8) + 2 - at);
        lines[built].push_back(std::move(line));
      }
    }
    ASSERT_EQ(bodies[0].size(), c.kept ? 1u : 0u);
    EXPECT_EQ(bodies[0], bodies[1]);
    EXPECT_EQ(lines[0], lines[1]);
    if (c.kept) {
      EXPECT_THAT(bodies[0][0], HasSubstr("status:\"first\",status_code:\"none\","));
    }
    if (c.kept && c.body.isString() && c.body.asString().size() > 15) {
      EXPECT_EQ(bodies[0][0],
                "{activity_id:1,category_uid:3,class_uid:3002,count:3,is_mfa:true,"
                "message:\"a body longer than fifteen bytes\",metadata:{product:{name:\"p\","
                "vendor_name:\"v\",},version:\"1.0.0\",},service:{name:\"sshd\",},severity_id:1,"
                "start_time:1704164645000,status:\"first\",status_code:\"none\","
                "status_detail:\"h1\",status_id:1,time:5,type_uid:300201,"
                "user:{name:\"u\",type_id:1,},}");
    }
  }
}

TEST_F(Processor, APointInTimeCannotBeStored) {
  // "time" is typed "timestamp", whose coercion leaves a point in time unchanged.
  auto out = run(config({{"", 3002, {}, {from("timestamp", "time")}}}, false), batch({{}}));
  EXPECT_TRUE(records(out).empty());
  EXPECT_EQ(logged("\"message\":\"failed to set log body\""), 1);
  EXPECT_EQ(logged("time.Time"), 1);
}

TEST_F(Processor, CategoryUID) {
  for (auto [cls, want] : std::vector<std::pair<int64_t, int64_t>>{
           {201001, 1}, {205019, 5}, {3002, 3}, {-1500, -1}, {999, 0}, {1234567, 34}}) {
    auto out = run(config({{"", cls, {}, {}}}, false), batch({{}}));
    EXPECT_TRUE(body(*records(out)[0]).at("category_uid") == i64(want)) << cls;
  }
}

TEST_F(Processor, TheClassAttributeIsOverwrittenInPlace) {
  auto out = run(config({{"", 3002, {}, {}}}, false),
                 batch({{{"a", i64(1)}, {"ocsf.class_uid", text("old")}, {"z", i64(2)}}}));
  const auto& attrs = records(out)[0]->attributes();
  ASSERT_EQ(attrs.size(), 3);
  EXPECT_EQ(attrs[1].key(), "ocsf.class_uid");
  EXPECT_EQ(attrs[1].value().int_value(), 3002);
}

TEST_F(Processor, CoercesByTheReleaseTypes) {
  auto out =
      run(config({{"",
                   3002,
                   {"datetime"},
                   {from("attributes.mfa", "is_mfa"), from("attributes.port", "src_endpoint.port"),
                    from("attributes.t", "time_dt"), from("attributes.s", "message"),
                    from("severity_number", "severity_id")}}},
                 false),
          batch({{{"mfa", text("true")},
                  {"port", text("0x50")},
                  {"t", i64(1704164645678)},
                  {"s", i64(7)}}}));
  DynamicMap b = body(*records(out)[0]);
  EXPECT_TRUE(b.at("is_mfa") == DynamicValue::ofBool(true));
  EXPECT_TRUE(b.at("src_endpoint").asMap().at("port") == i64(80));
  EXPECT_TRUE(b.at("time_dt") == text("2024-01-02T03:04:05Z"));
  EXPECT_TRUE(b.at("message") == i64(7));      // "string": unchanged
  EXPECT_TRUE(b.at("severity_id") == i64(0));  // the 32-bit severity number is never converted
}

TEST(SetNestedValue, WritesAtDottedPaths) {
  struct Case {
    std::string path;
    DynamicMap want;
  };
  const DynamicValue v = DynamicValue::ofInt(1);
  const std::vector<Case> cases = {
      {"a", {{"a", v}, {"keep", DynamicValue::ofString("x")}}},
      {"keep", {{"keep", v}}},
      {"keep.b", {{"keep", map({{"b", v}})}}},
      {"a..b", {{"a", map({{"", map({{"b", v}})}})}, {"keep", text("x")}}},
      {".a", {{"", map({{"a", v}})}, {"keep", text("x")}}},
      {"a.", {{"a", map({{"", v}})}, {"keep", text("x")}}},
      {"", {{"", v}, {"keep", text("x")}}},
  };
  for (const auto& c : cases) {
    DynamicMap body{{"keep", text("x")}};
    setNestedValue(body, c.path, v);
    EXPECT_TRUE(map(body) == map(c.want)) << c.path;
  }
  // A list or a scalar in the way is replaced by a map; an existing map is descended into.
  DynamicMap body{{"l", DynamicValue::ofList({v})}, {"m", map({{"x", v}})}};
  setNestedValue(body, "l.y", v);
  setNestedValue(body, "m.y", v);
  EXPECT_TRUE(map(body) == map({{"l", map({{"y", v}})}, {"m", map({{"x", v}, {"y", v}})}}));
  // A map shared with another value is copied before it is written.
  DynamicValue shared = map({{"x", v}});
  DynamicMap other{{"m", shared}};
  setNestedValue(other, "m.y", v);
  EXPECT_EQ(shared.asMap().size(), 1u);
}

TEST_F(Processor, CreationErrors) {
  struct Case {
    Config cfg;
    std::string want;
    std::shared_ptr<const ocsf::Releases> from = nullptr;  // the fixture's releases when null
  };
  const auto none = std::make_shared<const ocsf::Releases>();
  Config noVersion = config({});
  noVersion.OCSFVersion = "";
  Config vPrefix = config({});
  vPrefix.OCSFVersion = "v1.0.0";
  Config blanks = config({});
  blanks.OCSFVersion = " 1.0.0";
  Config noData = config({});
  noData.OCSFVersion = "1.3.0";
  const std::vector<Case> cases = {
      {noVersion, "must provide an OCSF version"},
      {vPrefix, "invalid OCSF version: v1.0.0"},
      {blanks, "invalid OCSF version:  1.0.0"},
      {noData, "OCSF version 1.3.0 has no schema data in this build", none},
      {config({{"", 1, {}, {from("attributes.x ==", "a")}}}), "compiling from expression: "},
      {config({{"1 + 2", 1, {}, {}}}), "compiling filter expression: expected bool, but got int"},
      {config({{"", 1, {}, {fixed(std::string(127, '.'), native(1))}}}),
       "event_mappings[0].field_mappings[0]: to has more than 127 segments"},
  };
  for (const auto& c : cases) {
    auto p = newOCSFStandardizationProcessor(logger, c.cfg, c.from ? c.from : releases);
    ASSERT_FALSE(p.ok()) << c.want;
    EXPECT_THAT(p.error().text(), ::testing::StartsWith(c.want));
  }
  // Creation checks nothing else.
  EXPECT_TRUE(newOCSFStandardizationProcessor(
                  logger, config({{"", 0, {"nope"}, {FieldMapping{}, fixed("", DynamicValue())}}}),
                  releases)
                  .ok());
}

TEST_F(Processor, ConfigurationCheck) {
  struct Case {
    Config cfg;
    std::string want;                                      // "" for none
    std::shared_ptr<const ocsf::Releases> from = nullptr;  // the fixture's releases when null
  };
  const auto none = std::make_shared<const ocsf::Releases>();
  Config noData = config({});
  Config bad = config({});
  bad.OCSFVersion = "1.0";
  const std::vector<FieldMapping> own3002 = {
      fixed("activity_id", native(1)), fixed("severity_id", native(1)),
      fixed("time", native(1)),        fixed("user", native(1)),
      fixed("service", native(1)),     fixed("metadata.product", native(1))};
  const std::vector<Case> cases = {
      {config({}), ""},
      {config({{"", 3002, {"host", "datetime"}, own3002}}), ""},
      {noData, "OCSF version 1.0.0 has no schema data in this build", none},
      {bad, "invalid OCSF version: 1.0"},
      {config({{"", 0, {}, {}}}), "event_mappings[0]: class_id must be non-zero"},
      {config({{"", 3002, {}, own3002}, {"1 +", 3002, {}, {}}}),
       "event_mappings[1]: invalid filter expression: "},
      {config({{"", 3002, {"datetime", "container"}, {}}}),
       "event_mappings[0]: invalid profile: profile \"container\" is not valid for class UID 3002"},
      {config({{"", 9999, {"host"}, {}}}),
       "event_mappings[0]: invalid profile: profile \"host\" is not valid for class UID 9999 "
       "(class "
       "has no profiles)"},
      {config({{"", 3002, {}, {fixed("a", native(1)), FieldMapping{"x", "", {}}}}}),
       "event_mappings[0].field_mappings[1]: to is required"},
      {config({{"", 3002, {}, {FieldMapping{"", "a", {}}}}}),
       "event_mappings[0].field_mappings[0]: must have either from or default set"},
      {config({{"", 3002, {}, {from("attributes.", "a")}}}),
       "event_mappings[0].field_mappings[0]: invalid from expression: "},
      {config({{"", 3002, {}, {fixed(std::string(127, '.'), native(1))}}}),
       "event_mappings[0].field_mappings[0]: to has more than 127 segments"},
      {config({{"", 3002, {}, {}}}),
       "event_mappings[0]: OCSF Class 3002 has validation errors\n"
       "missing required field \"activity_id\"\n"
       "missing required field \"severity_id\"\n"
       "missing required field \"time\"\n"
       "missing required field \"user\"\n"
       "at least one of [dst_endpoint service] must be mapped\n"
       "missing required field \"metadata.product\""},
      {config({{"", 1, {}, {}}}),
       "event_mappings[0]: OCSF Class 1 has validation errors\nunknown class UID: 1"},
  };
  for (const auto& c : cases) {
    Error e = c.cfg.validateAgainst(c.from ? *c.from : *releases);
    if (c.want.empty()) {
      EXPECT_TRUE(e.ok()) << e.text();
    } else {
      EXPECT_THAT(e.text(), ::testing::StartsWith(c.want));
      if (c.want.back() != ' ') {
        EXPECT_EQ(e.text(), c.want);
      }
    }
  }
}

TEST_F(Processor, FactoryAndDecoding) {
  auto factory = NewFactory();
  EXPECT_EQ(factory->type().str(), "ocsf_standardization");
  EXPECT_EQ(factory->LogsStability(), platform::component::Stability::Alpha);
  EXPECT_EQ(factory->MetricsStability(), platform::component::Stability::Undefined);
  auto cfg = factory->CreateDefaultConfig();
  EXPECT_EQ(cfg->describe(), "{OCSFVersion: EventMappings:[] RuntimeValidation:<nil>}");

  DynamicMap settings{
      {"ocsf_version", text("1.0.0")},
      {"runtime_validation", DynamicValue::ofBool(false)},
      {"event_mappings",
       DynamicValue::ofList(
           {map({{"class_id", native(3002)},
                 {"profiles", DynamicValue::ofList({text("host")})},
                 {"field_mappings",
                  DynamicValue::ofList({map({{"to", text("x")}, {"default", native(5)}})})}})})}};
  ASSERT_TRUE(cfg->unmarshal(platform::confmap::Conf(settings)).ok());
  const auto& c = dynamic_cast<const Config&>(*cfg);
  EXPECT_EQ(c.EventMappings[0].ClassID, 3002);
  EXPECT_EQ(c.EventMappings[0].FieldMappings[0].Default.kind(), DynamicValue::Kind::Int);
  EXPECT_EQ(c.RuntimeValidation, std::optional<bool>(false));
  EXPECT_THAT(cfg->unmarshal(platform::confmap::Conf(DynamicMap{{"bogus", native(1)}})).text(),
              HasSubstr("has invalid keys: bogus"));

  platform::component::componenttest::expectRefusesForeignConfig(
      *factory, "config is not of type ocsfstandardizationprocessor.Config");
}

// The check with release 1.0.0 as built into the program.
TEST(ConfigurationCheck, Release100RefusesProfilesTheClassDoesNotAllow) {
  const auto fixed = [](std::string to, DynamicValue v) {
    return FieldMapping{"", std::move(to), std::move(v)};
  };
  const std::vector<FieldMapping> own3002 = {
      fixed("activity_id", DynamicValue::ofInt(1)),
      fixed("severity_id", DynamicValue::ofInt(1)),
      fixed("time", DynamicValue::ofInt(1)),
      fixed("user.type_id", DynamicValue::ofInt(1)),
      fixed("user.name", DynamicValue::ofString("u")),
      fixed("service.name", DynamicValue::ofString("s")),
      fixed("metadata.product.vendor_name", DynamicValue::ofString("v")),
      fixed("metadata.product.name", DynamicValue::ofString("p"))};
  struct Case {
    std::vector<std::string> profiles;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{"host", "datetime", "cloud"},
       "event_mappings[0]: OCSF Class 3002 has validation errors\n"
       "missing required field \"cloud\""},
      {{"host", "datetime"}, ""},
      {{"nope"},
       "event_mappings[0]: invalid profile: profile \"nope\" is not valid for class UID "
       "3002"},
      {{"host", "security_control"},
       "event_mappings[0]: invalid profile: profile \"security_control\" is not valid for class "
       "UID 3002"},
      {{"linux/linux_users"},
       "event_mappings[0]: invalid profile: profile \"linux/linux_users\" is not valid for class "
       "UID 3002"},
  };
  for (const auto& c : cases) {
    Config cfg;
    cfg.OCSFVersion = "1.0.0";
    cfg.EventMappings = {EventMapping{"", 3002, c.profiles, own3002}};
    Error e = cfg.Validate();
    EXPECT_EQ(e ? e.text() : "", c.want);
  }
}

}  // namespace
}  // namespace morvex::components::ocsfstandardizationprocessor
