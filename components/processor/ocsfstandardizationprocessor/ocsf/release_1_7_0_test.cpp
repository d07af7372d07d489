// Release 1.7.0's row of the release suite: what it changes (the peripheral activity and IAM
// analysis finding classes, the byte-string pattern, the network traffic and new object validators,
// the fingerprint of the raw data), the agreement of its validator rows with its tables, its tables
// through the API, and its validators at work on the examples of their rows.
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

// The class table's keys and the rows its edge cases name: uids without a row, the bare base row
// of 6008, the one group of 5023, and one type per attribute name across the rows.
void classTable(const Schema& s) {
  for (int64_t uid : {4015, 5005, 5024, 5039, 6009, 7005, 8003, 201005, 205001}) {
    EXPECT_FALSE(s.classFieldReqs.contains(uid)) << uid;
  }
  const fieldReqs& bare = s.classFieldReqs.at(6008);
  EXPECT_EQ(bare.required.size(), 7u);
  EXPECT_EQ(bare.objectFields.size(), 5u);
  EXPECT_EQ(bare.fieldTypes.size(), 23u);
  EXPECT_EQ(bare.objectFields.at("raw_data_hash"), "fingerprint");
  EXPECT_EQ(s.classFieldReqs.at(5023).atLeastOne,
            (std::vector<std::vector<std::string>>{
                {"cloud", "container", "database", "databucket", "idp", "resources", "table"}}));
  EXPECT_EQ(s.classFieldReqs.at(1010).objectFields.at("peripheral_device"), "peripheral_device");
  EXPECT_EQ(s.classFieldReqs.at(1002).objectFields.at("driver"), "kernel_driver");
  std::map<std::string, std::set<std::string>> meanings;
  for (const auto& [uid, r] : s.classFieldReqs) {
    for (const auto& [attr, type] : r.objectFields) meanings[attr].insert("object " + type);
    for (const auto& [attr, type] : r.fieldTypes) meanings[attr].insert(type);
  }
  for (const auto& [attr, types] : meanings) EXPECT_EQ(types.size(), 1u) << attr;
  EXPECT_EQ(meanings.at("share"), std::set<std::string>{"string"});
  EXPECT_EQ(meanings.at("expiration_time"), std::set<std::string>{"timestamp"});
}

// The object table's keys: the extension's objects under "win/", no entry for the generic
// "object", entries nothing points to, and the two entries whose attributes are all objects.
void objectTable(const Schema& s) {
  for (const char* key : {"object", "reg_key", "win_service"}) {
    EXPECT_FALSE(s.objectFieldReqs.contains(key)) << key;
  }
  for (const char* key : {"win/reg_key", "win/reg_value", "win/win_resource", "win/win_service",
                          "cis_benchmark", "endpoint", "long_string", "port_info"}) {
    EXPECT_TRUE(s.objectFieldReqs.contains(key)) << key;
  }
  for (const char* key : {"kernel_driver", "anomaly_analysis"}) {
    EXPECT_TRUE(s.objectFieldReqs.at(key).fieldTypes.empty()) << key;
  }
  EXPECT_EQ(s.objectFieldReqs.at("enrichment").required,
            (std::vector<std::string>{"data", "name", "value"}));
  EXPECT_FALSE(s.objectFieldReqs.at("enrichment").fieldTypes.contains("data"));
}

}  // namespace

ReleaseRow release_1_7_0() {
  ReleaseRow row;
  row.version = "1.7.0";
  row.census.classValidators = 83;
  row.census.profileValidators = 9;
  row.census.patterns = {"regexBytestringT", "regexDatetimeT", "regexEmailT", "regexFileHashT",
                         "regexIPT",         "regexMACT",      "regexUuidT"};
  row.census.objectTypes = 163;
  // The six objects without a validator: network_traffic has one now.
  row.census.objectsWithout = {"cis_benchmark", "data_classification", "display", "email_auth",
                               "endpoint",      "keyboard_info"};
  row.census.exactlyOne = {"validateAuthorizeSession", "validateQueryEvidence",
                           "validateStartupItem", "validateVulnerability"};
  // Only ip (40), mac (32) and subnet (42) carry a length bound.
  row.census.lengthBounds = {{"ip", 40}, {"mac", 32}, {"subnet", 42}};
  // 45 object kinds, 101 attributes, counted by the data file.
  row.datetimeNames = 27;

  row.checks.push_back({"ClassTable", classTable});

  row.checks.push_back({"ObjectTable", objectTable});

  // Patterns
  // The seven patterns, through the validators that read them (on maps that pass their presence
  // checks); the byte-string pattern and the e-mail pattern of a class row are the newcomers.
  {
    const auto bytes = [](const std::string& v) {
      return R"({"name":"n","path":"p","reg_binary_data":")" + v + R"("})";
    };
    const auto from = [](const std::string& v) { return R"({"from":")" + v + R"("})"; };
    const std::vector<ValidatorCase> cases = {
        {"validateWinRegValue", bytes(""), ""},
        {"validateWinRegValue", bytes("QUI="), ""},
        {"validateWinRegValue", bytes("QUJDRA=="), ""},
        {"validateWinRegValue", bytes("-_8="), ""},
        {"validateWinRegValue", bytes("QUJD"), bad("reg_binary_data", "QUJD")},
        {"validateWinRegValue", bytes("+_8="), bad("reg_binary_data", "+_8=")},
        {"validateWinRegValue", bytes("QUI=\\n"), bad("reg_binary_data", "QUI=\\n")},
        {"validateWinRegValue", R"({"name":"n","path":"p","reg_binary_data":5})", ""},
        {"validateEmailActivity", from("a,b@example.co.uk"), ""},
        {"validateEmailActivity", from("a@localhost"), bad("from", "a@localhost")},
        {"validateEmailActivity", from("A <a@example.com>"), bad("from", "A <a@example.com>")},
        {"validateEmailActivity", R"({"from":["x"]})", ""},
        {"validateEmail", R"({"to":[],"return_path":"x","sender":"y@example.com"})",
         bad("return_path", "x")},
        {"validateProfileDatetime", dt("2024-01-02t03:04:05.123456789z"), ""},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05"), ""},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05+0100"),
         bad("time_dt", "2024-01-02T03:04:05+0100")},
        {"validateProfileDatetime", dt("2024-01-02 03:04:05Z"),
         bad("time_dt", "2024-01-02 03:04:05Z")},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05Z\\n"),
         bad("time_dt", "2024-01-02T03:04:05Z\\n")},
        {"validateReporter", ip(" 10.0.0.1 "), ""},
        {"validateReporter", ip("1x2x3x4"), ""},
        {"validateReporter", ip("::"), ""},
        {"validateReporter", ip("fe80::1%eth0"), ""},
        {"validateReporter", ip("256.1.1.1"), bad("ip", "256.1.1.1")},
        {"validateReporter", ip("1.2.3"), bad("ip", "1.2.3")},
        {"validateNetworkInterface", mac("00:11-22:33-44:55"), ""},
        {"validateNetworkInterface", mac("0011.2233.4455"), bad("mac", "0011.2233.4455")},
        {"validateFingerprint", hash("00aaFF"), ""},
        {"validateFingerprint", hash(""), bad("value", "")},
        {"validateRpcInterface",
         R"({"version":"1","uuid":"{123e4567-e89b-12d3-a456-426614174000}"})", ""},
        {"validateRpcInterface", R"({"version":"1","uuid":"123e4567e89b12d3a456426614174000"})",
         bad("uuid", "123e4567e89b12d3a456426614174000")},
    };
    addCases(row.validators, cases, true);
  }

  // ClassValidators
  // The classes 1010 and 2008, the findings' status sets up to 6 and the raw data's fingerprint in
  // every class.
  {
    const std::vector<ValidatorCase> cases = {
        {"validatePeripheralActivity", "{}",
         requiredWithBase({"actor", "device", "peripheral_device"})},
        {"validatePeripheralActivity", R"({"activity_id":5,"type_uid":101005,"category_uid":1})",
         ""},
        {"validatePeripheralActivity", R"({"activity_id":6,"type_uid":101006})",
         "activity_id: invalid value 6\ntype_uid: invalid value 101006"},
        {"validatePeripheralActivity", R"({"peripheral_device":{"uid":"u","type_id":8}})",
         "peripheral_device: name is required\ntype_id: invalid value 8"},
        {"validateIamAnalysisFinding", "{}",
         requiredWithBase({"finding_info"}) +
             "\nat least one of [access_analysis_result, applications, identity_activity_metrics, "
             "permission_analysis_results] must be set"},
        {"validateIamAnalysisFinding", R"({"status_id":6,"confidence_id":3})", ""},
        {"validateIamAnalysisFinding", R"({"status_id":7,"confidence_id":4})",
         "confidence_id: invalid value 4\nstatus_id: invalid value 7"},
        {"validateIamAnalysisFinding",
         R"({"access_analysis_result":{"accessors":[{"name":"a"},{}]},
           "identity_activity_metrics":{"programmatic_credentials":[{}]},
           "permission_analysis_results":[{"policy":{}}]})",
         "access_analysis_result: accessors[1]: at least one of [account, name, uid] must be set\n"
         "identity_activity_metrics: programmatic_credentials[0]: uid is required\n"
         "permission_analysis_results[0]: policy: at least one of [name, type, uid] must be set"},
        {"validateVulnerabilityFinding", R"({"status_id":6})", ""},
        {"validateDataSecurityFinding", R"({"status_id":7})", "status_id: invalid value 7"},
        {"validateIncidentFinding", R"({"status_id":6})", "status_id: invalid value 6"},
        {"validateBaseEvent", R"({"raw_data_hash":{"value":"zz"}})",
         "raw_data_hash: algorithm_id is required\nvalue: invalid value \"zz\""},
        {"validateWinPrefetchQuery", R"({"raw_data_hash":{}})",
         "raw_data_hash: algorithm_id is required\nvalue is required"},
        {"validateNetworkActivity", R"({"src_endpoint":null,"observation_point_id":5})",
         "observation_point_id: invalid value 5"},
        {"validateNetworkActivity", R"({"src_endpoint":null,"traffic":{"timespan":{}}})",
         "traffic: timespan: at least one of [duration, duration_days, duration_hours, "
         "duration_mins, duration_months, duration_secs, duration_weeks, duration_years, "
         "end_time, start_time] must be set"},
        {"validateHTTPActivity", R"({"http_request":null,"activity_id":9,"type_uid":400209})", ""},
        {"validateAuthentication", R"({"service":null,"account_switch_type_id":3})",
         "account_switch_type_id: invalid value 3"},
        {"validateGroupManagement", R"({"activity_id":8,"type_uid":300608,"subgroup":{}})",
         "subgroup: at least one of [name, uid] must be set"},
        {"validateEmailActivity", R"({"activity_id":5,"type_uid":400905,"direction_id":4})", ""},
        {"validateFileHosting", R"({"http_request":{"http_method":"PATCH"},"http_response":{}})",
         "http_response: code is required"},
    };
    for (const auto& c : cases) {
      const bool onBase = c.object != "{}";
      row.validators.push_back({c.validator, c.object, c.want, onBase});
    }
  }

  // ObjectValidators
  // The objects the release brings or changes, on the examples of their rows.
  {
    const std::vector<ValidatorCase> cases = {
        {"validatePortInfo", R"({"port":65535})", ""},
        {"validatePortInfo", R"({"port":80.7})", ""},
        {"validatePortInfo", R"({"port":65536})", "port: value 65536 is out of range [0, 65535]"},
        {"validatePortInfo", "{}", "port is required"},
        {"validateNetworkInterface", R"({"uid":"u","open_ports":["x",{"port":-1}]})",
         "open_ports[1]: port: value -1 is out of range [0, 65535]"},
        {"validatePeripheralDevice", "{}",
         "name is required\nat least one of [name, uid] must be set"},
        {"validatePeripheralDevice", R"({"uid":"u"})", "name is required"},
        {"validatePeripheralDevice", R"({"name":"n","type_id":99})", ""},
        {"validateReporter", "{}", "at least one of [hostname, ip, name, uid] must be set"},
        {"validateReporter", R"({"ip":"@41"})",
         "ip: length 41 exceeds max 40\nip: invalid value \"" + std::string(41, 'a') + "\""},
        {"validateMetadata", R"({"product":{},"version":"1","reporter":{"org":{}}})",
         "product: at least one of [name, uid] must be set\n"
         "reporter: at least one of [hostname, ip, name, uid] must be set\n"
         "org: at least one of [name, uid] must be set"},
        {"validateNetworkTraffic", R"({"bytes":"x","timespan":{"duration":1,"type_id":10}})",
         "timespan: type_id: invalid value 10"},
        {"validateModule", "{}", "at least one of [function_name, load_type_id] must be set"},
        {"validateModule", R"({"function_invocation":{"parameters":[{}]}})",
         "at least one of [function_name, load_type_id] must be set\n"
         "function_invocation: parameters[0]: at least one of [name, post_value, pre_value] must "
         "be set"},
        {"validateFunctionInvocation", "{}",
         "at least one of [error, parameters, return_value] must be set"},
        {"validateAdditionalRestriction", R"({"status_id":4})",
         "policy is required\nstatus_id: invalid value 4"},
        {"validateAccessAnalysisResult", R"({"condition_keys":[{}]})",
         "accessors is required\ncondition_keys[0]: name is required\n"
         "at least one of [value, values] must be set"},
        {"validateUser", R"({"name":"n","type_id":4})", ""},
        {"validateUser", R"({"name":"n","type_id":5})", "type_id: invalid value 5"},
        {"validateExtension", "{}", "version is required\nat least one of [name, uid] must be set"},
        {"validateKbArticle", R"({"src_url":"u"})", ""},
        {"validateJob", R"({"name":"j"})", ""},
        {"validatePolicy", R"({"type":"t"})", ""},
        {"validateFingerprint", R"({"algorithm_id":17,"value":"a"})", ""},
        {"validateFingerprint", R"({"algorithm_id":18,"value":"a"})",
         "algorithm_id: invalid value 18"},
        {"validateHTTPRequest", R"({"http_method":"PATCH"})", ""},
        {"validateHTTPRequest", R"({"http_method":"patch"})",
         "http_method: invalid value \"patch\""},
        {"validateObservable", R"({"type_id":48})", ""},
        {"validateObservable", R"({"type_id":49})", "type_id: invalid value 49"},
        {"validateDigitalSignature", R"({"algorithm_id":4,"state_id":11})",
         "state_id: invalid value 11"},
        {"validateWinWinResource", R"({"name":"n","type_id":44})", ""},
        {"validateWinWinResource", R"({"name":"n","type_id":45})", "type_id: invalid value 45"},
        {"validateWinWinService", "{}",
         "name is required\nat least one of [cmd_line, service_category_id, service_dependencies, "
         "service_error_control_id, service_start_name, service_start_type_id, service_type_id] "
         "must be set"},
        {"validateWinWinService", R"({"name":"s","cmd_line":null,"service_dll_file":{},
                                    "service_file":{"name":"f","type_id":1}})",
         "service_dll_file: name is required\ntype_id is required"},
        {"validateProcess", R"({"pid":1,"hosted_services":[{"name":"s"}]})",
         "hosted_services[0]: at least one of [cmd_line, service_category_id, "
         "service_dependencies, service_error_control_id, service_start_name, "
         "service_start_type_id, service_type_id] must be set"},
        {"validateLongString", "{}", "value is required"},
        {"validateOsint", R"({"type_id":1,"value":"v","tlp":"AMBER STRICT"})", ""},
        {"validateOsint", R"({"type_id":1,"value":"v","tlp":"AMBER STRICT "})",
         "tlp: invalid value \"AMBER STRICT \""},
    };
    addCases(row.validators, cases);
  }

  // ProfileValidators
  {
    const std::vector<ValidatorCase> cases = {
        {"validateProfileCloud", "{}", "cloud is required"},
        {"validateProfileCloud", R"({"cloud":null})", ""},
        {"validateProfileOsint", R"({"osint":{}})", ""},
        {"validateProfileNetworkProxy", R"({"proxy_traffic":{"bytes":"x"}})", ""},
        {"validateProfileNetworkProxy", R"({"proxy_traffic":{"timespan":{"type_id":10}}})",
         "proxy_traffic: timespan: at least one of [duration, duration_days, duration_hours, "
         "duration_mins, duration_months, duration_secs, duration_weeks, duration_years, "
         "end_time, start_time] must be set\ntype_id: invalid value 10"},
        {"validateProfileNetworkProxy",
         R"({"proxy_endpoint":{"uid":"a","proxy_endpoint":{"uid":"b","port":70000}}})",
         "proxy_endpoint: proxy_endpoint: port: value 70000 is out of range [0, 65535]"},
        {"validateProfileDatetime",
         R"({"last_authentication_time_dt":"x","password_last_used_time_dt":"y",
           "last_used_time_dt":"2024-05-01T12:00:00Z","file":{"created_time_dt":"z"}})",
         "last_authentication_time_dt: invalid value \"x\"\n"
         "password_last_used_time_dt: invalid value \"y\""},
        {"validateProfileDatetime", R"({"time_dt":5})", ""},
        {"validateProfileSecurityControl", R"({"disposition_id":27,"confidence_id":3})", ""},
        {"validateProfileSecurityControl", R"({"disposition_id":28,"confidence_id":4})",
         "confidence_id: invalid value 4\ndisposition_id: invalid value 28"},
        {"validateProfileIncident", R"({"verdict_id":10})", ""},
        {"validateProfileIncident", R"({"verdict_id":11,"tickets":["t",{}]})",
         "verdict_id: invalid value 11\ntickets[1]: at least one of [src_url, uid] must be set"},
    };
    addCases(row.validators, cases);
  }

  // ValidateClass
  // ValidateClass: a non-map, an unknown class, then the class's findings and each profile's, in
  // list order; names without a validator add nothing.
  {
    row.events.push_back({1010, {"cloud"}, "null", "expected map[string]any, got <nil>"});
    row.events.push_back({5005, {"cloud"}, "{}", "unknown class UID: 5005"});
    const std::string event =
        R"({"activity_id":1,"category_uid":1,"class_uid":1010,"metadata":null,"severity_id":1,
          "time":1,"type_uid":101001,"actor":null,"peripheral_device":null,"device":{}})";
    const std::string device =
        "device: type_id is required\n"
        "at least one of [hostname, instance_uid, interface_name, interface_uid, ip, name, uid] "
        "must be set";
    row.events.push_back({1010, {}, event, device});
    row.events.push_back({1010,
                          {"host", "Host", "container", "nope", "host", "datetime"},
                          event,
                          device + "\n" + device + "\n" + device});
    row.events.push_back(
        {1010,
         {"cloud", "datetime"},
         R"({"class_uid":1010,"time_dt":"x","cloud":null})",
         "activity_id is required\nactor is required\ncategory_uid is required\n"
         "device is required\nmetadata is required\nperipheral_device is required\n"
         "severity_id is required\ntime is required\ntype_uid is required\n"
         "time_dt: invalid value \"x\""});
  }

  // ValidateProfile
  {
    const std::vector<ProfileCase> cases = {
        {0, "host", ""},
        {0, "trace", refused("trace", 0)},
        {1010, "host", refused("host", 1010)},
        {1010, "osint", ""},
        {2008, "incident", ""},
        {2008, "host", ""},
        {2005, "incident", refused("incident", 2005)},
        {2006, "host", refused("host", 2006)},
        {5021, "osint", refused("osint", 5021)},
        {6003, "trace", ""},
        {4001, "trace", refused("trace", 4001)},
        {5005, "cloud", refused("cloud", 5005) + " (class has no profiles)"},
        {-1, "cloud", refused("cloud", -1) + " (class has no profiles)"},
        {1001, "Cloud", refused("Cloud", 1001)},
        {1001, "cloud ", refused("cloud ", 1001)},
        {4002, "linux/linux_users", refused("linux/linux_users", 4002)},
    };
    addCases(row.profiles, cases);
  }

  // ValidateFieldCoverage
  {
    const std::vector<CoverageCase> cases = {
        {0, {}, basePaths(), "unknown class UID: 0"},
        {5005, {"nope"}, basePaths(), "unknown class UID: 5005"},
        {1010, {"nope", "worse"}, basePaths(), "unknown profile: \"nope\""},
        {1001,
         {},
         {"actor.user.email_addr"},
         "missing required field \"activity_id\"\nmissing required field \"category_uid\"\n"
         "missing required field \"class_uid\"\nmissing required field \"device\"\n"
         "missing required field \"file\"\nmissing required field \"metadata\"\n"
         "missing required field \"severity_id\"\nmissing required field \"time\"\n"
         "missing required field \"type_uid\"\n"
         "at least one of [actor.user.account actor.user.name actor.user.uid] must be mapped"},
        {1010,
         {},
         basePaths({"actor.app_name", "device.type_id", "device.name", "peripheral_device.uid"}),
         "missing required field \"peripheral_device.name\""},
        {2008,
         {},
         basePaths({"finding_info.uid"}),
         "at least one of [access_analysis_result applications identity_activity_metrics "
         "permission_analysis_results] must be mapped"},
        {2008, {}, basePaths({"finding_info.uid", "identity_activity_metrics."}), ""},
        {2008,
         {},
         basePaths(
             {"finding_info.uid", "access_analysis_result.additional_restrictions.status_id"}),
         "missing required field \"access_analysis_result.accessors\"\n"
         "missing required field \"access_analysis_result.additional_restrictions.policy\""},
        // The cloud profile requires "cloud" but not in 5023; osint everywhere but 5021.
        {5023, {"cloud"}, basePaths({"table"}), ""},
        {5021, {"osint"}, basePaths({"osint.type_id", "osint.value"}), ""},
        {1010,
         {"osint", "osint"},
         basePaths({"actor.app_name", "device.type_id", "device.name", "peripheral_device.name"}),
         "missing required field \"osint\"\nmissing required field \"osint\""},
        // A profile's object additions count below an object, and objects reached under them.
        {1007,
         {"container"},
         basePaths({"actor.app_name", "device.type_id", "device.name", "process.pid",
                    "process.container.image.path"}),
         "at least one of [process.container.name process.container.uid] must be mapped\n"
         "missing required field \"process.container.image.uid\""},
        {4001,
         {"network_proxy"},
         basePaths({"src_endpoint.ip", "proxy_traffic.timespan.type_id"}),
         "at least one of [proxy_traffic.timespan.duration proxy_traffic.timespan.duration_days "
         "proxy_traffic.timespan.duration_hours proxy_traffic.timespan.duration_mins "
         "proxy_traffic.timespan.duration_months proxy_traffic.timespan.duration_secs "
         "proxy_traffic.timespan.duration_weeks proxy_traffic.timespan.duration_years "
         "proxy_traffic.timespan.end_time proxy_traffic.timespan.start_time] must be mapped"},
        // Below "unmapped" and behind a scalar nothing is checked.
        {6008, {}, basePaths({"unmapped.x.y", "time.x", "enrichments."}), ""},
    };
    addCases(row.coverage, cases);
  }

  // LookupFieldType
  {
    const std::vector<LookupCase> cases = {
        {0, {}, "time", ""},
        {5005, {}, "time", ""},
        {1010, {}, "peripheral_device.type_id", "integer"},
        {1010, {}, "raw_data_hash.algorithm_id", "integer"},
        {2008, {}, "identity_activity_metrics.last_seen_time", "timestamp"},
        {2008,
         {},
         "identity_activity_metrics.programmatic_credentials.last_used_time",
         "timestamp"},
        {2008, {"datetime"}, "identity_activity_metrics.last_seen_time_dt", "datetime"},
        {2008, {}, "identity_activity_metrics.last_seen_time_dt", ""},
        {4001, {"network_proxy"}, "proxy_traffic.bytes_missed", "long"},
        {4001, {}, "traffic.timespan.duration", "long"},
        {4001, {}, "src_endpoint.proxy_endpoint.port", "integer"},
        {6008, {}, "metadata.reporter.ip", "string"},
        {6008, {}, "metadata.original_time", "string"},
        {6008, {}, "actor.", ""},
        {6008, {}, "time.x", ""},
        {3001, {}, "enrichments.data", ""},
        {1001, {}, "file.xattributes.x", ""},
        {1001, {"datetime"}, "file.created_time_dt", "datetime"},
        {1001, {}, "file.created_time_dt", ""},
        {1001, {"datetime"}, "query_time_dt", ""},
        {4003, {"datetime"}, "query_time_dt", "datetime"},
        {205019, {"datetime"}, "last_run_time_dt", "datetime"},
        {205019, {}, "run_count", "integer"},
        {1007, {"container"}, "process.namespace_pid", "integer"},
        {1007, {}, "process.namespace_pid", ""},
        {1007, {"linux/linux_users"}, "process.auid", "integer"},
        {1001, {"cloud"}, "file.is_public", "boolean"},
        {201001, {"osint"}, "create_mask", "string"},
        {201001, {}, "open_mask", "integer"},
        {5008, {}, "folder.name", "string"},
        {5040, {}, "query_evidence.reg_key.path", "string"},
        {2004, {}, "device.hw_info.desktop_display.scale_factor", "integer"},
        {2004, {"security_control"}, "malware.uid", "string"},
        {3002, {}, "user.programmatic_credentials.uid", "string"},
        {6001, {}, "web_resources.data_classification.category_id", ""},
        {6001, {"data_classification"}, "web_resources.data_classification.category_id", "integer"},
    };
    addCases(row.lookups, cases);
  }
  return row;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport
