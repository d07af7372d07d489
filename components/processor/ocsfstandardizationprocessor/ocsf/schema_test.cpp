// The four operations of a release and their helpers, run on the test release.
#include "components/processor/ocsfstandardizationprocessor/ocsf/schema.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/testdata/test_release.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {
namespace {

using Strings = std::vector<std::string>;

DynamicValue text(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue i64(int64_t v) { return DynamicValue::ofInt64(v); }
DynamicValue map(DynamicMap m) { return DynamicValue::ofMap(std::move(m)); }

const Strings kHead = {"class_uid", "metadata.version", "category_uid", "type_uid"};

Strings plus(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

Strings lines(const std::string& s) {
  Strings out;
  size_t start = 0;
  while (start <= s.size()) {
    size_t nl = s.find('\n', start);
    out.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

class SchemaAPI : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testSchema().ok()) << testSchema().error().text(); }
  const Schema& s() { return **testSchema(); }

  // A valid authentication event, to which a test adds or changes keys.
  static DynamicMap authentication() {
    return {
        {"activity_id", i64(1)},
        {"category_uid", i64(3)},
        {"class_uid", i64(3002)},
        {"metadata", map({{"version", text("1.0.0")},
                          {"product", map({{"vendor_name", text("v")}, {"name", text("p")}})}})},
        {"severity_id", i64(1)},
        {"time", i64(1)},
        {"type_uid", i64(300201)},
        {"user", map({{"type_id", i64(1)}, {"name", text("u")}})},
        {"service", map({{"name", text("s")}})}};
  }
};

TEST(SplitFirst, CutsAtTheFirstDot) {
  struct Case {
    std::string in, head, rest;
  };
  for (const auto& c : std::vector<Case>{{"a.b.c", "a", "b.c"},
                                         {"a", "a", ""},
                                         {"a.", "a", ""},
                                         {".a", "", "a"},
                                         {"", "", ""},
                                         {"..", "", "."}}) {
    auto [head, rest] = splitFirst(c.in);
    EXPECT_EQ(head, c.head) << c.in;
    EXPECT_EQ(rest, c.rest) << c.in;
  }
}

TEST_F(SchemaAPI, ValidateClass) {
  // Any other kind than a map fails with the kind message, even for an unknown uid.
  EXPECT_EQ(s().ValidateClass(9999, {}, DynamicValue::ofList({})).text(),
            "expected map[string]any, got []interface {}");
  EXPECT_EQ(s().ValidateClass(3002, {}, text("x")).text(), "expected map[string]any, got string");
  // A map and a uid without a validator: only the uid message, no profile validator runs.
  EXPECT_EQ(s().ValidateClass(9999, {"cloud"}, map({})).text(), "unknown class UID: 9999");
  // A conforming event gives no error.
  EXPECT_TRUE(s().ValidateClass(3002, {}, map(authentication())).ok());
  // Uid 0 runs the base event's validator.
  EXPECT_EQ(s().ValidateClass(0, {}, map({})).text(),
            "activity_id is required\ncategory_uid is required\nclass_uid is required\n"
            "metadata is required\nseverity_id is required\ntime is required\n"
            "type_uid is required");
}

TEST_F(SchemaAPI, ValidateClassRunsProfilesInListOrder) {
  DynamicMap event = authentication();
  event["device"] = map({});
  event["severity_id"] = i64(7);
  const std::string host =
      "device: type_id is required\n"
      "at least one of [hostname, instance_uid, interface_name, interface_uid, ip, name, uid] "
      "must be set";
  // The class's messages first, then each profile's in list order; a repeated profile twice.
  EXPECT_EQ(s().ValidateClass(3002, {"host", "cloud", "host"}, map(event)).text(),
            "severity_id: invalid value 7\n" + host + "\ncloud is required\n" + host);
  // Profiles without a validator, known or not, are passed over; whether the class allows a
  // profile plays no part.
  EXPECT_EQ(s().ValidateClass(3002, {"container", "nope", "linux/linux_users"}, map(event)).text(),
            "severity_id: invalid value 7");
  EXPECT_EQ(s().ValidateClass(1001, {"host"}, map({})).text().find("device: "), std::string::npos);
  // Profile findings alone.
  event["severity_id"] = i64(1);
  EXPECT_EQ(s().ValidateClass(3002, {"security_control"}, map(event)).text(),
            "disposition_id is required");
  event["disposition_id"] = i64(19);
  EXPECT_EQ(s().ValidateClass(3002, {"security_control"}, map(event)).text(),
            "disposition_id: invalid value 19");
  event["disposition_id"] = i64(18);
  event["attacks"] =
      DynamicValue::ofList({map({{"tactics", DynamicValue()},
                                 {"technique", map({{"uid", text("T1")}})},
                                 {"version", text("v")}}),
                            map({{"tactics", DynamicValue()}, {"version", text("v")}})});
  EXPECT_EQ(s().ValidateClass(3002, {"security_control"}, map(event)).text(),
            "attacks[1]: technique is required");
}

TEST_F(SchemaAPI, ProfileValidatorsLookAtTheTopLevelOnly) {
  DynamicMap event = authentication();
  event["file"] = map({{"accessed_time_dt", text("bad")}});
  event["time_dt"] = text("2024-01-02T03:04:05.123+01:00");
  event["start_time_dt"] = i64(5);  // not a text: not examined
  EXPECT_TRUE(s().ValidateClass(3002, {"datetime"}, map(event)).ok());
  event["end_time_dt"] = text("2024-01-02t03:04:05Z");
  EXPECT_EQ(s().ValidateClass(3002, {"datetime"}, map(event)).text(),
            "end_time_dt: invalid value \"2024-01-02t03:04:05Z\"");

  DynamicMap cloudy = authentication();
  cloudy["region"] = text(std::string(70000, 'r'));
  cloudy["cloud"] = map({{"provider", text("p")}, {"account", map({})}});
  EXPECT_EQ(s().ValidateClass(3002, {"cloud"}, map(cloudy)).text(),
            "region: length 70000 exceeds max 65535\n"
            "cloud: account: at least one of [name, uid] must be set");
  cloudy.erase("region");
  cloudy["cloud"] = DynamicValue::ofList({});
  EXPECT_TRUE(s().ValidateClass(3002, {"cloud"}, map(cloudy)).ok());

  // Two findings of one nested validator below the host profile: one finding of two lines.
  DynamicMap host = authentication();
  host["actor"] =
      map({{"invoked_by", text(std::string(70000, 'i'))},
           {"authorizations",
            DynamicValue::ofList({map({{"decision", text(std::string(70000, 'd'))}})})}});
  // Authentication nests "actor" itself, so the class and then the profile report it.
  const std::string actor =
      "actor: invoked_by: length 70000 exceeds max 65535\n"
      "authorizations[0]: decision: length 70000 exceeds max 65535";
  EXPECT_EQ(s().ValidateClass(3002, {"host"}, map(host)).text(), actor + "\n" + actor);
  EXPECT_EQ(validate(*s().profileValidators.at("host"), host).text(), actor);
}

TEST_F(SchemaAPI, ValidateProfile) {
  EXPECT_TRUE(s().ValidateProfile(3002, "host").ok());
  EXPECT_EQ(s().ValidateProfile(1001, "host").text(),
            "profile \"host\" is not valid for class UID 1001");
  EXPECT_EQ(s().ValidateProfile(3002, "Host").text(),
            "profile \"Host\" is not valid for class UID 3002");
  // Known to the release, allowed by no class.
  EXPECT_EQ(s().ValidateProfile(3002, "container").text(),
            "profile \"container\" is not valid for class UID 3002");
  EXPECT_EQ(s().ValidateProfile(9999, "host").text(),
            "profile \"host\" is not valid for class UID 9999 (class has no profiles)");
  EXPECT_TRUE(s().ValidateProfile(0, "datetime").ok());
}

TEST_F(SchemaAPI, ValidateFieldCoverage) {
  // The four head paths alone, for authentication.
  EXPECT_EQ(s().ValidateFieldCoverage(3002, {}, kHead).text(),
            "missing required field \"activity_id\"\n"
            "missing required field \"severity_id\"\n"
            "missing required field \"time\"\n"
            "missing required field \"user\"\n"
            "at least one of [dst_endpoint service] must be mapped\n"
            "missing required field \"metadata.product\"");
  // Early exits: the class first, then the first unknown profile, before any coverage message.
  EXPECT_EQ(s().ValidateFieldCoverage(0, {}, kHead).text(), "unknown class UID: 0");
  EXPECT_EQ(s().ValidateFieldCoverage(3002, {"cloud", "nope", "other"}, kHead).text(),
            "unknown profile: \"nope\"");

  const Strings own3002 =
      plus(kHead, {"activity_id", "severity_id", "time", "user", "metadata.product", "service"});
  EXPECT_TRUE(s().ValidateFieldCoverage(3002, {}, own3002).ok());
  EXPECT_TRUE(s().ValidateFieldCoverage(3002, {"container"}, own3002).ok());
  // A path into an object names the attribute, and checks that object's own requirements.
  EXPECT_EQ(s().ValidateFieldCoverage(3002, {}, plus(own3002, {"src_endpoint.port"})).text(),
            "at least one of [src_endpoint.hostname src_endpoint.instance_uid "
            "src_endpoint.interface_name src_endpoint.interface_uid src_endpoint.ip "
            "src_endpoint.name src_endpoint.svc_name src_endpoint.uid] must be mapped");
  // Exactly one, with its count.
  const Strings own3003 =
      plus(kHead, {"activity_id", "severity_id", "time", "user", "metadata.product"});
  EXPECT_EQ(s().ValidateFieldCoverage(3003, {}, own3003).text(),
            "exactly one of [group privileges] must be mapped, got 0");
  EXPECT_EQ(s().ValidateFieldCoverage(3003, {}, plus(own3003, {"group", "privileges"})).text(),
            "exactly one of [group privileges] must be mapped, got 2");

  // Profile additions to the class, in profile order, and to objects.
  const Strings own3001 =
      plus(kHead, {"activity_id", "severity_id", "time", "user", "metadata.product"});
  EXPECT_EQ(
      s().ValidateFieldCoverage(3001, {"cloud"}, plus(own3001, {"cloud", "cloud.region"})).text(),
      "missing required field \"cloud.provider\"");
  const Strings own1001 = plus(
      kHead, {"activity_id", "severity_id", "time", "metadata.product", "actor", "device", "file"});
  EXPECT_TRUE(s().ValidateFieldCoverage(1001, {}, own1001).ok());
  EXPECT_EQ(s().ValidateFieldCoverage(1001, {"security_control"}, own1001).text(),
            "missing required field \"disposition_id\"");
  EXPECT_TRUE(s().ValidateFieldCoverage(1001, {"host"}, own1001).ok());
  EXPECT_EQ(
      s().ValidateFieldCoverage(1001, {"security_control", "security_control"}, own1001).text(),
      "missing required field \"disposition_id\"\nmissing required field \"disposition_id\"");

  Strings deviceOnly = own1001;
  std::replace(deviceOnly.begin(), deviceOnly.end(), std::string("device"),
               std::string("device.type_id"));
  EXPECT_EQ(s().ValidateFieldCoverage(1001, {}, deviceOnly).text(),
            "at least one of [device.hostname device.instance_uid device.interface_name "
            "device.interface_uid device.ip device.name device.uid] must be mapped");
  Strings actorOnly = own1001;
  std::replace(actorOnly.begin(), actorOnly.end(), std::string("actor"),
               std::string("actor.idp.name"));
  EXPECT_EQ(s().ValidateFieldCoverage(1001, {}, actorOnly).text(),
            "at least one of [actor.invoked_by actor.process actor.session actor.user] must be "
            "mapped");
  // A head that is no object attribute, or of the generic object type, is passed over.
  EXPECT_TRUE(
      s().ValidateFieldCoverage(1001, {}, plus(own1001, {"nothing.x", "unmapped.y.z"})).ok());
}

TEST_F(SchemaAPI, CoverageOfSiblingObjectsInAnyOrder) {
  const Strings own1001 = plus(kHead, {"activity_id", "severity_id", "time", "metadata.product",
                                       "actor.idp.name", "device.type_id", "file"});
  Strings got = lines(s().ValidateFieldCoverage(1001, {}, own1001).text());
  Strings want = {
      "at least one of [actor.invoked_by actor.process actor.session actor.user] must be mapped",
      "at least one of [device.hostname device.instance_uid device.interface_name "
      "device.interface_uid device.ip device.name device.uid] must be mapped"};
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

TEST_F(SchemaAPI, LookupFieldType) {
  struct Case {
    int64_t uid;
    Strings profiles;
    std::string path;
    std::string want;
  };
  const std::vector<Case> cases = {
      {3002, {}, "activity_id", "integer"},
      {3002, {}, "metadata.version", "string"},
      {3002, {}, "metadata", ""},
      {3002, {}, "time_dt", ""},
      {3002, {"datetime"}, "time_dt", "datetime"},
      {3002, {}, "time", "timestamp"},
      {3002, {}, "is_mfa", "boolean"},
      {3002, {}, "src_endpoint.port", "integer"},
      {3002, {}, "metadata.product.vendor_name", "string"},
      {3002, {}, "activity_id.x", ""},
      {3002, {}, "observables[0].name", ""},
      {3002, {}, "observables.name", "string"},
      {1007, {}, "process.namespace_pid", ""},
      {1007, {"container"}, "process.namespace_pid", "integer"},
      {1007, {"linux/linux_users"}, "process.group.name", "string"},
      {1007, {}, "process.group.name", ""},
      {1007, {"datetime"}, "actor.process.created_time_dt", "datetime"},
      {1007, {}, "actor.process.created_time", "timestamp"},
      {1007, {}, "process.parent_process.parent_process.user.org.name", "string"},
      {3005, {"cloud"}, "resource.cloud_partition", "string"},
      {3005, {}, "resource.cloud_partition", ""},
      {3001, {"cloud"}, "cloud.provider", "string"},
      {3001, {}, "cloud.provider", ""},
      {3001, {}, "enrichments.data", ""},
      {3001, {}, "unmapped.x", ""},
      {1001, {}, "file.xattributes.x", ""},
      {0, {}, "activity_id", ""},
      {0, {"datetime"}, "time_dt", ""},
      {9999, {"cloud"}, "cloud", ""},
      {4009, {}, "activity_id", "integer"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(s().LookupFieldType(c.uid, c.profiles, c.path), c.want) << c.uid << " " << c.path;
  }
}

TEST_F(SchemaAPI, DeepPathsEndWithoutDescendingForever) {
  std::string deep = "process";
  for (int i = 0; i < 100000; ++i) deep += ".parent_process";
  EXPECT_EQ(s().LookupFieldType(1007, {}, deep + ".pid"), "");
  EXPECT_EQ(s().LookupFieldType(1007, {}, "process.parent_process.pid"), "integer");
  const Strings paths = plus(kHead, {"activity_id", "severity_id", "time", "metadata.product",
                                     "actor", "device", "file", deep + ".pid"});
  // Each process level down to the bound reports its missing group; deeper levels are passed over.
  Strings got = lines(s().ValidateFieldCoverage(1007, {}, paths).text());
  EXPECT_EQ(got.size(), static_cast<size_t>(kMaxPathDepth));
  EXPECT_EQ(got[0], "at least one of [process.pid process.uid] must be mapped");
}

TEST_F(SchemaAPI, ConcurrentCallsShareTheRelease) {
  DynamicMap event = authentication();
  event["severity_id"] = i64(7);
  const DynamicValue data = map(event);
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        results[t] = s().ValidateClass(3002, {"host", "datetime"}, data).text();
        (void)s().LookupFieldType(3002, {"datetime"}, "src_endpoint.ip");
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, "severity_id: invalid value 7");
}

}  // namespace
}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
