// Release 1.6.0's row of the release suite: what it changes (the byte-string pattern, the
// fingerprint of the raw data in every class, the e-mail activity's checked sender, the IAM
// analysis finding, new and changed object rows), the agreement of its validator rows with its
// tables, its tables through the API, and its validators at work on the examples of their rows.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/release_test_support.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport {

using namespace probes;  // NOLINT: the pattern probes

namespace {

// Every class validator hands the raw data's fingerprint to the fingerprint validator, the base
// event's included.
void everyClassChecksTheRawDataFingerprint(const Schema& s) {
  for (const auto& [uid, v] : s.classValidators) {
    bool found = false;
    for (const auto& n : v->nested) {
      if (n.attr != "raw_data_hash") continue;
      found = true;
      EXPECT_FALSE(n.list) << uid;
      EXPECT_EQ(n.targetName, "validateFingerprint") << uid;
    }
    EXPECT_TRUE(found) << uid;
  }
  EXPECT_EQ(
      validateEvent(s, 0, {}, R"({"activity_id":0,"category_uid":0,"class_uid":0,"metadata":null,
                                   "severity_id":1,"time":1,"type_uid":0,
                                   "raw_data_hash":{"algorithm_id":3,"value":"xyz"}})"),
      "raw_data_hash: value: invalid value \"xyz\"");
  EXPECT_EQ(validateEvent(s, 5001, {}, event(5001, R"("device":null,"raw_data_hash":{})")),
            "raw_data_hash: algorithm_id is required\nvalue is required");
  // A list where one object belongs is not examined.
  EXPECT_EQ(validateEvent(s, 5001, {}, event(5001, R"("device":null,"raw_data_hash":[{}])")), "");
}

// The e-mail activity class reads the e-mail pattern on "from", after its enumerations and before
// its nested objects; the e-mail file and URL classes do not look at "from".
void emailActivityChecksTheSender(const Schema& s) {
  const std::string base = R"("direction_id":1,"email":{"to":[]})";
  const std::string bad5 = R"("direction_id":5,"email":{},"from":"no at sign")";
  struct Case {
    int64_t uid;
    std::string more, want;
  };
  const std::vector<Case> cases = {
      {4009, base + R"(,"from":"a,b/c.d`e@x-y.z.")", ""},
      {4009, base + R"(,"from":"")", "from: invalid value \"\""},
      {4009, base + R"(,"from":"a@b.c\n")", "from: invalid value \"a@b.c\\n\""},
      {4009, base + R"(,"from":"a@@b.c")", "from: invalid value \"a@@b.c\""},
      {4009, base + R"(,"from":7)", ""},
      {4009, base + R"(,"from":["x"])", ""},
      {4009, bad5,
       "direction_id: invalid value 5\nfrom: invalid value \"no at sign\"\n"
       "email: at least one of [from, to] must be set"},
      {4011, R"("email_uid":"u","file":null,"from":"no at sign")", ""},
      {4012, R"("email_uid":"u","url":null,"from":"no at sign")", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateEvent(s, c.uid, {}, event(c.uid, c.more)), c.want) << c.uid << " " << c.more;
  }
  EXPECT_EQ(checkWith(s, "validateEmailActivity", "{}", false),
            required({"activity_id", "category_uid", "class_uid", "direction_id", "email",
                      "metadata", "severity_id", "time", "type_uid"}));
}

// The IAM analysis finding: its group of four, its status set up to 6, and the incident profile it
// allows.
void iamAnalysisFinding(const Schema& s) {
  EXPECT_EQ(checkWith(s, "validateIamAnalysisFinding", "{}", false),
            required({"activity_id", "category_uid", "class_uid", "finding_info", "metadata",
                      "severity_id", "time", "type_uid"}) +
                "\nat least one of [access_analysis_result, applications, "
                "identity_activity_metrics, permission_analysis_results] must be set");
  const std::string finding = R"("finding_info":{"uid":"f"})";
  struct Case {
    std::string more, want;
  };
  const std::vector<Case> cases = {
      {finding + R"(,"applications":[],"status_id":6)", ""},
      {finding + R"(,"applications":[],"status_id":7)", "status_id: invalid value 7"},
      {finding + R"(,"access_analysis_result":{"accessors":[{}]})",
       "access_analysis_result: accessors[0]: at least one of [account, name, uid] must be set"},
      {finding + R"(,"identity_activity_metrics":{"programmatic_credentials":[1,{}]})",
       "identity_activity_metrics: programmatic_credentials[1]: uid is required"},
      {finding + R"(,"permission_analysis_results":[{"policy":{}}])",
       "permission_analysis_results[0]: policy: at least one of [name, type, uid] must be set"},
      {finding + R"(,"applications":[{}])",
       "applications[0]: at least one of [name, uid] must be set"},
      {R"("applications":null,"confidence_id":4)",
       "finding_info is required\nconfidence_id: invalid value 4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateEvent(s, 2008, {}, event(2008, c.more)), c.want) << c.more;
  }
  EXPECT_EQ(text(s.ValidateProfile(2008, "incident")), "");
  EXPECT_EQ(validateEvent(s, 2005, {},
                          event(2005, R"("finding_info_list":[],"assignee":null,)"
                                      R"("status_id":6)")),
            "status_id: invalid value 6");
}

void baseEventAndFrame(const Schema& s) {
  EXPECT_EQ(checkWith(s, "validateBaseEvent", "{}", false),
            required({"activity_id", "category_uid", "class_uid", "metadata", "severity_id", "time",
                      "type_uid"}));
  EXPECT_EQ(checkWith(s, "validateBaseEvent",
                      R"({"activity_id":null,"category_uid":null,"class_uid":null,)"
                      R"("metadata":null,"severity_id":null,"time":null,"type_uid":null})",
                      false),
            "");
  const std::vector<ValidatorCase> cases = {
      {"validateBaseEvent", R"({"activity_id":1,"type_uid":100})",
       "activity_id: invalid value 1\ntype_uid: invalid value 100"},
      {"validateBaseEvent", R"({"severity_id":6.9,"activity_id":-0.5,"status_id":3})",
       "status_id: invalid value 3"},
      {"validateBaseEvent", R"({"severity_id":1e300})",
       "severity_id: invalid value -9223372036854775808"},
      {"validateBaseEvent", R"({"class_uid":4003,"category_uid":"0"})",
       "class_uid: invalid value 4003"},
      {"validateBaseEvent", R"({"observables":[null,5,{}]})",
       "observables[2]: type_id is required"},
      {"validateBaseEvent", R"({"metadata":{}})",
       "metadata: product is required\nversion is required"},
      {"validateBaseEvent", R"({"metadata":[],"observables":{},"unmapped":{"x":1}})", ""},
  };
  expectValidatorCases(s, cases, true);
}

}  // namespace

ReleaseRow release_1_6_0() {
  ReleaseRow row;
  row.version = "1.6.0";
  row.census.classValidators = 82;
  row.census.profileValidators = 9;
  row.census.classTables = 81;
  row.census.objectTables = 166;
  row.census.patterns = {"regexBytestringT", "regexDatetimeT", "regexEmailT", "regexFileHashT",
                         "regexIPT",         "regexMACT",      "regexUuidT"};
  row.census.objectTypes = 159;
  row.census.objectsWithout = {
      "cis_benchmark", "data_classification", "display",        "email_auth",
      "endpoint",      "keyboard_info",       "network_traffic"};
  // 65 objects and 20 classes.
  row.census.atLeastOne = 85;
  row.census.exactlyOne = {"validateAuthorizeSession", "validateQueryEvidence",
                           "validateStartupItem", "validateVulnerability"};
  // Only ip (40), mac (32) and subnet (42) carry a length bound.
  row.census.lengthBounds = {{"ip", 40}, {"mac", 32}, {"subnet", 42}};
  row.datetimeNames = 27;
  row.datetimeObjects = 44;

  // BytestringPattern
  // The byte-string pattern, read by the registry value's binary data: Base64 of one alphabet or
  // the other, padded, or the empty text.
  {
    const auto data = [](const std::string& v) {
      return R"({"name":"n","path":"p","reg_binary_data":")" + v + R"("})";
    };
    const std::vector<ValidatorCase> cases = {
        {"validateWinRegValue", data(""), ""},
        {"validateWinRegValue", data("QQ=="), ""},
        {"validateWinRegValue", data("QUI="), ""},
        {"validateWinRegValue", data("QUJDQQ=="), ""},
        {"validateWinRegValue", data("a-_bQQ=="), ""},
        {"validateWinRegValue", data("QUJD"), bad("reg_binary_data", "QUJD")},
        {"validateWinRegValue", data("ab+_cQ=="), bad("reg_binary_data", "ab+_cQ==")},
        {"validateWinRegValue", data("QQ==\\n"), "reg_binary_data: invalid value \"QQ==\\n\""},
        {"validateWinRegValue", R"({"name":"n","path":"p","reg_binary_data":7})", ""},
    };
    addCases(row.validators, cases);
  }

  // Patterns
  // The other six patterns, through the validators that read them.
  {
    const auto mail = [](const std::string& attr, const std::string& v) {
      return R"({"to":[],")" + attr + R"(":")" + v + R"("})";
    };
    const std::vector<ValidatorCase> cases = {
        {"validateProfileDatetime", dt("2024-01-02T03:04:05"), ""},
        {"validateProfileDatetime", dt("2024-01-02t03:04:05.5z"), ""},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05-07:00"), ""},
        {"validateProfileDatetime", dt("2024-01-02 03:04:05"),
         bad("time_dt", "2024-01-02 03:04:05")},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05+0700"),
         bad("time_dt", "2024-01-02T03:04:05+0700")},
        {"validateNetworkEndpoint", ip("192.168.0.1"), ""},
        {"validateNetworkEndpoint", ip(" 192.168.0.1 "), ""},
        {"validateNetworkEndpoint", ip("10x0x0x1"), ""},
        {"validateNetworkEndpoint", ip("fe80::1%eth0"), ""},
        {"validateNetworkEndpoint", ip("::ffff:1.2.3.4"), ""},
        {"validateNetworkEndpoint", ip("256.1.1.1"), bad("ip", "256.1.1.1")},
        {"validateNetworkEndpoint", ip("01.2.3.4"), bad("ip", "01.2.3.4")},
        {"validateNetworkEndpoint", ip("1.2.3"), bad("ip", "1.2.3")},
        {"validateNetworkEndpoint", mac("00:11:22-33:44:55"), ""},
        {"validateNetworkEndpoint", mac("0011.2233.4455"), bad("mac", "0011.2233.4455")},
        {"validateNetworkEndpoint", mac("00:11:22:33:44:55\\n"),
         "mac: invalid value \"00:11:22:33:44:55\\n\""},
        // Return path and sender are new readers of the e-mail pattern.
        {"validateEmail", mail("return_path", "a,b@x.y.z"), ""},
        {"validateEmail", mail("sender", "a@b"), bad("sender", "a@b")},
        {"validateEmail", mail("return_path", "a @b.c"), bad("return_path", "a @b.c")},
        {"validateEmail", mail("from", "a@b_c.d"), bad("from", "a@b_c.d")},
        {"validateFingerprint", R"({"algorithm_id":1,"value":"abc"})", ""},
        {"validateFingerprint", R"({"algorithm_id":1,"value":"g"})", bad("value", "g")},
        {"validateFingerprint", R"({"algorithm_id":17,"value":""})", "value: invalid value \"\""},
        {"validateFingerprint", R"({"algorithm_id":18,"value":"a"})",
         "algorithm_id: invalid value 18"},
        {"validateDevice", R"({"type_id":1,"name":"d","os_machine_uuid":"x"})",
         bad("os_machine_uuid", "x")},
        {"validateProcess", R"({"cpid":"<aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee>"})", ""},
        {"validateProcess", R"({"cpid":"aaaaaaaabbbbccccddddeeeeeeeeeeee"})",
         bad("cpid", "aaaaaaaabbbbccccddddeeeeeeeeeeee")},
    };
    addCases(row.validators, cases);
  }

  row.checks.push_back(
      {"EveryClassChecksTheRawDataFingerprint", everyClassChecksTheRawDataFingerprint});

  row.checks.push_back({"EmailActivityChecksTheSender", emailActivityChecksTheSender});

  row.checks.push_back({"IamAnalysisFinding", iamAnalysisFinding});

  // ObjectValidators
  // Object rows that are new or changed in this release.
  {
    const std::vector<ValidatorCase> cases = {
        {"validatePortInfo", "{}", "port is required"},
        {"validatePortInfo", R"({"port":65536})", "port: value 65536 is out of range [0, 65535]"},
        {"validatePortInfo", R"({"port":65535.9})", ""},
        {"validateNetworkInterface", R"({"uid":"u","open_ports":[{"port":-1}]})",
         "open_ports[0]: port: value -1 is out of range [0, 65535]"},
        {"validateNetworkInterface", "{}",
         "at least one of [hostname, ip, mac, name, uid] must be set"},
        {"validateNetworkInterface", R"({"uid":"u","type_id":4})", ""},
        {"validateNetworkInterface", R"({"uid":"u","type_id":5})", "type_id: invalid value 5"},
        {"validateKbArticle", "{}", "at least one of [src_url, uid] must be set"},
        {"validateKbArticle", R"({"src_url":"u"})", ""},
        {"validatePolicy", R"({"type":"t"})", ""},
        {"validateProgrammaticCredential", "{}", "uid is required"},
        {"validateUser", R"({"uid":"u","type_id":4,"programmatic_credentials":[{}]})",
         "programmatic_credentials[0]: uid is required"},
        {"validateUser", R"({"uid":"u","type_id":5})", "type_id: invalid value 5"},
        {"validateAdditionalRestriction", R"({"status_id":4,"policy":{}})",
         "status_id: invalid value 4\npolicy: at least one of [name, type, uid] must be set"},
        {"validateAccessAnalysisResult", R"({"accessors":{}})", ""},
        {"validateAffectedPackage", R"({"type_id":3})",
         "name is required\nversion is required\ntype_id: invalid value 3"},
        {"validateFindingInfo", R"({"uid":"u","attack_graph":{}})",
         "attack_graph: nodes is required\nat least one of [name, uid] must be set"},
        {"validateOsint", R"({"type_id":1,"value":"v","tlp":"AMBER STRICT"})", ""},
        {"validateOsint", R"({"type_id":1,"value":"v","tlp":"amber"})",
         "tlp: invalid value \"amber\""},
        {"validateHTTPRequest", R"({"http_method":"PATCH"})", ""},
        {"validateCVSS", R"({"base_score":1,"version":"4","depth":"Temporal"})", ""},
    };
    addCases(row.validators, cases);
  }

  // ClassValidators
  // Class rows that changed: authentication's activities and account switch, the DHCP activity's
  // activities, the RDP activity's user, the group management's subgroup; DNS keeps its gaps.
  {
    struct Case {
      int64_t uid;
      std::string more, want;
    };
    const std::string group = R"("group":{"name":"g"})";
    const std::vector<Case> cases = {
        {3002, R"("user":null,"service":null,"activity_id":7,"type_uid":300207)", ""},
        {3002, R"("user":null,"service":null,"account_switch_type_id":3,"logon_type_id":6)",
         "account_switch_type_id: invalid value 3\nlogon_type_id: invalid value 6"},
        {3006, group + R"(,"activity_id":8,"type_uid":300608,"subgroup":{})",
         "subgroup: at least one of [name, uid] must be set"},
        {4004, R"("src_endpoint":null,"activity_id":9,"type_uid":400409,"relay":{})",
         "relay: at least one of [hostname, ip, mac, name, uid] must be set"},
        {4005, R"("src_endpoint":null,"activity_id":8,"type_uid":400508,"user":{"type_id":9})",
         "user: at least one of [account, name, uid] must be set\ntype_id: invalid value 9"},
        {4003, R"("src_endpoint":null,"activity_id":6,"type_uid":400306)", ""},
        {4003, R"("src_endpoint":null,"activity_id":3,"type_uid":400303)",
         "activity_id: invalid value 3\ntype_uid: invalid value 400303"},
        {6003, R"("actor":null,"api":null,"src_endpoint":null,"http_request":{"http_method":"x"})",
         "http_request: http_method: invalid value \"x\""},
    };
    for (const auto& c : cases) {
      row.events.push_back({c.uid, {}, event(c.uid, c.more), c.want});
    }
  }

  // ValidateProfile
  {
    const std::vector<ProfileCase> cases = {
        {0, "host", ""},
        {0, "trace", refused("trace", 0)},
        {5005, "cloud", refused("cloud", 5005) + " (class has no profiles)"},
        {1010, "cloud", refused("cloud", 1010) + " (class has no profiles)"},
        {5024, "host", refused("host", 5024) + " (class has no profiles)"},
        {3001, "container", refused("container", 3001)},
        {3001, "data_classification", refused("data_classification", 3001)},
        {3001, "linux/linux_users", refused("linux/linux_users", 3001)},
        {2005, "incident", refused("incident", 2005)},
        {2001, "incident", refused("incident", 2001)},
        {2008, "incident", ""},
        {2006, "host", refused("host", 2006)},
        {5021, "osint", refused("osint", 5021)},
        {6003, "trace", ""},
        {4009, "load_balancer", refused("load_balancer", 4009)},
        {4014, "load_balancer", ""},
        {3001, "Cloud", refused("Cloud", 3001)},
    };
    addCases(row.profiles, cases);
  }

  // ValidateFieldCoverage
  {
    const std::vector<CoverageCase> cases = {
        {0, {}, basePaths(), "unknown class UID: 0"},
        {5005, {}, basePaths(), "unknown class UID: 5005"},
        {3003, {}, basePaths({"user", "group.name"}), ""},
        {3003, {}, basePaths({"user"}), "exactly one of [group privileges] must be mapped, got 0"},
        {3003,
         {},
         basePaths({"user", "group", "privileges"}),
         "exactly one of [group privileges] must be mapped, got 2"},
        {1008,
         {},
         basePaths(),
         "at least one of [log_name log_provider log_type log_type_id] must be mapped"},
        {1008, {}, basePaths({"log_type_id"}), ""},
        {2005,
         {},
         basePaths(),
         "missing required field \"finding_info_list\"\nmissing required field \"status_id\"\n"
         "at least one of [assignee assignee_group] must be mapped"},
        {2008, {}, basePaths({"finding_info.uid", "applications.name"}), ""},
        {2008,
         {},
         basePaths({"finding_info.uid"}),
         "at least one of [access_analysis_result applications identity_activity_metrics "
         "permission_analysis_results] must be mapped"},
        {3001, {}, basePaths({"user", "unmapped.a.b"}), ""},
        {3001, {"cloud"}, basePaths({"user"}), "missing required field \"cloud\""},
        {5023, {"cloud"}, basePaths({"cloud.provider"}), ""},
        {1001,
         {"container"},
         basePaths({"actor", "file.name", "file.type_id", "device.type_id", "device.name",
                    "device.container.image"}),
         "at least one of [device.container.name device.container.uid] must be mapped"},
        {1001,
         {},
         basePaths({"actor", "file.name", "file.type_id", "device.type_id", "device.name",
                    "device.container.image"}),
         ""},
    };
    addCases(row.coverage, cases);
  }

  // LookupFieldType
  {
    const std::vector<LookupCase> cases = {
        {1004, {}, "size", "long"},
        {1004, {}, "base_address", "string"},
        {1001, {}, "access_mask", "integer"},
        {1001, {}, "create_mask", "string"},
        {1001, {}, "file", ""},
        {3001, {}, "file", ""},
        {3001, {}, "unmapped.x", ""},
        {3001, {}, "raw_data_hash.value", "string"},
        {3001, {}, "raw_data_hash.algorithm_id", "integer"},
        {3001, {}, "user_result.name", "string"},
        {2008, {}, "identity_activity_metrics.last_seen_time", "timestamp"},
        {2008, {"datetime"}, "identity_activity_metrics.password_last_used_time_dt", "datetime"},
        {1007, {"linux/linux_users"}, "process.auid", "integer"},
        {1007, {}, "process.auid", ""},
        {1001, {"datetime"}, "file.created_time_dt", "datetime"},
        {1001, {"cloud"}, "file.created_time_dt", ""},
        {3001, {}, "metadata.original_time", "string"},
        {3001, {}, "metadata.logged_time", "timestamp"},
        {3001, {}, "device.hw_info.uuid", ""},
        {5001, {}, "device.hw_info.uuid", "string"},
        {5001, {}, "device.network_interfaces.open_ports.port", "integer"},
        {4009, {}, "email.return_path", "string"},
        {201002, {}, "reg_value.reg_binary_data", "string"},
        {5040, {}, "query_evidence.users.name", "string"},
    };
    addCases(row.lookups, cases);
  }

  row.checks.push_back({"BaseEventAndFrame", baseEventAndFrame});

  // ProfileValidators
  // The profile validators: the datetime names at the top level only, and the others as in the
  // release before.
  {
    const std::vector<ValidatorCase> cases = {
        {"validateProfileDatetime", R"({"last_used_time_dt":"x"})", bad("last_used_time_dt", "x")},
        {"validateProfileDatetime", R"({"password_last_used_time_dt":"x"})",
         bad("password_last_used_time_dt", "x")},
        {"validateProfileDatetime", R"({"last_authentication_time_dt":"2024-01-02T03:04:05Z"})",
         ""},
        {"validateProfileDatetime", R"({"time_dt":5,"file":{"modified_time_dt":"x"}})", ""},
        {"validateProfileOsint", "{}", "osint is required"},
        {"validateProfileOsint", R"({"osint":{}})", ""},
        {"validateProfileOsint", R"({"osint":[1,{}]})",
         "osint[1]: type_id is required\nvalue is required"},
        {"validateProfileCloud", R"({"cloud":[]})", ""},
        {"validateProfileHost", "{}", ""},
        {"validateProfileSecurityControl", R"({"disposition_id":27})", ""},
        {"validateProfileSecurityControl", R"({"disposition_id":28})",
         "disposition_id: invalid value 28"},
        {"validateProfileIncident", R"({"ticket":{},"tickets":[{}]})",
         "ticket: at least one of [src_url, uid] must be set\n"
         "tickets[0]: at least one of [src_url, uid] must be set"},
    };
    addCases(row.validators, cases);
    // A repeated name runs twice; a profile without a validator adds nothing.
    row.events.push_back(
        {5001,
         {"datetime", "container", "datetime"},
         event(5001, R"("device":null,"time_dt":"2024-01-02 03:04:05")"),
         bad("time_dt", "2024-01-02 03:04:05") + "\n" + bad("time_dt", "2024-01-02 03:04:05")});
  }
  return row;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport
