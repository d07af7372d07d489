// Release 1.1.0's row of the release suite: its changes from 1.0.0 (type_uid is long, the
// security_control profile requires the action, subnet is bounded at 42, users and LDAP persons
// nest each other), its tables through the API (coverage and profile checks with their messages),
// and its validators at work on the examples of their rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/release_test_support.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport {

namespace {

// type_uid is long in every class entry, and so is it where an object holds one.
void typeUIDIsLongInTheClassTables(const Schema& s) {
  for (const auto& [uid, r] : s.classFieldReqs) {
    EXPECT_EQ(s.LookupFieldType(uid, {}, "type_uid"), "long") << uid;
    EXPECT_EQ(s.LookupFieldType(uid, {}, "class_uid"), "integer") << uid;
  }
  EXPECT_EQ(s.LookupFieldType(1004, {}, "size"), "long");
  EXPECT_EQ(s.LookupFieldType(2002, {}, "finding_info.related_events.type_uid"), "long");
}

// A user holds its LDAP person, an LDAP person its manager, a user: the two validators call each
// other as deep as the event goes, up to the nesting bound, and then report once.
void userAndLDAPPersonNestEachOther(const Schema& s) {
  const auto alternating = [](int levels, const std::string& innermost) {
    // levels counts the nested objects below the top user.
    std::string open, close;
    for (int i = 0; i < levels; ++i) {
      open += i % 2 == 0 ? R"({"type_id":1,"name":"u","ldap_person":)" : R"({"manager":)";
      close += "}";
    }
    return open + innermost + close;
  };
  // Shallow: a faulty user two levels down carries both prefixes.
  EXPECT_EQ(check(s, "validateUser", alternating(2, R"({"type_id":7})"), false),
            "ldap_person: manager: at least one of [account, name, uid] must be set\n"
            "type_id: invalid value 7");
  // A faulty e-mail address deep down is still found.
  std::string prefix;
  for (int i = 0; i < 100; ++i) prefix += i % 2 == 0 ? "ldap_person: " : "manager: ";
  EXPECT_EQ(check(s, "validateUser",
                  alternating(100, R"({"type_id":1,"name":"u","email_addr":"x"})"), false),
            prefix + "email_addr: invalid value \"x\"");
  // Far past the bound: one finding where the bound is reached, no unbounded descent. (Built
  // directly: the JSON reader stops at a smaller depth.)
  DynamicValue deep = DynamicValue::ofMap({});
  for (int i = 0; i < 5000; ++i) {
    DynamicMap outer;
    if (i % 2 == 0) {
      outer["manager"] = std::move(deep);
    } else {
      outer["type_id"] = DynamicValue::ofInt64(1);
      outer["name"] = DynamicValue::ofString("u");
      outer["ldap_person"] = std::move(deep);
    }
    deep = DynamicValue::ofMap(std::move(outer));
  }
  std::string bound;
  for (int i = 0; i <= kMaxNestingDepth; ++i) bound += i % 2 == 0 ? "ldap_person: " : "manager: ";
  Error found = validate(validatorOf(s, "validateUser"), deep.asMap());
  EXPECT_EQ(text(found), bound + std::string(kNestedTooDeep));
}

// The three e-mail classes do not require activity_id.
void emailClassesDoNotRequireTheActivity(const Schema& s) {
  for (const std::string name :
       {"validateEmailActivity", "validateEmailFileActivity", "validateEmailURLActivity"}) {
    const Validator& v = validatorOf(s, name);
    EXPECT_FALSE(std::count(v.required.begin(), v.required.end(), "activity_id")) << name;
  }
}

}  // namespace

