// The validator recipe: check order, value kinds, conversions, messages and joining, run on the
// rows of the test release.
#include "components/processor/ocsfstandardizationprocessor/ocsf/validator.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <cmath>
#include <string>
#include <vector>

#include "components/processor/ocsfstandardizationprocessor/ocsf/testdata/test_release.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {
namespace {

DynamicValue text(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue i64(int64_t v) { return DynamicValue::ofInt64(v); }
DynamicValue dbl(double v) { return DynamicValue::ofDouble(v); }
DynamicValue map(DynamicMap m) { return DynamicValue::ofMap(std::move(m)); }
DynamicValue list(platform::pdata::DynamicList l) { return DynamicValue::ofList(std::move(l)); }

// `m` into the event map `map`: as event maps when `asEventMaps`, else as plain values.
void fill(Event& event, int32_t map, const DynamicMap& m, bool asEventMaps) {
  for (const auto& [key, value] : m) {
    if (asEventMaps && value.isMap()) {
      fill(event, event.mapAt(map, key), value.asMap(), true);
    } else {
      event.set(map, key, value);
    }
  }
}

class Recipe : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(testSchema().ok()) << testSchema().error().text(); }

  const Schema& schema() { return **testSchema(); }

  // The joined text of a validator's findings; "" for none.
  std::string run(const std::string& validator, const DynamicMap& m) {
    auto it = schema().validatorsByName.find(validator);
    EXPECT_NE(it, schema().validatorsByName.end()) << validator;
    if (it == schema().validatorsByName.end()) return "<no validator>";
    const std::string found = validate(*it->second, m).text();
    // An event holding the same entries, its maps made by the event or held as values, gives the
    // same findings; so do the nested findings worked out ahead on the same entries.
    for (bool asEventMaps : {true, false}) {
      Event event;
      fill(event, Event::kRoot, m, asEventMaps);
      EXPECT_EQ(validateEvent(*it->second, event).text(), found) << validator << " " << asEventMaps;
      std::vector<std::string_view> keys;
      for (const Event::Entry& e : event.entries(Event::kRoot)) keys.push_back(e.key);
      FixedFindings fixed;
      addFixedFindings(*it->second, event, keys, fixed);
      EXPECT_EQ(validateEvent(*it->second, event, &fixed).text(), found)
          << validator << " " << asEventMaps << " (worked out ahead)";
      // The slots the entries keep from another row, and a copy made after it, find the same.
      const std::string otherName =
          validator == "validateAccount" ? "validateCloud" : "validateAccount";
      static_cast<void>(validateEvent(*schema().validatorsByName.at(otherName), event));
      Event copy;
      copy.copyFrom(event);
      EXPECT_EQ(validateEvent(*it->second, copy).text(), found)
          << validator << " " << asEventMaps << " (after " << otherName << ")";
      EXPECT_EQ(validateEvent(*it->second, event).text(), found)
          << validator << " " << asEventMaps << " (again)";
    }
    return found;
  }

  struct Row {
    std::string validator;
    DynamicMap input;
    std::string want;  // findings, one per line
  };

  void check(const std::vector<Row>& rows) {
    for (const auto& row : rows)
      EXPECT_EQ(run(row.validator, row.input), row.want) << row.validator;
  }
};

// Every line of the message table, with the first release's examples.
TEST_F(Recipe, MessageTable) {
  const std::string big(70000, 'x');
  const std::vector<Row> rows = {
      // required attribute absent
      {"validateProfileCloud", {}, "cloud is required"},
      // at least one group, none present
      {"validateAccount", {{"type_id", i64(5)}}, "at least one of [name, uid] must be set"},
      // exactly one group, count not 1
      {"validateAuthorizeSession",
       {{"activity_id", i64(1)},
        {"category_uid", i64(3)},
        {"class_uid", i64(3003)},
        {"metadata", DynamicValue()},
        {"severity_id", i64(1)},
        {"time", i64(1)},
        {"type_uid", i64(300301)},
        {"user", DynamicValue()},
        {"group", DynamicValue()},
        {"privileges", list({})}},
       "exactly one of [group, privileges] must be set, got 2"},
      // integer not in the set
      {"validateObservable",
       {{"name", text("n")}, {"type_id", i64(12)}},
       "type_id: invalid value 12"},
      // text not in the set
      {"validateCVSS",
       {{"base_score", dbl(1)}, {"version", text("3")}, {"depth", text("base")}},
       "depth: invalid value \"base\""},
      // text longer than N bytes
      {"validateCertificate",
       {{"fingerprints", list({})}, {"issuer", text("i")}, {"serial_number", text(big)}},
       "serial_number: length 70000 exceeds max 65535"},
      // text not matching the pattern
      {"validateProfileDatetime",
       {{"time_dt", text("2024-01-02 03:04:05")}},
       "time_dt: invalid value \"2024-01-02 03:04:05\""},
      // port outside 0 to 65535
      {"validateNetworkEndpoint",
       {{"name", text("n")}, {"port", i64(65536)}},
       "port: value 65536 is out of range [0, 65535]"},
      // nested object not conforming
      {"validateCloud",
       {{"provider", text("p")}, {"account", map({})}},
       "account: at least one of [name, uid] must be set"},
      // list element not conforming
      {"validateCertificate",
       {{"issuer", text("i")},
        {"serial_number", text("s")},
        {"fingerprints", list({map({{"value", text("v")}})})}},
       "fingerprints[0]: algorithm_id is required"},
  };
  check(rows);
}

TEST_F(Recipe, StepOrderAndByteOrder) {
  const std::string big(70000, 'x');
  // Base event: required, enumeration, length.
  EXPECT_EQ(run("validateBaseEvent", {{"activity_id", i64(0)},
                                      {"category_uid", i64(0)},
                                      {"class_uid", i64(0)},
                                      {"metadata", DynamicValue()},
                                      {"severity_id", i64(7)},
                                      {"type_uid", i64(0)},
                                      {"raw_data", text(big)}}),
            "time is required\nseverity_id: invalid value 7\n"
            "raw_data: length 70000 exceeds max 65535");

  // Process: group, enumeration, text checks by name, nested checks by name, whatever the order
  // of the keys; a key the row does not name yields nothing.
  const DynamicMap process = {{"user", map({})},
                              {"session", map({{"uuid", text("no")}})},
                              {"parent_process", map({})},
                              {"file", map({{"name", text("f")}})},
                              {"integrity_id", i64(7)},
                              {"sandbox", text(std::string(65536, 's'))},
                              {"cmd_line", text(std::string(65536, 'c'))},
                              {"integrity", text(std::string(65536, 'i'))},
                              {"uid_x", text("ignored")}};
  EXPECT_EQ(run("validateProcess", process),
            "at least one of [pid, uid] must be set\n"
            "integrity_id: invalid value 7\n"
            "cmd_line: length 65536 exceeds max 65535\n"
            "integrity: length 65536 exceeds max 65535\n"
            "sandbox: length 65536 exceeds max 65535\n"
            "file: type_id is required\n"
            "parent_process: at least one of [pid, uid] must be set\n"
            "session: uuid: invalid value \"no\"\n"
            "user: type_id is required\n"
            "at least one of [name, uid] must be set");

  // Inside a step, names sort by bytes: "type" before "type_id", "uid" before "uid_alt".
  EXPECT_EQ(run("validateUser", {{"type_id", i64(7)},
                                 {"email_addr", text("bad")},
                                 {"uid", text(std::string(65536, 'u'))},
                                 {"uid_alt", text(std::string(65536, 'a'))},
                                 {"type", text(std::string(65536, 't'))},
                                 {"name", text("n")},
                                 {"org", map({})}}),
            "type_id: invalid value 7\n"
            "email_addr: invalid value \"bad\"\n"
            "type: length 65536 exceeds max 65535\n"
            "uid: length 65536 exceeds max 65535\n"
            "uid_alt: length 65536 exceeds max 65535\n"
            "org: at least one of [name, uid] must be set");
}

// A value the single-value checks passed is not checked again while it stays, in the event or a
// copy; set again, in either, it is.
TEST_F(Recipe, AValueSetAgainIsCheckedAgain) {
  const Validator& base = *schema().validatorsByName.at("validateBaseEvent");
  const DynamicValue valid = i64(1);
  const DynamicValue invalid = i64(7);
  const DynamicValue nothing;
  Event model;
  for (const char* key : {"activity_id", "category_uid", "class_uid", "time", "type_uid"}) {
    model.set(key, i64(0));
  }
  model.setBorrowed(Event::kRoot, "metadata", nothing);
  model.setBorrowed(Event::kRoot, "severity_id", valid);
  EXPECT_EQ(validateEvent(base, model).text(), "");
  EXPECT_EQ(validateEvent(base, model).text(), "");
  Event copy;
  copy.copyFrom(model);
  EXPECT_EQ(validateEvent(base, copy).text(), "");
  copy.setBorrowed(Event::kRoot, "severity_id", invalid);
  EXPECT_EQ(validateEvent(base, copy).text(), "severity_id: invalid value 7");
  copy.copyFrom(model);
  copy.set(std::vector<std::string>{"severity_id"}, i64(8));
  EXPECT_EQ(validateEvent(base, copy).text(), "severity_id: invalid value 8");
  // A map put in its place and a value again.
  copy.copyFrom(model);
  copy.mapAt(Event::kRoot, "severity_id");
  static_cast<void>(validateEvent(base, copy));
  copy.setBorrowed(Event::kRoot, "severity_id", invalid);
  EXPECT_EQ(validateEvent(base, copy).text(), "severity_id: invalid value 7");
  EXPECT_EQ(validateEvent(base, model).text(), "");
  model.setBorrowed(Event::kRoot, "severity_id", invalid);
  EXPECT_EQ(validateEvent(base, model).text(), "severity_id: invalid value 7");
}

TEST_F(Recipe, RequiredAndGroupsCountPresenceOnly) {
  const std::vector<Row> rows = {
      // A null value satisfies "required" and counts in a group; it passes every other check.
      {"validateAnalytic", {{"name", DynamicValue()}, {"type_id", DynamicValue()}}, ""},
      {"validateAccount", {{"uid", DynamicValue()}}, ""},
      {"validateNetworkEndpoint", {{"ip", DynamicValue()}}, ""},
      // An empty map yields exactly the required findings and the group.
      {"validateAnalytic", {}, "name is required\ntype_id is required"},
      {"validateUser", {}, "type_id is required\nat least one of [name, uid] must be set"},
      {"validateAttack", {}, "tactics is required\ntechnique is required\nversion is required"},
      {"validateNetworkEndpoint",
       {{"port", i64(80)}, {"domain", text("d")}},
       "at least one of [hostname, instance_uid, interface_name, interface_uid, ip, name, "
       "svc_name, uid] must be set"},
      // Exactly one: neither present gives 0.
      {"validateAuthorizeSession",
       {{"activity_id", i64(1)},
        {"category_uid", i64(3)},
        {"class_uid", i64(3003)},
        {"metadata", DynamicValue()},
        {"severity_id", i64(1)},
        {"time", i64(1)},
        {"type_uid", i64(300301)},
        {"user", DynamicValue()}},
       "exactly one of [group, privileges] must be set, got 0"},
      // Required and nested names: a present value of another kind passes both checks.
      {"validateCertificate",
       {{"fingerprints", map({})}, {"issuer", text("i")}, {"serial_number", text("s")}},
       ""},
  };
  check(rows);
}

TEST_F(Recipe, IntegerChecksTakeInt64AndDoublesOnly) {
  struct IntCase {
    DynamicValue value;
    std::string want;
  };
  const std::vector<IntCase> cases = {
      {i64(99), ""},
      {i64(10), ""},
      {dbl(10.9), ""},
      {dbl(-0.5), ""},
      {i64(11), "type_id: invalid value 11"},
      {i64(-1), "type_id: invalid value -1"},
      {dbl(11.2), "type_id: invalid value 11"},
      {dbl(-3.9), "type_id: invalid value -3"},
      {dbl(NAN), "type_id: invalid value -9223372036854775808"},
      {dbl(INFINITY), "type_id: invalid value -9223372036854775808"},
      {dbl(1e300), "type_id: invalid value -9223372036854775808"},
      {dbl(-0x1p63), "type_id: invalid value -9223372036854775808"},
      {dbl(0x1p63), "type_id: invalid value -9223372036854775808"},
      // The expression language's integers (what an "integer" coercion makes) are examined too.
      {DynamicValue::ofInt(11), "type_id: invalid value 11"},
      {DynamicValue::ofInt(-1), "type_id: invalid value -1"},
      {DynamicValue::ofInt(99), ""},
      // Kinds that pass unexamined: a text of digits, bools, and the 32-bit integers.
      {text("11"), ""},
      {DynamicValue::ofBool(true), ""},
      {DynamicValue::ofInt32(11), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("validateAccount", {{"uid", text("u")}, {"type_id", c.value}}), c.want)
        << std::string(c.value.typeName());
  }
  // A number where a text enumeration stands passes.
  EXPECT_EQ(run("validateHTTPRequest", {{"http_method", i64(1)}}), "");
}

TEST_F(Recipe, PortRange) {
  struct PortCase {
    DynamicValue value;
    std::string want;
  };
  const auto msg = [](const std::string& n) {
    return "port: value " + n + " is out of range [0, 65535]";
  };
  const std::vector<PortCase> cases = {
      {i64(0), ""},
      {i64(65535), ""},
      {dbl(80.9), ""},
      {dbl(65535.5), ""},
      {dbl(-0.5), ""},
      {i64(65536), msg("65536")},
      {i64(-1), msg("-1")},
      {dbl(-1.5), msg("-1")},
      {dbl(65536.2), msg("65536")},
      {dbl(NAN), msg("-9223372036854775808")},
      {text("80"), ""},
      {DynamicValue(), ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run("validateURL", {{"path", text("/")}, {"port", c.value}}), c.want);
  }
}

TEST_F(Recipe, TextChecks) {
  // Lengths count bytes; exactly the bound passes.
  EXPECT_EQ(
      run("validateFingerprint", {{"algorithm_id", i64(1)}, {"value", text(std::string(64, 'a'))}}),
      "");
  EXPECT_EQ(
      run("validateFingerprint", {{"algorithm_id", i64(1)}, {"value", text(std::string(65, 'a'))}}),
      "value: length 65 exceeds max 64");
  std::string threeByte;
  for (int i = 0; i < 30; ++i) threeByte += "\xe2\x82\xac";  // 30 euro signs, 90 bytes
  EXPECT_EQ(run("validateFingerprint", {{"algorithm_id", i64(1)}, {"value", text(threeByte)}}),
            "value: length 90 exceeds max 64");
  EXPECT_EQ(run("validateAccount", {{"name", text(std::string(65535, 'n'))}}), "");
  EXPECT_EQ(run("validateAccount", {{"name", text(std::string(65536, 'n'))}}),
            "name: length 65536 exceeds max 65535");

  // Length before pattern on one attribute: both findings.
  const std::string notIp(41, 'z');
  EXPECT_EQ(run("validateNetworkEndpoint", {{"ip", text(notIp)}}),
            "ip: length 41 exceeds max 40\nip: invalid value \"" + notIp + "\"");
  // Text enumeration before the length bound (different steps).
  EXPECT_EQ(run("validateCVSS", {{"base_score", dbl(1)},
                                 {"version", text("3")},
                                 {"depth", text(std::string(65536, 'd'))}}),
            "depth: invalid value \"" + std::string(65536, 'd') +
                "\"\ndepth: length 65536 exceeds max 65535");
  // Text enumerations compare bytes: no case folding, no trimming.
  for (const char* ok : {"GET", "CONNECT", "TRACE"}) {
    EXPECT_EQ(run("validateHTTPRequest", {{"http_method", text(ok)}}), "") << ok;
  }
  for (const char* bad : {"get", "PATCH", "", " GET"}) {
    EXPECT_EQ(run("validateHTTPRequest", {{"http_method", text(bad)}}),
              "http_method: invalid value \"" + std::string(bad) + "\"")
        << bad;
  }
  // A hostname without a bound: any length that fits the pattern passes.
  EXPECT_EQ(run("validateNetworkEndpoint", {{"hostname", text(std::string(70000, 'h'))}}), "");
  // Quoting of the value in pattern messages.
  EXPECT_EQ(run("validateNetworkEndpoint", {{"hostname", text("a\"b\\c\n\x01\xff")}}),
            "hostname: invalid value \"a\\\"b\\\\c\\n\\x01\\xff\"");
}

TEST_F(Recipe, PatternsSearchAndSanitiseInvalidUtf8) {
  // An unanchored pattern accepts a text that merely contains a match.
  EXPECT_EQ(run("validateSession", {{"uuid", text("{123e4567-e89b-12d3-a456-426614174000} x")}}),
            "");
  EXPECT_EQ(run("validateSession", {{"uuid", text("123e4567e89b12d3a456426614174000")}}),
            "uuid: invalid value \"123e4567e89b12d3a456426614174000\"");
  // An invalid byte counts as one character: the IPv4 separator "." takes it.
  EXPECT_EQ(run("validateNetworkEndpoint", {{"ip", text("10\xff"
                                                        "0.0.1")}}),
            "");
  EXPECT_EQ(run("validateNetworkEndpoint", {{"ip", text("fe80::1%\xff")}}), "");
  EXPECT_EQ(run("validateNetworkEndpoint", {{"ip", text("10x0x0x1")}}), "");
  // "$" is the end of the whole text, not before a final line feed.
  EXPECT_EQ(run("validateNetworkEndpoint", {{"hostname", text("a\n")}}),
            "hostname: invalid value \"a\\n\"");
}

TEST_F(Recipe, NestedPrefixesListsAndKinds) {
  // The prefix stands before the first line only; prefixes stack.
  EXPECT_EQ(run("validateHassh", {{"fingerprint", map({})}}),
            "fingerprint: algorithm_id is required\nvalue is required");
  EXPECT_EQ(run("validateResourceDetails", {{"owner", map({})}}),
            "at least one of [name, uid] must be set\nowner: type_id is required\n"
            "at least one of [name, uid] must be set");
  EXPECT_EQ(run("validateProcess",
                {{"pid", i64(1)},
                 {"parent_process", map({{"pid", i64(2)}, {"parent_process", map({})}})}}),
            "parent_process: parent_process: at least one of [pid, uid] must be set");
  // A list index counts every element; elements that are not maps are skipped.
  EXPECT_EQ(
      run("validateHTTPRequest", {{"http_headers", list({text("x"), map({{"name", text("n")}})})}}),
      "http_headers[1]: value is required");
  EXPECT_EQ(run("validateAnalytic",
                {{"name", text("a")},
                 {"type_id", i64(1)},
                 {"related_analytics", list({i64(7), map({{"type_id", i64(1)}}), text("x"),
                                             map({{"name", text("b")}})})}}),
            "related_analytics[1]: name is required\nrelated_analytics[3]: type_id is required");
  // A list where one object stands, and an object where a list stands, are not looked into.
  EXPECT_EQ(run("validateActor", {{"user", list({map({})})}}), "");
  EXPECT_EQ(run("validateCertificate",
                {{"fingerprints", map({})}, {"issuer", text("i")}, {"serial_number", text("s")}}),
            "");
  // The nested error stays reachable as the cause.
  auto it = schema().validatorsByName.find("validateHassh");
  platform::Error e = validate(*it->second, {{"fingerprint", map({})}});
  ASSERT_EQ(e.members().size(), 1u);
  EXPECT_EQ(e.members()[0].cause().text(), "algorithm_id is required\nvalue is required");
  EXPECT_EQ(e.members()[0].cause().members().size(), 2u);
}

TEST_F(Recipe, NoFindingsIsNoErrorAndOneFindingIsAJoinOfOne) {
  auto account = schema().validatorsByName.find("validateAccount")->second;
  EXPECT_TRUE(validate(*account, {{"uid", text("u")}}).ok());
  platform::Error one = validate(*account, {});
  ASSERT_TRUE(one);
  EXPECT_EQ(one.text(), "at least one of [name, uid] must be set");
  EXPECT_EQ(one.members().size(), 1u);
}

// Builds a chain of `levels` nested "parent_process" objects under a process.
DynamicMap processChain(int levels) {
  DynamicMap inner{{"pid", i64(0)}};
  for (int i = 0; i < levels; ++i)
    inner = DynamicMap{{"pid", i64(i)}, {"parent_process", map(inner)}};
  return inner;
}

TEST_F(Recipe, NestingDepthIsBounded) {
  auto process = schema().validatorsByName.find("validateProcess")->second;
  // A process at level 0 with 256 nested parents below it is validated completely.
  DynamicMap ok = processChain(kMaxNestingDepth);
  EXPECT_TRUE(validate(*process, ok).ok());
  // One level more yields one finding at the innermost level instead of a deeper descent.
  DynamicMap deep = processChain(kMaxNestingDepth + 1);
  platform::Error e = validate(*process, deep);
  ASSERT_TRUE(e);
  std::string want;
  for (int i = 0; i <= kMaxNestingDepth; ++i) want += "parent_process: ";
  want.resize(want.size() - 2);
  want += ": " + std::string(kNestedTooDeep);
  EXPECT_EQ(e.text(), want);
  // Far deeper input gives the same single finding and no crash.
  EXPECT_EQ(validate(*process, processChain(5000)).text(), want);
}

TEST(IntSet, RangesMergeAndMatch) {
  IntSet s;
  s.add(99, 99);
  s.add(0, 6);
  s.add(7, 10);
  s.add(300, 302);
  EXPECT_EQ(s.ranges().size(), 3u);
  for (int64_t v : {0, 6, 7, 10, 99, 300, 302}) EXPECT_TRUE(s.contains(v)) << v;
  for (int64_t v : {-1, 11, 98, 100, 299, 303}) EXPECT_FALSE(s.contains(v)) << v;
}

TEST(Truncation, TowardZeroAndSmallestIntegerOutOfRange) {
  EXPECT_EQ(truncateToInt64(3.9), 3);
  EXPECT_EQ(truncateToInt64(-3.9), -3);
  EXPECT_EQ(truncateToInt64(-0.5), 0);
  EXPECT_EQ(truncateToInt64(0x1p62), int64_t{1} << 62);
  EXPECT_EQ(truncateToInt64(-0x1p63), INT64_MIN);
  EXPECT_EQ(truncateToInt64(0x1p63), INT64_MIN);
  EXPECT_EQ(truncateToInt64(NAN), INT64_MIN);
  EXPECT_EQ(truncateToInt64(-INFINITY), INT64_MIN);
}

}  // namespace
}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
