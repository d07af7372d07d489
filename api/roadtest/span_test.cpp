// The span processor through the service's transform road.
#include "api/roadtest/cases.h"
#include "platform/processors/span/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::span::NewFactory>;

std::string chain(const std::string& params) {
  return R"([{"type":"span","params":)" + params + "}]";
}

// One span with a name, attributes (JSON list) and a status (JSON object).
std::string spans(const std::string& name, const std::string& attrs,
                  const std::string& status = "{}") {
  return R"({"resourceSpans":[{"resource":{"attributes":[{"key":"service.name","value":{"stringValue":"svc"}}]},)"
         R"("scopeSpans":[{"spans":[{"name":")" +
         name + R"(","attributes":)" + attrs + R"(,"status":)" + status + "}]}]}]}";
}

const std::string kDb = R"([{"key":"db.svc","value":{"stringValue":"location"}},)"
                        R"({"key":"operation","value":{"stringValue":"get"}},)"
                        R"({"key":"id","value":{"intValue":"1234"}}])";

TEST(SpanRoad, RenamesAndStatus) {
  expectCases<traceAPI>(
      road(),
      {
          {"name from attributes with a separator",
           chain(R"({"name":{"from_attributes":["db.svc","operation","id"],"separator":"::"}})"),
           spans("x", kDb), spans("location::get::1234", kDb)},
          {"name from attributes without a separator",
           chain(R"({"name":{"from_attributes":["db.svc","operation"]}})"), spans("x", kDb),
           spans("locationget", kDb)},
          {"a missing attribute leaves the name",
           chain(R"({"name":{"from_attributes":["db.svc","absent"],"separator":"-"}})"),
           spans("x", kDb), spans("x", kDb)},
          {"to attributes with a rule",
           chain(
               R"({"name":{"to_attributes":{"rules":["^\\/api\\/v1\\/document\\/(?P<documentId>.*)\\/update$"]}}})"),
           spans("/api/v1/document/12345678/update", "[]"),
           spans("/api/v1/document/{documentId}/update",
                 R"([{"key":"documentId","value":{"stringValue":"12345678"}}])")},
          {"later rules see the new name; keep_original_name",
           chain(
               R"({"name":{"to_attributes":{"keep_original_name":true,"rules":["^/api/(?P<version>v\\d)/","/(?P<op>\\w+)$"]}}})"),
           spans("/api/v2/doc/update", "[]"),
           spans("/api/v2/doc/update", R"([{"key":"version","value":{"stringValue":"v2"}},)"
                                       R"({"key":"op","value":{"stringValue":"update"}}])")},
          {"break_after_match stops at the first matching rule",
           chain(
               R"({"name":{"to_attributes":{"break_after_match":true,"rules":["^/api/(?P<version>v\\d)/","/(?P<op>\\w+)$"]}}})"),
           spans("/api/v2/doc/update", "[]"),
           spans("/api/{version}/doc/update",
                 R"([{"key":"version","value":{"stringValue":"v2"}}])")},
          {"status Error with a description",
           chain(R"({"status":{"code":"Error","description":"some error"}})"),
           spans("x", "[]", R"({"code":1,"message":"old"})"),
           spans("x", "[]", R"({"code":2,"message":"some error"})")},
          {"status Ok clears the message", chain(R"({"status":{"code":"Ok"}})"),
           spans("x", "[]", R"({"code":2,"message":"e"})"), spans("x", "[]", R"({"code":1})")},
          {"excluded spans are left alone",
           chain(
               R"({"exclude":{"match_type":"regexp","span_names":["^x"]},"status":{"code":"Ok"}})"),
           spans("x1", "[]", R"({"code":2})"), spans("x1", "[]", R"({"code":2})")},
          {"nothing to do", chain(R"({"name":{"separator":"-"}})"), spans("x", "[]"), 400,
           R"(either "from_attributes" or "to_attributes" must be specified)"},
          {"a description without Error", chain(R"({"status":{"code":"Ok","description":"d"}})"),
           spans("x", "[]"), 400, "status description is set incorrectly"},
          {"an unknown code", chain(R"({"status":{"code":"Bad"}})"), spans("x", "[]"), 400,
           "status code is set incorrectly"},
      });
  EXPECT_EQ(road().transform<logsAPI>("{}", chain(R"({"status":{"code":"Ok"}})")).status, 400);
}

}  // namespace
}  // namespace morvex::api::roadtest