ReleaseRow release_1_1_0() {
  ReleaseRow row;
  row.version = "1.1.0";
  row.census.classValidators = 50;
  row.census.profileValidators = 6;
  row.census.patternCount = 6;
  // The six objects without a validator.
  row.census.objectsWithout = {"cis_benchmark", "cis_control",     "display",
                               "endpoint",      "network_traffic", "peripheral_device"};
  row.datetimeNames = 21;

  // --- the changes from 1.0.0 ------------------------------------------------------------------

  row.checks.push_back({"TypeUIDIsLongInTheClassTables", typeUIDIsLongInTheClassTables});

  // The security_control profile requires the action; its addition makes action_id required for
  // coverage and types it "integer".
  {
    struct Case {
      std::string event, want;
    };
    const std::vector<Case> cases = {
        {"{}", "action_id is required"},
        {R"({"action_id":2,"disposition_id":27})", ""},
        {R"({"action_id":99,"disposition_id":99})", ""},
        {R"({"action_id":2.9})", ""},
        {R"({"action_id":"1"})", ""},
        {R"({"action_id":3,"disposition_id":28})",
         "action_id: invalid value 3\ndisposition_id: invalid value 28"},
        {R"({"action_id":-1})", "action_id: invalid value -1"},
        {R"({"disposition_id":1})", "action_id is required"},
        {R"({"action_id":1,"action":"@65536","disposition":"@65535"})",
         "action: length 65536 exceeds max 65535"},
        {R"({"action_id":1,"attacks":["x",{}]})",
         "attacks[1]: at least one of [sub_technique, tactic, technique] must be set"},
        {R"({"action_id":1,"attacks":{}})", ""},
        {R"({"action_id":1,"firewall_rule":{},"authorizations":[{"policy":{}}]})",
         "authorizations[0]: policy: at least one of [name, uid] must be set\n"
         "firewall_rule: at least one of [name, uid] must be set"},
    };
    for (const auto& c : cases) {
      row.validators.push_back({"validateProfileSecurityControl", c.event, c.want});
    }
    const Strings own = {"activity_id",
                         "category_uid",
                         "class_uid",
                         "metadata.product.vendor_name",
                         "metadata.product.name",
                         "metadata.version",
                         "severity_id",
                         "time",
                         "type_uid",
                         "actor.user",
                         "device.type_id",
                         "device.name",
                         "file.name",
                         "file.type_id"};
    Strings withAction = own;
    withAction.push_back("action_id");
    addCases(row.coverage,
             {{1001, {}, own, ""},
              {1001, {"security_control"}, own, "missing required field \"action_id\""},
              {1001, {"security_control"}, withAction, ""}});
    addCases(row.lookups,
             {{1001, {"security_control"}, "action_id", "integer"}, {1001, {}, "action_id", ""}});
  }

  // Subnet's length is bounded at 42.
  {
    struct Case {
      std::string subnet, want;
    };
    const std::vector<Case> cases = {
        {"@42", ""},
        {"@43", "subnet: length 43 exceeds max 42"},
        {"@41", ""},
    };
    for (const auto& c : cases) {
      row.validators.push_back(
          {"validateDevice", R"({"subnet":")" + c.subnet + R"("})", c.want, true});
    }
  }

  row.checks.push_back({"UserAndLDAPPersonNestEachOther", userAndLDAPPersonNestEachOther});

  // --- the tables through the API --------------------------------------------------------------

  addCases(row.profiles,
           {
               {3001, "host", ""},
               {3001, "security_control",
                "profile \"security_control\" is not valid for class UID 3001"},
               {99999, "cloud",
                "profile \"cloud\" is not valid for class UID 99999 (class has no profiles)"},
               {1008, "cloud",
                "profile \"cloud\" is not valid for class UID 1008 (class has no profiles)"},
               {0, "cloud", ""},
               {0, "datetime", ""},
               {0, "host", "profile \"host\" is not valid for class UID 0"},
               {6004, "network_proxy", ""},
               {6004, "load_balancer", "profile \"load_balancer\" is not valid for class UID 6004"},
               {6004, "security_control",
                "profile \"security_control\" is not valid for class UID 6004"},
               {6001, "network_proxy", ""},
               {6001, "security_control", ""},
               {6001, "load_balancer", "profile \"load_balancer\" is not valid for class UID 6001"},
               {4013, "load_balancer", ""},
               {1001, "security_control", ""},
               {201003, "security_control", ""},
               {1001, "host", "profile \"host\" is not valid for class UID 1001"},
               {205019, "host", ""},
               {3002, "container", "profile \"container\" is not valid for class UID 3002"},
               {4001, "linux/linux_users",
                "profile \"linux/linux_users\" is not valid for class UID 4001"},
               {4001, "Cloud", "profile \"Cloud\" is not valid for class UID 4001"},
           });

  {
    const Strings head = {"class_uid", "metadata.version", "category_uid", "type_uid"};
    const auto with = [&](Strings more) {
      Strings out = head;
      out.insert(out.end(), more.begin(), more.end());
      return out;
    };
    const Strings meta = {"metadata.product.vendor_name", "metadata.product.name"};
    const auto plus = [](Strings a, const Strings& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    addCases(
        row.coverage,
        {
            {0, {}, head, "unknown class UID: 0"},
            {1008, {}, head, "unknown class UID: 1008"},
            {5005, {}, head, "unknown class UID: 5005"},
            // The first unknown profile ends the check; no coverage message comes.
            {3001, {"host", "nope", "other"}, head, "unknown profile: \"nope\""},
            {3001, {"linux_users"}, head, "unknown profile: \"linux_users\""},
            // Classes 4011 and 4012 do not require activity_id.
            {4011, {}, with(plus({"email_uid", "file", "severity_id", "time"}, meta)), ""},
            {4001,
             {},
             with(plus({"severity_id", "time", "dst_endpoint", "src_endpoint"}, meta)),
             "missing required field \"activity_id\""},
            // Exactly one of [group privileges]: none, both, one.
            {3003,
             {},
             with(plus({"activity_id", "severity_id", "time", "user"}, meta)),
             "exactly one of [group privileges] must be mapped, got 0"},
            {3003,
             {},
             with(
                 plus({"activity_id", "severity_id", "time", "user", "group", "privileges"}, meta)),
             "exactly one of [group privileges] must be mapped, got 2"},
            {3003,
             {},
             with(plus({"activity_id", "severity_id", "time", "user", "privileges"}, meta)),
             ""},
            {6005,
             {},
             with(plus({"activity_id", "severity_id", "time", "actor", "src_endpoint"}, meta)),
             "at least one of [database databucket table] must be mapped"},
            {6005,
             {},
             with(plus({"activity_id", "severity_id", "time", "actor", "src_endpoint", "table"},
                       meta)),
             ""},
            // An object mapped as a whole is not descended into; below it its requirements count,
            // prefixed.
            {3002,
             {},
             with(plus({"activity_id", "severity_id", "time", "user", "service"}, meta)),
             ""},
            {3002,
             {},
             with(plus({"activity_id", "severity_id", "time", "user.email_addr", "service"}, meta)),
             "at least one of [user.account user.name user.uid] must be mapped"},
            {4010,
             {"host"},
             with(plus({"activity_id", "severity_id", "time", "file", "src_endpoint"}, meta)),
             "missing required field \"actor\""},
            {4010,
             {"host"},
             with(plus({"activity_id", "severity_id", "time", "file", "src_endpoint", "actor"},
                       meta)),
             ""},
            {3001,
             {"cloud"},
             with(plus({"activity_id", "severity_id", "time", "user", "cloud.region"}, meta)),
             "missing required field \"cloud.provider\""},
            // A profile listed twice reports twice; container and linux/linux_users add nothing to
            // a class.
            {3001,
             {"cloud", "cloud"},
             with(plus({"activity_id", "severity_id", "time", "user"}, meta)),
             "missing required field \"cloud\"\nmissing required field \"cloud\""},
            {3001,
             {"container", "linux/linux_users"},
             with(plus({"activity_id", "severity_id", "time", "user"}, meta)),
             ""},
            // Trailing dot and empty path.
            {4001,
             {},
             with(plus({"activity_id", "severity_id", "time", "dst_endpoint.", "src_endpoint", ""},
                       meta)),
             ""},
            // Missing names in their order, then groups, then the nested records.
            {3002,
             {},
             head,
             "missing required field \"activity_id\"\nmissing required field \"severity_id\"\n"
             "missing required field \"time\"\nmissing required field \"user\"\n"
             "at least one of [dst_endpoint service] must be mapped\n"
             "missing required field \"metadata.product\""},
            // network_interface mapped by hostname alone misses only its type_id.
            {4004,
             {},
             with(plus({"activity_id", "severity_id", "time", "relay.hostname"}, meta)),
             "missing required field \"relay.type_id\""},
        });
    // Two levels down: the actor's record and its idp's, each prefixed; objects mapped whole are
    // not descended into.
    row.coverage.push_back(
        {1001,
         {},
         with(plus({"activity_id", "severity_id", "time", "actor.idp.type", "device", "file"},
                   meta)),
         "at least one of [actor.invoked_by actor.process actor.session actor.user] must be "
         "mapped\nat least one of [actor.idp.name actor.idp.uid] must be mapped"});
  }

  addCases(row.lookups,
           {
               {4001, {"host"}, "device.hostname", "string"},
               {4001, {}, "device.hostname", ""},
               {3001, {"host"}, "device.ip", "string"},
               {3001, {}, "device.ip", ""},
               {3002, {"datetime"}, "metadata.logged_time_dt", "datetime"},
               {3002, {}, "metadata.logged_time_dt", ""},
               {3002, {}, "observables.name", "string"},
               {3002, {}, "observables[0].name", ""},
               {3002, {}, "actor", ""},
               {1007, {}, "process.parent_process.parent_process.pid", "integer"},
               {1007, {"linux/linux_users"}, "process.euid", "integer"},
               {1007, {"container"}, "process.container.name", "string"},
               {1007, {}, "process.xattributes.x", ""},
               {6001, {"network_proxy"}, "proxy_endpoint.proxy_endpoint.port", "integer"},
               {4003, {}, "query_time", "timestamp"},
               {4003, {"datetime"}, "query_time_dt", "datetime"},
               {205019, {}, "last_run_time", "timestamp"},
               {201001, {}, "reg_key.path", "string"},
               {201002, {}, "reg_value.type_id", "integer"},
               {0, {"datetime"}, "time_dt", ""},
               {2001, {"cloud"}, "resources.cloud_partition", "string"},
               {2001, {}, "resources.cloud_partition", ""},
               {4008, {}, "port", "integer"},
               {6005, {}, "query_info.bytes", "long"},
           });

  // --- validators at work ----------------------------------------------------------------------

  // Classes: an empty event alone, any other over the passing map.
  {
    std::vector<ValidatorCase> cases = {
        {"validateBaseEvent", "{}",
         required({"activity_id", "category_uid", "class_uid", "metadata", "severity_id", "time",
                   "type_uid"})},
        {"validateKernelActivity", "{}",
         required({"activity_id", "actor", "category_uid", "class_uid", "device", "kernel",
                   "metadata", "severity_id", "time", "type_uid"})},
        {"validateWinPrefetchInfo", "{}",
         required({"activity_id", "category_uid", "class_uid", "metadata", "name", "severity_id",
                   "time", "type_uid"})},
        {"validateKernelActivity", R"({"activity_id":5,"type_uid":100305})",
         "activity_id: invalid value 5\ntype_uid: invalid value 100305"},
        {"validateKernelActivity", R"({"activity_id":4.9,"type_uid":100304})", ""},
        {"validateKernelActivity", R"({"kernel":{}})",
         "kernel: name is required\ntype_id is required"},
        {"validateKernelActivity", R"({"enrichments":[null,5,{}]})",
         "enrichments[2]: data is required\nname is required\nvalue is required"},
        {"validateFileActivity", R"({"category_uid":0,"type_uid":1001})",
         "category_uid: invalid value 0\ntype_uid: invalid value 1001"},
        {"validateWinRegistryKeyActivity", R"({"category_uid":1,"type_uid":20100109})", ""},
        {"validateWinRegistryKeyActivity", R"({"category_uid":201,"type_uid":20100110})",
         "category_uid: invalid value 201\ntype_uid: invalid value 20100110"},
        {"validateWinRegistryKeyInfo", R"({"category_uid":5,"type_uid":20500499})", ""},
        {"validateWinRegistryKeyInfo", R"({"category_uid":205})",
         "category_uid: invalid value 205"},
        {"validateDNSActivity", R"({"activity_id":6,"type_uid":400306})", ""},
        {"validateDNSActivity", R"({"activity_id":3,"type_uid":400303})",
         "activity_id: invalid value 3\ntype_uid: invalid value 400303"},
        {"validateFtpActivity", R"({"port":65535})", ""},
        {"validateFtpActivity", R"({"port":65536})",
         "port: value 65536 is out of range [0, 65535]"},
        {"validateAuthorizeSession", R"({"group":null,"privileges":[]})",
         "exactly one of [group, privileges] must be set, got 2"},
        {"validateAuthorizeSession", R"({"group":{"name":"g"}})", ""},
        {"validateComplianceFinding", R"({"status_id":4})", ""},
        {"validateComplianceFinding", R"({"status_id":5})", "status_id: invalid value 5"},
        {"validateIncidentFinding", R"({"status_id":5,"verdict_id":11})",
         "verdict_id: invalid value 11"},
        {"validateSecurityFinding", R"({"risk_level_id":99})", "risk_level_id: invalid value 99"},
        {"validateMemoryActivity", R"({"base_address":"@65536","process":{}})",
         "base_address: length 65536 exceeds max 65535\n"
         "process: at least one of [pid, uid] must be set"},
        {"validateNtpActivity", R"({"stratum_id":17})", ""},
        {"validateNtpActivity", R"({"stratum_id":3})", "stratum_id: invalid value 3"},
    };
    for (auto& c : cases) c.onBase = c.object != "{}";
    addCases(row.validators, std::move(cases));
  }
  // The three e-mail classes do not require activity_id; the others do.
  for (const std::string name :
       {"validateEmailActivity", "validateEmailFileActivity", "validateEmailURLActivity"}) {
    row.validators.push_back({name, R"({"activity_id":4})", "activity_id: invalid value 4", true});
  }
  row.checks.push_back(
      {"EmailClassesDoNotRequireTheActivity", emailClassesDoNotRequireTheActivity});

  // Objects and profiles, each object alone.
  addCases(
      row.validators,
      {
          {"validateAccount", R"({"type_id":11})",
           "at least one of [name, uid] must be set\ntype_id: invalid value 11"},
          {"validateDNSQuery", R"({"hostname":"h","opcode_id":99})", "opcode_id: invalid value 99"},
          {"validateDNSQuery", R"({"opcode_id":6})", "hostname is required"},
          {"validateFingerprint", R"({"algorithm_id":1,"value":"@65"})",
           "value: length 65 exceeds max 64"},
          {"validateEmail", R"({"from":null})", "to is required"},
          {"validateEmail", R"({"from":"bad","to":"x"})", "from: invalid value \"bad\""},
          {"validateAnalytic", R"({"type_id":1,"name":"a","related_analytics":[1,{}]})",
           "related_analytics[1]: type_id is required\nat least one of [name, uid] must be set"},
          {"validateExtension", "{}", required({"name", "uid", "version"})},
          {"validateOS", R"({"name":"n","type_id":201.9})", ""},
          {"validateOS", R"({"name":"n","type_id":102})", "type_id: invalid value 102"},
          {"validateTLSExtension", R"({"type_id":17})", "type_id: invalid value 17"},
          {"validateTLSExtension", R"({"type_id":51})", ""},
          {"validateNetworkInterface", R"({"type_id":1,"ip":"@41"})",
           "ip: length 41 exceeds max 40\nip: invalid value \"" + std::string(41, 'a') + "\""},
          {"validateURL", R"({"path":"/","port":-1})", "port: value -1 is out of range [0, 65535]"},
          {"validateContainer", R"({"name":"c","pod_uuid":"x"})", "pod_uuid: invalid value \"x\""},
          {"validateContainer",
           R"({"name":"c","pod_uuid":"<123e4567-e89b-12d3-a456-426614174000>"})", ""},
          {"validateCVSS", R"({"base_score":1,"version":"3","depth":"base"})",
           "depth: invalid value \"base\""},
          {"validateNetworkProxy",
           R"({"ip":"10.0.0.1","proxy_endpoint":{"ip":"10.0.0.2","proxy_endpoint":{"port":70000}}})",
           "proxy_endpoint: proxy_endpoint: at least one of [hostname, instance_uid, "
           "interface_name, "
           "interface_uid, ip, name, svc_name, uid] must be set\n"
           "port: value 70000 is out of range [0, 65535]"},
          {"validateProfileCloud", "{}", "cloud is required"},
          {"validateProfileCloud", R"({"cloud":null,"cloud_partition":"@65536"})",
           "cloud_partition: length 65536 exceeds max 65535"},
          {"validateProfileDatetime", R"({"time_dt":"2024-01-02 03:04:05Z","hire_time_dt":5})",
           "time_dt: invalid value \"2024-01-02 03:04:05Z\""},
          {"validateProfileDatetime", R"({"user":{"hire_time_dt":"x"}})", ""},
          {"validateProfileHost", R"({"device":{}})",
           "device: type_id is required\nat least one of [hostname, instance_uid, interface_name, "
           "interface_uid, ip, name, uid] must be set"},
          {"validateProfileLoadBalancer", R"({"load_balancer":{}})",
           "load_balancer: at least one of [name, uid] must be set"},
          {"validateProfileNetworkProxy", R"({"proxy_traffic":{"bytes":"x"},"proxy_tls":{}})",
           "proxy_tls: version is required"},
      });
  return row;
}

}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf::testsupport
