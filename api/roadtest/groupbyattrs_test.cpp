// The groupbyattrs processor through the service's transform road.
#include <absl/strings/str_cat.h>

#include "api/roadtest/budget_cases.h"
#include "api/roadtest/cases.h"
#include "platform/memory/injected.h"
#include "platform/processors/groupbyattrs/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::groupbyattrs::NewFactory>;

std::string chain(const std::string& keys) {
  return R"([{"type":"groupbyattrs","params":{"keys":)" + keys + "}}]";
}

std::string kv(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":{"stringValue":")" + v + R"("}})";
}

// A resource (attributes JSON list) with scopes, each a JSON list of records.
std::string logs(const std::vector<std::pair<std::string, std::vector<std::string>>>& resources) {
  std::string out = R"({"resourceLogs":[)";
  for (size_t i = 0; i < resources.size(); ++i) {
    if (i) out += ",";
    out += R"({"resource":{"attributes":)" + resources[i].first + R"(},"scopeLogs":[)";
    for (size_t j = 0; j < resources[i].second.size(); ++j) {
      if (j) out += ",";
      out += R"({"scope":{"name":"lib"},"logRecords":)" + resources[i].second[j] + "}";
    }
    out += "]}";
  }
  return out + "]}";
}

std::string rec(const std::string& body, const std::string& attrs) {
  return R"({"body":{"stringValue":")" + body + R"("},"attributes":)" + attrs + "}";
}

TEST(GroupByAttrsRoad, Logs) {
  const std::string host = "[" + kv("host.name", "h0") + "]";
  expectCases<logsAPI>(
      road(),
      {
          {"records with the key move to their own resource", chain(R"(["host.name"])"),
           logs({{"[]",
                  {"[" + rec("a", "[" + kv("host.name", "h1") + "," + kv("id", "1") + "]") + "," +
                   rec("b", "[" + kv("id", "2") + "]") + "]"}}}),
           logs({{"[" + kv("host.name", "h1") + "]",
                  {"[" + rec("a", "[" + kv("id", "1") + "]") + "]"}},
                 {"[]", {"[" + rec("b", "[" + kv("id", "2") + "]") + "]"}}})},
          {"the record's value wins over the resource's", chain(R"(["host.name"])"),
           logs({{host, {"[" + rec("a", "[" + kv("host.name", "h1") + "]") + "]"}}}),
           logs({{"[" + kv("host.name", "h1") + "]", {"[" + rec("a", "[]") + "]"}}})},
          {"two keys, kept in the resource after its own attributes", chain(R"(["a","b"])"),
           logs({{host,
                  {"[" +
                   rec("x", "[" + kv("b", "2") + "," + kv("a", "1") + "," + kv("c", "3") + "]") +
                   "]"}}}),
           logs({{"[" + kv("host.name", "h0") + "," + kv("a", "1") + "," + kv("b", "2") + "]",
                  {"[" + rec("x", "[" + kv("c", "3") + "]") + "]"}}})},
          {"equal groups from different resources merge", chain(R"(["g"])"),
           logs({{"[]", {"[" + rec("a", "[" + kv("g", "1") + "]") + "]"}},
                 {"[]", {"[" + rec("b", "[" + kv("g", "1") + "]") + "]"}}}),
           logs({{"[" + kv("g", "1") + "]", {"[" + rec("a", "[]") + "," + rec("b", "[]") + "]"}}})},
          {"no keys compacts equal resources and scopes", chain("[]"),
           logs({{host, {"[" + rec("a", "[]") + "]", "[" + rec("b", "[]") + "]"}},
                 {host, {"[" + rec("c", "[]") + "]"}}}),
           logs({{host,
                  {"[" + rec("a", "[]") + "," + rec("b", "[]") + "," + rec("c", "[]") + "]"}}})},
          {"keys no record has leave the records grouped by resource", chain(R"(["absent"])"),
           logs({{host, {"[" + rec("a", "[" + kv("id", "1") + "]") + "]"}},
                 {"[]", {"[" + rec("b", "[]") + "]"}}}),
           logs({{host, {"[" + rec("a", "[" + kv("id", "1") + "]") + "]"}},
                 {"[]", {"[" + rec("b", "[]") + "]"}}})},
          {"records of one scope go by their values of the keys: equal texts together, a number "
           "apart from its text, a missing key apart from an empty text; each record loses the "
           "keys",
           chain(R"(["g","h"])"),
           logs(
               {{host,
                 {"[" + rec("a", "[" + kv("g", "1") + "," + kv("h", "x") + "]") + "," +
                  rec("b", R"([{"key":"g","value":{"intValue":"1"}},)" + kv("h", "x") + "]") + "," +
                  rec("c", "[" + kv("h", "x") + "," + kv("id", "7") + "," + kv("g", "1") + "]") +
                  "," + rec("d", "[" + kv("h", "x") + "]") + "," +
                  rec("e", "[" + kv("g", "") + "," + kv("h", "x") + "]") + "," +
                  rec("f", "[" + kv("id", "8") + "]") + "]"}}}),
           logs({{"[" + kv("host.name", "h0") + "," + kv("g", "1") + "," + kv("h", "x") + "]",
                  {"[" + rec("a", "[]") + "," + rec("c", "[" + kv("id", "7") + "]") + "]"}},
                 {"[" + kv("host.name", "h0") + R"(,{"key":"g","value":{"intValue":"1"}},)" +
                      kv("h", "x") + "]",
                  {"[" + rec("b", "[]") + "]"}},
                 {"[" + kv("host.name", "h0") + "," + kv("h", "x") + "]",
                  {"[" + rec("d", "[]") + "]"}},
                 {"[" + kv("host.name", "h0") + "," + kv("g", "") + "," + kv("h", "x") + "]",
                  {"[" + rec("e", "[]") + "]"}},
                 {host, {"[" + rec("f", "[" + kv("id", "8") + "]") + "]"}}})},
          {"an undeclared key", R"([{"type":"groupbyattrs","params":{"key":["a"]}}])", "{}", 400,
           "has invalid keys: key"},
      });
}

TEST(GroupByAttrsRoad, SpansAndMetrics) {
  expectCases<traceAPI>(
      road(),
      {{"spans split by their key", chain(R"(["tenant"])"),
        R"({"resourceSpans":[{"scopeSpans":[{"spans":[)"
        R"({"name":"a","attributes":[)" +
            kv("tenant", "t1") +
            R"(]},)"
            R"({"name":"b","attributes":[)" +
            kv("tenant", "t2") +
            R"(]},)"
            R"({"name":"c","attributes":[)" +
            kv("tenant", "t1") + R"(]}]}]}]})",
        R"({"resourceSpans":[)"
        R"({"resource":{"attributes":[)" +
            kv("tenant", "t1") +
            R"(]},"scopeSpans":[{"scope":{},"spans":[{"name":"a"},{"name":"c"}]}]},)"
            R"({"resource":{"attributes":[)" +
            kv("tenant", "t2") + R"(]},"scopeSpans":[{"scope":{},"spans":[{"name":"b"}]}]}]})"}});
  expectCases<metricsAPI>(
      road(),
      {{"points split across groups; metrics of one name and type merge", chain(R"(["host"])"),
        R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[)"
        R"({"name":"m","unit":"1","sum":{"aggregationTemporality":2,"isMonotonic":true,"dataPoints":[)"
        R"({"asInt":"1","attributes":[)" +
            kv("host", "a") + R"(]},{"asInt":"2","attributes":[)" + kv("host", "b") +
            R"(]}]}},)"
            R"({"name":"m","sum":{"aggregationTemporality":2,"isMonotonic":true,"dataPoints":[{"asInt":"3","attributes":[)" +
            kv("host", "a") +
            R"(]}]}},)"
            R"({"name":"m","gauge":{"dataPoints":[{"asInt":"4","attributes":[)" +
            kv("host", "a") + R"(]}]}}]}]}]})",
        R"({"resourceMetrics":[)"
        R"({"resource":{"attributes":[)" +
            kv("host", "a") +
            R"(]},"scopeMetrics":[{"scope":{},"metrics":[)"
            R"({"name":"m","unit":"1","sum":{"aggregationTemporality":2,"isMonotonic":true,"dataPoints":[{"asInt":"1"},{"asInt":"3"}]}},)"
            R"({"name":"m","gauge":{"dataPoints":[{"asInt":"4"}]}}]}]},)"
            R"({"resource":{"attributes":[)" +
            kv("host", "b") +
            R"(]},"scopeMetrics":[{"scope":{},"metrics":[)"
            R"({"name":"m","unit":"1","sum":{"aggregationTemporality":2,"isMonotonic":true,"dataPoints":[{"asInt":"2"}]}}]}]}]})"}});
}

TEST(GroupByAttrsRoad, GroupsCopyingALargeResourceStopAtTheBudget) {
  // A thousand groups, each a copy of a 64 KiB resource (and its identity, kept to find it).
  std::string records = "[";
  for (int i = 0; i < 1000; ++i) {
    absl::StrAppend(&records, i ? "," : "",
                    rec("r", absl::StrCat("[", kv("g", absl::StrCat(i)), "]")));
  }
  records += "]";
  const std::string resource = absl::StrCat("[", kv("big", std::string(64 << 10, 'r')), "]");
  expectBudgetRefusal<logsAPI>(road(), logs({{resource, {records}}}), chain(R"(["g"])"));
}

TEST(GroupByAttrsRoad, ARefusalAtAnyAllocationOfTheGroupingIsTheBudgetsAnswer) {
  // Spans of a hundred distinct groups in one scope: the refusal lands at each allocation of the
  // request in turn, the growth of the tables that find a group again among them included. A
  // refusal before the answer is made is the answer; one after it leaves the answer whole.
  std::string spans = "[";
  for (int i = 0; i < 100; ++i) {
    absl::StrAppend(&spans, i ? "," : "", R"({"name":"s","attributes":[)",
                    kv("g", absl::StrCat("group-", i)), "]}");
  }
  spans += "]";
  const std::string payload =
      absl::StrCat(R"({"resourceSpans":[{"scopeSpans":[{"spans":)", spans, "}]}]}");
  const std::string groups = chain(R"(["g"])");
  uint64_t allocations = 0;
  std::string whole;
  {
    const platform::memory::InjectedRefusal counting(0);
    const auto a = road().transform<traceAPI>(payload, groups);
    ASSERT_EQ(a.status, 200) << a.body.substr(0, 300);
    allocations = counting.allocations();
    whole = a.body;
  }
  ASSERT_GT(allocations, 0u);
  for (uint64_t at = 1; at <= allocations; ++at) {
    SCOPED_TRACE(at);
    const platform::memory::InjectedRefusal refusal(at);
    const auto a = road().transform<traceAPI>(payload, groups);
    if (a.status == 200) {
      EXPECT_EQ(a.body, whole);
      continue;
    }
    EXPECT_EQ(a.status, 500) << a.body.substr(0, 300);
    EXPECT_NE(a.message.find("request exceeds its working-memory budget"), std::string::npos)
        << a.message;
  }
}

}  // namespace
}  // namespace morvex::api::roadtest
