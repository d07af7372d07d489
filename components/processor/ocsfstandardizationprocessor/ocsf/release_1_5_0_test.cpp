// Release 1.5.0's row of the release suite: what it changes (new classes, objects, profiles, groups
// and patterns), the agreement of its validator rows with its tables, its tables through the API,
// and its validators at work on the examples of their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/release_test_support.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport {

using namespace probes;  // NOLINT: the pattern probes

ReleaseRow release_1_5_0() {
  ReleaseRow row;
  row.version = "1.5.0";
  row.census.classValidators = 81;
  row.census.profileValidators = 9;
  row.census.patterns = {"regexDatetimeT", "regexEmailT", "regexFileHashT",
                         "regexIPT",       "regexMACT",   "regexUuidT"};
  row.census.objectTypes = 153;
  // The seven objects without a validator.
  row.census.objectsWithout = {
      "cis_benchmark", "data_classification", "display",        "email_auth",
      "endpoint",      "keyboard_info",       "network_traffic"};
  row.census.atLeastOne = 83;
  row.census.exactlyOne = {"validateAuthorizeSession", "validateQueryEvidence",
                           "validateStartupItem", "validateVulnerability"};
  row.datetimeNames = 24;

  // Patterns
  // The six patterns, through the validators that read them.
  {
    const auto email = [](const std::string& v) {
      return R"({"factor_type_id":1,"email_addr":")" + v + R"("})";
    };
    const auto cpid = [](const std::string& v) { return R"({"cpid":")" + v + R"("})"; };
    const std::string uuid = "123e4567-e89b-12d3-a456-426614174000";
    const std::vector<ValidatorCase> cases = {
        {"validateProfileDatetime", dt("2024-01-02T03:04:05"), ""},
        {"validateProfileDatetime", dt("2024-01-02t03:04:05.123z"), ""},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05+01:00"), ""},
        {"validateProfileDatetime", dt("2024-01-02 03:04:05Z"),
         bad("time_dt", "2024-01-02 03:04:05Z")},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05+0100"),
         bad("time_dt", "2024-01-02T03:04:05+0100")},
        {"validateProfileDatetime", dt("2024-1-02T03:04:05"), bad("time_dt", "2024-1-02T03:04:05")},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05Z "),
         bad("time_dt", "2024-01-02T03:04:05Z ")},
        {"validateAuthFactor", email("a,b@example.com"), ""},
        {"validateAuthFactor", email("a@localhost"), bad("email_addr", "a@localhost")},
        {"validateAuthFactor", email("a@exa_mple.com"), bad("email_addr", "a@exa_mple.com")},
        {"validateNetworkEndpoint", ip("10x0x0x1"), ""},
        {"validateNetworkEndpoint", ip(" 10.0.0.1 "), ""},
        {"validateNetworkEndpoint", ip("fe80::1%eth0"), ""},
        {"validateNetworkEndpoint", ip("::1"), ""},
        {"validateNetworkEndpoint", ip("1:2:3:4:5:6:7:8"), ""},
        {"validateNetworkEndpoint", ip("10.0.0.256"), bad("ip", "10.0.0.256")},
        {"validateNetworkEndpoint", ip("10.0.0.1%eth0"), bad("ip", "10.0.0.1%eth0")},
        {"validateNetworkEndpoint", ip("1:2:3:4:5:6:7:8:9"), bad("ip", "1:2:3:4:5:6:7:8:9")},
        {"validateNetworkEndpoint", mac("aa:bb:cc:dd:ee:ff"), ""},
        {"validateNetworkEndpoint", mac("AA-BB-CC-DD-EE-FF"), ""},
        {"validateNetworkEndpoint", mac("aa:bb-cc:dd-ee:ff"), ""},
        {"validateNetworkEndpoint", mac("aabb.ccdd.eeff"), bad("mac", "aabb.ccdd.eeff")},
        {"validateNetworkEndpoint", mac("aa:bb:cc:dd:ee:ff:00"),
         bad("mac", "aa:bb:cc:dd:ee:ff:00")},
        {"validateProcess", cpid("<" + uuid + ">"), ""},
        {"validateProcess", cpid("123E4567-E89B-12D3-A456-426614174000"), ""},
        {"validateProcess", cpid("123e4567e89b12d3a456426614174000"),
         bad("cpid", "123e4567e89b12d3a456426614174000")},
        {"validateProcessEntity", cpid("x"), bad("cpid", "x")},
        {"validateFingerprint",
         hash("0123456789abcdefABCDEF0123456789abcdefABCDEF0123456789abcdefABCDEF0"), ""},
        {"validateFingerprint", hash(""), bad("value", "")},
        {"validateFingerprint", hash("0x12ab"), bad("value", "0x12ab")},
    };
    addCases(row.validators, cases);
  }

  // ExactlyOneGroups
  // query_evidence takes exactly one of sixteen members ("users" is none of them); startup_item and
  // vulnerability keep theirs; auth_factor has lost its group.
  {
    const std::string sixteen =
        "exactly one of [connection_info, file, folder, group, job, kernel, module, "
        "network_interfaces, peripheral_device, process, reg_key, reg_value, service, session, "
        "startup_item, user] must be set, got ";
    const std::vector<ValidatorCase> cases = {
        {"validateQueryEvidence", "{}", "query_type_id is required\n" + sixteen + "0"},
        {"validateQueryEvidence",
         R"({"query_type_id":1,"file":{},"folder":{"name":"f","type_id":2}})",
         sixteen + "2\nfile: name is required\ntype_id is required"},
        {"validateQueryEvidence", R"({"query_type_id":1,"users":[{}]})",
         sixteen + "0\nusers[0]: at least one of [account, name, uid] must be set"},
        {"validateQueryEvidence", R"({"query_type_id":1,"user":{"name":"u"},"users":[]})", ""},
        {"validateQueryEvidence", R"({"query_type_id":99,"session":null})", ""},
        {"validateQueryEvidence", R"({"query_type_id":1,"network_interfaces":"x","job":[]})",
         sixteen + "2"},
        {"validateQueryEvidence", R"({"query_type_id":1,"kernel":null,"tcp_state_id":11.9})", ""},
        {"validateQueryEvidence", R"({"query_type_id":19,"kernel":null,"tcp_state_id":99})",
         "query_type_id: invalid value 19\ntcp_state_id: invalid value 99"},
        {"validateStartupItem", R"({"name":"s","start_type_id":1})",
         "exactly one of [driver, job, process, win_service] must be set, got 0"},
        {"validateStartupItem", R"({"name":"s","start_type_id":1,"job":null,"win_service":null})",
         "exactly one of [driver, job, process, win_service] must be set, got 2"},
        {"validateStartupItem", R"({"name":"s","start_type_id":1,"driver":null})", ""},
        {"validateVulnerability", "{}", "exactly one of [advisory, cve, cwe] must be set, got 0"},
        {"validateVulnerability", R"({"cve":null,"cwe":null,"advisory":null})",
         "exactly one of [advisory, cve, cwe] must be set, got 3"},
        {"validateVulnerability", R"({"cwe":{"uid":"CWE-79"}})", ""},
        {"validateAuthFactor", R"({"factor_type_id":1})", ""},
        {"validateAuthFactor", "{}", "factor_type_id is required"},
    };
    addCases(row.validators, cases);
    // Through the class that carries it.
    row.events.push_back({5040,
                          {},
                          R"({"activity_id":1,"category_uid":5,"class_uid":5040,"metadata":null,
                              "severity_id":1,"time":1,"type_uid":504001,"device":null,
                              "query_result_id":1,"query_evidence":{"query_type_id":1}})",
                          "query_evidence: " + sixteen + "0"});
  }

  // LengthLimits
  // Lengths: only ip (40), mac (32) and subnet (42) are bounded; plain texts are not.
  {
    const std::vector<ValidatorCase> cases = {
        {"validateDevice", R"({"type_id":1,"name":"@70000","subnet":"@42"})", ""},
        {"validateDevice", R"({"type_id":1,"name":"n","subnet":"@43"})",
         "subnet: length 43 exceeds max 42"},
        {"validateOsint", R"({"type_id":1,"value":"v","subnet":"@43"})",
         "subnet: length 43 exceeds max 42"},
        {"validateWhois", R"({"domain":"d","subnet":"@43"})", "subnet: length 43 exceeds max 42"},
        {"validateResourceDetails", R"({"name":"r","ip":"@41"})",
         "ip: length 41 exceeds max 40\nip: invalid value \"" + std::string(41, 'a') + "\""},
        {"validateDatabucket", R"({"type_id":1,"name":"b","ip":"10.0.0.1","desc":"@70000"})", ""},
        {"validateNetworkInterface", R"({"type_id":1,"mac":"@33"})",
         "mac: length 33 exceeds max 32\nmac: invalid value \"" + std::string(33, 'a') + "\""},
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
        {"validateProfileCloud", R"({"cloud":"x","api":{}})", "api: operation is required"},
        {"validateProfileOsint", "{}", "osint is required"},
        {"validateProfileOsint", R"({"osint":{}})", ""},
        {"validateProfileOsint", R"({"osint":[]})", ""},
        {"validateProfileOsint", R"({"osint":[{"type_id":1,"value":"v","tlp":"amber"}]})",
         "osint[0]: tlp: invalid value \"amber\""},
        {"validateProfileOsint", R"({"osint":[{"type_id":1,"value":"v","tlp":"AMBER STRICT"}]})",
         ""},
        {"validateProfileIncident", R"({"tickets":[5,{"type_id":3}]})",
         "tickets[1]: at least one of [src_url, uid] must be set\ntype_id: invalid value 3"},
        {"validateProfileIncident", R"({"impact_id":99,"priority_id":4.9,"verdict_id":"x"})", ""},
        {"validateProfileIncident", R"({"verdict_id":11,"impact_id":5.5})",
         "impact_id: invalid value 5\nverdict_id: invalid value 11"},
        {"validateProfileIncident", R"({"priority_id":-1,"assignee":{},"ticket":{"uid":"t"}})",
         "priority_id: invalid value -1\nassignee: at least one of [account, name, uid] must be "
         "set"},
        {"validateProfileSecurityControl", "{}", ""},
        {"validateProfileSecurityControl",
         R"({"action_id":4,"confidence_id":3,"disposition_id":27,"risk_level_id":4})", ""},
        {"validateProfileSecurityControl",
         R"({"action_id":5,"confidence_id":4,"disposition_id":28,"risk_level_id":100})",
         "action_id: invalid value 5\nconfidence_id: invalid value 4\n"
         "disposition_id: invalid value 28\nrisk_level_id: invalid value 100"},
        {"validateProfileSecurityControl", R"({"malware_scan_info":{},"policy":{}})",
         "malware_scan_info: type_id is required\nat least one of [name, uid] must be set\n"
         "policy: at least one of [name, uid] must be set"},
        {"validateProfileTrace", R"({"trace":{}})", "trace: uid is required"},
        {"validateProfileTrace", R"({"trace":{"uid":"t","span":{}}})",
         "trace: span: end_time is required\nstart_time is required\nuid is required"},
        {"validateProfileNetworkProxy", R"({"proxy_traffic":{"bytes":"x"}})", ""},
        {"validateProfileDatetime", R"({"hire_time_dt":"x","file":{"created_time_dt":"x"}})",
         "hire_time_dt: invalid value \"x\""},
        {"validateProfileDatetime", R"({"time_dt":5})", ""},
    };
    for (const auto& c : cases) {
      row.validators.push_back({c.validator, c.event, c.want, false});
    }
    // A profile validator runs after the class validator, once per listing; unknown names and the
    // profiles without a validator add nothing.
    const std::string event =
        R"({"activity_id":1,"category_uid":1,"class_uid":1001,"metadata":null,"severity_id":1,
          "time":1,"type_uid":100101,"actor":null,"file":null,"device":{"type_id":1}})";
    const std::string device =
        "device: at least one of [hostname, instance_uid, interface_name, interface_uid, ip, name, "
        "uid] must be set";
    row.events.push_back({1001, {}, event, device});
    row.events.push_back({1001,
                          {"host", "container", "nope", "osint"},
                          event,
                          device + "\n" + device + "\nosint is required"});
  }

  // ValidateProfile
  {
    const std::vector<ProfileCase> cases = {
        {0, "host", ""},
        {0, "osint", ""},
        {0, "incident", refused("incident", 0)},
        {99, "cloud", refused("cloud", 99) + " (class has no profiles)"},
        {5005, "cloud", refused("cloud", 5005) + " (class has no profiles)"},
        {5021, "host", ""},
        {5021, "osint", refused("osint", 5021)},
        {2006, "incident", ""},
        {2006, "host", refused("host", 2006)},
        {1001, "host", refused("host", 1001)},
        {201004, "osint", ""},
        {4002, "trace", ""},
        {6003, "trace", ""},
        {4001, "trace", refused("trace", 4001)},
        {4014, "load_balancer", ""},
        {6001, "load_balancer", refused("load_balancer", 6001)},
        {2007, "incident", ""},
        {2001, "incident", refused("incident", 2001)},
        {8001, "security_control", ""},
        {3001, "container", refused("container", 3001)},
        {3001, "data_classification", refused("data_classification", 3001)},
        {3001, "linux/linux_users", refused("linux/linux_users", 3001)},
    };
    addCases(row.profiles, cases);
  }

  // ValidateFieldCoverage
  {
    const std::vector<CoverageCase> cases = {
        {0, {}, basePaths(), "unknown class UID: 0"},
        {5005, {}, basePaths(), "unknown class UID: 5005"},
        {6008, {}, basePaths(), ""},
        {6008,
         {},
         {"time"},
         "missing required field \"activity_id\"\nmissing required field \"category_uid\"\n"
         "missing required field \"class_uid\"\nmissing required field \"metadata\"\n"
         "missing required field \"severity_id\"\nmissing required field \"type_uid\""},
        {3001, {"linux"}, basePaths(), "unknown profile: \"linux\""},
        // 8002: its required name is also in its group.
        {8002,
         {},
         basePaths({"unmanned_system_operator"}),
         "missing required field \"unmanned_aerial_system\"\n"
         "at least one of [aircraft unmanned_aerial_system unmanned_system_operating_area] must "
         "be mapped"},
        {8002, {}, basePaths({"unmanned_system_operator", "unmanned_aerial_system"}), ""},
        {3003, {}, basePaths({"user"}), "exactly one of [group privileges] must be mapped, got 0"},
        {3003,
         {},
         basePaths({"user", "group", "privileges"}),
         "exactly one of [group privileges] must be mapped, got 2"},
        {3003, {}, basePaths({"user", "privileges"}), ""},
        {1008, {}, basePaths({"log_type_id"}), ""},
        {1008,
         {},
         basePaths(),
         "at least one of [log_name log_provider log_type log_type_id] must be mapped"},
        {4002, {}, basePaths(), "at least one of [http_request http_response] must be mapped"},
        {4010,
         {},
         basePaths({"actor", "file", "dst_endpoint"}),
         "missing required field \"src_endpoint\""},
        {2005,
         {},
         basePaths({"finding_info_list", "assignee"}),
         "missing required field \"status_id\""},
        // Profiles: osint requires "osint" everywhere but 5021; cloud requires "cloud" but not in
        // 5023, which has its own.
        {3001, {"osint"}, basePaths({"user"}), "missing required field \"osint\""},
        {5021, {"osint"}, basePaths({"osint"}), ""},
        {6003,
         {"cloud"},
         basePaths({"actor", "api", "src_endpoint"}),
         "missing required field \"cloud\""},
        {5023, {"cloud"}, basePaths({"table"}), ""},
        {3001, {"security_control", "trace", "container"}, basePaths({"user"}), ""},
        // Below an object the object's requirements count, prefixed.
        {3001,
         {},
         basePaths({"user", "enrichments.name"}),
         "missing required field \"enrichments.data\"\nmissing required field "
         "\"enrichments.value\""},
        {2004,
         {},
         basePaths({"finding_info.uid", "device.name"}),
         "missing required field \"device.type_id\""},
        {4009,
         {},
         basePaths({"direction_id", "email.subject"}),
         "at least one of [email.from email.to] must be mapped"},
        {1001,
         {"data_classification"},
         basePaths({"actor", "device", "file.data_classification.status"}),
         "missing required field \"file.name\"\nmissing required field \"file.type_id\"\n"
         "at least one of [file.data_classification.category_id "
         "file.data_classification.confidentiality_id] must be mapped"},
        // The evidence takes exactly one kind of thing; "users" is none of the sixteen.
        {5040,
         {},
         basePaths({"device.type_id", "device.name", "query_result_id",
                    "query_evidence.query_type_id", "query_evidence.file.name",
                    "query_evidence.file.type_id", "query_evidence.folder.name",
                    "query_evidence.folder.type_id"}),
         "exactly one of [query_evidence.connection_info query_evidence.file query_evidence.folder "
         "query_evidence.group query_evidence.job query_evidence.kernel query_evidence.module "
         "query_evidence.network_interfaces query_evidence.peripheral_device "
         "query_evidence.process query_evidence.reg_key query_evidence.reg_value "
         "query_evidence.service query_evidence.session query_evidence.startup_item "
         "query_evidence.user] must be mapped, got 2"},
        {5040,
         {},
         basePaths({"device.type_id", "device.name", "query_result_id",
                    "query_evidence.query_type_id", "query_evidence.users.name",
                    "query_evidence.process.pid"}),
         ""},
    };
    addCases(row.coverage, cases);
  }

  // LookupFieldType
  {
    const std::vector<LookupCase> cases = {
        {6008, {}, "raw_data_size", "long"},
        {6008, {}, "duration", "long"},
        {3001, {}, "actor", ""},
        {3001, {}, "actor.app_name", "string"},
        {3001, {}, "unmapped.x", ""},
        {3001, {}, "enrichments.created_time", "timestamp"},
        {3001, {}, "enrichments.data", ""},
        {2004, {}, "device.hw_info.desktop_display.scale_factor", "integer"},
        {2002, {}, "vulnerabilities.cve.cvss.base_score", "float"},
        {2004, {}, "anomaly_analyses.name", ""},
        {2004, {}, "finding_info.analytic.related_analytics.related_analytics.type_id", "integer"},
        {2003, {}, "resource.uid", "string"},
        {2003, {}, "resources.region", ""},
        {2003, {"cloud"}, "resources.region", "string"},
        {5008, {}, "folder.name", "string"},
        {1004, {}, "size", "long"},
        {4010, {}, "expiration_time", "timestamp"},
        {2005, {}, "is_suspected_breach", "boolean"},
        {1001, {"datetime"}, "file.modified_time_dt", "datetime"},
        {1001, {}, "file.modified_time_dt", ""},
        {1001, {"cloud"}, "file.is_public", "boolean"},
        {1001, {"data_classification"}, "file.data_classification.category_id", "integer"},
        {1001, {"osint"}, "file.name", "string"},
        {4003, {"datetime"}, "response_time_dt", "datetime"},
        {4003, {}, "response_time_dt", ""},
        {1001, {"datetime"}, "query_time_dt", ""},
        {1001, {"security_control"}, "risk_score", "integer"},
        {1001, {}, "risk_score", ""},
        {2004, {}, "is_alert", "boolean"},
        {2002, {"incident"}, "impact_score", "integer"},
        {2002, {}, "impact_score", ""},
        {2004, {}, "impact_score", "integer"},
        {4001, {"network_proxy"}, "proxy_tls", ""},
        {4001, {"network_proxy"}, "proxy_tls.version", "string"},
        {4002, {"trace"}, "trace.span.start_time", "timestamp"},
        {5040, {}, "query_evidence.tcp_state_id", "integer"},
        {1007, {}, "process.cpid", "string"},
    };
    addCases(row.lookups, cases);
  }

  // ClassValidators
  {
    struct Case {
      std::string validator, event, want;
    };
    const std::vector<Case> cases = {
        {"validateApplicationError", "{}", requiredWithBase({})},
        {"validateAccountChange", "{}", requiredWithBase({"user"})},
        {"validateAirborneBroadcastActivity", "{}",
         requiredWithBase({"unmanned_aerial_system", "unmanned_system_operator"}) +
             "\nat least one of [aircraft, unmanned_aerial_system, unmanned_system_operating_area] "
             "must be set"},
        {"validateScriptActivity", "{}", requiredWithBase({"actor", "device", "script"})},
        {"validateBaseEvent", R"({"activity_id":1,"type_uid":300100})",
         "activity_id: invalid value 1\ntype_uid: invalid value 300100"},
        {"validateAccountChange", R"({"activity_id":12.9,"type_uid":300112})", ""},
        {"validateAccountChange", R"({"activity_id":13.5,"type_uid":300113})",
         "activity_id: invalid value 13\ntype_uid: invalid value 300113"},
        {"validateApplicationError", R"({"class_uid":6003,"category_uid":6})",
         "class_uid: invalid value 6003"},
        {"validateAccountChange", R"({"user":"x","policies":[1,{}]})",
         "policies[1]: at least one of [name, uid] must be set"},
        {"validateDNSActivity", R"({"activity_id":6,"type_uid":400306,"rcode_id":25})", ""},
        {"validateDNSActivity", R"({"activity_id":3,"type_uid":400303,"rcode_id":15.9})",
         "activity_id: invalid value 3\nrcode_id: invalid value 15\ntype_uid: invalid value "
         "400303"},
        {"validateEmailActivity", R"({"direction_id":4})", "direction_id: invalid value 4"},
        {"validateEmailURLActivity", R"({"url":{},"status_id":3})",
         "status_id: invalid value 3\nurl: at least one of [path, url_string] must be set"},
        {"validateFtpActivity", R"({"port":65536})",
         "port: value 65536 is out of range [0, 65535]"},
        {"validateComplianceFinding", R"({"status_id":5})", ""},
        {"validateComplianceFinding", R"({"status_id":6})", "status_id: invalid value 6"},
        {"validateDroneFlightsActivity", R"({"status_id":6})", ""},
        {"validateRemediationActivity", R"({"status_id":6})", ""},
        {"validateRDPActivity", R"({"status_id":3})", "status_id: invalid value 3"},
        {"validateAuthorizeSession", R"({"group":null,"privileges":[]})",
         "exactly one of [group, privileges] must be set, got 2"},
        {"validateEvidenceInfo", R"({"query_result_id":6})", "query_result_id: invalid value 6"},
        {"validateWinRegistryKeyActivity", R"({"category_uid":201})",
         "category_uid: invalid value 201"},
        {"validateWinWindowsServiceActivity", R"({"category_uid":1,"type_uid":20100499})", ""},
        {"validateWinPrefetchQuery", R"({"category_uid":5})", ""},
    };
    for (const auto& c : cases) {
      const bool onBase = c.event != "{}";
      row.validators.push_back({c.validator, c.event, c.want, onBase});
    }
  }

  // RDPActivityExample
  // The worked example of the RDP activity class: six lines, in check order.
  {
    row.events.push_back(
        {4005,
         {},
         R"({"activity_id":2.7,"category_uid":4,"class_uid":4005,
                              "severity_id":-1,"time":1,"type_uid":400507,"metadata":null,
                              "device":{},"observables":["x",{"name":"n"}],"tls":"t"})",
         "at least one of [dst_endpoint, src_endpoint] must be set\n"
         "severity_id: invalid value -1\n"
         "type_uid: invalid value 400507\n"
         "device: type_id is required\n"
         "at least one of [hostname, instance_uid, interface_name, interface_uid, ip, name, "
         "uid] must be set\n"
         "observables[1]: type_id is required"});
  }

  // ObjectValidators
  {
    const std::vector<ValidatorCase> cases = {
        {"validateEdge", "{}",
         "source is required\ntarget is required\nat least one of [name, uid] must be set"},
        {"validateDomainContact", R"({"type_id":3.7})", ""},
        {"validateDomainContact", R"({"type_id":6.5})", "type_id: invalid value 6"},
        {"validateDomainContact", R"({"type_id":1e300})",
         "type_id: invalid value -9223372036854775808"},
        {"validateAnomalyAnalysis",
         R"({"analysis_targets":[],"anomalies":[{},{"observation_parameter":"p","observations":[{}]}]})",
         "anomalies[0]: observation_parameter is required\nobservations is required\n"
         "anomalies[1]: observations[0]: value is required"},
        {"validateEvidences", R"({"file":{}})", "file: name is required\ntype_id is required"},
        {"validateSpan", "{}", "end_time is required\nstart_time is required\nuid is required"},
        {"validateScript", R"({"type_id":1,"script_content":"x"})", ""},
        {"validateSecurityState", R"({"state_id":24})", "state_id: invalid value 24"},
        {"validateSoftwareComponent", R"({"name":"n","version":"1","relationship_id":2})",
         "relationship_id: invalid value 2"},
        {"validateHTTPRequest", R"({"http_method":"get"})", "http_method: invalid value \"get\""},
        {"validateCVSS", R"({"base_score":1,"version":"3","depth":"base"})",
         "depth: invalid value \"base\""},
        {"validateURL", R"({"path":"/","port":-1})", "port: value -1 is out of range [0, 65535]"},
    };
    addCases(row.validators, cases);
  }
  return row;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport
