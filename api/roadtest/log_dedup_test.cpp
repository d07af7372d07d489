// The log_dedup processor through the service's transform road: what a caller sees of it. Records
// that no condition selects come back at once; aggregated records come from the interval timer,
// so they reach the caller only with an interval of at most the second a step waits for a timer.
#include <regex>

#include "api/roadtest/cases.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/log_dedup/factory.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::log_dedup::NewFactory>;

std::string kv(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":)" + v + "}";
}
std::string str(const std::string& s) { return R"({"stringValue":")" + s + R"("})"; }
std::string num(int n) { return R"({"intValue":")" + std::to_string(n) + R"("})"; }

// A record: body text, severity and attributes (JSON key-value entries).
std::string rec(const std::string& body, const std::vector<std::string>& attrs,
                const std::string& time = "1728069266547395000") {
  std::string a;
  for (size_t i = 0; i < attrs.size(); ++i) a += (i ? "," : "") + attrs[i];
  return R"({"timeUnixNano":")" + time + R"(","severityText":"info","body":)" + str(body) +
         R"(,"attributes":[)" + a + "]}";
}

// One resource (service.name = `service`) with one scope holding the records.
std::string resource(const std::vector<std::string>& records, const std::string& service) {
  std::string r;
  for (size_t i = 0; i < records.size(); ++i) r += (i ? "," : "") + records[i];
  return R"({"resource":{"attributes":[)" + kv("service.name", str(service)) +
         R"(]},"scopeLogs":[{"scope":{"name":"app"},"logRecords":[)" + r + "]}]}";
}

std::string logs(const std::vector<std::string>& records, const std::string& service = "svc") {
  return R"({"resourceLogs":[)" + resource(records, service) + "]}";
}

std::string chain(const std::string& params, const std::string& type = "log_dedup") {
  return R"([{"type":")" + type + R"(","params":)" + params + "}]";
}

const std::string kFirstObs = "first_observed_timestamp", kLastObs = "last_observed_timestamp",
                  kFirstEv = "first_event_timestamp", kLastEv = "last_event_timestamp";

// The answer with the emission-time values masked: record timestamps cleared, the observed
// timestamp attributes (checked to be RFC 3339 in `zone`) read "T".
std::string masked(const std::string& payload, const std::string& zone = "Z") {
  auto arena = std::make_shared<platform::pdata::Arena>();
  auto b = platform::otlpjson::decodeLogs(payload, arena);
  if (!b.ok()) return "undecodable";
  const std::regex rfc3339(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)" + zone);
  for (auto& rl : *(*b)->mutable_resource_logs()) {
    for (auto& sl : *rl.mutable_scope_logs()) {
      for (auto& r : *sl.mutable_log_records()) {
        EXPECT_NE(r.time_unix_nano(), 0u);
        EXPECT_EQ(r.time_unix_nano(), r.observed_time_unix_nano());
        r.clear_time_unix_nano();
        r.clear_observed_time_unix_nano();
        platform::pdata::AttributeMap attrs(r.mutable_attributes());
        for (const auto& k : {kFirstObs, kLastObs}) {
          const auto* v = attrs.get(k);
          if (v == nullptr) continue;
          EXPECT_TRUE(std::regex_match(std::string(v->string_value()), rfc3339))
              << v->string_value();
          attrs.putStr(k, "T");
        }
      }
    }
  }
  auto out = platform::otlpjson::encodeLogs(*b);
  return out.ok() ? *out : "unencodable";
}

// The aggregate of `body` and `attrs` counted `n` times, events between `first` and `last`.
std::string aggregated(const std::string& body, std::vector<std::string> attrs, int n,
                       const std::string& first = "2024-10-04T19:14:26Z",
                       const std::string& last = "2024-10-04T19:14:26Z",
                       const std::string& countKey = "log_count") {
  attrs.push_back(kv(countKey, num(n)));
  attrs.push_back(kv(kFirstObs, str("T")));
  attrs.push_back(kv(kLastObs, str("T")));
  attrs.push_back(kv(kFirstEv, str(first)));
  attrs.push_back(kv(kLastEv, str(last)));
  std::string a;
  for (size_t i = 0; i < attrs.size(); ++i) a += (i ? "," : "") + attrs[i];
  return R"({"severityText":"info","body":)" + str(body) + R"(,"attributes":[)" + a + "]}";
}

TEST(LogDedupRoad, RecordsNoConditionSelectsComeBackAtOnce) {
  const auto id = [](int n) { return kv("ID", num(n)); };
  const std::vector<std::string> input = {rec("log1", {id(1)}), rec("log2", {id(2)}),
                                          rec("log1", {id(1)}), rec("log3", {id(3)}),
                                          rec("log2", {id(2)}), rec("log3", {id(3)})};
  for (const std::string type : {"log_dedup", "logdedup"}) {
    expectCases<logsAPI>(
        road(), {
                    {type + ": one condition (older un-prefixed path)",
                     chain(R"({"conditions":["attributes[\"ID\"] == 1"]})", type), logs(input),
                     logs({rec("log2", {id(2)}), rec("log3", {id(3)}), rec("log2", {id(2)}),
                           rec("log3", {id(3)})})},
                });
  }
  expectCases<logsAPI>(
      road(),
      {
          {"several conditions, prefixed paths: any of them selects",
           chain(R"({"conditions":["log.attributes[\"ID\"] == 1","log.body == \"log3\""]})"),
           logs(input), logs({rec("log2", {id(2)}), rec("log2", {id(2)})})},
          {"a resource condition selects whole resources; the others come back, the emptied go",
           chain(R"({"conditions":["resource.attributes[\"service.name\"] == \"noisy\""]})"),
           R"({"resourceLogs":[)" + resource({rec("a", {})}, "noisy") + "," +
               resource({rec("b", {})}, "quiet") + "]}",
           logs({rec("b", {})}, "quiet")},
          {"passed records keep their excluded fields",
           chain(R"({"conditions":["attributes[\"ID\"] == 1"],"exclude_fields":["attributes.x"]})"),
           logs({rec("log2", {id(2), kv("x", num(1))})}),
           logs({rec("log2", {id(2), kv("x", num(1))})})},
      });
}

TEST(LogDedupRoad, AggregatesComeFromTheTimer) {
  struct Agg {
    std::string name, params, input, expected, zone = "Z";
  };
  const std::string t1 = "1728069206547395000", t2 = "1728069266547395000";  // 19:13:26, 19:14:26
  const std::string kLong(200, 'k');  // a key longer than a byte's worth of length
  const std::vector<Agg> cases = {
      {"identical records are counted once; exclude_fields leave the identity and the record",
       R"({"interval":"100ms","exclude_fields":["attributes.remove_me","body.none"]})",
       logs({rec("Body", {kv("str", str("a"))}, t2),
             rec("Body", {kv("str", str("a")), kv("remove_me", num(1))}, t1),
             rec("Other", {kv("str", str("a"))}, t2)}),
       logs({aggregated("Body", {kv("str", str("a"))}, 2, "2024-10-04T19:13:26Z"),
             aggregated("Other", {kv("str", str("a"))}, 1)})},
      {"attribute order does not matter; a nested and an escaped key are excluded",
       R"({"interval":"100ms","exclude_fields":["attributes.src.ip","attributes.host\\.name"]})",
       logs({rec("B", {kv("a", num(1)), kv("b", num(2)), kv("host.name", str("h1")),
                       kv("src", R"({"kvlistValue":{"values":[)" + kv("ip", str("1.2.3.4")) + "," +
                                     kv("port", num(80)) + "]}}")}),
             rec("B", {kv("b", num(2)), kv("a", num(1)),
                       kv("src", R"({"kvlistValue":{"values":[)" + kv("ip", str("5.6.7.8")) + "," +
                                     kv("port", num(80)) + "]}}")})}),
       logs({aggregated("B",
                        {kv("a", num(1)), kv("b", num(2)),
                         kv("src", R"({"kvlistValue":{"values":[)" + kv("port", num(80)) + "]}}")},
                        2)})},
      {"records with the keys of the record before, in its order or in another, are told apart by "
       "their values only",
       R"({"interval":"100ms"})",
       logs({rec("B", {kv("b", num(2)), kv("a", num(1))}),
             rec("B", {kv("b", num(2)), kv("a", num(1))}),
             rec("B", {kv("b", num(3)), kv("a", num(1))}),
             rec("B", {kv("a", num(1)), kv("b", num(2))}),
             rec("B", {kv("b", num(2)), kv("c", num(1))}), rec("B", {kv("b", num(2))})}),
       logs({aggregated("B", {kv("b", num(2)), kv("a", num(1))}, 3),
             aggregated("B", {kv("b", num(3)), kv("a", num(1))}, 1),
             aggregated("B", {kv("b", num(2)), kv("c", num(1))}, 1),
             aggregated("B", {kv("b", num(2))}, 1)})},
      {"records without attributes are one whatever records with attributes come between them",
       R"({"interval":"100ms"})",
       logs({rec("x", {}), rec("y", {kv("b", str("z"))}), rec("x", {}),
             rec("y", {kv("b", str("z"))}), rec("x", {})}),
       logs({aggregated("x", {}, 3), aggregated("y", {kv("b", str("z"))}, 2)})},
      {"... also when those come in another resource", R"({"interval":"100ms"})",
       R"({"resourceLogs":[)" + resource({rec("x", {})}, "svc") + "," +
           resource({rec("y", {kv("b", str("z"))})}, "other") + "," +
           resource({rec("x", {})}, "svc") + "]}",
       R"({"resourceLogs":[)" + resource({aggregated("x", {}, 2)}, "svc") + "," +
           resource({aggregated("y", {kv("b", str("z"))}, 1)}, "other") + "]}"},
      {"values of different kinds are told apart, every NaN is one value, and a long key counts "
       "whole",
       R"({"interval":"100ms"})",
       logs({rec("B", {kv("v", num(1))}), rec("B", {kv("v", str("1"))}),
             rec("B", {kv("v", R"({"doubleValue":1.5})")}),
             rec("B", {kv("v", R"({"doubleValue":"NaN"})")}),
             rec("B", {kv("v", R"({"doubleValue":"NaN"})")}),
             rec("B", {kv("v", R"({"boolValue":true})")}), rec("B", {kv(kLong, str("a"))}),
             rec("B", {kv(kLong, str("a"))}), rec("B", {kv(kLong + "b", str("a"))}),
             rec("B", {kv("v", num(1))})}),
       logs({aggregated("B", {kv("v", num(1))}, 2), aggregated("B", {kv("v", str("1"))}, 1),
             aggregated("B", {kv("v", R"({"doubleValue":1.5})")}, 1),
             aggregated("B", {kv("v", R"({"doubleValue":"NaN"})")}, 2),
             aggregated("B", {kv("v", R"({"boolValue":true})")}, 1),
             aggregated("B", {kv(kLong, str("a"))}, 2),
             aggregated("B", {kv(kLong + "b", str("a"))}, 1)})},
      {"include_fields: records with the same values of those fields are one; the first is kept",
       R"({"interval":"100ms","include_fields":["attributes.id","body.none"],"log_count_attribute":"dedup_count"})",
       logs({rec("first", {kv("id", num(7)), kv("n", str("a"))}),
             rec("second", {kv("id", num(7)), kv("n", str("b"))}),
             rec("third", {kv("id", num(8))})}),
       logs({aggregated("first", {kv("id", num(7)), kv("n", str("a"))}, 2, "2024-10-04T19:14:26Z",
                        "2024-10-04T19:14:26Z", "dedup_count"),
             aggregated("third", {kv("id", num(8))}, 1, "2024-10-04T19:14:26Z",
                        "2024-10-04T19:14:26Z", "dedup_count")})},
      {"the attributes an aggregate is handed on with replace the record's own where they are",
       R"({"interval":"100ms"})",
       logs({rec(
           "B",
           {kv(kLastEv, str("old")), kv("log_count", str("old")), kv("log_count", str("again"))},
           t1)}),
       logs({R"({"severityText":"info","body":)" + str("B") + R"(,"attributes":[)" +
             kv(kLastEv, str("2024-10-04T19:13:26Z")) + "," + kv("log_count", num(1)) + "," +
             kv("log_count", str("again")) + "," + kv(kFirstObs, str("T")) + "," +
             kv(kLastObs, str("T")) + "," + kv(kFirstEv, str("2024-10-04T19:13:26Z")) + "]}"})},
      {"a count attribute named as a timestamp attribute is that timestamp in the end",
       R"({"interval":"100ms","log_count_attribute":"first_observed_timestamp"})",
       logs({rec("B", {}, t1)}),
       logs({R"({"severityText":"info","body":)" + str("B") + R"(,"attributes":[)" +
             kv(kFirstObs, str("T")) + "," + kv(kLastObs, str("T")) + "," +
             kv(kFirstEv, str("2024-10-04T19:13:26Z")) + "," +
             kv(kLastEv, str("2024-10-04T19:13:26Z")) + "]}"})},
      {"timezone: the timestamps are written in that zone",
       R"({"interval":"100ms","timezone":"America/New_York"})", logs({rec("B", {}, t1)}),
       logs({aggregated("B", {}, 1, "2024-10-04T15:13:26-04:00", "2024-10-04T15:13:26-04:00")}),
       R"([+-]\d\d:\d\d)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    apitest::Answer a = road().transform<logsAPI>(c.input, chain(c.params));
    ASSERT_EQ(a.status, 200) << a.message;
    EXPECT_EQ(masked(a.payload, c.zone), canonical<logsAPI>(c.expected));
  }
}

TEST(LogDedupRoad, WithTheDefaultIntervalAggregatesNeverReachTheCaller) {
  // Everything is aggregated and the 10 s interval outlasts the service's wait: an empty answer.
  expectCase<logsAPI>(road(), {"defaults", chain("{}"), logs({rec("a", {}), rec("a", {})}), "{}"});
}

TEST(LogDedupRoad, CreationChecks) {
  const std::string input = logs({rec("a", {})});
  expectCases<logsAPI>(
      road(),
      {
          {"an unknown zone", chain(R"({"timezone":"Mars/Olympus"})"), input, 400,
           "error creating processor: invalid timezone: unknown time zone Mars/Olympus"},
          {"a condition that does not parse", chain(R"({"conditions":["attributes[\"ID\" == 1"]})"),
           input, 400, "invalid condition: unable to parse OTTL condition"},
          {"an interval that is not positive", chain(R"({"interval":"0s"})"), input, 400,
           "interval must be greater than 0"},
          {"an undeclared key", chain(R"({"key":"body.x"})"), input, 400, "has invalid keys: key"},
      });
  EXPECT_EQ(road().transform<traceAPI>("{}", R"([{"type":"log_dedup"}])").status, 400);
}

}  // namespace
}  // namespace morvex::api::roadtest
