// Release 1.2.0's row of the release suite: what it changes (the email pattern, the exactly-one
// group of the auth factor, class-specific status and activity sets), the agreement of its
// validator rows with its tables, its tables through the API, and its validators at work on the
// examples of their rows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/release_test_support.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport {

using namespace probes;  // NOLINT: the pattern probes

namespace {

void noClass5005(const Schema& s) { EXPECT_FALSE(s.classValidators.contains(5005)); }

// status_id takes 0-4 and 99 in four findings, 0-5 and 99 in the incident finding, 0-2 and 99
// everywhere else.
void classSpecificStatusSets(const Schema& s) {
  struct Case {
    std::string validator;
    int64_t highest;  // the highest status below 99 that passes
  };
  const std::vector<Case> cases = {
      {"validateVulnerabilityFinding", 4},
      {"validateComplianceFinding", 4},
      {"validateDetectionFinding", 4},
      {"validateDataSecurityFinding", 4},
      {"validateIncidentFinding", 5},
      {"validateSecurityFinding", 2},
      {"validateFileActivity", 2},
      {"validateAuthentication", 2},
      {"validateNetworkActivity", 2},
      {"validateProcessQuery", 2},
      {"validateAPIActivity", 2},
      {"validateWinRegistryKeyActivity", 2},
      {"validateBaseEvent", 2},
  };
  const auto status = [](int64_t n) { return R"({"status_id":)" + std::to_string(n) + "}"; };
  for (const auto& c : cases) {
    EXPECT_EQ(check(s, c.validator, status(c.highest)), "") << c.validator;
    EXPECT_EQ(check(s, c.validator, status(99)), "") << c.validator;
    EXPECT_EQ(check(s, c.validator, status(c.highest + 1)),
              "status_id: invalid value " + std::to_string(c.highest + 1))
        << c.validator;
    EXPECT_EQ(check(s, c.validator, status(-1)), "status_id: invalid value -1") << c.validator;
  }
  // Only the incident finding requires it.
  EXPECT_THAT(checkWithout(s, "validateIncidentFinding", {"status_id"}, "{}"),
              ::testing::HasSubstr("status_id is required"));
  EXPECT_EQ(checkWithout(s, "validateDetectionFinding", {"status_id"}, "{}"), "");
}

}  // namespace

ReleaseRow release_1_2_0() {
  ReleaseRow row;
  row.version = "1.2.0";
  row.census.classValidators = 65;
  row.census.profileValidators = 6;
  row.census.patterns = {"regexDatetimeT", "regexEmailT", "regexHostnameT",
                         "regexIPT",       "regexMACT",   "regexUuidT"};
  row.census.objectTypes = 104;
  row.census.objectsWithout = {"cis_benchmark", "cis_control", "data_classification",
                               "display",       "endpoint",    "network_traffic"};
  row.census.exactlyOne = {"validateAuthFactor", "validateAuthorizeSession"};
  row.checks.push_back({"IsBuiltIn: no class 5005", noClass5005});
  // Only "string" attributes have a length bound.
  row.rowCheck = [](const std::string& what, const Validator& v, const fieldReqs& r) {
    for (const auto& c : v.scalars) {
      if (!c.maxLen) continue;
      auto it = r.fieldTypes.find(c.attr);
      EXPECT_TRUE(it != r.fieldTypes.end() && it->second == "string") << what << " " << c.attr;
    }
  };
  row.datetimeNames = 21;

  // Patterns
  // The six patterns, through the validators that read them; the email pattern is the one whose
  // "+-/" takes in a comma.
  {
    const auto factor = [](const std::string& v) {
      return R"({"factor_type_id":1,"email_addr":")" + v + R"("})";
    };
    const auto host = [](const std::string& v) {
      return R"({"type_id":1,"hostname":")" + v + R"("})";
    };
    const auto pod = [](const std::string& v) {
      return R"({"name":"c","pod_uuid":")" + v + R"("})";
    };
    const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
    const std::vector<ValidatorCase> cases = {
        {"validateProfileDatetime", dt("2024-01-31T23:59:59Z"), ""},
        {"validateProfileDatetime", dt("2024-01-31T23:59:59.123456789+05:30"), ""},
        {"validateProfileDatetime", dt("2024-01-31T23:59:59"), ""},
        {"validateProfileDatetime", dt("9999-99-99T99:99:99Z"), ""},
        {"validateProfileDatetime", dt("2024-01-31t23:59:59z"),
         bad("time_dt", "2024-01-31t23:59:59z")},
        {"validateProfileDatetime", dt("2024-01-31 23:59:59Z"),
         bad("time_dt", "2024-01-31 23:59:59Z")},
        {"validateProfileDatetime", dt("2024-01-31T23:59:59+0530"),
         bad("time_dt", "2024-01-31T23:59:59+0530")},
        {"validateProfileDatetime", dt("2024-01-31"), bad("time_dt", "2024-01-31")},
        {"validateProfileDatetime", dt("2024-01-31T23:59:59Z\\n"),
         bad("time_dt", "2024-01-31T23:59:59Z\\n")},
        {"validateAuthFactor", factor("a,b@example.com"), ""},
        {"validateAuthFactor", factor("a@example..com"), ""},
        {"validateAuthFactor", factor("a@localhost"), bad("email_addr", "a@localhost")},
        {"validateUser", R"({"name":"u","email_addr":"x y@example.com"})",
         bad("email_addr", "x y@example.com")},
        {"validateEmail", R"({"from":"a@b","to":["c"],"reply_to":"r@example.com"})",
         bad("from", "a@b")},
        {"validateDevice", host("a-b.example"), ""},
        {"validateDevice", host("-a.example"), bad("hostname", "-a.example")},
        {"validateDevice", host("a.example."), bad("hostname", "a.example.")},
        {"validateDevice", host("a_b.example"), bad("hostname", "a_b.example")},
        {"validateNetworkEndpoint", ip(" 10.0.0.1 "), ""},
        {"validateNetworkEndpoint", ip("10x0y0z1"), ""},
        {"validateNetworkEndpoint", ip("::1"), ""},
        {"validateNetworkEndpoint", ip("fe80::1%eth0"), ""},
        {"validateNetworkEndpoint", ip("::ffff:10.0.0.1"), ""},
        {"validateNetworkEndpoint", ip("10.0.0.256"), bad("ip", "10.0.0.256")},
        {"validateNetworkEndpoint", ip("10.0.0"), bad("ip", "10.0.0")},
        {"validateNetworkInterface", R"({"type_id":1,"ip":"@41"})",
         "ip: length 41 exceeds max 40\n" + bad("ip", std::string(41, 'a'))},
        {"validateNetworkEndpoint", mac("aa:bb-cc:dd-ee:ff"), ""},
        {"validateNetworkEndpoint", mac("aabbccddeeff"), bad("mac", "aabbccddeeff")},
        {"validateContainer", pod("<" + uuid + ">"), ""},
        {"validateContainer", pod("123e4567e89b12d3a456426614174000"),
         bad("pod_uuid", "123e4567e89b12d3a456426614174000")},
    };
    addCases(row.validators, cases);
  }

  // ExactlyOneGroupOfTheAuthFactor
  // The auth factor takes exactly one of its three ways; presence counts, null included.
  {
    const std::string group =
        "exactly one of [email_addr, phone_number, security_questions] must be set, got ";
    struct Case {
      std::string object, want;
    };
    const std::vector<Case> cases = {
        {"{}", "factor_type_id is required\n" + group + "0"},
        {R"({"factor_type_id":1})", group + "0"},
        {R"({"factor_type_id":1,"email_addr":"a@example.com","phone_number":"1"})", group + "2"},
        {R"({"factor_type_id":1,"email_addr":null,"phone_number":null,"security_questions":null})",
         group + "3"},
        {R"({"factor_type_id":1,"security_questions":null})", ""},
        {R"({"factor_type_id":11.9,"security_questions":["q"]})", ""},
        {R"({"factor_type_id":12,"phone_number":"@65536"})",
         "factor_type_id: invalid value 12\nphone_number: length 65536 exceeds max 65535"},
        {R"({"factor_type_id":1,"phone_number":"1","device":{"type_id":1,"name":"d"}})", ""},
        {R"({"factor_type_id":1,"phone_number":"1","device":{"name":"d"}})",
         "device: type_id is required"},
    };
    for (const auto& c : cases) {
      row.validators.push_back({"validateAuthFactor", c.object, c.want, false});
    }
    // Through the authentication class, element by element.
    row.events.push_back({3002,
                          {},
                          R"({"activity_id":1,"category_uid":3,"class_uid":3002,"metadata":null,
                              "severity_id":1,"time":1,"type_uid":300201,"user":null,
                              "service":null,"auth_factors":["x",{"factor_type_id":1},
                              {"factor_type_id":2,"phone_number":"1"}]})",
                          "auth_factors[1]: " + group + "0"});
    // And in the coverage of a mapping that goes into the factors.
    const Strings paths = {"activity_id",      "category_uid", "class_uid", "metadata.version",
                           "metadata.product", "severity_id",  "time",      "type_uid",
                           "user.name",        "service.name"};
    const auto with = [&](const Strings& more) {
      Strings out = paths;
      out.insert(out.end(), more.begin(), more.end());
      return out;
    };
    const std::string mapped =
        "exactly one of [auth_factors.email_addr auth_factors.phone_number "
        "auth_factors.security_questions] must be mapped, got ";
    row.coverage.push_back({3002,
                            {},
                            with({"auth_factors.factor_type_id", "auth_factors.email_addr",
                                  "auth_factors.phone_number"}),
                            mapped + "2"});
    row.coverage.push_back({3002, {}, with({"auth_factors.factor_type_id"}), mapped + "0"});
    row.coverage.push_back(
        {3002, {}, with({"auth_factors.factor_type_id", "auth_factors.phone_number"}), ""});
    row.coverage.push_back({3002, {}, paths, ""});
  }

  row.checks.push_back({"ClassSpecificStatusSets", classSpecificStatusSets});

  // ActivitySetsAndTheirTypeUIDs
  // Each class takes its own activities (some with gaps) and the type uids they make; type_uid is
  // never compared with the event's activity.
  {
    struct Case {
      std::string validator;
      int64_t activity, typeUID;
      std::string want;
    };
    const auto both = [](int64_t a, int64_t t) {
      return "activity_id: invalid value " + std::to_string(a) + "\ntype_uid: invalid value " +
             std::to_string(t);
    };
    const std::vector<Case> cases = {
        {"validateBaseEvent", 0, 99, ""},
        {"validateBaseEvent", 1, 100, both(1, 100)},
        {"validateMemoryActivity", 8, 100408, ""},
        {"validateMemoryActivity", 9, 100409, both(9, 100409)},
        {"validateDNSActivity", 6, 400306, ""},
        {"validateDNSActivity", 2, 400302, ""},
        {"validateDNSActivity", 3, 400303, both(3, 400303)},
        {"validateDNSActivity", 98, 400398, both(98, 400398)},
        {"validateDNSActivity", 0, 400306, ""},
        {"validateAuthentication", 6, 300206, ""},
        {"validateAuthentication", 7, 300207, both(7, 300207)},
        {"validateDataSecurityFinding", 4, 200604, ""},
        {"validateDataSecurityFinding", 5, 200605, both(5, 200605)},
        {"validateDatastoreActivity", 10, 600510, ""},
        {"validateDatastoreActivity", 11, 600511, both(11, 600511)},
        {"validateKernelObjectQuery", 1, 500601, ""},
        {"validateKernelObjectQuery", 2, 500602, both(2, 500602)},
        {"validateUserInventory", 2, 500302, ""},
        {"validateUserQuery", 2, 501802, both(2, 501802)},
        {"validateTunnelActivity", 3, 401403, ""},
        {"validateTunnelActivity", 4, 401404, both(4, 401404)},
        {"validateWinRegistryKeyActivity", 9, 20100109, ""},
        {"validateWinRegistryValueActivity", 9, 20100209, both(9, 20100209)},
        {"validateWinPrefetchQuery", 99, 20501999, ""},
        {"validateWinPrefetchQuery", 2, 20501902, both(2, 20501902)},
    };
    for (const auto& c : cases) {
      row.validators.push_back({c.validator,
                                R"({"activity_id":)" + std::to_string(c.activity) +
                                    R"(,"type_uid":)" + std::to_string(c.typeUID) + "}",
                                c.want, true});
    }
  }

  // SetsWithGaps
  // Sets with gaps and sets without 99.
  {
    struct Case {
      std::string validator, object, want;
    };
    const std::vector<Case> cases = {
        {"validateAuthentication", R"({"logon_type_id":5})", ""},
        {"validateAuthentication", R"({"logon_type_id":6})", "logon_type_id: invalid value 6"},
        {"validateAuthentication", R"({"logon_type_id":13.9})", ""},
        {"validateAnalytic", R"({"type_id":4})", "type_id: invalid value 4"},
        {"validateAnalytic", R"({"type_id":11})", ""},
        {"validateDevice", R"({"risk_level_id":99})", "risk_level_id: invalid value 99"},
        {"validateDataSecurity", R"({"data_lifecycle_state_id":99})",
         "data_lifecycle_state_id: invalid value 99"},
        {"validateDNSQuery", R"({"opcode_id":99})", "opcode_id: invalid value 99"},
        {"validateDNSQuery", R"({"opcode_id":6})", ""},
        {"validateSecurityFinding", R"({"risk_level_id":99})", "risk_level_id: invalid value 99"},
        {"validateNtpActivity", R"({"stratum_id":16})", ""},
        {"validateNtpActivity", R"({"stratum_id":15})", "stratum_id: invalid value 15"},
        {"validateDeviceConfigStateChange", R"({"prev_security_level_id":4})",
         "prev_security_level_id: invalid value 4"},
    };
    for (const auto& c : cases) {
      row.validators.push_back({c.validator, c.object, c.want, true});
    }
  }

  // ClassValidators
  {
    struct Case {
      std::string validator, event, want;
    };
    const std::vector<Case> cases = {
        {"validateBaseEvent", "{}", requiredWithBase({})},
        {"validateKernelExtension", "{}", requiredWithBase({"actor", "device", "driver"})},
        {"validateServiceQuery", "{}", requiredWithBase({"query_result_id", "service"})},
        {"validateUserInventory", "{}", requiredWithBase({"user"})},
        {"validateUserAccess", "{}", requiredWithBase({"privileges", "user"})},
        {"validateWebResourceAccessActivity", "{}",
         requiredWithBase({"http_request", "web_resources"})},
        {"validateEmailActivity", "{}",
         required({"category_uid", "class_uid", "direction_id", "email", "metadata", "severity_id",
                   "time", "type_uid"})},
        {"validateTunnelActivity", "{}",
         requiredWithBase({}) +
             "\nat least one of [connection_info, session, src_endpoint, traffic, "
             "tunnel_interface, "
             "tunnel_type_id] must be set"},
        {"validateIncidentFinding", "{}",
         requiredWithBase({"finding_info_list", "status_id"}) +
             "\nat least one of [assignee, assignee_group] must be set"},
        {"validateGroupManagement", "{}",
         requiredWithBase({"group"}) + "\nat least one of [privileges, user] must be set"},
        {"validateAuthorizeSession", "{}",
         requiredWithBase({"user"}) + "\nexactly one of [group, privileges] must be set, got 0"},
    };
    for (const auto& c : cases) {
      row.validators.push_back({c.validator, c.event, c.want, false});
    }
    // The worked examples of the rows, in check order.
    struct Without {
      std::string validator;
      Strings absent;
      std::string overlay, want;
    };
    const std::vector<Without> examples = {
        {"validateBaseEvent",
         {"time"},
         R"({"severity_id":7,"type_uid":5,"status":"@65536"})",
         "time is required\nseverity_id: invalid value 7\ntype_uid: invalid value 5\n"
         "status: length 65536 exceeds max 65535"},
        {"validateFileActivity",
         {"device"},
         R"({"activity_id":15,"status_id":3,"component":"@65536"})",
         "device is required\nactivity_id: invalid value 15\nstatus_id: invalid value 3\n"
         "component: length 65536 exceeds max 65535"},
        {"validateDNSActivity",
         {"src_endpoint"},
         R"({"activity_id":3,"type_uid":400300,"rcode_id":12,"rcode":"@70000"})",
         "src_endpoint is required\nactivity_id: invalid value 3\nrcode_id: invalid value 12\n"
         "rcode: length 70000 exceeds max 65535"},
        {"validateFtpActivity",
         {"dst_endpoint"},
         R"({"activity_id":7,"type_uid":400800,"name":"@70000","port":70000})",
         "dst_endpoint is required\nactivity_id: invalid value 7\n"
         "name: length 70000 exceeds max 65535\nport: value 70000 is out of range [0, 65535]"},
        {"validateSmbActivity",
         {"dst_endpoint", "src_endpoint"},
         "{}",
         "dst_endpoint is required\nsrc_endpoint is required"},
        {"validateSSHActivity",
         {"dst_endpoint", "src_endpoint"},
         R"({"server_hassh":{}})",
         "dst_endpoint is required\nsrc_endpoint is required\n"
         "server_hassh: fingerprint is required"},
        {"validateMemoryActivity",
         {"actor", "device", "metadata", "process"},
         R"({"base_address":"@65538"})",
         "actor is required\ndevice is required\nmetadata is required\nprocess is required\n"
         "base_address: length 65538 exceeds max 65535"},
        {"validateKernelActivity",
         {},
         R"({"device":{"type_id":1,"name":"d","ip":"x"},"enrichments":[{}],"kernel":{},
           "metadata":{}})",
         "device: ip: invalid value \"x\"\n"
         "enrichments[0]: data is required\nname is required\nvalue is required\n"
         "kernel: name is required\ntype_id is required\n"
         "metadata: product is required\nversion is required"},
        {"validateWinRegistryKeyActivity",
         {},
         R"({"category_uid":201,"reg_key":{"security_descriptor":"@65536"}})",
         "category_uid: invalid value 201\n"
         "reg_key: path is required\nsecurity_descriptor: length 65536 exceeds max 65535"},
    };
    for (const auto& e : examples) {
      row.validators.push_back({e.validator, e.overlay, e.want, true, e.absent});
    }
  }

  // ObjectValidators
  {
    const std::vector<ValidatorCase> cases = {
        {"validateAccount", "{}", "at least one of [name, uid] must be set"},
        {"validateAnalytic", R"({"name":"a","type_id":1,"related_analytics":[1,{"type_id":1}]})",
         "related_analytics[1]: at least one of [name, uid] must be set"},
        {"validateFingerprint", R"({"algorithm_id":1,"value":"@65"})",
         "value: length 65 exceeds max 64"},
        {"validateDevice", R"({"type_id":1,"name":"n","subnet":"@43"})",
         "subnet: length 43 exceeds max 42"},
        {"validateNetworkProxy",
         R"({"name":"p","proxy_endpoint":{"name":"q","proxy_endpoint":{"port":-1}}})",
         "proxy_endpoint: proxy_endpoint: at least one of [hostname, instance_uid, interface_name, "
         "interface_uid, ip, name, svc_name, uid] must be set\n"
         "port: value -1 is out of range [0, 65535]"},
        {"validateProcess", R"({"pid":1,"parent_process":{"uid":"u","parent_process":{}}})",
         "parent_process: parent_process: at least one of [pid, uid] must be set"},
        {"validateHTTPRequest", R"({"http_method":"get"})", "http_method: invalid value \"get\""},
        {"validateCVSS", R"({"base_score":1,"version":"3","depth":"@65536"})",
         "depth: invalid value \"" + std::string(65536, 'a') +
             "\"\ndepth: length 65536 exceeds max 65535"},
        {"validateEnrichment", R"({"data":null,"name":null,"value":null})", ""},
        {"validateEvidences", R"({"data":{}})", ""},
        {"validateEvidences", "{}",
         "at least one of [actor, api, connection_info, data, database, databucket, dst_endpoint, "
         "file, process, query, src_endpoint] must be set"},
        {"validateUser", R"({"name":"u","ldap_person":{"manager":{"type_id":4}}})",
         "ldap_person: manager: at least one of [account, name, uid] must be set\n"
         "type_id: invalid value 4"},
        {"validateURL", R"({"path":"/","port":65536})",
         "port: value 65536 is out of range [0, 65535]"},
        {"validateWinWinResource", "{}",
         "type_id is required\nat least one of [name, uid] must be set"},
    };
    addCases(row.validators, cases);
  }

  // ProfileValidators
  {
    struct Case {
      std::string validator, event, want;
    };
    const std::vector<Case> cases = {
        {"validateProfileCloud", "{}", "cloud is required"},
        {"validateProfileCloud", R"({"cloud":null})", ""},
        {"validateProfileCloud", R"({"cloud":"x","region":"@65536","api":{}})",
         "region: length 65536 exceeds max 65535\napi: operation is required"},
        {"validateProfileSecurityControl", "{}", "action_id is required"},
        {"validateProfileSecurityControl", R"({"action_id":99,"disposition_id":27})", ""},
        {"validateProfileSecurityControl", R"({"action_id":2.9,"disposition_id":"28"})", ""},
        {"validateProfileSecurityControl", R"({"action_id":true})", ""},
        {"validateProfileSecurityControl", R"({"action_id":3,"disposition_id":28})",
         "action_id: invalid value 3\ndisposition_id: invalid value 28"},
        {"validateProfileSecurityControl", R"({"action_id":1e300,"disposition_id":100})",
         "action_id: invalid value -9223372036854775808\ndisposition_id: invalid value 100"},
        {"validateProfileSecurityControl", R"({"action_id":1,"attacks":[5,{"tactic":null},{}]})",
         "attacks[2]: at least one of [sub_technique, tactic, technique] must be set"},
        {"validateProfileSecurityControl", R"({"action_id":1,"attacks":{},"firewall_rule":[]})",
         ""},
        {"validateProfileSecurityControl",
         R"({"action_id":5,"disposition":"@65536","malware":[{}]})",
         "action_id: invalid value 5\ndisposition: length 65536 exceeds max 65535\n"
         "malware[0]: classification_ids is required\nat least one of [name, uid] must be set"},
        {"validateProfileHost", "{}", ""},
        {"validateProfileHost", R"({"actor":{},"device":{"type_id":1,"ip":"1.2.3.4"}})",
         "actor: at least one of [app_name, app_uid, invoked_by, process, session, user] must be "
         "set"},
        {"validateProfileLoadBalancer",
         R"({"load_balancer":{"name":"l","ip":"@41","dst_endpoint":{"ip":"x"}}})",
         "load_balancer: dst_endpoint: ip: invalid value \"x\""},
        {"validateProfileNetworkProxy", R"({"proxy_traffic":{"bytes":"x"},"proxy_tls":{}})",
         "proxy_tls: version is required"},
        {"validateProfileDatetime", "{}", ""},
        {"validateProfileDatetime", R"({"hire_time_dt":"x","metadata":{"logged_time_dt":"x"}})",
         bad("hire_time_dt", "x")},
        {"validateProfileDatetime",
         R"({"transmit_time_dt":"c","time_dt":"b","accessed_time_dt":"a","start_time_dt":5})",
         bad("accessed_time_dt", "a") + "\n" + bad("time_dt", "b") + "\n" +
             bad("transmit_time_dt", "c")},
    };
    for (const auto& c : cases) {
      row.validators.push_back({c.validator, c.event, c.want, false});
    }
    // Profile validators run after the class validator, once per listing; unknown names and the
    // profiles without a validator add nothing; the host profile does not require 4010's actor.
    const std::string event =
        R"({"activity_id":1,"category_uid":4,"class_uid":4010,"metadata":null,"severity_id":1,
          "time":1,"type_uid":401001,"file":null,"src_endpoint":{"name":"s"},
          "device":{"type_id":1}})";
    const std::string device =
        "device: at least one of [hostname, instance_uid, interface_name, interface_uid, ip, name, "
        "uid] must be set";
    row.events.push_back({4010, {}, event, ""});
    row.events.push_back({4010, {"host"}, event, device});
    row.events.push_back({4010,
                          {"host", "container", "nope", "host", "security_control"},
                          event,
                          device + "\n" + device + "\naction_id is required"});
  }

  // ValidateProfile
  {
    const std::vector<ProfileCase> cases = {
        {0, "cloud", ""},
        {0, "datetime", ""},
        {0, "host", refused("host", 0)},
        {5005, "cloud", refused("cloud", 5005) + " (class has no profiles)"},
        {4010, "host", ""},
        {4010, "load_balancer", ""},
        {4009, "load_balancer", refused("load_balancer", 4009)},
        {6001, "security_control", ""},
        {6004, "security_control", refused("security_control", 6004)},
        {6005, "security_control", ""},
        {6005, "host", refused("host", 6005)},
        {2004, "security_control", ""},
        {2005, "host", refused("host", 2005)},
        {3001, "security_control", refused("security_control", 3001)},
        {201003, "security_control", ""},
        {205019, "host", ""},
        {3001, "container", refused("container", 3001)},
        {3001, "data_classification", refused("data_classification", 3001)},
        {3001, "linux/linux_users", refused("linux/linux_users", 3001)},
    };
    addCases(row.profiles, cases);
  }

  // ValidateFieldCoverage
  {
    const std::vector<CoverageCase> cases = {
        {0, {}, vendorPaths(), "unknown class UID: 0"},
        {5005, {}, vendorPaths(), "unknown class UID: 5005"},
        {3001, {"linux"}, vendorPaths({"user.name"}), "unknown profile: \"linux\""},
        {3001, {}, vendorPaths({"user.name"}), ""},
        {4009,
         {},
         {"category_uid", "class_uid", "metadata.version", "metadata.product.name",
          "metadata.product.vendor_name", "severity_id", "time", "type_uid", "direction_id",
          "email.from", "email.to"},
         ""},
        // Profiles at class level.
        {4010, {}, vendorPaths({"file.name", "file.type_id", "src_endpoint.ip"}), ""},
        {4010,
         {"host"},
         vendorPaths({"file.name", "file.type_id", "src_endpoint.ip"}),
         "missing required field \"actor\""},
        {2004,
         {"security_control"},
         vendorPaths({"finding_info.uid", "finding_info.title", "disposition_id"}),
         "missing required field \"action_id\""},
        {2004,
         {"security_control", "datetime"},
         vendorPaths({"finding_info.uid", "finding_info.title", "action_id"}),
         ""},
        {3001,
         {"host"},
         vendorPaths({"user.name", "device.hostname"}),
         "missing required field \"device.type_id\""},
        {3001, {}, vendorPaths({"user.name", "device.hostname"}), ""},
        {3002,
         {"cloud"},
         vendorPaths({"user.name", "service.name"}),
         "missing required field \"cloud\""},
        {3002,
         {"cloud"},
         vendorPaths({"user.name", "service.name", "cloud.region"}),
         "missing required field \"cloud.provider\""},
        {3002, {"cloud"}, vendorPaths({"user.name", "service.name", "cloud"}), ""},
        {6003,
         {"cloud"},
         vendorPaths({"actor.user.name", "api.version", "src_endpoint.ip", "cloud.provider"}),
         "missing required field \"api.operation\""},
        {3001,
         {"container", "data_classification", "linux/linux_users"},
         vendorPaths({"user.name"}),
         ""},
        // Below an object the object's requirements count, prefixed.
        {3001,
         {},
         vendorPaths({"user.name", "enrichments.name"}),
         "missing required field \"enrichments.data\"\nmissing required field "
         "\"enrichments.value\""},
        {2004, {}, vendorPaths({"finding_info.uid", "finding_info.title", "evidences.data"}), ""},
        {3001,
         {},
         vendorPaths({"user.account.x.y"}),
         "at least one of [user.account.name user.account.uid] must be mapped"},
        {3001, {}, vendorPaths({"user.name", "unmapped.a.b", "actor.user.name"}), ""},
    };
    addCases(row.coverage, cases);
  }

  // LookupFieldType
  {
    const std::vector<LookupCase> cases = {
        {3001, {}, "duration", "integer"},
        {3001, {}, "type_uid", "long"},
        {3001, {}, "time", "timestamp"},
        {0, {"cloud", "datetime"}, "time", ""},
        {3001, {}, "unmapped.x", ""},
        {1007, {}, "process.xattributes.x", ""},
        {3001, {}, "enrichments.value", "string"},
        {3001, {}, "enrichments.data", ""},
        {2002, {}, "vulnerabilities.cve.cvss.base_score", "float"},
        {2004, {}, "finding_info.related_analytics.related_analytics.name", "string"},
        {5001, {}, "device.hw_info.desktop_display.scale_factor", "integer"},
        {3002, {}, "user.account.labels", "string"},
        {3001, {}, "user.account.x.y", ""},
        {3002, {}, "auth_factors.is_hotp", "boolean"},
        {3001, {}, "cloud.provider", ""},
        {3001, {"cloud"}, "cloud.provider", "string"},
        {3002, {"cloud"}, "api.operation", "string"},
        {6003, {}, "api.operation", "string"},
        {1001, {}, "file.created_time", "timestamp"},
        {1001, {}, "file.created_time_dt", ""},
        {1001, {"datetime"}, "file.created_time_dt", "datetime"},
        {3002, {"datetime"}, "time_dt", "datetime"},
        {3002, {}, "time_dt", ""},
        {4003, {"datetime"}, "query_time_dt", "datetime"},
        {4001, {"datetime"}, "query_time_dt", ""},
        {3001, {"host"}, "device.hostname", "string"},
        {3001, {}, "device.hostname", ""},
        {4014, {}, "device.hostname", "string"},
        {4001, {"network_proxy"}, "proxy_endpoint.port", "integer"},
        {4001, {"network_proxy"}, "proxy_traffic.bytes", "long"},
        {4001, {}, "proxy_endpoint.port", ""},
        {2004, {"security_control"}, "action", "string"},
        {2004, {"security_control"}, "disposition_id", "integer"},
        {2004, {"security_control"}, "malware.name", "string"},
        {4001, {"load_balancer"}, "load_balancer", ""},
        {2003, {"cloud"}, "resource.region", "string"},
        {2003, {}, "resource.region", ""},
        {1001, {"data_classification"}, "file.data_classification.category_id", "integer"},
        {1007, {"linux/linux_users"}, "process.euid", "integer"},
        {1007, {"container"}, "process.namespace_pid", "integer"},
    };
    addCases(row.lookups, cases);
  }
  return row;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport
