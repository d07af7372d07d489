#include "components/pkg/expr/records.h"

#include <absl/strings/str_cat.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "components/pkg/expr/expression.h"
#include "platform/exprlang/test_values.h"
#include "platform/pdata/scratch.h"

namespace morvex::components::expr {
namespace {

using namespace platform::exprlang::testing;  // NOLINT: the value constructors
namespace pdata = platform::pdata;

std::vector<std::string> keysOf(const DynamicMap& m) {
  std::vector<std::string> out;
  for (const auto& [k, v] : m) out.push_back(k);
  return out;
}

void addAttr(pdata::KeyValues* kvs, const std::string& key, int64_t v) {
  auto* kv = kvs->Add();
  kv->set_key(key);
  kv->mutable_value()->set_int_value(v);
}

std::shared_ptr<DynamicMap> resource() {
  return std::make_shared<DynamicMap>(DynamicMap{{"service.name", S("auth")}});
}

TEST(LogRecords, KeysAndValues) {
  pdata::LogsData logs;
  pdata::LogRecord& rec = *logs->add_resource_logs()->add_scope_logs()->add_log_records();
  rec.set_severity_number(static_cast<pdata::SeverityNumber>(9));
  rec.set_time_unix_nano(1704164645678000001);
  rec.set_observed_time_unix_nano(5);
  rec.set_severity_text("ignored");
  rec.mutable_body()->set_string_value("hello");
  addAttr(rec.mutable_attributes(), "n", 5);
  const auto res = resource();

  const LogRecordEnv env = ConvertToRecord(rec, res);
  const DynamicMap& r = env.all();
  EXPECT_THAT(keysOf(r), ::testing::ElementsAre("attributes", "body", "resource", "severity_enum",
                                                "severity_number", "timestamp"));
  EXPECT_EQ(r.at("severity_enum"), S("Info"));
  EXPECT_EQ(r.at("severity_number"), I32(9));
  EXPECT_EQ(r.at("timestamp"), T(absl::FromUnixNanos(1704164645678000001)));
  EXPECT_EQ(r.at("body"), S("hello"));
  EXPECT_EQ(r.at("attributes"), M({{"n", I64(5)}}));
  EXPECT_EQ(r.at("resource").sharedMap(), res);  // the same object, not a copy
}

TEST(LogRecords, EdgeCases) {
  pdata::LogsData logs;
  pdata::LogRecord& rec = *logs->add_resource_logs()->add_scope_logs()->add_log_records();
  rec.set_observed_time_unix_nano(1700000000000000000);  // only the observed time is set
  const auto res = resource();
  DynamicMap r = ConvertToRecord(rec, res).all();
  EXPECT_EQ(r.at("timestamp"), T(absl::UnixEpoch()));
  EXPECT_TRUE(r.at("body").isNull());
  EXPECT_EQ(r.at("severity_enum"), S("Unspecified"));
  EXPECT_EQ(r.at("attributes"), M({}));

  rec.set_time_unix_nano(std::numeric_limits<uint64_t>::max());
  EXPECT_EQ(*ConvertToRecord(rec, res).find("timestamp"),
            T(absl::FromUnixSeconds(18446744073) + absl::Nanoseconds(709551615)));
}

TEST(LogRecords, SeverityTexts) {
  const std::vector<std::pair<int, const char*>> cases = {
      {0, "Unspecified"}, {1, "Trace"}, {4, "Trace4"}, {5, "Debug"},  {8, "Debug4"},  {9, "Info"},
      {12, "Info4"},      {13, "Warn"}, {16, "Warn4"}, {17, "Error"}, {20, "Error4"}, {21, "Fatal"},
      {24, "Fatal4"},     {25, ""},     {30, ""},      {-1, ""},
  };
  pdata::LogsData logs;
  pdata::LogRecord& rec = *logs->add_resource_logs()->add_scope_logs()->add_log_records();
  const auto res = resource();
  for (const auto& [number, text] : cases) {
    rec.set_severity_number(static_cast<pdata::SeverityNumber>(number));
    const LogRecordEnv r = ConvertToRecord(rec, res);
    EXPECT_EQ(*r.find("severity_enum"), S(text)) << number;
    EXPECT_EQ(*r.find("severity_number"), I32(number)) << number;
  }
}

TEST(Records, OneResourceMapServesEveryRecord) {
  pdata::LogsData logs;
  auto* rl = logs->add_resource_logs();
  auto* kv = rl->mutable_resource()->add_attributes();
  kv->set_key("host");
  kv->mutable_value()->set_string_value("a");
  auto* sl = rl->add_scope_logs();
  sl->add_log_records();
  sl->add_log_records();
  const std::shared_ptr<DynamicMap> res = ConvertResource(rl->resource());
  EXPECT_EQ(*res, (DynamicMap{{"host", S("a")}}));
  for (const pdata::LogRecord& rec : sl->log_records()) {
    EXPECT_EQ(ConvertToRecord(rec, res).find("resource")->sharedMap(), res);
  }
  EXPECT_TRUE(ConvertResource(*pdata::Scratch<pdata::Resource>())->empty());
  // Without a resource map, "resource" reads as an empty map.
  EXPECT_EQ(*ConvertToRecord(sl->log_records(0), nullptr).find("resource"), M({}));
}

TEST(SpanRecords, KeysAndValues) {
  pdata::TracesData traces;
  pdata::Span& span = *traces->add_resource_spans()->add_scope_spans()->add_spans();
  span.set_name("ignored");
  span.set_start_time_unix_nano(1000000000);
  span.set_end_time_unix_nano(1000000000 + 1999900);  // 1.9999 ms
  span.set_kind(static_cast<pdata::SpanKind>(2));
  span.mutable_status()->set_code(static_cast<pdata::StatusCode>(2));
  span.mutable_status()->set_message("boom");
  addAttr(span.mutable_attributes(), "n", 1);
  const auto res = resource();

  const SpanEnv env = convertToSpan(span, res);
  const DynamicMap& r = env.all();
  EXPECT_THAT(keysOf(r),
              ::testing::ElementsAre("attributes", "resource", "span_duration_ms", "trace_kind",
                                     "trace_status_code", "trace_status_message"));
  EXPECT_EQ(r.at("span_duration_ms"), I64(1));
  EXPECT_EQ(r.at("trace_kind"), S("server"));
  EXPECT_EQ(r.at("trace_status_code"), S("error"));
  EXPECT_EQ(r.at("trace_status_message"), S("boom"));
  EXPECT_EQ(r.at("attributes"), M({{"n", I64(1)}}));
  EXPECT_EQ(r.at("resource").sharedMap(), res);
}

TEST(SpanRecords, DurationsKindsAndCodes) {
  constexpr uint64_t kMaxU = std::numeric_limits<uint64_t>::max();
  struct Case {
    uint64_t start, end;
    int64_t wantMs;
  };
  const auto res = resource();
  for (const Case& c : std::vector<Case>{{5000000, 3000000, -2},
                                         {3000000, 3000000, 0},
                                         {0, kMaxU, 9223372036854},
                                         {kMaxU, 0, -9223372036854},
                                         {1, 999999, 0}}) {
    pdata::Scratch<pdata::Span> span;
    span->set_start_time_unix_nano(c.start);
    span->set_end_time_unix_nano(c.end);
    EXPECT_EQ(*convertToSpan(*span, res).find("span_duration_ms"), I64(c.wantMs));
  }
  const std::vector<std::pair<int, const char*>> kinds = {
      {0, "unspecified"}, {1, "internal"}, {2, "server"}, {3, "client"},
      {4, "producer"},    {5, "consumer"}, {7, ""},       {-1, ""}};
  for (const auto& [kind, text] : kinds) {
    pdata::Scratch<pdata::Span> span;
    span->set_kind(static_cast<pdata::SpanKind>(kind));
    EXPECT_EQ(*convertToSpan(*span, res).find("trace_kind"), S(text)) << kind;
  }
  const std::vector<std::pair<int, const char*>> codes = {
      {0, "unset"}, {1, "ok"}, {2, "error"}, {5, ""}};
  for (const auto& [code, text] : codes) {
    pdata::Scratch<pdata::Span> span;
    span->mutable_status()->set_code(static_cast<pdata::StatusCode>(code));
    EXPECT_EQ(*convertToSpan(*span, res).find("trace_status_code"), S(text)) << code;
  }
}

TEST(DatapointRecords, NumberPoints) {
  pdata::Scratch<pdata::NumberDataPoint> point;
  pdata::NumberDataPoint& p = *point;
  addAttr(p.mutable_attributes(), "core", 1);
  const auto res = resource();
  const DatapointEnv env = convertNumberDatapoint(p, res, "cpu");
  const DynamicMap& empty = env.all();
  EXPECT_THAT(keysOf(empty), ::testing::ElementsAre("attributes", "metric_name", "resource"));
  EXPECT_EQ(empty.at("metric_name"), S("cpu"));
  EXPECT_EQ(empty.at("attributes"), M({{"core", I64(1)}}));
  EXPECT_EQ(empty.at("resource").sharedMap(), res);
  EXPECT_EQ(env.find("datapoint_value"), nullptr);

  p.set_as_int(42);
  EXPECT_EQ(*convertNumberDatapoint(p, res, "cpu").find("datapoint_value"), I64(42));
  p.set_as_double(0.5);
  EXPECT_EQ(convertNumberDatapoint(p, res, "cpu").all().at("datapoint_value"), D(0.5));
  // The generic form never carries a value.
  EXPECT_EQ(convertGenericDatapoint(p, res, "cpu").all().count("datapoint_value"), 0u);
}

TEST(DatapointRecords, EveryMetricKind) {
  pdata::MetricsData metrics;
  auto* rm = metrics->add_resource_metrics();
  auto* sm = rm->add_scope_metrics();
  sm->mutable_scope()->set_name("scope-name");
  pdata::Metric* gauge = sm->add_metrics();
  gauge->set_name("g");
  gauge->set_description("ignored");
  gauge->set_unit("ignored");
  gauge->mutable_gauge()->add_data_points()->set_as_int(1);
  gauge->mutable_gauge()->add_data_points();  // without a value
  pdata::Metric* sum = sm->add_metrics();
  sum->set_name("s");
  sum->mutable_sum()->add_data_points()->set_as_double(2.5);
  pdata::Metric* hist = rm->add_scope_metrics()->add_metrics();
  hist->set_name("h");
  hist->mutable_histogram()->add_data_points()->set_count(3);
  pdata::Metric* exp = rm->mutable_scope_metrics(1)->add_metrics();
  exp->set_name("e");
  exp->mutable_exponential_histogram()->add_data_points()->set_count(1);
  pdata::Metric* summary = rm->mutable_scope_metrics(1)->add_metrics();
  summary->set_name("q");
  summary->mutable_summary()->add_data_points()->set_count(1);
  addAttr(summary->mutable_summary()->mutable_data_points(0)->mutable_attributes(), "p", 2);
  rm->mutable_scope_metrics(1)->add_metrics()->set_name("empty");

  const auto res = ConvertResource(rm->resource());
  std::vector<DynamicMap> points;
  for (const auto& scope : rm->scope_metrics()) {
    for (const auto& metric : scope.metrics()) {
      convertMetricToDatapoints(metric, res,
                                [&](const DatapointEnv& point) { points.push_back(point.all()); });
    }
  }
  ASSERT_EQ(points.size(), 6u);
  const std::vector<const char*> names = {"g", "g", "s", "h", "e", "q"};
  for (size_t i = 0; i < points.size(); ++i) {
    EXPECT_EQ(points[i].at("metric_name"), S(names[i])) << i;
    EXPECT_EQ(points[i].at("resource").sharedMap(), res);
  }
  EXPECT_EQ(points[0].at("datapoint_value"), I64(1));
  EXPECT_EQ(points[1].count("datapoint_value"), 0u);
  EXPECT_EQ(points[2].at("datapoint_value"), D(2.5));
  for (size_t i = 3; i < 6; ++i) {
    EXPECT_THAT(keysOf(points[i]), ::testing::ElementsAre("attributes", "metric_name", "resource"));
  }
  EXPECT_EQ(points[5].at("attributes"), M({{"p", I64(2)}}));
  int none = 0;
  convertMetricToDatapoints(*pdata::Scratch<pdata::Metric>(), resource(),
                            [&](const DatapointEnv&) { ++none; });
  EXPECT_EQ(none, 0);
}

// Every expression gives through the environment exactly what it gives on the whole record map:
// the same value or the same error.
TEST(Records, ReadingInPlaceEqualsTheWholeMap) {
  pdata::LogsData logs;
  pdata::LogRecord& rec = *logs->add_resource_logs()->add_scope_logs()->add_log_records();
  rec.set_severity_number(static_cast<pdata::SeverityNumber>(13));
  rec.set_time_unix_nano(1704164645678000000);
  rec.mutable_body()->set_string_value("upstream timeout");
  addAttr(rec.mutable_attributes(), "n", 5);
  addAttr(rec.mutable_attributes(), "dup", 1);
  addAttr(rec.mutable_attributes(), "dup", 2);
  auto* nested = rec.add_attributes();
  nested->set_key("nested");
  auto* inner = nested->mutable_value()->mutable_kvlist_value()->add_values();
  inner->set_key("inner");
  inner->mutable_value()->set_string_value("x");
  for (int i = 0; i < 12; ++i) addAttr(rec.mutable_attributes(), absl::StrCat("k", i), i);
  const auto res = resource();

  const std::vector<std::string> texts = {
      "attributes.n",
      R"(attributes["n"])",
      "attributes?.n",
      "attributes.missing",
      R"(attributes["missing"] ?? "none")",
      R"(attributes["dup"])",
      "attributes.nested.inner",
      "attributes.n.more",
      R"(attributes["k" + "3"])",
      "len(attributes)",
      R"(attributes.k0 + attributes.k1 + attributes.k2 + attributes.k3 + attributes.k4 +
         attributes.k5 + attributes.k6 + attributes.k7 + attributes.k8 + attributes.k9 +
         attributes.k10 + attributes.k11 + attributes.k0 + attributes.n)",
      R"(attributes.n == 5 ? attributes["k11"] : 0)",
      R"(resource["service.name"])",
      "resource.missing",
      "resource?.missing?.deeper",
      "body",
      R"(body matches "time")",
      "severity_enum + severity_number",
      "timestamp.UnixMilli()",
      "$env.severity_enum",
      "len($env)",
      "unknown.member",
      "unknown",
      R"(attributes[1])",
  };
  for (const std::string& text : texts) {
    Result<Expression> e = CreateValueExpression(text);
    ASSERT_TRUE(e.ok()) << text << ": " << e.error().text();
    const LogRecordEnv env = ConvertToRecord(rec, res);
    const DynamicMap whole = env.all();
    // A fresh environment for each side, so that nothing converted for one serves the other.
    const LogRecordEnv fresh = ConvertToRecord(rec, res);
    Result<DynamicValue> inPlace = e->Evaluate(fresh);
    Result<DynamicValue> onMap = e->Evaluate(whole);
    ASSERT_EQ(inPlace.ok(), onMap.ok()) << text;
    if (onMap.ok()) {
      EXPECT_EQ(*inPlace, *onMap) << text;
    } else {
      EXPECT_EQ(inPlace.error().text(), onMap.error().text()) << text;
    }
    const LogRecordEnv third = ConvertToRecord(rec, res);
    DynamicValue scratch;
    Result<const DynamicValue*> borrowed = e->EvaluateInPlace(third, scratch);
    ASSERT_EQ(borrowed.ok(), onMap.ok()) << text;
    if (onMap.ok()) {
      EXPECT_EQ(**borrowed, *onMap) << text;
    }
  }
}

// A bare name or member read hands out the record's own value; anything else its own result.
TEST(Records, BareReadsPointIntoTheRecord) {
  pdata::LogsData logs;
  pdata::LogRecord& rec = *logs->add_resource_logs()->add_scope_logs()->add_log_records();
  rec.mutable_body()->set_string_value("upstream timeout");
  addAttr(rec.mutable_attributes(), "n", 5);
  const auto res = resource();
  const struct {
    const char* text;
    bool intoRecord;
    DynamicValue want;
  } cases[] = {
      {"body", true, S("upstream timeout")}, {"attributes.n", true, I64(5)},
      {R"(attributes["n"])", true, I64(5)},  {R"(resource["service.name"])", true, S("auth")},
      {"attributes.missing", false, N()},    {"unknown", false, N()},
      {"attributes.n + 1", false, I(6)},
  };
  for (const auto& c : cases) {
    Result<Expression> e = CreateValueExpression(c.text);
    ASSERT_TRUE(e.ok()) << c.text << ": " << e.error().text();
    const LogRecordEnv env = ConvertToRecord(rec, res);
    DynamicValue scratch = S("left over");
    Result<const DynamicValue*> r = e->EvaluateInPlace(env, scratch);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().text();
    EXPECT_EQ(*r != &scratch, c.intoRecord) << c.text;
    EXPECT_EQ(**r, c.want) << c.text;
  }
  const LogRecordEnv env = ConvertToRecord(rec, res);
  DynamicValue scratch;
  Result<const DynamicValue*> twice = CreateValueExpression("body")->EvaluateInPlace(env, scratch);
  EXPECT_EQ(*twice, env.find("body"));  // the field made once, read where it lies
}

TEST(Records, MembersAreReadWithoutTheWholeMap) {
  pdata::Scratch<pdata::NumberDataPoint> point;
  pdata::NumberDataPoint& p = *point;
  addAttr(p.mutable_attributes(), "core", 1);
  addAttr(p.mutable_attributes(), "core", 2);
  const auto res = resource();
  const DatapointEnv env = convertNumberDatapoint(p, res, "cpu");
  const DynamicValue* member = nullptr;
  ASSERT_TRUE(env.findMember("attributes", "core", &member));
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(*member, I64(1));  // the first entry with the key
  const DynamicValue* again = nullptr;
  ASSERT_TRUE(env.findMember("attributes", "core", &again));
  EXPECT_EQ(again, member);  // converted once
  ASSERT_TRUE(env.findMember("attributes", "none", &member));
  EXPECT_EQ(member, nullptr);
  ASSERT_TRUE(env.findMember("resource", "service.name", &member));
  EXPECT_EQ(member, &res->at("service.name"));  // the resource map's own value
  // Other names are read whole.
  EXPECT_FALSE(env.findMember("metric_name", "x", &member));
  EXPECT_FALSE(env.findMember("unknown", "x", &member));
  EXPECT_EQ(env.find("unknown"), nullptr);
}

// A member compared with a text where it lies gives what the member findMember gives compares
// as: equal only for a text of the same bytes (the first pair with the key), whether or not the
// member was converted before.
TEST(Records, MembersAreComparedWithTextsWhereTheyLie) {
  pdata::Scratch<pdata::NumberDataPoint> point;
  pdata::NumberDataPoint& p = *point;
  const auto addText = [&](const std::string& key, const std::string& v) {
    auto* kv = p.mutable_attributes()->Add();
    kv->set_key(key);
    kv->mutable_value()->set_string_value(v);
  };
  addText("user", "alice");
  addText("user", "bob");
  addAttr(p.mutable_attributes(), "code", 1);
  addText("empty", "");
  const auto res = resource();
  struct Case {
    const char* name;
    const char* key;
    const char* text;
    bool equal;
  };
  const std::vector<Case> cases = {
      {"attributes", "user", "alice", true},   {"attributes", "user", "bob", false},
      {"attributes", "code", "1", false},      {"attributes", "none", "", false},
      {"attributes", "empty", "", true},       {"resource", "service.name", "auth", true},
      {"resource", "service.name", "", false}, {"resource", "none", "auth", false},
  };
  for (int converted = 0; converted < 2; ++converted) {
    const DatapointEnv env = convertNumberDatapoint(p, res, "cpu");
    for (const auto& c : cases) {
      const DynamicValue* member = nullptr;
      if (converted) {
        ASSERT_TRUE(env.findMember(c.name, c.key, &member));
      }
      bool equal = !c.equal;
      ASSERT_TRUE(env.memberIsText(c.name, c.key, c.text, &equal)) << c.name << "." << c.key;
      EXPECT_EQ(equal, c.equal) << c.name << "." << c.key << " " << c.text;
    }
    bool equal = false;
    EXPECT_FALSE(env.memberIsText("metric_name", "x", "cpu", &equal));
  }
}

TEST(Records, ExpressionsReadTheExtraKinds) {
  pdata::LogsData logs;
  pdata::LogRecord& rec = *logs->add_resource_logs()->add_scope_logs()->add_log_records();
  rec.set_severity_number(static_cast<pdata::SeverityNumber>(17));
  rec.set_time_unix_nano(1704164645678000000);
  const auto res = resource();
  const LogRecordEnv r = ConvertToRecord(rec, res);
  Result<Expression> e = CreateBoolExpression(
      R"(severity_number >= 17 and severity_enum == "Error" and resource["service.name"] == "auth")");
  ASSERT_TRUE(e.ok()) << e.error().text();
  EXPECT_TRUE(e->MatchRecord(r));
  Result<Expression> millis = CreateValueExpression("timestamp.UnixMilli()");
  ASSERT_TRUE(millis.ok());
  EXPECT_EQ(*millis->ExtractInt(r), 1704164645678);
  EXPECT_EQ(*millis->Evaluate(r), I64(1704164645678));
}

}  // namespace
}  // namespace morvex::components::expr
