// Release 1.4.0's row of the release suite: what it changes (patterns, profiles, exactly-one
// groups, no length bound on plain texts), the agreement of its validator rows with its tables, its
// tables through the API, and its validators at work on the examples of their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/release_test_support.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport {

using namespace probes;  // NOLINT: the pattern probes

ReleaseRow release_1_4_0() {
  ReleaseRow row;
  row.version = "1.4.0";
  row.census.classValidators = 79;
  row.census.profileValidators = 9;
  row.census.patterns = {"regexDatetimeT", "regexEmailT", "regexFileHashT",
                         "regexIPT",       "regexMACT",   "regexUuidT"};
  // No bound on plain texts: the only lengths are ip (40), mac (32) and subnet (42).
  row.census.lengthBounds = {{"ip", 40}, {"mac", 32}, {"subnet", 42}};
  row.census.objectTypes = 133;
  row.census.objectsWithout = {"cis_benchmark", "cis_control",    "data_classification",
                               "display",       "email_auth",     "endpoint",
                               "keyboard_info", "network_traffic"};
  row.census.exactlyOne = {"validateAuthFactor", "validateAuthorizeSession", "validateStartupItem",
                           "validateVulnerability"};
  row.datetimeNames = 23;
  row.datetimeObjects = 34;

  // Patterns
  // The six patterns, through the validators that read them: the file-hash pattern is new, the
  // date-time pattern takes "t" and "z", and host names are no longer checked.
  {
    const auto email = [](const std::string& v) {
      return R"({"factor_type_id":1,"email_addr":")" + v + R"("})";
    };
    const std::string id = "123e4567-e89b-12d3-a456-426614174000";
    const std::vector<ValidatorCase> cases = {
        {"validateProfileDatetime", dt("2024-01-02T03:04:05Z"), ""},
        {"validateProfileDatetime", dt("2024-01-02t03:04:05z"), ""},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05"), ""},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05.123456789+05:30"), ""},
        {"validateProfileDatetime", dt("2024-13-45T99:99:99Z"), ""},
        {"validateProfileDatetime", dt("2024-01-02 03:04:05Z"),
         bad("time_dt", "2024-01-02 03:04:05Z")},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05Z\\n"),
         bad("time_dt", "2024-01-02T03:04:05Z\\n")},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05+0530"),
         bad("time_dt", "2024-01-02T03:04:05+0530")},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05.Z"),
         bad("time_dt", "2024-01-02T03:04:05.Z")},
        {"validateProfileDatetime", dt("24-01-02T03:04:05Z"), bad("time_dt", "24-01-02T03:04:05Z")},
        {"validateAuthFactor", email("a,b@example.com"), ""},
        {"validateAuthFactor", email("a@example..com"), ""},
        {"validateAuthFactor", email("a@localhost"), bad("email_addr", "a@localhost")},
        {"validateAuthFactor", email("a@b@example.com"), bad("email_addr", "a@b@example.com")},
        {"validateAuthFactor", email("a b@example.com"), bad("email_addr", "a b@example.com")},
        {"validateAuthFactor", email("a@.example.com"), bad("email_addr", "a@.example.com")},
        {"validateFingerprint", hash("a"), ""},
        {"validateFingerprint", hash("0123456789abcdefABCDEF"), ""},
        // Any length: the old bound of 64 is gone.
        {"validateFingerprint", hash(std::string(200, 'f')), ""},
        {"validateFingerprint", hash(""), bad("value", "")},
        {"validateFingerprint", hash("0x12ab"), bad("value", "0x12ab")},
        {"validateFingerprint", hash("12ab "), bad("value", "12ab ")},
        {"validateNetworkEndpoint", ip("1.2.3.4"), ""},
        {"validateNetworkEndpoint", ip(" 1.2.3.4 "), ""},
        {"validateNetworkEndpoint", ip("1-2-3-4"), ""},
        {"validateNetworkEndpoint", ip("::ffff:1.2.3.4"), ""},
        {"validateNetworkEndpoint", ip("1:2:3:4:5:6:7::"), ""},
        {"validateNetworkEndpoint", ip("fe80::1%eth0"), ""},
        {"validateNetworkEndpoint", ip("256.1.1.1"), bad("ip", "256.1.1.1")},
        {"validateNetworkEndpoint", ip("01.2.3.4"), bad("ip", "01.2.3.4")},
        {"validateNetworkEndpoint", ip("1.2.3"), bad("ip", "1.2.3")},
        {"validateNetworkEndpoint", ip("fe80::1%"), bad("ip", "fe80::1%")},
        {"validateNetworkEndpoint", mac("aa:bb-cc:dd-ee:ff"), ""},
        {"validateNetworkEndpoint", mac("aabbccddeeff"), bad("mac", "aabbccddeeff")},
        {"validateSession", uuid("{" + id + "}"), ""},
        {"validateSession", uuid("123E4567-E89B-12D3-A456-426614174000"), ""},
        {"validateSession", uuid("123e4567e89b12d3a456426614174000"),
         bad("uuid", "123e4567e89b12d3a456426614174000")},
        {"validateSession", uuid("123e4567-e89b-12d3-a456-42661417400"),
         bad("uuid", "123e4567-e89b-12d3-a456-42661417400")},
        // Host names pass whatever they hold; device's machine UUID and user's forward address are
        // new pattern checks.
        {"validateNetworkEndpoint", R"({"hostname":"not a host name!"})", ""},
        {"validateDevice", R"({"type_id":1,"hostname":"-bad-"})", ""},
        {"validateDNSQuery", R"({"hostname":"_x_"})", ""},
        {"validateDevice", R"({"type_id":1,"name":"d","os_machine_uuid":"x"})",
         bad("os_machine_uuid", "x")},
        {"validateUser", R"({"name":"u","forward_addr":"nobody"})", bad("forward_addr", "nobody")},
    };
    addCases(row.validators, cases);
  }

  // ExactlyOneGroups
  // startup_item and vulnerability take exactly one member of their groups, as auth_factor does;
  // presence alone counts.
  {
    const std::string startup =
        "exactly one of [driver, job, process, win_service] must be set, got ";
    const std::string vuln = "exactly one of [advisory, cve, cwe] must be set, got ";
    const std::string factor =
        "exactly one of [email_addr, phone_number, security_questions] must be set, got ";
    const std::vector<ValidatorCase> cases = {
        {"validateStartupItem", "{}", required({"name", "start_type_id"}) + "\n" + startup + "0"},
        {"validateStartupItem", R"({"name":"s","start_type_id":1})", startup + "0"},
        {"validateStartupItem", R"({"name":"s","start_type_id":8,"driver":null})", ""},
        {"validateStartupItem",
         R"({"name":"s","start_type_id":99,"win_service":{"name":"w","cmd_line":"c"}})", ""},
        {"validateStartupItem", R"({"name":"s","start_type_id":1,"driver":{},"job":null})",
         startup + "2\ndriver: file is required"},
        {"validateStartupItem", R"({"name":"s","start_type_id":9,"process":{}})",
         "start_type_id: invalid value 9\nprocess: at least one of [pid, uid] must be set"},
        {"validateStartupItem", R"({"name":"s","start_type_id":"9","job":1})", ""},
        {"validateVulnerability", "{}", vuln + "0"},
        {"validateVulnerability", R"({"cwe":{"uid":"CWE-79"}})", ""},
        {"validateVulnerability", R"({"advisory":null})", ""},
        {"validateVulnerability", R"({"cve":{},"cwe":{}})",
         vuln + "2\ncve: uid is required\ncwe: uid is required"},
        {"validateVulnerability", R"({"advisory":1,"cve":2,"cwe":3})", vuln + "3"},
        {"validateAuthFactor", R"({"factor_type_id":1})", factor + "0"},
        {"validateAuthFactor", R"({"factor_type_id":1,"security_questions":null})", ""},
        {"validateAuthFactor", R"({"factor_type_id":1,"email_addr":5,"phone_number":"1"})",
         factor + "2"},
        {"validateAuthFactor", R"({"factor_type_id":12,"email_addr":"x","phone_number":"1"})",
         factor + "2\nfactor_type_id: invalid value 12\n" + bad("email_addr", "x")},
    };
    addCases(row.validators, cases);
    // Inside an osint object and through the startup item query class.
    row.validators.push_back({"validateOsint",
                              R"({"type_id":1,"value":"v","name":"n","vulnerabilities":["x",{}]})",
                              "vulnerabilities[1]: " + vuln + "0", false});
    row.events.push_back({5022,
                          {},
                          R"({"activity_id":1,"category_uid":5,"class_uid":5022,"metadata":null,
                              "severity_id":1,"time":1,"type_uid":502201,"query_result_id":1,
                              "startup_item":{"name":"s","start_type_id":1}})",
                          "startup_item: " + startup + "0"});
  }

  // LengthLimits
  // Plain texts have no bound; ip, mac and subnet keep theirs.
  {
    const std::vector<ValidatorCase> cases = {
        {"validateDevice", R"({"type_id":1,"name":"@70000","subnet":"@42"})", ""},
        {"validateDevice", R"({"type_id":1,"name":"n","subnet":"@43"})",
         "subnet: length 43 exceeds max 42"},
        {"validateDatabucket", R"({"type_id":1,"name":"@41","ip":"@41"})",
         "ip: length 41 exceeds max 40\n" + bad("ip", std::string(41, 'a'))},
        {"validateNetworkInterface", R"({"type_id":1,"mac":"@33"})",
         "mac: length 33 exceeds max 32\n" + bad("mac", std::string(33, 'a'))},
        {"validateCloud", R"({"provider":"@100000"})", ""},
    };
    addCases(row.validators, cases);
    row.validators.push_back(
        {"validateFileActivity", R"({"message":"@70000","activity_id":1})", "", true});
  }

  // ProfileValidators
  {
    struct Case {
      std::string validator, event, want;
    };
    const std::vector<Case> cases = {
        {"validateProfileCloud", "{}", "cloud is required"},
        {"validateProfileCloud", R"({"cloud":"x","api":{}})", "api: operation is required"},
        {"validateProfileOsint", R"({"osint":{}})", ""},
        {"validateProfileOsint",
         R"({"osint":["x",{"type_id":1,"value":"v","uid":"u","tlp":"red"}]})",
         "osint[1]: tlp: invalid value \"red\""},
        // The incident profile is new: three enumerations and three objects, no "tickets" list.
        {"validateProfileIncident", R"({"verdict_id":10,"priority_id":99,"impact_id":4.9})", ""},
        {"validateProfileIncident", R"({"verdict_id":11,"impact_id":-1,"priority_id":"9"})",
         "impact_id: invalid value -1\nverdict_id: invalid value 11"},
        {"validateProfileIncident",
         R"({"assignee":{},"assignee_group":{},"ticket":{},"tickets":[{}]})",
         "assignee: at least one of [account, name, uid] must be set\n"
         "assignee_group: at least one of [name, uid] must be set\n"
         "ticket: at least one of [src_url, uid] must be set"},
        // So is the trace profile.
        {"validateProfileTrace", R"({"trace":{}})", "trace: uid is required"},
        {"validateProfileTrace", R"({"trace":{"uid":"t","span":{}}})",
         "trace: span: end_time is required\nstart_time is required\nuid is required"},
        // security_control requires nothing and nests no malware scan.
        {"validateProfileSecurityControl", "{}", ""},
        {"validateProfileSecurityControl",
         R"({"action_id":4,"confidence_id":3,"disposition_id":27,"risk_level_id":99,
           "malware_scan_info":{}})",
         ""},
        {"validateProfileSecurityControl",
         R"({"action_id":5,"confidence_id":4,"disposition_id":28,"risk_level_id":5})",
         "action_id: invalid value 5\nconfidence_id: invalid value 4\n"
         "disposition_id: invalid value 28\nrisk_level_id: invalid value 5"},
        {"validateProfileSecurityControl", R"({"attacks":[{},{},{}]})",
         "attacks[0]: at least one of [sub_technique, tactic, technique] must be set\n"
         "attacks[1]: at least one of [sub_technique, tactic, technique] must be set\n"
         "attacks[2]: at least one of [sub_technique, tactic, technique] must be set"},
        // 23 top-level names; uploaded_time_dt is not one of them, nested ones are not looked at.
        {"validateProfileDatetime", R"({"time_dt":5,"hire_time_dt":"x"})",
         bad("hire_time_dt", "x")},
        {"validateProfileDatetime", R"({"uploaded_time_dt":"x","user":{"hire_time_dt":"x"}})", ""},
        {"validateProfileDatetime", R"({"transmit_time_dt":"x"})", bad("transmit_time_dt", "x")},
    };
    for (const auto& c : cases) {
      row.validators.push_back({c.validator, c.event, c.want, false});
    }
  }

  // ValidateProfile
  {
    const std::vector<ProfileCase> cases = {
        {0, "host", ""},
        {0, "osint", ""},
        {0, "incident", refused("incident", 0)},
        {5021, "host", ""},
        {5021, "osint", refused("osint", 5021)},
        {2006, "incident", ""},
        {2006, "host", refused("host", 2006)},
        {2005, "incident", refused("incident", 2005)},
        {1001, "host", refused("host", 1001)},
        {201004, "load_balancer", refused("load_balancer", 201004)},
        {4002, "trace", ""},
        {6003, "trace", ""},
        {4001, "trace", refused("trace", 4001)},
        {4010, "load_balancer", ""},
        {6001, "network_proxy", ""},
        {6001, "load_balancer", refused("load_balancer", 6001)},
        {3001, "container", refused("container", 3001)},
        {3001, "linux/linux_users", refused("linux/linux_users", 3001)},
        {3001, "Host", refused("Host", 3001)},
        {1010, "cloud", refused("cloud", 1010) + " (class has no profiles)"},
        {2007, "cloud", refused("cloud", 2007) + " (class has no profiles)"},
        {5040, "cloud", refused("cloud", 5040) + " (class has no profiles)"},
        {-1, "cloud", refused("cloud", -1) + " (class has no profiles)"},
    };
    addCases(row.profiles, cases);
  }

  // ValidateFieldCoverage
  {
    const std::vector<CoverageCase> cases = {
        {0, {}, basePaths(), "unknown class UID: 0"},
        {6008, {}, basePaths(), ""},
        {4010,
         {},
         basePaths({"actor", "file"}),
         "missing required field \"src_endpoint\"\n"
         "at least one of [dst_endpoint src_endpoint] must be mapped"},
        {3003, {}, basePaths({"user", "group"}), ""},
        {3003,
         {},
         basePaths({"user", "group", "privileges"}),
         "exactly one of [group privileges] must be mapped, got 2"},
        {5023, {"cloud"}, basePaths({"table"}), ""},
        {3001, {"osint"}, basePaths({"user"}), "missing required field \"osint\""},
        {3001, {"Host"}, basePaths({"user"}), "unknown profile: \"Host\""},
        // Objects: peripheral_device requires "name", which is also in its group; enrichment
        // requires "data", which has no type; startup_item takes exactly one.
        {5014,
         {},
         basePaths({"query_result_id", "peripheral_device.class"}),
         "missing required field \"peripheral_device.name\"\n"
         "at least one of [peripheral_device.name peripheral_device.uid] must be mapped"},
        {3001,
         {},
         basePaths({"user", "enrichments.name", "enrichments.value"}),
         "missing required field \"enrichments.data\""},
        {5022,
         {},
         basePaths({"query_result_id", "startup_item.name", "startup_item.start_type_id",
                    "startup_item.driver", "startup_item.job"}),
         "exactly one of [startup_item.driver startup_item.job startup_item.process "
         "startup_item.win_service] must be mapped, got 2"},
        {5022,
         {},
         basePaths({"query_result_id", "startup_item.name", "startup_item.start_type_id",
                    "startup_item.win_service"}),
         ""},
        {2002,
         {},
         basePaths({"finding_info.uid", "vulnerabilities.title"}),
         "exactly one of [vulnerabilities.advisory vulnerabilities.cve vulnerabilities.cwe] must "
         "be "
         "mapped, got 0"},
        {3002,
         {},
         basePaths({"user", "service", "auth_factors.factor_type_id"}),
         "exactly one of [auth_factors.email_addr auth_factors.phone_number "
         "auth_factors.security_questions] must be mapped, got 0"},
    };
    addCases(row.coverage, cases);
  }

  // LookupFieldType
  {
    const std::vector<LookupCase> cases = {
        {6008, {}, "raw_data_size", ""},
        {6008, {}, "duration", "long"},
        {6008, {}, "type_uid", "long"},
        {3001, {}, "user", ""},
        {3001, {}, "device.name", ""},
        {3001, {"host"}, "device.name", "string"},
        {3002, {"host"}, "device.name", "string"},
        {3001, {}, "unmapped.x", ""},
        {3001, {}, "enrichments.data", ""},
        {1001, {}, "access_mask", "integer"},
        {1001, {}, "create_mask", "string"},
        {1004, {}, "size", "long"},
        {205019, {}, "last_run_time", "timestamp"},
        {205019, {"datetime"}, "last_run_time_dt", "datetime"},
        {4003, {"datetime"}, "query_time_dt", "datetime"},
        {1001, {}, "file.xattributes.x", ""},
        {1001, {}, "file.data_classification", ""},
        {1001, {"data_classification"}, "file.data_classification.category_id", "integer"},
        {1001, {"container"}, "actor.process.namespace_pid", "integer"},
        {1001, {}, "actor.process.namespace_pid", ""},
        {1001, {"linux/linux_users"}, "actor.process.auid", "integer"},
        {1001, {}, "actor.process.parent_process.parent_process.pid", "integer"},
        {4003, {}, "answers.packet_uid", "integer"},
        {3001, {}, "enrichments.created_time", "timestamp"},
        {1001, {}, "metadata.original_time", "string"},
        {2002, {}, "vulnerabilities.cve.epss.score", "string"},
        {2002, {}, "vulnerabilities.cve.epss.percentile", "float"},
        {8002, {}, "aircraft.speed", "string"},
        {2002, {"incident"}, "impact_score", "integer"},
        {2004, {"incident"}, "impact_score", "integer"},
        {2006, {}, "is_alert", "boolean"},
        {1001, {"security_control"}, "is_alert", "boolean"},
        {4002, {"trace"}, "trace.span.start_time", "timestamp"},
        {4001, {"network_proxy"}, "proxy_traffic.bytes_in", "long"},
        {201003,
         {"data_classification"},
         "win_resource.data_classification.category_id",
         "integer"},
    };
    addCases(row.lookups, cases);
  }

  // ClassValidators
  {
    struct Case {
      std::string validator, event, want;
    };
    const std::vector<Case> cases = {
        {"validateBaseEvent", "{}", requiredWithBase({})},
        {"validateFileActivity", "{}", requiredWithBase({"actor", "device", "file"})},
        {"validateFileQuery", "{}", requiredWithBase({"file", "query_result_id"})},
        {"validateEmailFileActivity", "{}", requiredWithBase({"email_uid", "file"})},
        {"validateWinRegistryKeyQuery", "{}", requiredWithBase({"query_result_id", "reg_key"})},
        {"validateDatastoreActivity", "{}",
         requiredWithBase({"actor", "src_endpoint"}) +
             "\nat least one of [database, databucket, table] must be set"},
        {"validateEventLogActvity", "{}",
         requiredWithBase({}) +
             "\nat least one of [log_name, log_provider, log_type, log_type_id] must be set"},
        {"validateBaseEvent",
         R"({"class_uid":3001,"category_uid":3,"activity_id":1,"type_uid":300199})",
         "activity_id: invalid value 1\ncategory_uid: invalid value 3\nclass_uid: invalid value "
         "3001\n"
         "type_uid: invalid value 300199"},
        {"validateFileActivity", R"({"activity_id":14.9,"type_uid":100199})", ""},
        {"validateFileActivity", R"({"activity_id":15,"type_uid":100115})",
         "activity_id: invalid value 15\ntype_uid: invalid value 100115"},
        {"validateRemediationActivity", R"({"activity_id":5,"status_id":6})",
         "activity_id: invalid value 5"},
        {"validateFileHosting", R"({"share_type_id":4})", "share_type_id: invalid value 4"},
        {"validateFtpActivity", R"({"port":65535.9,"type_uid":400806})", ""},
        {"validateFtpActivity", R"({"port":-1,"type_uid":400807,"connection_info":{}})",
         "type_uid: invalid value 400807\nport: value -1 is out of range [0, 65535]\n"
         "connection_info: direction_id is required"},
        {"validateNtpActivity", R"({"stratum_id":16})", ""},
        {"validateNtpActivity", R"({"stratum_id":3})", "stratum_id: invalid value 3"},
        {"validateAuthentication", R"({"auth_protocol_id":12})",
         "auth_protocol_id: invalid value 12"},
        {"validateIncidentFinding", R"({"status_id":5,"tickets":[{}]})", ""},
        {"validateAuthorizeSession", R"({"group":null,"privileges":[]})",
         "exactly one of [group, privileges] must be set, got 2"},
        {"validateWinRegistryKeyActivity", R"({"category_uid":201})",
         "category_uid: invalid value 201"},
        {"validateWinRegistryValueActivity", R"({"activity_id":5,"type_uid":20100205})",
         "activity_id: invalid value 5\ntype_uid: invalid value 20100205"},
        {"validateWinWindowsServiceActivity", R"({"type_uid":20100407})", ""},
        {"validateWinWindowsResourceActivity", R"({"activity_id":2})",
         "activity_id: invalid value 2"},
        {"validateWinPrefetchQuery", R"({"category_uid":5})", ""},
    };
    for (const auto& c : cases) {
      const bool onBase = c.event != "{}";
      row.validators.push_back({c.validator, c.event, c.want, onBase});
    }
  }

  // ObjectValidators
  {
    const std::vector<ValidatorCase> cases = {
        // The worked example of the object rules.
        {"validateAnalytic", R"({"related_analytics":["x",{"type_id":12.9}]})",
         "type_id is required\nat least one of [name, uid] must be set\n"
         "related_analytics[1]: at least one of [name, uid] must be set\ntype_id: invalid value "
         "12"},
        {"validateAnalytic",
         R"({"type_id":1,"name":"a","related_analytics":[{"type_id":1,"name":"b",
           "related_analytics":[{},{},{"name":"c"}]}]})",
         "related_analytics[0]: related_analytics[0]: type_id is required\n"
         "at least one of [name, uid] must be set\n"
         "related_analytics[1]: type_id is required\n"
         "at least one of [name, uid] must be set\n"
         "related_analytics[2]: type_id is required"},
        {"validateAnalytic",
         R"({"type_id":1,"name":"a","related_analytics":[{"type_id":1,"name":"b",
           "related_analytics":[{"type_id":1,"uid":"x"},{"type_id":99,"name":"y"},{"name":"c"}]}]})",
         "related_analytics[0]: related_analytics[2]: type_id is required"},
        {"validateOS", R"({"name":"n","type_id":102})", "type_id: invalid value 102"},
        {"validateOS", R"({"name":"n","type_id":300})", ""},
        {"validateDceRpc", "{}", "flags is required\nrpc_interface is required"},
        {"validateCompliance", R"({"standards":[],"status_id":4.5})", "status_id: invalid value 4"},
        {"validateDatabase", R"({"type_id":4,"uid":"u"})", ""},
        {"validateDatabucket", R"({"type_id":4,"uid":"u"})", "type_id: invalid value 4"},
        {"validateCVE", R"({"uid":"c","cvss":["x",{}]})",
         "cvss[1]: base_score is required\nversion is required"},
        {"validateCVSS", R"({"base_score":1,"version":"3","depth":"base"})",
         "depth: invalid value \"base\""},
        {"validateOsint", "{}",
         "type_id is required\nvalue is required\n"
         "at least one of [name, uid] must be set"},
        {"validateOsint", R"({"type_id":14,"value":"v","uid":"u","tlp":"AMBER STRICT"})", ""},
        {"validateOsint", R"({"type_id":15,"value":"v","uid":"u","tlp":"amber strict"})",
         "tlp: invalid value \"amber strict\"\ntype_id: invalid value 15"},
        {"validateProcess", R"({"pid":1,"parent_process":{"pid":2,"parent_process":{}}})",
         "parent_process: parent_process: at least one of [pid, uid] must be set"},
        {"validateSecurityState", R"({"state_id":24})", "state_id: invalid value 24"},
        {"validateHTTPRequest", R"({"http_method":"get"})", "http_method: invalid value \"get\""},
        {"validateMetric", "{}", "name is required\nvalue is required"},
        {"validateTimespan", R"({"end_time":1,"type_id":9})",
         "at least one of [duration, duration_days, duration_hours, duration_mins, "
         "duration_months, "
         "duration_secs, duration_weeks, duration_years] must be set\ntype_id: invalid value 9"},
        {"validateNetworkProxy",
         R"({"name":"p","proxy_endpoint":{"name":"q","proxy_endpoint":{}}})",
         "proxy_endpoint: proxy_endpoint: at least one of [domain, hostname, instance_uid, "
         "interface_name, interface_uid, ip, name, svc_name, uid] must be set"},
        {"validateURL", R"({"path":"/","port":65536})",
         "port: value 65536 is out of range [0, 65535]"},
    };
    addCases(row.validators, cases);
  }

  // ValidateClassRunsProfilesInOrder
  // ValidateClass: the class validator, then each listed profile that has one, in list order.
  {
    const std::string event =
        R"({"activity_id":1,"category_uid":2,"class_uid":2006,"metadata":null,"severity_id":1,
          "time":1,"type_uid":200601,"finding_info":null,"verdict_id":11,"trace":{}})";
    row.events.push_back({2006, {}, event, ""});
    row.events.push_back(
        {2006,
         {"incident", "container", "trace", "Host", "incident"},
         event,
         "verdict_id: invalid value 11\ntrace: uid is required\nverdict_id: invalid value 11"});
    row.events.push_back({5005, {"incident"}, event, "unknown class UID: 5005"});
  }
  return row;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport
