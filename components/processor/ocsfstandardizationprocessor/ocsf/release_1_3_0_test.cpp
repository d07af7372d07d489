// Release 1.3.0's row of the release suite: what it changes (activity sets with gaps,
// class-specific status sets, the shared query checks, the osint profile, the Windows service
// class), the agreement of its validator rows with its tables, its tables through the API, and its
// validators at work on the examples of their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/release_test_support.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport {

using namespace probes;  // NOLINT: the pattern probes

namespace {

// Twelve objects require nothing; four classes carry names only this release spells so.
void bareObjectsAndClassNames(const Schema& s) {
  size_t bare = 0;
  for (const auto& [type, r] : s.objectFieldReqs) {
    bare += r.required.empty() && r.atLeastOne.empty() && r.justOne.empty() ? 1 : 0;
  }
  EXPECT_EQ(bare, 12u);
  for (const auto& [uid, name] :
       std::map<int64_t, std::string>{{1002, "validateKernelExtension"},
                                      {1008, "validateEventLog"},
                                      {201003, "validateWinResourceActivity"},
                                      {201004, "validateWinWinServiceActivity"}}) {
    EXPECT_EQ(s.classValidators.at(uid)->name, name) << uid;
  }
}

void baseEventProfiles(const Schema& s) {
  EXPECT_EQ(s.classProfiles.at(0), (TextSet{"cloud", "datetime", "osint"}));
}

// Each class validator takes its own class uid alone, and severity 0 to 6 and 99.
void classUIDAndSeverityRanges(const Schema& s) {
  for (const auto& [uid, v] : s.classValidators) {
    auto enums = enumsOf(*v);
    EXPECT_EQ(enums["class_uid"]->ints.ranges(), (Ranges{{uid, uid}})) << uid;
    EXPECT_EQ(enums["severity_id"]->ints.ranges(), (Ranges{{0, 6}, {99, 99}})) << uid;
  }
}

// Every class entry requires 7 to 11 names and has 5 to 15 object and 22 to 36 scalar
// attributes; a name has one type in every entry that has it.
void classTableShape(const Schema& s) {
  std::map<std::string, std::set<std::string>> typesOf;
  for (const auto& [uid, r] : s.classFieldReqs) {
    EXPECT_TRUE(r.required.size() >= 7 && r.required.size() <= 11) << uid;
    EXPECT_TRUE(r.objectFields.size() >= 5 && r.objectFields.size() <= 15) << uid;
    EXPECT_TRUE(r.fieldTypes.size() >= 22 && r.fieldTypes.size() <= 36) << uid;
    for (const auto& [attr, type] : r.fieldTypes) typesOf[attr].insert(type);
    for (const auto& [attr, type] : r.objectFields) typesOf[attr].insert("object " + type);
  }
  size_t scalars = 0;
  for (const auto& [attr, types] : typesOf) {
    EXPECT_EQ(types.size(), 1u) << attr;
    scalars += types.begin()->starts_with("object ") ? 0 : 1;
  }
  EXPECT_EQ(scalars, 136u);
  EXPECT_EQ(typesOf.size() - scalars, 91u);
}

// DNS activity takes the activities 0 to 2, 6 and 99, and so the type uids 400300 to 400302,
// 400306 and 400399; its rcode_id skips 12 to 15; authentication's logon type skips 6.
void activitySetsWithGaps(const Schema& s) {
  auto dns = enumsOf(*s.classValidators.at(4003));
  EXPECT_EQ(dns["activity_id"]->ints.ranges(), (Ranges{{0, 2}, {6, 6}, {99, 99}}));
  EXPECT_EQ(dns["type_uid"]->ints.ranges(),
            (Ranges{{400300, 400302}, {400306, 400306}, {400399, 400399}}));
  EXPECT_EQ(dns["rcode_id"]->ints.ranges(), (Ranges{{0, 11}, {16, 25}, {99, 99}}));

  const auto dnsEvent = [](int64_t activity, int64_t type, const std::string& more = "") {
    return R"({"activity_id":)" + std::to_string(activity) +
           R"(,"category_uid":4,"class_uid":4003,"metadata":null,"severity_id":1,"time":1,)"
           R"("type_uid":)" +
           std::to_string(type) + more + "}";
  };
  struct Case {
    int64_t uid;
    std::string event, want;
  };
  const std::vector<Case> cases = {
      {4003, dnsEvent(6, 400306), ""},
      {4003, dnsEvent(2, 400302), ""},
      {4003, dnsEvent(99, 400399), ""},
      {4003, dnsEvent(3, 400303), "activity_id: invalid value 3\ntype_uid: invalid value 400303"},
      {4003, dnsEvent(5, 400305), "activity_id: invalid value 5\ntype_uid: invalid value 400305"},
      // Never compared with each other.
      {4003, dnsEvent(6, 400300), ""},
      {4003, dnsEvent(1, 400312, R"(,"rcode_id":16)"), "type_uid: invalid value 400312"},
      {4003, dnsEvent(1, 400301, R"(,"rcode_id":12)"), "rcode_id: invalid value 12"},
      {4003, dnsEvent(1, 400301, R"(,"rcode_id":15.5)"), "rcode_id: invalid value 15"},
      {4003, dnsEvent(1, 400301, R"(,"rcode_id":26)"), "rcode_id: invalid value 26"},
      {3002, event(3002, R"("user":null,"service":null,"logon_type_id":7)"), ""},
      {3002, event(3002, R"("user":null,"service":null,"logon_type_id":6)"),
       "logon_type_id: invalid value 6"},
      // DHCP: 0 to 9.
      {4004, event(4004, R"("activity_id":9,"type_uid":400409)"), ""},
      {4004, event(4004, R"("activity_id":10,"type_uid":400410)"),
       "activity_id: invalid value 10\ntype_uid: invalid value 400410"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateEvent(s, c.uid, {}, c.event), c.want) << c.uid << " " << c.event;
  }
}

// status_id is 0 to 2 and 99 but in the finding classes 2002 to 2006 and the remediation classes
// 7001 to 7004.
void classSpecificStatusSets(const Schema& s) {
  const std::map<int64_t, int64_t> wider = {{2002, 4}, {2003, 4}, {2004, 4}, {2005, 5}, {2006, 4},
                                            {7001, 6}, {7002, 6}, {7003, 6}, {7004, 6}};
  for (const auto& [uid, v] : s.classValidators) {
    auto it = wider.find(uid);
    const int64_t top = it == wider.end() ? 2 : it->second;
    EXPECT_EQ(enumsOf(*v)["status_id"]->ints.ranges(), (Ranges{{0, top}, {99, 99}})) << uid;
  }
  struct Case {
    int64_t uid;
    std::string more, want;
  };
  const std::vector<Case> cases = {
      {2001, R"("finding":null,"state_id":4,"status_id":2)", ""},
      {2001, R"("finding":null,"state_id":5,"status_id":3)",
       "state_id: invalid value 5\nstatus_id: invalid value 3"},
      {2002, R"("finding_info":null,"vulnerabilities":[],"status_id":4,"risk_level_id":9)", ""},
      {2002, R"("finding_info":null,"vulnerabilities":[],"status_id":5)",
       "status_id: invalid value 5"},
      {2005, R"("finding_info_list":null,"status_id":5,"assignee":null)", ""},
      {2005, R"("finding_info_list":null,"status_id":6,"assignee":null)",
       "status_id: invalid value 6"},
      {7003, R"("command_uid":"c","process":null,"status_id":6)", ""},
      {7003, R"("command_uid":"c","process":null,"status_id":7)", "status_id: invalid value 7"},
      {0, R"("status_id":3)", "status_id: invalid value 3"},
  };
  for (const auto& c : cases) {
    std::string e = event(c.uid, c.more);
    if (c.uid == 0) {
      e = R"({"activity_id":0,"category_uid":0,"class_uid":0,"metadata":null,"severity_id":1,)"
          R"("time":1,"type_uid":99,)" +
          c.more + "}";
    }
    EXPECT_EQ(validateEvent(s, c.uid, {}, e), c.want) << c.uid << " " << c.more;
  }
}

// Sixteen query classes share the query checks: query_result_id required and 0 to 5 or 99,
// query_result bounded, query_info nested; they run in their places by name.
void queryChecks(const Schema& s) {
  std::set<int64_t> query;
  for (const auto& [uid, v] : s.classValidators) {
    if (enumsOf(*v).contains("query_result_id")) query.insert(uid);
  }
  EXPECT_EQ(query, (std::set<int64_t>{5006, 5007, 5008, 5009, 5010, 5011, 5012, 5013, 5014, 5015,
                                      5016, 5017, 5018, 205004, 205005, 205019}));
  for (int64_t uid : query) {
    const Validator& v = *s.classValidators.at(uid);
    EXPECT_TRUE(std::find(v.required.begin(), v.required.end(), "query_result_id") !=
                v.required.end())
        << uid;
    EXPECT_EQ(enumsOf(v)["query_result_id"]->ints.ranges(), (Ranges{{0, 5}, {99, 99}})) << uid;
  }
  struct Case {
    int64_t uid;
    std::string event, want;
  };
  const std::vector<Case> cases = {
      {5014, R"({"class_uid":5014})",
       required({"activity_id", "category_uid", "metadata", "peripheral_device", "query_result_id",
                 "severity_id", "time", "type_uid"})},
      {5018, R"({"class_uid":5018})",
       required({"activity_id", "category_uid", "metadata", "query_result_id", "severity_id",
                 "time", "type_uid", "user"})},
      {205019, R"({"class_uid":205019})",
       required({"activity_id", "category_uid", "metadata", "name", "query_result_id",
                 "severity_id", "time", "type_uid"})},
      {5015, event(5015, R"("process":null,"query_result_id":5)"), ""},
      {5015,
       event(5015, R"("process":null,"query_result_id":99,"activity_id":2,"type_uid":501502)"),
       "activity_id: invalid value 2\ntype_uid: invalid value 501502"},
      {5015, event(5015, R"("process":null,"query_result_id":6.5)"),
       "query_result_id: invalid value 6"},
      {205004,
       R"({"activity_id":1,"category_uid":5,"class_uid":205004,"metadata":null,"severity_id":1,)"
       R"("time":1,"type_uid":20500401,"query_result_id":1,"reg_key":{},"query_info":{},)"
       R"("query_result":"@65536","message":"@65536","name":"@65536"})",
       "message: length 65536 exceeds max 65535\n"
       "query_result: length 65536 exceeds max 65535\n"
       "query_info: query_string is required\n"
       "at least one of [name, uid] must be set\n"
       "reg_key: path is required"},
      {205019,
       R"({"activity_id":1,"category_uid":5,"class_uid":205019,"metadata":null,"severity_id":1,)"
       R"("time":1,"type_uid":20501999,"query_result_id":1,"name":"@65536"})",
       "name: length 65536 exceeds max 65535"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(validateEvent(s, c.uid, {}, c.event), c.want) << c.uid << " " << c.event;
  }
}

}  // namespace

ReleaseRow release_1_3_0() {
  ReleaseRow row;
  row.version = "1.3.0";
  row.census.classValidators = 72;
  row.census.profileValidators = 7;
  row.census.patterns = {"regexDatetimeT", "regexEmailT", "regexHostnameT",
                         "regexIPT",       "regexMACT",   "regexUuidT"};
  row.census.objectTypes = 114;
  row.census.objectsWithout = {"cis_benchmark", "cis_control", "data_classification",
                               "display",       "endpoint",    "network_traffic"};
  // 51 objects (the 53 groups of the object table less those of the two objects without a
  // validator) and the six classes 1008, 2005, 3002, 3006, 4014 and 6005.
  row.census.atLeastOne = 57;
  row.census.exactlyOne = {"validateAuthFactor", "validateAuthorizeSession"};
  row.checks.push_back({"IsBuiltIn: bare objects and the names only this release spells so",
                        bareObjectsAndClassNames});
  // Every scalar check is on a typed attribute.
  row.rowCheck = [](const std::string& what, const Validator& v, const fieldReqs& r) {
    for (const auto& e : v.enums) EXPECT_TRUE(r.fieldTypes.contains(e.attr)) << what << e.attr;
    for (const auto& c : v.scalars) EXPECT_TRUE(r.fieldTypes.contains(c.attr)) << what << c.attr;
  };
  row.datetimeNames = 22;
  row.checks.push_back(
      {"ProfileAdditionsAndClassProfilesAgree: the base event's profiles", baseEventProfiles});
  row.checks.push_back(
      {"ClassIdentities: one class uid, severity 0 to 6 and 99", classUIDAndSeverityRanges});

  row.checks.push_back({"ClassTableShape", classTableShape});

  row.checks.push_back({"ActivitySetsWithGaps", activitySetsWithGaps});

  row.checks.push_back({"ClassSpecificStatusSets", classSpecificStatusSets});

  // ExactlyOneGroups
  // auth_factor and the authorize-session class (3003) take exactly one of their group.
  {
    const std::string three =
        "exactly one of [email_addr, phone_number, security_questions] "
        "must be set, got ";
    const std::vector<ValidatorCase> cases = {
        {"validateAuthFactor", "{}", "factor_type_id is required\n" + three + "0"},
        {"validateAuthFactor", R"({"factor_type_id":1,"email_addr":"a@b.c","phone_number":null})",
         three + "2"},
        {"validateAuthFactor", R"({"factor_type_id":11,"security_questions":["q"]})", ""},
        {"validateAuthFactor", R"({"factor_type_id":12,"email_addr":7})",
         "factor_type_id: invalid value 12"},
        {"validateAuthFactor",
         R"({"factor_type_id":1,"email_addr":"not an address","factor_type":"@70000"})",
         "email_addr: invalid value \"not an address\"\n"
         "factor_type: length 70000 exceeds max 65535"},
    };
    addCases(row.validators, cases);
    const std::string two = "exactly one of [group, privileges] must be set, got ";
    row.events.push_back({3003, {}, event(3003, R"("user":null)"), two + "0"});
    row.events.push_back(
        {3003, {}, event(3003, R"("user":null,"group":null,"privileges":[])"), two + "2"});
    row.events.push_back({3003, {}, event(3003, R"("user":null,"privileges":["p"])"), ""});
    // Through authentication's factors.
    row.events.push_back({3002,
                          {},
                          event(3002, R"("user":null,"service":null,"auth_factors":["x",{
                                           "factor_type_id":1}])"),
                          "auth_factors[1]: " + three + "0"});
  }

  row.checks.push_back({"QueryChecks", queryChecks});

  // FindingsComeInGroupAndNameOrder
  // The worked example of the device-config-state-change class: six findings on seven lines.
  {
    const std::string e =
        R"({"activity_id":3,"category_uid":5,"class_uid":5019,"device":"d","metadata":null,)"
        R"("severity_id":2.9,"security_level_id":"3","state_id":-1,"status_detail":"@70000",)"
        R"("type_uid":501903,"security_states":["s",{"state_id":30,"state":"@70000"}]})";
    row.events.push_back({5019,
                          {},
                          e,
                          "time is required\n"
                          "activity_id: invalid value 3\n"
                          "state_id: invalid value -1\n"
                          "type_uid: invalid value 501903\n"
                          "status_detail: length 70000 exceeds max 65535\n"
                          "security_states[1]: state_id: invalid value 30\n"
                          "state: length 70000 exceeds max 65535"});
    row.events.push_back({5019,
                          {},
                          "{}",
                          required({"activity_id", "category_uid", "class_uid", "device",
                                    "metadata", "severity_id", "time", "type_uid"})});
  }

  // NewAndUnchangedClasses
  // The Windows service class and object are new; e-mail classes still do without activity_id.
  {
    struct Case {
      int64_t uid;
      std::string event, want;
    };
    const std::string win = R"({"activity_id":7,"category_uid":1,"class_uid":201004,)"
                            R"("metadata":null,"severity_id":1,"time":1,"type_uid":20100407,)"
                            R"("actor":null,"device":null,)";
    const std::vector<Case> cases = {
        {201004, win + R"("win_service":{"name":"svc","service_type_id":4}})", ""},
        {201004, win + R"("win_service":{"service_start_type_id":6}})",
         "win_service: name is required\nservice_start_type_id: invalid value 6"},
        {201004, win + R"("win_service":{"name":"svc"}})",
         "win_service: at least one of [cmd_line, service_category_id, service_dependencies, "
         "service_error_control_id, service_start_name, service_start_type_id, service_type_id] "
         "must be set"},
        {201004, win + R"("activity_id":8,"win_service":null})", "activity_id: invalid value 8"},
        {4009,
         R"({"category_uid":4,"class_uid":4009,"metadata":null,"severity_id":1,"time":1,)"
         R"("type_uid":400901,"direction_id":3,"email":{"from":"a@b.c","to":["x"]}})",
         ""},
        {4011, R"({"class_uid":4011})",
         required(
             {"category_uid", "email_uid", "file", "metadata", "severity_id", "time", "type_uid"})},
    };
    for (const auto& c : cases) {
      row.events.push_back({c.uid, {}, c.event, c.want});
    }
  }

  // Patterns
  // The six patterns, through the validators that read them.
  {
    const auto host = [](const std::string& v) { return R"({"hostname":")" + v + R"("})"; };
    const auto email = [](const std::string& v) {
      return R"({"name":"u","email_addr":")" + v + R"("})";
    };
    const std::vector<ValidatorCase> cases = {
        {"validateProfileDatetime", dt("2024-01-02T03:04:05Z"), ""},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05.123+02:00"), ""},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05"), ""},
        {"validateProfileDatetime", dt("2024-01-02t03:04:05Z"),
         bad("time_dt", "2024-01-02t03:04:05Z")},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05z"),
         bad("time_dt", "2024-01-02T03:04:05z")},
        {"validateProfileDatetime", dt("2024-01-02 03:04:05Z"),
         bad("time_dt", "2024-01-02 03:04:05Z")},
        {"validateProfileDatetime", dt("2024-01-02T03:04:05Z\\n"),
         bad("time_dt", "2024-01-02T03:04:05Z\\n")},
        {"validateProfileDatetime", R"({"time_dt":1704164645})", ""},
        {"validateNetworkEndpoint", host("example.com"), ""},
        {"validateNetworkEndpoint", host("10.0.0.1"), ""},
        {"validateNetworkEndpoint", host("a-b"), ""},
        {"validateNetworkEndpoint", host("-ab.com"), bad("hostname", "-ab.com")},
        {"validateNetworkEndpoint", host("a..b"), bad("hostname", "a..b")},
        {"validateNetworkEndpoint", host("a_b.com"), bad("hostname", "a_b.com")},
        {"validateNetworkEndpoint", host(""), bad("hostname", "")},
        {"validateDNSQuery", host("example.com."), bad("hostname", "example.com.")},
        {"validateUser", email("a,b@example.com"), ""},
        {"validateUser", email("a@localhost"), bad("email_addr", "a@localhost")},
        {"validateUser", email("a@exa_mple.com"), bad("email_addr", "a@exa_mple.com")},
        {"validateNetworkEndpoint", ip("10x0x0x1"), ""},
        {"validateNetworkEndpoint", ip("fe80::1%eth0"), ""},
        {"validateNetworkEndpoint", ip("10.0.0.256"), bad("ip", "10.0.0.256")},
        {"validateNetworkEndpoint", mac("aa:bb-cc:dd-ee:ff"), ""},
        {"validateNetworkEndpoint", mac("aabb.ccdd.eeff"), bad("mac", "aabb.ccdd.eeff")},
        {"validateSession", uuid("<123e4567-e89b-12d3-a456-426614174000>"), ""},
        {"validateSession", uuid("123e4567e89b12d3a456426614174000"),
         bad("uuid", "123e4567e89b12d3a456426614174000")},
    };
    addCases(row.validators, cases);
  }

  // LengthLimitsAndTextEnumerations
  // Plain texts are bounded at 65535 bytes; ip at 40, mac at 32, subnet at 42, each length before
  // its pattern; the text enumerations come before the lengths.
  {
    const std::vector<ValidatorCase> cases = {
        {"validateDevice", R"({"type_id":1,"name":"@65535","subnet":"@42"})", ""},
        {"validateDevice", R"({"type_id":1,"name":"@65536","subnet":"@43"})",
         "name: length 65536 exceeds max 65535\nsubnet: length 43 exceeds max 42"},
        {"validateDevice", R"({"type_id":1,"ip":"@41"})",
         "ip: length 41 exceeds max 40\nip: invalid value \"" + std::string(41, 'a') + "\""},
        {"validateNetworkProxy", R"({"name":"p","mac":"@33","port":65536})",
         "mac: length 33 exceeds max 32\nmac: invalid value \"" + std::string(33, 'a') +
             "\"\nport: value 65536 is out of range [0, 65535]"},
        {"validateHTTPRequest", R"({"http_method":"@70000"})",
         "http_method: invalid value \"" + std::string(70000, 'a') +
             "\"\nhttp_method: length 70000 exceeds max 65535"},
        {"validateHTTPRequest", R"({"http_method":"get"})", "http_method: invalid value \"get\""},
        {"validateCVSS", R"({"base_score":1,"version":"3","depth":"Temporal"})", ""},
        {"validateOsint", R"({"type_id":1,"value":"v","name":"n","tlp":"AMBER STRICT"})", ""},
        {"validateOsint", R"({"type_id":11,"value":"v","name":"n","tlp":"amber"})",
         "tlp: invalid value \"amber\"\ntype_id: invalid value 11"},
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
        {"validateProfileCloud", R"({"cloud":"x","region":"@65536"})",
         "region: length 65536 exceeds max 65535"},
        {"validateProfileOsint", "{}", "osint is required"},
        {"validateProfileOsint", R"({"osint":{}})", ""},
        {"validateProfileOsint", R"({"osint":["x",{}]})",
         "osint[1]: type_id is required\nvalue is required\nat least one of [name, uid] must be "
         "set"},
        {"validateProfileSecurityControl", "{}", "action_id is required"},
        {"validateProfileSecurityControl", R"({"action_id":2.9,"disposition_id":27})", ""},
        {"validateProfileSecurityControl", R"({"action_id":3,"disposition_id":28})",
         "action_id: invalid value 3\ndisposition_id: invalid value 28"},
        {"validateProfileSecurityControl", R"({"action_id":-1})", "action_id: invalid value -1"},
        {"validateProfileNetworkProxy", R"({"proxy_traffic":"anything","proxy_endpoint":{}})",
         "proxy_endpoint: at least one of [hostname, instance_uid, interface_name, interface_uid, "
         "ip, name, svc_name, uid] must be set"},
        {"validateProfileHost", "{}", ""},
        {"validateProfileLoadBalancer", R"({"load_balancer":{"name":"lb"}})", ""},
    };
    for (const auto& c : cases) {
      row.validators.push_back({c.validator, c.event, c.want, false});
    }
    // A failing actor of process activity is reported by the class and again by "host".
    const std::string e = event(1007, R"("actor":{},"device":null,"process":null)");
    const std::string actor =
        "actor: at least one of [app_name, app_uid, invoked_by, process, session, user] must be "
        "set";
    row.events.push_back({1007, {"host"}, e, actor + "\n" + actor});
    row.events.push_back(
        {1007, {"osint", "nothing", "osint"}, e, actor + "\nosint is required\nosint is required"});
  }

  // ValidateProfile
  {
    const std::vector<ProfileCase> cases = {
        {0, "osint", ""},
        {0, "host", refused("host", 0)},
        {5005, "cloud", refused("cloud", 5005) + " (class has no profiles)"},
        {99, "cloud", refused("cloud", 99) + " (class has no profiles)"},
        {4013, "load_balancer", ""},
        {4009, "network_proxy", refused("network_proxy", 4009)},
        {4011, "security_control", ""},
        {6004, "network_proxy", ""},
        {6004, "security_control", refused("security_control", 6004)},
        {201004, "security_control", ""},
        {201004, "host", refused("host", 201004)},
        {205019, "host", ""},
        {205019, "security_control", refused("security_control", 205019)},
        {3001, "container", refused("container", 3001)},
        {3001, "Cloud", refused("Cloud", 3001)},
    };
    addCases(row.profiles, cases);
  }

  // ValidateFieldCoverage
  {
    const std::vector<CoverageCase> cases = {
        {0, {}, vendorPaths(), "unknown class UID: 0"},
        {5005, {}, vendorPaths(), "unknown class UID: 5005"},
        {3003,
         {},
         vendorPaths({"user"}),
         "exactly one of [group privileges] must be mapped, got 0"},
        {3003,
         {},
         vendorPaths({"user", "group", "privileges"}),
         "exactly one of [group privileges] must be mapped, got 2"},
        {3003, {}, vendorPaths({"user", "privileges"}), ""},
        {4014, {}, vendorPaths({"tunnel_type_id"}), ""},
        {4014,
         {},
         vendorPaths(),
         "at least one of [connection_info session src_endpoint traffic tunnel_interface "
         "tunnel_type_id] must be mapped"},
        {4011,
         {},
         {"category_uid", "class_uid", "metadata.version", "metadata.product.name",
          "metadata.product.vendor_name", "severity_id", "time", "type_uid", "email_uid",
          "file.name", "file.type_id"},
         ""},
        {2005,
         {},
         vendorPaths({"finding_info_list", "assignee"}),
         "missing required field \"status_id\""},
        {4010,
         {"host"},
         vendorPaths({"file.name", "file.type_id", "src_endpoint.ip"}),
         "missing required field \"actor\""},
        {3001, {"host"}, vendorPaths({"user"}), ""},
        {3001,
         {"osint", "cloud"},
         vendorPaths({"user"}),
         "missing required field \"osint\"\nmissing required field \"cloud\""},
        {3001,
         {"cloud", "osint"},
         vendorPaths({"user", "osint"}),
         "missing required field \"cloud\""},
        {4001,
         {"security_control"},
         vendorPaths({"dst_endpoint"}),
         "missing required field \"action_id\""},
        {3001, {"Datetime"}, vendorPaths({"user"}), "unknown profile: \"Datetime\""},
        {1001,
         {"container"},
         vendorPaths({"actor", "device.type_id", "device.hostname", "device.container.tag",
                      "file.name", "file.type_id"}),
         "at least one of [device.container.name device.container.uid] must be mapped"},
        {1001,
         {},
         vendorPaths({"actor", "device.type_id", "device.hostname", "device.container.tag",
                      "file.name", "file.type_id"}),
         ""},
        {1001,
         {"container", "data_classification", "linux/linux_users"},
         vendorPaths({"actor", "device", "file"}),
         ""},
    };
    addCases(row.coverage, cases);
  }

  // LookupFieldType
  {
    const std::vector<LookupCase> cases = {
        {4001, {}, "duration", "long"},
        {1004, {}, "size", "long"},
        {4001, {}, "type_uid", "long"},
        {3005, {}, "privileges", "string"},
        {4008, {}, "codes", "integer"},
        {4008, {}, "port", "integer"},
        {4004, {}, "is_renewal", "boolean"},
        {205019, {}, "last_run_time", "timestamp"},
        {4009, {}, "activity_id", "integer"},
        {4001, {}, "src_endpoint", ""},
        {4001, {}, "src_endpoint.port", "integer"},
        {4001, {}, "src_endpoint.intermediate_ips", "string"},
        {4001, {}, "src_endpoint.proxy_endpoint.proxy_endpoint.port", "integer"},
        {5008, {}, "folder.name", "string"},
        {6002, {}, "app.name", "string"},
        {1001, {}, "file.xattributes.x", ""},
        {2004, {}, "evidences.reg_key.path", "string"},
        {3001, {}, "metadata.original_time", "string"},
        {3001, {}, "metadata.logged_time", "timestamp"},
        {6003, {}, "observables.reputation.score_id", "integer"},
        {3001, {"datetime"}, "time_dt", "datetime"},
        {3001, {}, "time_dt", ""},
        {4003, {"datetime"}, "query_time_dt", "datetime"},
        {4001, {"datetime"}, "query_time_dt", ""},
        {1001, {"datetime"}, "device.created_time_dt", "datetime"},
        {1001, {"host"}, "device.created_time_dt", ""},
        {1001, {"container"}, "device.namespace_pid", "integer"},
        {1001, {"container"}, "device.container.name", "string"},
        {1007, {"linux/linux_users"}, "process.euid", "integer"},
        {1007, {"linux/linux_users"}, "process.group.name", "string"},
        {1001, {"data_classification"}, "file.data_classification.category_id", "integer"},
        {3001, {"cloud"}, "cloud.region", "string"},
        {4001, {"network_proxy"}, "proxy_endpoint.port", "integer"},
        {4001, {"osint"}, "osint.tlp", "string"},
        {4001, {"security_control"}, "disposition_id", "integer"},
        {2003, {"cloud"}, "resources.region", "string"},
        {2003, {}, "resources.region", ""},
    };
    addCases(row.lookups, cases);
  }

  // ObjectValidators
  {
    const std::vector<ValidatorCase> cases = {
        {"validateAffectedPackage", "{}", required({"name", "version"})},
        {"validateAnalytic", "{}", "type_id is required\nat least one of [name, uid] must be set"},
        {"validateCertificate", "{}", required({"fingerprints", "issuer", "serial_number"})},
        {"validateCertificate",
         R"({"issuer":"i","serial_number":"s","fingerprints":["x",{"algorithm_id":1}]})",
         "fingerprints[1]: value is required"},
        {"validateActor", R"({"user":{"account":{"type_id":12}}})",
         "user: account: at least one of [name, uid] must be set\ntype_id: invalid value 12"},
        {"validateActor",
         R"({"authorizations":[{"decision":"@70000"},{"decision":"@70000"}],"user":{}})",
         "authorizations[0]: decision: length 70000 exceeds max 65535\n"
         "authorizations[1]: decision: length 70000 exceeds max 65535\n"
         "user: at least one of [account, name, uid] must be set"},
        {"validateAnalytic",
         R"({"type_id":1,"name":"a","related_analytics":[{"type_id":1,"name":"b",
           "related_analytics":[{}]}]})",
         "related_analytics[0]: related_analytics[0]: type_id is required\n"
         "at least one of [name, uid] must be set"},
        {"validateAttack", R"({"tactics":[]})",
         "at least one of [sub_technique, tactic, technique] must be set"},
        {"validateKbArticle", R"({"uid":"k","os":{}})",
         "os: name is required\ntype_id is required"},
        {"validateKillChainPhase", R"({"phase_id":7.5})", ""},
        {"validateKillChainPhase", R"({"phase_id":8})", "phase_id: invalid value 8"},
        {"validateJa4Fingerprint", R"({"type_id":9.99,"value":"v"})", ""},
        {"validateNetworkProxy",
         R"({"name":"p","proxy_endpoint":{"ip":"::1","proxy_endpoint":{"type_id":16}}})",
         "proxy_endpoint: proxy_endpoint: at least one of [hostname, instance_uid, interface_name, "
         "interface_uid, ip, name, svc_name, uid] must be set\ntype_id: invalid value 16"},
        {"validateMetadata", "{}", required({"product", "version"})},
    };
    addCases(row.validators, cases);
  }
  return row;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport
