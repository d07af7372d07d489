// Release 1.0.0's row of the release suite: the counts it is known by, the agreement of its
// validator rows with its tables, its patterns, and its tables and validators at work on the
// examples of its rows.
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/release_test_support.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport {

namespace {

const std::string kEndpointGroup =
    "at least one of [hostname, instance_uid, interface_name, interface_uid, ip, name, svc_name, "
    "uid] must be set";
const std::string kDeviceGroup =
    "at least one of [hostname, instance_uid, interface_name, interface_uid, ip, name, uid] must "
    "be set";
const std::string kNameUid = "at least one of [name, uid] must be set";
const std::string kActorGroup = "at least one of [invoked_by, process, session, user] must be set";

// Values of one attribute laid over the passing map of a validator: JSON texts, or "NaN".
struct Bounds {
  std::string validator, attr;
  Strings pass, fail;
};

// Each `pass` value gives no finding; each `fail` value gives `message(attr, n)` alone, n being the
// value truncated toward zero (the smallest 64-bit integer for NaN and values out of range).
void checkBounds(ReleaseRow& row, const std::vector<Bounds>& cases,
                 std::string (*message)(const std::string& attr, const std::string& n)) {
  const auto object = [](const Bounds& c, const std::string& v) {
    return "{\"" + c.attr + "\":" + (v == "NaN" ? std::string("\"@NaN\"") : v) + "}";
  };
  for (const auto& c : cases) {
    for (const auto& v : c.pass) row.validators.push_back({c.validator, object(c, v), "", true});
    for (const auto& v : c.fail) {
      const double d = v == "NaN" ? std::nan("") : std::stod(v);
      const std::string n = !(std::abs(d) < 0x1p63) ? "-9223372036854775808"
                                                    : std::to_string(static_cast<int64_t>(d));
      row.validators.push_back({c.validator, object(c, v), message(c.attr, n), true});
    }
  }
}

// The counts the release is known by: its profiles and patterns, the class, object and profile
// tables entry by entry, and the validators.
void theCountsTheReleaseIsKnownBy(const Schema& s) {
  EXPECT_EQ(s.version(), "1.0.0");
  EXPECT_EQ(s.validProfiles, (TextSet{"cloud", "container", "datetime", "host", "linux/linux_users",
                                      "security_control"}));
  const std::map<std::string, size_t> patternLengths = {
      {"regexDatetimeT", 68}, {"regexEmailT", 48}, {"regexHostnameT", 107},
      {"regexIPT", 1191},     {"regexMACT", 41},   {"regexUuidT", 75}};
  ASSERT_EQ(s.patterns.size(), patternLengths.size());
  for (const auto& [name, length] : patternLengths) {
    EXPECT_EQ(s.patterns.at(name)->pattern().size(), length) << name;
  }

  // classProfiles: 36 entries, all with cloud and datetime, 20 with host, 20 with
  // security_control, none with container or linux/linux_users; uid 0 only there.
  EXPECT_EQ(s.classProfiles.size(), 36u);
  std::map<std::string, int> allowing;
  for (const auto& [uid, names] : s.classProfiles) {
    for (const auto& n : names) ++allowing[n];
  }
  EXPECT_EQ(allowing,
            (std::map<std::string, int>{
                {"cloud", 36}, {"datetime", 36}, {"host", 20}, {"security_control", 20}}));
  EXPECT_EQ(s.classProfiles.at(0), (TextSet{"cloud", "datetime"}));
  EXPECT_EQ(s.classFieldReqs.size(), 35u);
  EXPECT_FALSE(s.classFieldReqs.contains(0));

  // classFieldReqs: 854 fieldTypes pairs by type; atLeastOne only for 3002 and 3006, justOne only
  // for 3003.
  std::map<std::string, int> classTypes;
  std::set<int64_t> withAtLeastOne, withJustOne;
  for (const auto& [uid, r] : s.classFieldReqs) {
    for (const auto& [attr, type] : r.fieldTypes) ++classTypes[type];
    if (!r.atLeastOne.empty()) withAtLeastOne.insert(uid);
    if (!r.justOne.empty()) withJustOne.insert(uid);
  }
  EXPECT_EQ(
      classTypes,
      (std::map<std::string, int>{
          {"boolean", 5}, {"integer", 341}, {"long", 1}, {"string", 399}, {"timestamp", 108}}));
  EXPECT_EQ(withAtLeastOne, (std::set<int64_t>{3002, 3006}));
  EXPECT_EQ(withJustOne, (std::set<int64_t>{3003}));

  // objectFieldReqs: 83 entries; 53 require 85 names; 35 hold 77 object pairs of 43 types; 82
  // have 510 scalar pairs; 25 have a group, none a justOne group.
  EXPECT_EQ(s.objectFieldReqs.size(), 83u);
  size_t requiring = 0, requiredNames = 0, withObjects = 0, objectPairs = 0, withTypes = 0,
         typePairs = 0, groups = 0, justOnes = 0;
  std::set<std::string> objectTypes;
  std::map<std::string, std::pair<int, int>> byType;  // type -> attributes, objects
  for (const auto& [name, r] : s.objectFieldReqs) {
    requiring += r.required.empty() ? 0 : 1;
    requiredNames += r.required.size();
    withObjects += r.objectFields.empty() ? 0 : 1;
    objectPairs += r.objectFields.size();
    for (const auto& [attr, type] : r.objectFields) objectTypes.insert(type);
    withTypes += r.fieldTypes.empty() ? 0 : 1;
    typePairs += r.fieldTypes.size();
    groups += r.atLeastOne.size();
    justOnes += r.justOne.size();
    std::set<std::string> typesHere;
    for (const auto& [attr, type] : r.fieldTypes) {
      ++byType[type].first;
      typesHere.insert(type);
    }
    for (const auto& t : typesHere) ++byType[t].second;
  }
  EXPECT_EQ(requiring, 53u);
  EXPECT_EQ(requiredNames, 85u);
  EXPECT_EQ(withObjects, 35u);
  EXPECT_EQ(objectPairs, 77u);
  EXPECT_EQ(objectTypes.size(), 43u);
  EXPECT_EQ(withTypes, 82u);
  EXPECT_EQ(typePairs, 510u);
  EXPECT_EQ(groups, 25u);
  EXPECT_EQ(justOnes, 0u);
  EXPECT_EQ(byType, (std::map<std::string, std::pair<int, int>>{{"boolean", {14, 9}},
                                                                {"float", {4, 3}},
                                                                {"integer", {68, 37}},
                                                                {"long", {9, 4}},
                                                                {"string", {386, 80}},
                                                                {"timestamp", {29, 13}}}));

  // The profile tables: a key per profile, 110 class entries, 16 object entries.
  std::map<std::string, size_t> perClass, perObject;
  for (const auto& [p, m] : s.profileClassFieldReqs) perClass[p] = m.size();
  for (const auto& [p, m] : s.profileObjectFieldReqs) perObject[p] = m.size();
  EXPECT_EQ(perClass, (std::map<std::string, size_t>{{"cloud", 35},
                                                     {"container", 0},
                                                     {"datetime", 35},
                                                     {"host", 20},
                                                     {"linux/linux_users", 0},
                                                     {"security_control", 20}}));
  EXPECT_EQ(perObject, (std::map<std::string, size_t>{{"cloud", 1},
                                                      {"container", 1},
                                                      {"datetime", 13},
                                                      {"host", 0},
                                                      {"linux/linux_users", 1},
                                                      {"security_control", 0}}));
  // Under each profile stand exactly the classes whose classProfiles hold it (uid 0 aside).
  for (const auto& [p, m] : s.profileClassFieldReqs) {
    for (const auto& [uid, names] : s.classProfiles) {
      EXPECT_EQ(m.contains(uid), uid != 0 && names.contains(p)) << p << " " << uid;
    }
  }

  // Validators: 36 classes (the classProfiles uids), 78 object types, 4 profiles.
  EXPECT_EQ(s.classValidators.size(), 36u);
  for (const auto& [uid, names] : s.classProfiles) EXPECT_TRUE(s.classValidators.contains(uid));
  size_t objects = 0;
  for (const auto& [name, v] : s.validatorsByName) objects += v->kind == ValidatorKind::Object;
  EXPECT_EQ(objects, 78u);
  EXPECT_EQ(s.profileValidators.size(), 4u);
  // The object types without a validator.
  std::set<std::string> without;
  for (const auto& [type, r] : s.objectFieldReqs) without.insert(type);
  for (const auto& [name, v] : s.validatorsByName) {
    if (v->kind == ValidatorKind::Object) without.erase(v->key);
  }
  EXPECT_EQ(without, (std::set<std::string>{"container", "display", "endpoint", "http_cookie",
                                            "network_traffic"}));
}

void requiredListsOfTheClassTable(const Schema& s) {
  EXPECT_EQ(
      s.classFieldReqs.at(4002).required,
      (Strings{"activity_id", "category_uid", "class_uid", "dst_endpoint", "http_request",
               "http_response", "metadata", "severity_id", "src_endpoint", "time", "type_uid"}));
  EXPECT_EQ(s.classFieldReqs.at(4009).required,
            (Strings{"category_uid", "class_uid", "direction_id", "email", "metadata",
                     "severity_id", "time", "type_uid"}));
  EXPECT_EQ(s.classFieldReqs.at(4004).required,
            (Strings{"activity_id", "category_uid", "class_uid", "metadata", "severity_id", "time",
                     "type_uid"}));
  for (int64_t uid : {4009, 4011, 4012}) {
    EXPECT_EQ(s.classFieldReqs.at(uid).fieldTypes.at("activity_id"), "integer") << uid;
  }
}

void validateClassRunsTheClassThenTheProfiles(const Schema& s) {
  DynamicMap event = nullsFor(*s.classValidators.at(3002));
  event["severity_id"] = DynamicValue::ofInt64(7);
  event["device"] = DynamicValue::ofMap({});
  const std::string host = "device: type_id is required\n" + kDeviceGroup;
  EXPECT_EQ(s.ValidateClass(3002, {"host", "container", "host"}, DynamicValue::ofMap(event)).text(),
            "severity_id: invalid value 7\n" + host + "\n" + host);
  EXPECT_EQ(s.ValidateClass(7777, {"host"}, DynamicValue::ofMap(event)).text(),
            "unknown class UID: 7777");
  // Whether the class allows a profile plays no part.
  event["severity_id"] = DynamicValue();
  EXPECT_EQ(
      s.ValidateClass(1001, {"host"}, DynamicValue::ofMap(nullsFor(*s.classValidators.at(1001))))
          .ok(),
      true);
  EXPECT_EQ(s.ValidateClass(3002, {"security_control"}, DynamicValue::ofMap(event)).text(),
            "disposition_id is required");
}

}  // namespace

ReleaseRow release_1_0_0() {
  ReleaseRow row;
  row.version = "1.0.0";
  row.datetimeNames = 16;
  row.checks.push_back({"TheCountsTheReleaseIsKnownBy", theCountsTheReleaseIsKnownBy});

  // Patterns
  {
    struct Case {
      std::string pattern, text;
      bool matches;
    };
    const std::vector<Case> cases = {
        {"regexDatetimeT", "2024-01-02T03:04:05", true},
        {"regexDatetimeT", "2024-01-02T03:04:05.678+01:00", true},
        {"regexDatetimeT", "2024-01-02T03:04:05Z", true},
        {"regexDatetimeT", "2024-01-02t03:04:05Z", false},
        {"regexDatetimeT", "2024-01-02T03:04:05z", false},
        {"regexDatetimeT", "2024-01-02 03:04:05Z", false},
        {"regexDatetimeT", "2024-01-02T03:04:05+0100", false},
        {"regexDatetimeT", "2024-01-02T03:04:05Z\n", false},
        {"regexIPT", " 10.0.0.1 ", true},
        {"regexIPT", "10x0x0x1", true},
        {"regexIPT", "::1", true},
        {"regexIPT", "::ffff:192.168.0.1", true},
        {"regexIPT", "fe80::1%eth0", true},
        {"regexIPT", "10.0.0.256", false},
        {"regexIPT", "10.0.0.01", false},
        {"regexIPT", "10.0.0", false},
        {"regexMACT", "00:1a-2B:3c:4D-5e", true},
        {"regexMACT", "001a.2b3c.4d5e", false},
        {"regexUuidT", "id {123e4567-e89b-12d3-a456-426614174000} end", true},
        {"regexUuidT", "123e4567e89b12d3a456426614174000", false},
        {"regexUuidT", "123e4567-e89b-12d3-a456-42661417400", false},
        {"regexUuidT", "123e4567-e89b-12d3-a456-42661417400g", false},
        {"regexHostnameT", "host", true},
        {"regexHostnameT", "a-b.example.com", true},
        {"regexHostnameT", "10.0.0.1", true},
        {"regexHostnameT", "example.com.", false},
        {"regexHostnameT", "-a.example.com", false},
        {"regexHostnameT", "a-.example.com", false},
        {"regexHostnameT", "a..b", false},
        {"regexHostnameT", "a_b", false},
        {"regexHostnameT", "", false},
        {"regexHostnameT", "host\n", false},
        {"regexEmailT", "first.last+tag@example.com", true},
        {"regexEmailT", "a@b.c.", true},
        {"regexEmailT", "a@example", false},
        {"regexEmailT", "a@ex_ample.com", false},
        {"regexEmailT", "a@b@c.d", false},
        {"regexEmailT", "a b@c.d", false},
    };
    for (const auto& c : cases) row.patterns.push_back({c.pattern, c.text, c.matches});
  }

  // ValidateProfile
  addCases(row.profiles,
           {
               {3002, "host", ""},
               {1001, "host", "profile \"host\" is not valid for class UID 1001"},
               {4001, "security_control", ""},
               {4004, "security_control",
                "profile \"security_control\" is not valid for class UID 4004"},
               {4010, "security_control",
                "profile \"security_control\" is not valid for class UID 4010"},
               {6001, "host", ""},
               {6003, "host", "profile \"host\" is not valid for class UID 6003"},
               {0, "cloud", ""},
               {0, "host", "profile \"host\" is not valid for class UID 0"},
               {3002, "container", "profile \"container\" is not valid for class UID 3002"},
               {1007, "linux/linux_users",
                "profile \"linux/linux_users\" is not valid for class UID 1007"},
               {99999, "cloud",
                "profile \"cloud\" is not valid for class UID 99999 (class has no profiles)"},
           });

  row.checks.push_back({"RequiredListsOfTheClassTable", requiredListsOfTheClassTable});

  // LookupFieldType
  {
    const std::vector<LookupCase> cases = {
        {4003, {"datetime"}, "query_time_dt", "datetime"},
        {4003, {}, "query_time_dt", ""},
        {1007, {"container"}, "process.namespace_pid", "integer"},
        {1007, {}, "process.namespace_pid", ""},
        {1007, {"linux/linux_users"}, "process.group.name", "string"},
        {1007, {}, "process.group.name", ""},
        {1007, {"datetime"}, "actor.process.created_time_dt", "datetime"},
        {1007, {}, "actor.process.created_time", "timestamp"},
        {2001, {"cloud"}, "resources.cloud_partition", "string"},
        {2001, {}, "resources.cloud_partition", ""},
        {3001, {"cloud"}, "cloud.provider", "string"},
        {3001, {}, "cloud.provider", ""},
        {3001, {}, "enrichments.data", ""},
        {3001, {}, "unmapped.x", ""},
        {1001, {}, "file.xattributes.x", ""},
        {3002, {}, "activity_id", "integer"},
        {3002, {}, "metadata.version", "string"},
        {3002, {}, "metadata", ""},
        {3002, {}, "time_dt", ""},
        {3002, {"datetime"}, "time_dt", "datetime"},
        {3002, {}, "src_endpoint.location.coordinates", "float"},
        {3002, {}, "is_mfa", "boolean"},
        {1004, {}, "size", "long"},
        {0, {"datetime"}, "time_dt", ""},  // uid 0 has no class entry and no profile addition
    };
    addCases(row.lookups, cases);
  }

  // ValidateFieldCoverage
  {
    const Strings head = {"class_uid", "metadata.version", "category_uid", "type_uid"};
    const auto with = [&](Strings more) {
      Strings out = head;
      out.insert(out.end(), more.begin(), more.end());
      return out;
    };
    // The coverage example of class 3002.
    row.coverage.push_back(
        {3002,
         {},
         head,
         "missing required field \"activity_id\"\nmissing required field \"severity_id\"\n"
         "missing required field \"time\"\nmissing required field \"user\"\n"
         "at least one of [dst_endpoint service] must be mapped\n"
         "missing required field \"metadata.product\""});
    const Strings own1001 = with({"activity_id", "severity_id", "time", "actor.user",
                                  "device.type_id", "device.name", "file.name", "file.type_id",
                                  "metadata.product.vendor_name", "metadata.product.name"});
    row.coverage.push_back({1001, {}, own1001, ""});
    row.coverage.push_back(
        {1001, {"security_control"}, own1001, "missing required field \"disposition_id\""});
    row.coverage.push_back({1001, {"host", "container"}, own1001, ""});
    Strings deviceTypeOnly = own1001;
    std::erase(deviceTypeOnly, "device.name");
    row.coverage.push_back(
        {1001,
         {},
         deviceTypeOnly,
         "at least one of [device.hostname device.instance_uid device.interface_name "
         "device.interface_uid device.ip device.name device.uid] must be mapped"});
    Strings actorIdp = own1001;
    actorIdp[std::find(actorIdp.begin(), actorIdp.end(), "actor.user") - actorIdp.begin()] =
        "actor.idp.name";
    row.coverage.push_back(
        {1001,
         {},
         actorIdp,
         "at least one of [actor.invoked_by actor.process actor.session actor.user] must be "
         "mapped"});
    const Strings own3001 = with({"activity_id", "severity_id", "time", "user",
                                  "metadata.product.vendor_name", "metadata.product.name"});
    row.coverage.push_back({3001,
                            {"cloud"},
                            with({"activity_id", "severity_id", "time", "user", "cloud.region",
                                  "metadata.product.vendor_name", "metadata.product.name"}),
                            "missing required field \"cloud.provider\""});
    row.coverage.push_back({3001, {"cloud", "nope"}, own3001, "unknown profile: \"nope\""});
    row.coverage.push_back({0, {}, head, "unknown class UID: 0"});
  }

  // EmptyObjects
  // What each validator makes of an empty object.
  {
    const Strings frame = {"activity_id", "category_uid", "class_uid", "metadata",
                           "severity_id", "time",         "type_uid"};
    const auto frameWith = [&](Strings own, bool activity = true) {
      Strings all = frame;
      if (!activity) all.erase(all.begin());
      all.insert(all.end(), own.begin(), own.end());
      std::sort(all.begin(), all.end());
      return required(all);
    };
    struct Case {
      std::string name, want;
    };
    const std::vector<Case> cases = {
        {"validateBaseEvent", frameWith({})},
        {"validateApplicationLifecycle", frameWith({"app"})},
        {"validateAPIActivity", frameWith({"actor", "api", "src_endpoint"})},
        {"validateFileActivity", frameWith({"actor", "device", "file"})},
        {"validateKernelExtension", frameWith({"actor", "device", "driver"})},
        {"validateKernelActivity", frameWith({"actor", "device", "kernel"})},
        {"validateMemoryActivity", frameWith({"actor", "device", "process"})},
        {"validateModuleActivity", frameWith({"actor", "device", "module"})},
        {"validateScheduledJobActivity", frameWith({"device", "job"})},
        {"validateProcessActivity", frameWith({"actor", "device", "process"})},
        {"validateSecurityFinding", frameWith({"finding", "state_id"})},
        {"validateAccountChange", frameWith({"user"})},
        {"validateAuthentication",
         frameWith({"user"}) + "\nat least one of [dst_endpoint, service] must be set"},
        {"validateAuthorizeSession",
         frameWith({"user"}) + "\nexactly one of [group, privileges] must be set, got 0"},
        {"validateEntityManagement", frameWith({"entity"})},
        {"validateUserAccess", frameWith({"privileges", "user"})},
        {"validateGroupManagement",
         frameWith({"group"}) + "\nat least one of [privileges, user] must be set"},
        {"validateNetworkActivity", frameWith({"dst_endpoint", "src_endpoint"})},
        {"validateHTTPActivity",
         frameWith({"dst_endpoint", "http_request", "http_response", "src_endpoint"})},
        {"validateDNSActivity", frameWith({"dst_endpoint", "src_endpoint"})},
        {"validateDhcpActivity", frameWith({})},
        {"validateRDPActivity", frameWith({"dst_endpoint", "src_endpoint"})},
        {"validateSmbActivity", frameWith({"dst_endpoint", "src_endpoint"})},
        {"validateSSHActivity", frameWith({"dst_endpoint", "src_endpoint"})},
        {"validateFtpActivity", frameWith({"dst_endpoint", "src_endpoint"})},
        {"validateEmailActivity", frameWith({"direction_id", "email"}, false)},
        {"validateNetworkFileActivity", frameWith({"actor", "file", "src_endpoint"})},
        {"validateEmailFileActivity", frameWith({"email_uid", "file"}, false)},
        {"validateEmailURLActivity", frameWith({"email_uid", "url"}, false)},
        {"validateInventoryInfo", frameWith({"device"})},
        {"validateConfigState", frameWith({"device"})},
        {"validateWebResourcesActivity", frameWith({"web_resources"})},
        {"validateWebResourceAccessActivity", frameWith({"http_request", "web_resources"})},
        {"validateWinRegistryKeyActivity", frameWith({"actor", "device", "reg_key"})},
        {"validateWinRegistryValueActivity", frameWith({"actor", "device", "reg_value"})},
        {"validateWinResourceActivity", frameWith({"actor", "device", "win_resource"})},
        {"validateProfileCloud", "cloud is required"},
        {"validateProfileDatetime", ""},
        {"validateProfileHost", ""},
        {"validateProfileSecurityControl", "disposition_id is required"},
        {"validateAccount", kNameUid},
        {"validateActor", kActorGroup},
        {"validateAnalytic", required({"name", "type_id"})},
        {"validateAPI", "operation is required"},
        {"validateAttack", required({"tactics", "technique", "version"})},
        {"validateDceRpc", required({"flags", "rpc_interface"})},
        {"validateDevice", "type_id is required\n" + kDeviceGroup},
        {"validateEmail", required({"from", "to"})},
        {"validateEnrichment", required({"data", "name", "value"})},
        {"validateFeature", kNameUid},
        {"validateFile", required({"name", "type_id"})},
        {"validateFinding", required({"title", "uid"})},
        {"validateGroup", kNameUid},
        {"validateHassh", "fingerprint is required"},
        {"validateHTTPRequest", ""},
        {"validateJob", required({"file", "name"})},
        {"validateKernelDriver", "file is required"},
        {"validateMalware", "classification_ids is required\n" + kNameUid},
        {"validateManagedEntity", kNameUid},
        {"validateMetadata", required({"product", "version"})},
        {"validateModule", "load_type_id is required"},
        {"validateNetworkEndpoint", kEndpointGroup},
        {"validateNetworkProxy", kEndpointGroup},
        {"validateNetworkInterface",
         "type_id is required\nat least one of [hostname, ip, mac, name] must be set"},
        {"validateObservable", required({"name", "type_id"})},
        {"validatePackage", required({"name", "version"})},
        {"validateProduct", "vendor_name is required\n" + kNameUid},
        {"validateRelatedEvent", "uid is required"},
        {"validateRequest", "uid is required"},
        {"validateRemediation", ""},
        {"validateResponse", ""},
        {"validateSession", ""},
        {"validateReputation", required({"base_score", "score_id"})},
        {"validateResourceDetails", kNameUid},
        {"validateRule", kNameUid},
        {"validateService", kNameUid},
        {"validateRpcInterface", required({"uuid", "version"})},
        {"validateSan", required({"name", "type"})},
        {"validateTactic", kNameUid},
        {"validateTechnique", kNameUid},
        {"validateWebResource", kNameUid},
        {"validateTLS", "version is required"},
        {"validateTLSExtension", "type_id is required"},
        {"validateURL", "at least one of [path, url_string] must be set"},
        {"validateUser", "type_id is required\n" + kNameUid},
        {"validateVulnerability", "cve is required"},
        {"validateWinRegistryKey", "path is required"},
        {"validateWinRegistryValue", required({"name", "path"})},
        {"validateWinWinResource", "type_id is required\n" + kNameUid},
    };
    for (const auto& c : cases) row.validators.push_back({c.name, "{}", c.want, false});
  }

  // EnumerationBounds
  // Integer enumerations at their bounds: doubles count truncated toward zero, the message prints
  // the truncated integer, and texts pass unexamined.
  {
    const std::vector<Bounds> cases = {
        {"validateBaseEvent", "activity_id", {"0", "99", "\"1\""}, {"1"}},
        {"validateBaseEvent", "type_uid", {"0", "99"}, {"100"}},
        {"validateBaseEvent", "class_uid", {"0", "0.7"}, {"1001"}},
        {"validateBaseEvent", "severity_id", {"6", "99"}, {"7", "98", "-1", "1e20"}},
        {"validateBaseEvent", "status_id", {"2", "99"}, {"3"}},
        {"validateFileActivity", "activity_id", {"14", "99", "14.9", "-0.5"}, {"15", "-1", "15.2"}},
        {"validateFileActivity", "type_uid", {"100114", "100199"}, {"100115", "100099"}},
        {"validateKernelExtension", "activity_id", {"2"}, {"3"}},
        {"validateMemoryActivity", "activity_id", {"8"}, {"9"}},
        {"validateApplicationLifecycle", "type_uid", {"600204"}, {"600205", "600399"}},
        {"validateAPIActivity", "type_uid", {"600399"}, {"600204", "600205"}},
        {"validateAPIActivity", "activity_id", {"4", "99"}, {"5"}},
        {"validateAPIActivity", "class_uid", {"6003"}, {"6002"}},
        {"validateAccountChange", "activity_id", {"9"}, {}},
        {"validateAccountChange", "type_uid", {"300109", "300199"}, {"300110", "99"}},
        {"validateAccountChange", "class_uid", {"3001.8", "\"3002\""}, {"3002"}},
        {"validateAuthentication", "activity_id", {"4", "99"}, {"9", "5"}},
        {"validateAuthentication", "type_uid", {"300204", "300299"}, {"300205"}},
        {"validateAuthentication",
         "logon_type_id",
         {"0", "2", "5", "7", "13", "99", "12.9"},
         {"1", "6", "14", "98", "-1", "6.5"}},
        {"validateAuthentication", "auth_protocol_id", {"10", "99"}, {"11", "-1"}},
        {"validateAuthorizeSession", "activity_id", {"2"}, {"3"}},
        {"validateAuthorizeSession", "type_uid", {"300302", "300399"}, {"300303"}},
        {"validateEntityManagement", "activity_id", {"4.9", "99", "\"9\""}, {"5", "-1"}},
        {"validateEntityManagement", "type_uid", {"300404", "300499"}, {"300405"}},
        {"validateEntityManagement", "class_uid", {"3004"}, {"3006"}},
        {"validateGroupManagement", "type_uid", {"300600", "300604", "300699"}, {"300404"}},
        {"validateGroupManagement", "category_uid", {"3.7"}, {"4"}},
        {"validateInventoryInfo", "activity_id", {"2.9", "99"}, {"3", "-1"}},
        {"validateInventoryInfo", "type_uid", {"500102", "500199"}, {"500103"}},
        {"validateInventoryInfo", "category_uid", {"5"}, {"3"}},
        {"validateConfigState", "type_uid", {"500200", "500202", "500299"}, {"500102"}},
        {"validateConfigState", "class_uid", {"5002"}, {"5001"}},
        {"validateHTTPActivity", "activity_id", {"7", "8"}, {"9"}},
        {"validateHTTPActivity", "class_uid", {"4002.9", "\"4003\""}, {"4003"}},
        {"validateDNSActivity", "activity_id", {"6"}, {"7", "8"}},
        {"validateDNSActivity",
         "rcode_id",
         {"0", "11", "16", "25", "99", "16.9", "\"12\""},
         {"12", "15", "26", "-1"}},
        {"validateDhcpActivity", "activity_id", {"9"}, {"10"}},
        {"validateFtpActivity", "activity_id", {"6"}, {"7"}},
        {"validateEmailActivity", "activity_id", {"99", "3"}, {"4", "-1"}},
        {"validateEmailActivity", "direction_id", {"3.7", "-0.9", "\"5\""}, {"4.2"}},
        {"validateEmailActivity", "type_uid", {"400900", "400903", "400999"}, {"400904", "401100"}},
        {"validateEmailActivity", "class_uid", {"4009"}, {"4011"}},
        {"validateEmailActivity", "category_uid", {"4"}, {"3"}},
        {"validateEmailFileActivity", "type_uid", {"401103", "401199"}, {"401104"}},
        {"validateEmailURLActivity", "type_uid", {"401203", "401299"}, {"401204"}},
        {"validateModuleActivity", "class_uid", {"1005", "1005.7", "\"1005\""}, {"1004.9", "1006"}},
        {"validateModuleActivity", "activity_id", {"99", "1"}, {"3"}},
        {"validateModuleActivity", "type_uid", {"100599", "100502"}, {"100503"}},
        {"validateModuleActivity", "severity_id", {"99"}, {"7", "-1", "NaN"}},
        {"validateScheduledJobActivity", "activity_id", {"6"}, {"7"}},
        {"validateScheduledJobActivity", "type_uid", {"100606"}, {"100607"}},
        {"validateProcessActivity", "injection_type_id", {"99", "2"}, {"3"}},
        {"validateProcessActivity", "activity_id", {"5"}, {"6"}},
        {"validateWinRegistryKeyActivity", "activity_id", {"5", "99"}, {"10"}},
        {"validateWinRegistryKeyActivity", "type_uid", {"20100105", "20100199"}, {"20100110"}},
        {"validateWinRegistryValueActivity", "activity_id", {"4"}, {"5"}},
        {"validateWinRegistryValueActivity", "type_uid", {"20100204"}, {"20100205"}},
        {"validateWinResourceActivity", "activity_id", {"1", "99"}, {"2"}},
        {"validateWinResourceActivity", "type_uid", {"20100301", "20100399"}, {"20100302"}},
        {"validateSecurityFinding", "risk_level_id", {"4", "4.9", "\"99\""}, {"99", "5"}},
        {"validateSecurityFinding", "confidence_id", {"3", "99"}, {"4"}},
        {"validateSecurityFinding", "impact_id", {"4", "99"}, {"5.2"}},
        {"validateSecurityFinding", "state_id", {"4", "99"}, {"5"}},
        {"validateSecurityFinding", "category_uid", {"2"}, {"3"}},
        {"validateUserAccess", "class_uid", {"3005"}, {"2001"}},
        {"validateUserAccess", "type_uid", {"300502"}, {"200101"}},
        {"validateNetworkActivity", "activity_id", {"6"}, {"7"}},
        {"validateRDPActivity", "type_uid", {"400506"}, {"400106"}},
        {"validateNetworkFileActivity", "activity_id", {"14", "99"}, {"15"}},
        {"validateNetworkFileActivity", "type_uid", {"401014", "401099"}, {"401015"}},
        {"validateSmbActivity", "share_type_id", {"3", "99", "3.9", "\"4\""}, {"4", "-1"}},
        {"validateSSHActivity", "type_uid", {"400799"}, {"400699"}},
        {"validateWebResourcesActivity", "activity_id", {"8", "99"}, {"9"}},
        {"validateWebResourcesActivity", "type_uid", {"600108", "600199"}, {"600109"}},
        {"validateWebResourceAccessActivity", "activity_id", {"4.9"}, {"5"}},
        {"validateWebResourceAccessActivity", "type_uid", {"600404"}, {"600199"}},
        {"validateProfileSecurityControl", "disposition_id", {"99", "18"}, {"19"}},
        {"validateAccount", "type_id", {"99", "10", "10.9", "\"11\""}, {"11", "-1"}},
        {"validateAnalytic", "type_id", {"4"}, {"5"}},
        {"validateDevice", "type_id", {"8", "99"}, {"9"}},
        {"validateDevice", "risk_level_id", {"4"}, {"5", "99"}},
        {"validateFile", "type_id", {"7", "99", "7.9", "-0.5", "\"3\""}, {"8", "-1"}},
        {"validateDNSQuery", "opcode_id", {"6"}, {"7", "99"}},
        {"validateFingerprint",
         "algorithm_id",
         {"7", "99", "7.9", "-0.5", "\"3\""},
         {"8", "-1", "8.5"}},
        {"validateNetworkConnectionInfo", "protocol_ver_id", {"0", "4", "6", "99"}, {"1", "5"}},
        {"validateNetworkConnectionInfo", "boundary_id", {"11"}, {"12"}},
        {"validateNetworkConnectionInfo", "direction_id", {"3"}, {"4"}},
        {"validateObservable", "type_id", {"10", "20", "30", "99"}, {"11", "19", "31"}},
        {"validateOS",
         "type_id",
         {"0", "99", "100", "101", "200", "201", "300", "301", "302", "400", "401", "402",
          "\"100\""},
         {"1", "98", "102", "199", "202", "303", "403"}},
        {"validateTLSExtension",
         "type_id",
         {"0", "1", "5", "10", "13", "16", "18", "21", "41", "45", "47", "51", "99", "51.9"},
         {"2", "4", "6", "9", "11", "12", "17", "22", "40", "46", "52", "98", "-1", "46.7"}},
        {"validateUser", "type_id", {"3", "99", "3.99", "\"x\""}, {"4"}},
        {"validateWinRegistryValue", "type_id", {"10", "99"}, {"11"}},
        {"validateWinWinResource", "type_id", {"37", "99"}, {"38"}},
        {"validateReputation", "score_id", {"0", "10", "99", "10.9", "\"1\""}, {"11", "98", "-1"}},
        {"validateProcess", "integrity_id", {"6", "99"}, {"7"}},
        {"validateKernel", "type_id", {"2", "99"}, {"3"}},
        {"validateKillChain", "phase_id", {"7", "99"}, {"8"}},
        {"validateJob", "run_state_id", {"4", "99"}, {"5"}},
        {"validateModule", "load_type_id", {"5", "99"}, {"6"}},
        {"validateDigitalSignature", "algorithm_id", {"4", "99"}, {"5"}},
        {"validateNetworkInterface", "type_id", {"4", "99"}, {"5"}},
    };
    checkBounds(row, cases, [](const std::string& attr, const std::string& n) {
      return attr + ": invalid value " + n;
    });
  }

  // PortRanges
  {
    const std::vector<Bounds> cases = {
        {"validateNetworkEndpoint",
         "port",
         {"0", "65535", "80.9", "65535.5", "-0.5", "\"80\"", "true", "null"},
         {"65536", "-1", "-1.5", "65536.2", "NaN"}},
        {"validateNetworkProxy", "port", {"0", "65535"}, {"65536", "-1"}},
        {"validateURL", "port", {"0", "65535", "65535.5", "-0.5", "\"x\""}, {"65536", "-1"}},
        {"validateFtpActivity", "port", {"0", "65535", "65535.9", "\"x\""}, {"65536", "-1"}},
    };
    checkBounds(row, cases, [](const std::string& attr, const std::string& n) {
      return attr + ": value " + n + " is out of range [0, 65535]";
    });
  }

  // TextBounds
  // Text bounds at their limits (bytes, not characters), and attributes the rows leave unbounded.
  {
    struct Case {
      std::string validator, attr;
      size_t limit;  // 0: no bound
    };
    const std::vector<Case> cases = {
        {"validateBaseEvent", "message", 65535},
        {"validateBaseEvent", "raw_data", 65535},
        {"validateFileActivity", "component", 65535},
        {"validateMemoryActivity", "base_address", 65535},
        {"validateAuthentication", "auth_protocol", 65535},
        {"validateAuthentication", "logon_type", 65535},
        {"validateEntityManagement", "comment", 65535},
        {"validateEmailActivity", "banner", 65535},
        {"validateEmailActivity", "smtp_hello", 65535},
        {"validateEmailFileActivity", "email_uid", 65535},
        {"validateProcessActivity", "injection_type", 65535},
        {"validateWinRegistryKeyActivity", "create_mask", 65535},
        {"validateRDPActivity", "protocol_ver", 65535},
        {"validateSecurityFinding", "risk_level", 65535},
        {"validateProfileCloud", "region", 65535},
        {"validateUser", "uid", 65535},
        {"validateTactic", "name", 65535},
        {"validateRpcInterface", "version", 65535},
        {"validateFingerprint", "value", 64},
        {"validateDevice", "subnet", 40},
        {"validateUser", "name", 0},
        {"validateFile", "name", 0},
        {"validateProcess", "name", 0},
        {"validateURL", "url_string", 0},
        {"validateNetworkEndpoint", "hostname", 0},
        {"validateAccountChange", "comment", 0},
        {"validateGroupManagement", "comment", 0},
        {"validateRDPActivity", "capabilities", 0},
        {"validateRDPActivity", "certificate_chain", 0},
        {"validateSmbActivity", "client_dialects", 0},
        {"validateWinRegistryValueActivity", "create_mask", 0},
        {"validateSecurityFinding", "data_sources", 0},
    };
    for (const auto& c : cases) {
      const size_t n = c.limit ? c.limit : 70000;
      row.validators.push_back(
          {c.validator, "{\"" + c.attr + "\":\"@" + std::to_string(n) + "\"}", "", true});
      if (!c.limit) continue;
      row.validators.push_back(
          {c.validator, "{\"" + c.attr + "\":\"@" + std::to_string(n + 1) + "\"}",
           c.attr + ": length " + std::to_string(n + 1) + " exceeds max " + std::to_string(n),
           true});
    }
    // 30 characters of three bytes each.
    std::string euros;
    for (int i = 0; i < 30; ++i) euros += "\xe2\x82\xac";
    row.validators.push_back({"validateFingerprint", "{\"value\":\"" + euros + "\"}",
                              "value: length 90 exceeds max 64", true});
  }

  // Examples
  // The examples and edge cases of the rows, each on its own or over a map that passes the
  // validator (its required names and the first of its group present as null).
  {
    struct Case {
      std::string validator, overlay, want;
      bool onBase = true;
    };
    const std::string ip41 = "0123456789012345678901234567890123456789x";
    const std::string mac33 = "0123456789012345678901234567890xy";
    const std::vector<Case> cases = {
        // Profiles.
        {"validateProfileHost",
         R"({"actor":{"invoked_by":"@70000","authorizations":[{"decision":"@70000"}]}})",
         "actor: invoked_by: length 70000 exceeds max 65535\n"
         "authorizations[0]: decision: length 70000 exceeds max 65535"},
        {"validateProfileCloud", R"({"cloud":{"provider":"p","account":{}}})",
         "cloud: account: " + kNameUid},
        {"validateProfileCloud", R"({"cloud":[]})", ""},
        {"validateProfileCloud", R"({"cloud":{"provider":"p","region":"@70000"}})",
         "cloud: region: length 70000 exceeds max 65535"},
        {"validateProfileDatetime",
         R"({"time_dt":"2024-01-02T03:04:05Z","file":{"accessed_time_dt":"bad"},"start_time_dt":5})",
         ""},
        {"validateProfileDatetime", R"({"time_dt":"2024-01-02 03:04:05"})",
         "time_dt: invalid value \"2024-01-02 03:04:05\""},
        {"validateProfileSecurityControl",
         R"({"attacks":[{"tactics":[],"technique":{"uid":"T1"},"version":"v"},)"
         R"({"tactics":[],"version":"v"}]})",
         "attacks[1]: technique is required"},
        // Objects.
        {"validateAccount", R"({"type_id":5})", kNameUid, false},
        {"validateAccount", R"({"type_id":5,"uid":"u"})", "", false},
        {"validateAnalytic", R"({"related_analytics":[{"type_id":1}]})",
         "related_analytics[0]: name is required"},
        {"validateCVSS", R"({"depth":"base"})", "depth: invalid value \"base\""},
        {"validateCVSS", R"({"depth":"Environmental"})", ""},
        {"validateCVSS", R"({"depth":"@65536"})",
         "depth: invalid value \"" + std::string(65536, 'a') +
             "\"\ndepth: length 65536 exceeds max 65535"},
        {"validateActor", R"({"invoked_by":"x"})", "", false},
        {"validateActor", R"({"user":[{}]})", ""},
        {"validateCertificate", R"({"fingerprints":{}})", ""},
        {"validateDevice", R"({"ip":null})", "type_id is required", false},
        {"validateDevice", R"({"groups":[7,{},"x",{}]})",
         "groups[1]: " + kNameUid + "\ngroups[3]: " + kNameUid},
        {"validateDevice", R"({"ip":")" + ip41 + "\"}",
         "ip: length 41 exceeds max 40\nip: invalid value \"" + ip41 + "\""},
        {"validateDevice", R"({"ip":")" + ip41.substr(1) + "\"}",
         "ip: invalid value \"" + ip41.substr(1) + "\""},
        {"validateFile", R"({"owner":{}})", "owner: type_id is required\n" + kNameUid},
        {"validateFile", R"({"hashes":[{"algorithm_id":1,"value":"v"},"t",{}]})",
         "hashes[2]: algorithm_id is required\nvalue is required"},
        {"validateDNSQuery", R"({"hostname":"@drop"})", "hostname is required"},
        {"validateDNSQuery", R"({"hostname":5})", ""},
        {"validateEmail", R"({"to":["x","y"],"from":"a@b.co"})", ""},
        {"validateEmail", R"({"from":"a@b"})", "from: invalid value \"a@b\""},
        {"validateDeviceHwInfo", R"({"desktop_display":{"color_depth":"x"}})", ""},
        {"validateHTTPRequest", R"({"http_method":"GET"})", ""},
        {"validateHTTPRequest", R"({"http_method":"get"})", "http_method: invalid value \"get\""},
        {"validateHTTPRequest", R"({"http_method":"PATCH"})",
         "http_method: invalid value \"PATCH\""},
        {"validateHTTPRequest", R"({"http_method":""})", "http_method: invalid value \"\""},
        {"validateHTTPRequest", R"({"http_method":1})", ""},
        {"validateHTTPRequest", R"({"http_headers":["t",{"name":"n"}]})",
         "http_headers[1]: value is required"},
        {"validateMalware", R"({"classification_ids":[],"name":null})", "", false},
        {"validateHassh", R"({"fingerprint":{}})",
         "fingerprint: algorithm_id is required\nvalue is required"},
        {"validateJob", R"({"file":"f","name":"@drop"})", "name is required"},
        {"validateMetadata", R"({"version":"@drop","product":{}})",
         "version is required\nproduct: vendor_name is required\n" + kNameUid},
        {"validateNetworkEndpoint", R"({"domain":"d","port":1})", kEndpointGroup, false},
        {"validateNetworkEndpoint", R"({"hostname":"@70000"})", ""},
        {"validateNetworkEndpoint", R"({"hostname":"a_b"})", "hostname: invalid value \"a_b\""},
        {"validateNetworkEndpoint", R"({"mac":")" + mac33 + "\"}",
         "mac: length 33 exceeds max 32\nmac: invalid value \"" + mac33 + "\""},
        {"validateNetworkConnectionInfo", R"({"direction_id":null})", ""},
        {"validateProcess", R"({"parent_process":{}})",
         "parent_process: at least one of [pid, uid] must be set"},
        {"validateProcess", R"({"parent_process":{"pid":2,"parent_process":{}}})",
         "parent_process: parent_process: at least one of [pid, uid] must be set"},
        {"validateProcess", R"({"parent_process":{"pid":2,"integrity_id":7,"uid":"@65536"}})",
         "parent_process: integrity_id: invalid value 7\nuid: length 65536 exceeds max 65535"},
        {"validateProcess", R"({"parent_process":"x"})", ""},
        {"validateProcess",
         R"({"integrity_id":7,"cmd_line":"@65536","integrity":"@65536","sandbox":"@65536",)"
         R"("uid":"@65536","file":{},"parent_process":{},"session":{"uuid":"x"},"user":{}})",
         "integrity_id: invalid value 7\ncmd_line: length 65536 exceeds max 65535\n"
         "integrity: length 65536 exceeds max 65535\nsandbox: length 65536 exceeds max 65535\n"
         "uid: length 65536 exceeds max 65535\nfile: name is required\ntype_id is required\n"
         "parent_process: at least one of [pid, uid] must be set\n"
         "session: uuid: invalid value \"x\"\nuser: type_id is required\n" +
             kNameUid},
        {"validateResourceDetails", R"({"owner":{}})",
         kNameUid + "\nowner: type_id is required\n" + kNameUid, false},
        {"validateResourceDetails",
         R"({"name":"r","owner":{"type_id":1,"name":"o","groups":[{}]}})",
         "owner: groups[0]: " + kNameUid},
        {"validateResourceDetails", R"({"group":{},"owner":{"name":"o"}})",
         "group: " + kNameUid + "\nowner: type_id is required"},
        {"validateTLS", R"({"sans":[{}]})", "sans[0]: name is required\ntype is required"},
        {"validateTLS", R"({"extension_list":["t",{}]})", "extension_list[1]: type_id is required"},
        {"validateTLS", R"({"extension_list":{}})", ""},
        {"validateTLS",
         R"({"certificate":{},"extension_list":[{}],"ja3_hash":{},"ja3s_hash":{},"sans":[{}]})",
         "certificate: fingerprints is required\nissuer is required\nserial_number is required\n"
         "extension_list[0]: type_id is required\n"
         "ja3_hash: algorithm_id is required\nvalue is required\n"
         "ja3s_hash: algorithm_id is required\nvalue is required\n"
         "sans[0]: name is required\ntype is required"},
        {"validateUser", R"({"groups":["a","b"]})", ""},
        {"validateUser",
         R"({"type_id":7,"uid":"@65536","email_addr":"bad","org":{},"name":"@drop"})",
         "type_id: invalid value 7\nemail_addr: invalid value \"bad\"\n"
         "uid: length 65536 exceeds max 65535\norg: " +
             kNameUid},
        {"validateURL", R"({"hostname":"a_b","port":65536,"scheme":"@65536"})",
         "at least one of [path, url_string] must be set\nhostname: invalid value \"a_b\"\n"
         "port: value 65536 is out of range [0, 65535]\nscheme: length 65536 exceeds max 65535",
         false},
        {"validateVulnerability", R"({"cve":{},"packages":["a","b",{}]})",
         "cve: uid is required\npackages[2]: name is required\nversion is required"},
        {"validateVulnerability", R"({"cve":"CVE-1"})", ""},
        {"validateRpcInterface", R"({"uuid":"{0123abcd-0123-abcd-0123-0123456789ab}"})", ""},
        {"validateRpcInterface", R"({"uuid":"90123abcd-0123-abcd-0123-0123456789abc"})", ""},
        {"validateRpcInterface", R"({"uuid":"0123abc-0123-abcd-0123-0123456789ab"})",
         "uuid: invalid value \"0123abc-0123-abcd-0123-0123456789ab\""},
        {"validateRpcInterface", R"({"uuid":"0123abcd-0123-abcd-0123-0123456789ag"})",
         "uuid: invalid value \"0123abcd-0123-abcd-0123-0123456789ag\""},
        {"validateRpcInterface", R"({"uuid":5})", ""},
        {"validateProduct", R"({"feature":{}})", "feature: " + kNameUid},
        {"validateProduct", R"({"feature":"f"})", ""},
        {"validateReputation", R"({"base_score":"x","score_id":"1"})", ""},
        // Classes.
        {"validateBaseEvent", R"({"time":"@drop","severity_id":7,"raw_data":"@70000"})",
         "time is required\nseverity_id: invalid value 7\n"
         "raw_data: length 70000 exceeds max 65535"},
        {"validateBaseEvent", R"({"metadata":"m","time":{}})", ""},
        {"validateBaseEvent", R"({"metadata":{}})",
         "metadata: product is required\nversion is required"},
        {"validateBaseEvent", R"({"enrichments":["t",{}],"observables":{}})",
         "enrichments[1]: data is required\nname is required\nvalue is required"},
        {"validateFileActivity",
         R"({"actor":{},"class_uid":1002,"activity_id":1,"type_uid":100101,"component":"@65536"})",
         "class_uid: invalid value 1002\ncomponent: length 65536 exceeds max 65535\nactor: " +
             kActorGroup},
        {"validateFileActivity", R"({"class_uid":1003,"type_uid":100301})",
         "class_uid: invalid value 1003\ntype_uid: invalid value 100301"},
        {"validateFileActivity", R"({"activity_id":1,"type_uid":100102,"file_result":"x"})", ""},
        {"validateFileActivity", R"({"file":{}})", "file: name is required\ntype_id is required"},
        {"validateFileActivity", R"({"observables":[5,{}]})",
         "observables[1]: name is required\ntype_id is required"},
        {"validateKernelExtension", R"({"driver":{"file":{}}})",
         "driver: file: name is required\ntype_id is required"},
        {"validateAccountChange", R"({"user":{}})", "user: type_id is required\n" + kNameUid},
        {"validateAccountChange", R"({"user_result":{}})",
         "user_result: type_id is required\n" + kNameUid},
        {"validateAccountChange", R"({"activity_id":3,"type_uid":300101})", ""},
        {"validateAuthentication", R"({"service":null})", ""},
        {"validateAuthentication", R"({"dst_endpoint":"@drop","service":{"name":"s"}})", ""},
        {"validateAuthentication", R"({"logon_process":{}})",
         "logon_process: at least one of [pid, uid] must be set"},
        {"validateAuthorizeSession", R"({"group":{},"privileges":[]})",
         "exactly one of [group, privileges] must be set, got 2\ngroup: " + kNameUid},
        {"validateAuthorizeSession", R"({"group":"@drop","privileges":5})", ""},
        {"validateApplicationLifecycle", R"({"app":{}})",
         "app: vendor_name is required\n" + kNameUid},
        {"validateApplicationLifecycle", R"({"app":"a"})", ""},
        {"validateAPIActivity", R"({"actor":{},"src_endpoint":{},"resources":["t",{}]})",
         "actor: " + kActorGroup + "\nresources[1]: " + kNameUid +
             "\nsrc_endpoint: " + kEndpointGroup},
        {"validateAPIActivity", R"({"dst_endpoint":{}})", "dst_endpoint: " + kEndpointGroup},
        {"validateGroupManagement", R"({"user":"u"})", ""},
        {"validateGroupManagement", R"({"user":{}})", "user: type_id is required\n" + kNameUid},
        {"validateEntityManagement", R"({"entity":{}})", "entity: " + kNameUid},
        {"validateEntityManagement", R"({"entity_result":{}})", "entity_result: " + kNameUid},
        {"validateConfigState", R"({"cis_benchmark_result":{}})",
         "cis_benchmark_result: name is required"},
        {"validateInventoryInfo", R"({"cis_benchmark_result":{}})", ""},
        {"validateInventoryInfo", R"({"device":{}})",
         "device: type_id is required\n" + kDeviceGroup},
        {"validateFtpActivity", R"({"name":"@65536","port":65536,"raw_data":"@65536"})",
         "name: length 65536 exceeds max 65535\nport: value 65536 is out of range [0, 65535]\n"
         "raw_data: length 65536 exceeds max 65535"},
        {"validateDNSActivity", R"({"class_uid":4002,"rcode_id":12,"severity_id":7})",
         "class_uid: invalid value 4002\nrcode_id: invalid value 12\nseverity_id: invalid value 7"},
        {"validateDNSActivity", R"({"answers":["t",{}],"connection_info":{}})",
         "answers[1]: class is required\nrdata is required\ntype is required\n"
         "connection_info: direction_id is required"},
        {"validateDhcpActivity", R"({"relay":{}})",
         "relay: type_id is required\nat least one of [hostname, ip, mac, name] must be set"},
        {"validateHTTPActivity", R"({"http_request":"x"})", ""},
        {"validateEmailActivity", R"({"email":"@drop","direction_id":5,"smtp_hello":"@70000"})",
         "email is required\ndirection_id: invalid value 5\n"
         "smtp_hello: length 70000 exceeds max 65535"},
        {"validateEmailActivity", R"({"email":{}})", "email: from is required\nto is required"},
        {"validateEmailActivity",
         R"({"dst_endpoint":{},"email_auth":{"spf":"@65536"},)"
         R"("src_endpoint":{}})",
         "dst_endpoint: " + kEndpointGroup + "\nemail_auth: spf: length 65536 exceeds max 65535" +
             "\nsrc_endpoint: " + kEndpointGroup},
        {"validateEmailURLActivity", R"({"url":null})", ""},
        {"validateModuleActivity", R"({"module":{}})", "module: load_type_id is required"},
        {"validateModuleActivity", R"({"device":{}})",
         "device: type_id is required\n" + kDeviceGroup},
        {"validateModuleActivity", R"({"unmapped":{"x":"@70000"},"count":"c","start_time":[]})",
         ""},
        {"validateScheduledJobActivity", R"({"job":{}})",
         "job: file is required\nname is required"},
        {"validateScheduledJobActivity", R"({"actor":{}})", "actor: " + kActorGroup},
        {"validateProcessActivity",
         R"({"process":{},"module":{},"metadata":{"product":{"name":"p",)"
         R"("vendor_name":"v"}}})",
         "metadata: version is required\nmodule: load_type_id is required\n"
         "process: at least one of [pid, uid] must be set"},
        {"validateWinRegistryKeyActivity", R"({"prev_reg_key":{},"reg_key":{}})",
         "prev_reg_key: path is required\nreg_key: path is required"},
        {"validateWinRegistryKeyActivity",
         R"({"reg_key":"@drop","activity_id":10,"type_uid":20100110})",
         "reg_key is required\nactivity_id: invalid value 10\ntype_uid: invalid value 20100110"},
        {"validateWinResourceActivity", R"({"win_resource":{}})",
         "win_resource: type_id is required\n" + kNameUid},
        {"validateSecurityFinding", R"({"attacks":["t",{}]})",
         "attacks[1]: tactics is required\ntechnique is required\nversion is required"},
        {"validateSecurityFinding", R"({"finding":{}})",
         "finding: title is required\nuid is required"},
        {"validateSecurityFinding",
         R"({"confidence_id":99,"impact_id":99,"state_id":99,"risk_level_id":99})",
         "risk_level_id: invalid value 99"},
        {"validateUserAccess", R"({"resource":{}})", "resource: " + kNameUid},
        {"validateSmbActivity",
         R"({"dst_endpoint":"@drop","src_endpoint":"@drop","share_type_id":7,"dce_rpc":{}})",
         "dst_endpoint is required\nsrc_endpoint is required\nshare_type_id: invalid value 7\n"
         "dce_rpc: flags is required\nrpc_interface is required"},
        {"validateSmbActivity", R"({"traffic":"@70000","client_dialects":"@70000"})", ""},
        {"validateSSHActivity",
         R"({"client_hassh":{},"server_hassh":{},"type_uid":400699,"proxy":{}})",
         "type_uid: invalid value 400699\nclient_hassh: fingerprint is required\n"
         "proxy: " +
             kEndpointGroup + "\nserver_hassh: fingerprint is required"},
        {"validateRDPActivity", R"({"src_endpoint":"@drop","dst_endpoint":{},"remote_display":1})",
         "src_endpoint is required\ndst_endpoint: " + kEndpointGroup},
        {"validateRDPActivity", R"({"request":{},"response":{"error":"@65536"}})",
         "request: uid is required\nresponse: error: length 65536 exceeds max 65535"},
        {"validateNetworkActivity", R"({"dst_endpoint":{},"observables":[1,{}],"src_endpoint":{}})",
         "dst_endpoint: " + kEndpointGroup +
             "\nobservables[1]: name is required\ntype_id is required\nsrc_endpoint: " +
             kEndpointGroup},
        {"validateNetworkFileActivity", R"({"actor":{},"file":{}})",
         "actor: " + kActorGroup + "\nfile: name is required\ntype_id is required"},
        {"validateWebResourcesActivity",
         R"({"web_resources":["t",{}],"web_resources_result":[{}]})",
         "web_resources[1]: " + kNameUid + "\nweb_resources_result[0]: " + kNameUid},
        {"validateWebResourceAccessActivity",
         R"({"web_resources":["t",{}],"web_resources_result":[{}],"http_request":{}})",
         "web_resources[1]: " + kNameUid},
    };
    for (const auto& c : cases) {
      row.validators.push_back({c.validator, c.overlay, c.want, c.onBase});
    }
  }

  row.checks.push_back(
      {"ValidateClassRunsTheClassThenTheProfiles", validateClassRunsTheClassThenTheProfiles});
  return row;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport
