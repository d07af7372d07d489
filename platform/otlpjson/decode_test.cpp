// What the decoder accepts beyond the encoder's own form, and what it refuses.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <regex>

#include "platform/json/parser_pool.h"
#include "platform/otlpjson/decode_readers.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/otlpjson/test_fixtures.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/encoded.h"

namespace platform::otlpjson {
namespace {

using testing::kSpanId;
using testing::kTraceId;
using testing::snakeKeys;

std::shared_ptr<pdata::Arena> newArena() { return std::make_shared<pdata::Arena>(); }

enum class Signal { kLogs, kMetrics, kTraces };

// `json` is refused with an error text holding `want` by both readers together and by the DOM
// reader alone, and the on-demand reader alone does not finish it.
void expectRefused(Signal signal, const std::string& json, const std::string& want) {
  using detail::Readers;
  for (const Readers readers : {Readers::Both, Readers::Dom, Readers::OnDemand}) {
    const Error err =
        signal == Signal::kLogs      ? detail::decodeLogs(json, newArena(), 0, readers).error()
        : signal == Signal::kMetrics ? detail::decodeMetrics(json, newArena(), 0, readers).error()
                                     : detail::decodeTraces(json, newArena(), 0, readers).error();
    ASSERT_TRUE(err) << json;
    if (readers == Readers::OnDemand) continue;
    EXPECT_NE(err.text().find(want), std::string::npos)
        << "input: " << json << "\nerror: " << err.text() << "\nwant: " << want;
  }
}

TEST(OtlpJsonDecode, AttributeListsHaveRoomForOneMore) {
  const std::string json =
      R"({"resourceLogs":[{"resource":{"attributes":[{"key":"r","value":{"intValue":"1"}}]},)"
      R"("scopeLogs":[{"logRecords":[)"
      R"({"attributes":[{"key":"a","value":{"stringValue":"x"}},{"key":"b","value":{"intValue":"2"}}]},)"
      R"({"body":{"stringValue":"no attributes"}}]}]}]})";
  auto got = detail::decodeLogs(json, newArena(), 0, detail::Readers::OnDemand);
  ASSERT_TRUE(got.ok()) << got.error().text();
  auto* rl = (*got)->mutable_resource_logs(0);
  auto* attrs = rl->mutable_scope_logs(0)->mutable_log_records(0)->mutable_attributes();
  ASSERT_EQ(attrs->size(), 2);
  // The entry added lands in the room left: the list's array stays where it is.
  const auto* array = attrs->begin().base();
  pdata::AttributeMap(attrs).putStr("c", "y");
  EXPECT_EQ(attrs->begin().base(), array);
  EXPECT_EQ(attrs->Get(2).key(), "c");
  auto* resource = rl->mutable_resource()->mutable_attributes();
  const auto* resourceArray = resource->begin().base();
  resource->Add()->set_key("s");
  EXPECT_EQ(resource->begin().base(), resourceArray);
  // A record without attributes takes no room for them; the batch encodes as it was read.
  EXPECT_EQ(rl->scope_logs(0).log_records(1).attributes_size(), 0);
  attrs->RemoveLast();
  resource->RemoveLast();
  auto back = encodeLogs(*got);
  ASSERT_TRUE(back.ok());
  auto again = decodeLogs(*back, newArena());
  ASSERT_TRUE(again.ok());
  auto want = detail::decodeLogs(json, newArena(), 0, detail::Readers::Dom);
  ASSERT_TRUE(want.ok());
  EXPECT_EQ(pdata::identityKey(**again), pdata::identityKey(**want));
}

TEST(OtlpJsonDecode, RecordsShareTheirSeverityTexts) {
  const std::string json =
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"severityText":"INFO"},)"
      R"({"severityText":"WARN"},{"severityText":"INFO"},{"severityText":""}]}]}]})";
  for (const auto readers : {detail::Readers::OnDemand, detail::Readers::Dom}) {
    auto got = detail::decodeLogs(json, newArena(), 0, readers);
    ASSERT_TRUE(got.ok()) << got.error().text();
    const auto& records = (*got)->resource_logs(0).scope_logs(0).log_records();
    EXPECT_EQ(records.Get(0).severity_text(), "INFO");
    EXPECT_EQ(records.Get(1).severity_text(), "WARN");
    EXPECT_EQ(records.Get(0).severity_text().data(), records.Get(2).severity_text().data());
    EXPECT_TRUE(records.Get(3).severity_text().empty());
  }
}

TEST(OtlpJsonDecode, SnakeCaseKeys) {
  {
    auto json = encodeLogs(testing::logsFixture());
    ASSERT_TRUE(json.ok());
    const std::string snake = snakeKeys(*json);
    ASSERT_NE(snake.find("\"observed_time_unix_nano\":"), std::string::npos);
    auto got = decodeLogs(snake, newArena());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(pdata::identityKey(**got), pdata::identityKey(*testing::logsFixture()));
  }
  {
    auto json = encodeMetrics(testing::metricsFixture());
    ASSERT_TRUE(json.ok());
    const std::string snake = snakeKeys(*json);
    ASSERT_NE(snake.find("\"exponential_histogram\":"), std::string::npos);
    auto got = decodeMetrics(snake, newArena());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(pdata::identityKey(**got), pdata::identityKey(*testing::metricsFixture()));
  }
  {
    auto json = encodeTraces(testing::tracesFixture());
    ASSERT_TRUE(json.ok());
    const std::string snake = snakeKeys(*json);
    ASSERT_NE(snake.find("\"parent_span_id\":"), std::string::npos);
    auto got = decodeTraces(snake, newArena());
    ASSERT_TRUE(got.ok()) << got.error().text();
    EXPECT_EQ(pdata::identityKey(**got), pdata::identityKey(*testing::tracesFixture()));
  }
}

const pdata::LogRecord& firstRecord(const pdata::LogsData& b) {
  return b->resource_logs(0).scope_logs(0).log_records(0);
}

Result<pdata::LogsData> decodeRecord(const std::string& record) {
  return decodeLogs(R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)" + record + "]}]}]}",
                    newArena());
}

TEST(OtlpJsonDecode, LenientNumberAndEnumForms) {
  struct Case {
    std::string record;
    std::function<void(const pdata::LogRecord&)> check;
  } cases[] = {
      {R"({"timeUnixNano":123})", [](auto& r) { EXPECT_EQ(r.time_unix_nano(), 123u); }},
      {R"({"timeUnixNano":"123"})", [](auto& r) { EXPECT_EQ(r.time_unix_nano(), 123u); }},
      {R"({"timeUnixNano":1e3})", [](auto& r) { EXPECT_EQ(r.time_unix_nano(), 1000u); }},
      {R"({"timeUnixNano":18446744073709551615})",
       [](auto& r) { EXPECT_EQ(r.time_unix_nano(), 18446744073709551615ull); }},
      {R"({"observedTimeUnixNano":"18446744073709551615"})",
       [](auto& r) { EXPECT_EQ(r.observed_time_unix_nano(), 18446744073709551615ull); }},
      {R"({"severityNumber":"SEVERITY_NUMBER_WARN"})",
       [](auto& r) { EXPECT_EQ(r.severity_number(), 13); }},
      {R"({"severityNumber":"17"})", [](auto& r) { EXPECT_EQ(r.severity_number(), 17); }},
      {R"({"severityNumber":21.0})", [](auto& r) { EXPECT_EQ(r.severity_number(), 21); }},
      {R"({"severityNumber":99})", [](auto& r) { EXPECT_EQ(r.severity_number(), 99); }},
      {R"({"droppedAttributesCount":"7","flags":"4294967295"})",
       [](auto& r) {
         EXPECT_EQ(r.dropped_attributes_count(), 7u);
         EXPECT_EQ(r.flags(), 4294967295u);
       }},
      {R"({"body":{"intValue":-5}})", [](auto& r) { EXPECT_EQ(r.body().int_value(), -5); }},
      {R"({"body":{"intValue":"-9223372036854775808"}})",
       [](auto& r) { EXPECT_EQ(r.body().int_value(), std::numeric_limits<int64_t>::min()); }},
      {R"({"body":{"doubleValue":"1.5"}})",
       [](auto& r) { EXPECT_EQ(r.body().double_value(), 1.5); }},
      {R"({"body":{"doubleValue":7}})", [](auto& r) { EXPECT_EQ(r.body().double_value(), 7.0); }},
      {R"({"body":{"doubleValue":"NaN"}})",
       [](auto& r) { EXPECT_TRUE(std::isnan(r.body().double_value())); }},
      {R"({"body":{"doubleValue":"-Infinity"}})",
       [](auto& r) { EXPECT_EQ(r.body().double_value(), -testing::kInf); }},
      {R"({"body":{"doubleValue":-0.0}})",
       [](auto& r) {
         EXPECT_EQ(r.body().value_case(), pdata::AnyValue::kDoubleValue);
         EXPECT_TRUE(std::signbit(r.body().double_value()));
       }},
      {R"({"body":{"bytesValue":"AP_-"}})",
       [](auto& r) { EXPECT_EQ(r.body().bytes_value(), std::string("\x00\xff\xfe", 3)); }},
      {R"({"body":{"bytesValue":"AP/+"}})",
       [](auto& r) { EXPECT_EQ(r.body().bytes_value(), std::string("\x00\xff\xfe", 3)); }},
      {R"({"body":{"bytesValue":"YQ"}})", [](auto& r) { EXPECT_EQ(r.body().bytes_value(), "a"); }},
      {R"({"body":{"bytesValue":"YWI="}})",
       [](auto& r) { EXPECT_EQ(r.body().bytes_value(), "ab"); }},
      {R"({"body":{}})",
       [](auto& r) {
         EXPECT_TRUE(r.has_body());
         EXPECT_EQ(r.body().value_case(), pdata::AnyValue::VALUE_NOT_SET);
       }},
      {R"({"traceId":"5B8EFFF798038103D269B633813FC60C","spanId":"EEE19b7ec3c1B100"})",
       [](auto& r) {
         EXPECT_EQ(r.trace_id(), kTraceId);
         EXPECT_EQ(r.span_id(), kSpanId);
       }},
      {R"({"traceId":"","spanId":""})",
       [](auto& r) {
         EXPECT_TRUE(r.trace_id().empty());
         EXPECT_TRUE(r.span_id().empty());
       }},
      {R"({"body":{"stringValue":"\u00e9\ud83d\ude00\n\"\u003c"}})",
       [](auto& r) { EXPECT_EQ(r.body().string_value(), "\xc3\xa9\xf0\x9f\x98\x80\n\"<"); }},
  };
  for (const auto& c : cases) {
    auto b = decodeRecord(c.record);
    ASSERT_TRUE(b.ok()) << c.record << ": " << b.error().text();
    SCOPED_TRACE(c.record);
    c.check(firstRecord(*b));
  }
}

// 64-bit integers written as strings are read eight digits at a time: the results, and which
// texts are refused, stay those of std::from_chars for every length and every misplaced character.
TEST(OtlpJsonDecode, DecimalStringsOfEveryLength) {
  std::vector<std::string> texts = {"-",
                                    "--1",
                                    "+1",
                                    "1-",
                                    "-0",
                                    "0000000000000000000001",
                                    "18446744073709551615",
                                    "18446744073709551616",
                                    "-9223372036854775808",
                                    "-9223372036854775809"};
  const std::string digits = "98765432109876543210";
  for (size_t n = 1; n <= digits.size(); ++n) {
    const std::string number = digits.substr(digits.size() - n);
    texts.push_back(number);
    texts.push_back("-" + number);
    for (size_t at = 0; at < n; ++at) {
      for (const char bad : {'/', ':', 'a', ' ', '.', '\x80'}) {
        std::string t = number;
        t[at] = bad;
        texts.push_back(t);
      }
    }
  }
  for (const auto& t : texts) {
    uint64_t u = 0;
    const auto ru = std::from_chars(t.data(), t.data() + t.size(), u);
    const bool uOk = ru.ec == std::errc() && ru.ptr == t.data() + t.size();
    auto time = decodeRecord(R"({"timeUnixNano":")" + t + "\"}");
    ASSERT_EQ(time.ok(), uOk) << t;
    if (uOk) {
      EXPECT_EQ(firstRecord(*time).time_unix_nano(), u) << t;
    }
    int64_t i = 0;
    const auto ri = std::from_chars(t.data(), t.data() + t.size(), i);
    const bool iOk = ri.ec == std::errc() && ri.ptr == t.data() + t.size();
    auto value = decodeRecord(R"({"body":{"intValue":")" + t + "\"}}");
    ASSERT_EQ(value.ok(), iOk) << t;
    if (iOk) {
      EXPECT_EQ(firstRecord(*value).body().int_value(), i) << t;
    }
  }
}

TEST(OtlpJsonDecode, LenientFormsInTracesAndMetrics) {
  auto traces = decodeTraces(R"({"resource_spans":[{"scope_spans":[{"spans":[
      {"kind":"SPAN_KIND_SERVER","status":{"code":"STATUS_CODE_ERROR"},"flags":"257",
       "links":[{"traceId":"000102030405060708090A0B0C0D0E0F","flags":256}]},
      {"kind":"4","status":{"code":1}}]}]}]})",
                             newArena());
  ASSERT_TRUE(traces.ok()) << traces.error().text();
  const auto& spans = (*traces)->resource_spans(0).scope_spans(0).spans();
  EXPECT_EQ(spans[0].kind(), pdata::Span::SPAN_KIND_SERVER);
  EXPECT_EQ(spans[0].status().code(), pdata::Status::STATUS_CODE_ERROR);
  EXPECT_EQ(spans[0].flags(), 257u);
  EXPECT_EQ(spans[0].links(0).trace_id(), testing::kOtherTraceId);
  EXPECT_EQ(spans[1].kind(), pdata::Span::SPAN_KIND_PRODUCER);
  EXPECT_EQ(spans[1].status().code(), pdata::Status::STATUS_CODE_OK);

  auto metrics = decodeMetrics(R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[
      {"sum":{"aggregationTemporality":"AGGREGATION_TEMPORALITY_DELTA","dataPoints":[
        {"asInt":-3},{"asDouble":"Infinity"},{"asDouble":"2.5e3"}]}},
      {"histogram":{"aggregationTemporality":"2","dataPoints":[
        {"count":5,"sum":"1.5","bucketCounts":[1,"4"],"explicitBounds":["-Infinity",0,"3.5"],"min":"NaN"}]}},
      {"exponentialHistogram":{"dataPoints":[
        {"scale":"-4","positive":{"offset":"-2","bucketCounts":[3]},"zeroThreshold":"0.5"}]}},
      {"summary":{"dataPoints":[{"quantileValues":[{"quantile":"0.5","value":2}]}]}}]}]}]})",
                               newArena());
  ASSERT_TRUE(metrics.ok()) << metrics.error().text();
  const auto& ms = (*metrics)->resource_metrics(0).scope_metrics(0).metrics();
  EXPECT_EQ(ms[0].sum().aggregation_temporality(), pdata::AGGREGATION_TEMPORALITY_DELTA);
  EXPECT_EQ(ms[0].sum().data_points(0).as_int(), -3);
  EXPECT_EQ(ms[0].sum().data_points(1).as_double(), testing::kInf);
  EXPECT_EQ(ms[0].sum().data_points(2).as_double(), 2500.0);
  const auto& hp = ms[1].histogram().data_points(0);
  EXPECT_EQ(ms[1].histogram().aggregation_temporality(), pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
  EXPECT_EQ(hp.count(), 5u);
  EXPECT_EQ(hp.sum(), 1.5);
  EXPECT_EQ(std::vector<uint64_t>(hp.bucket_counts().begin(), hp.bucket_counts().end()),
            (std::vector<uint64_t>{1, 4}));
  EXPECT_EQ(std::vector<double>(hp.explicit_bounds().begin(), hp.explicit_bounds().end()),
            (std::vector<double>{-testing::kInf, 0, 3.5}));
  EXPECT_TRUE(hp.has_min() && std::isnan(hp.min()));
  EXPECT_FALSE(hp.has_max());
  const auto& ep = ms[2].exponential_histogram().data_points(0);
  EXPECT_EQ(ep.scale(), -4);
  EXPECT_EQ(ep.positive().offset(), -2);
  EXPECT_EQ(ep.positive().bucket_counts(0), 3u);
  EXPECT_EQ(ep.zero_threshold(), 0.5);
  EXPECT_EQ(ms[3].summary().data_points(0).quantile_values(0).quantile(), 0.5);
}

TEST(OtlpJsonDecode, NullMeansAbsentAndUnknownKeysAreSkipped) {
  auto b = decodeLogs(R"({"unknown":{"a":[1,{"b":null}],"c":"x"},"resourceLogs":[
      {"resource":null,"schemaUrl":null,"other":[[[]]],"scopeLogs":[
        {"scope":null,"logRecords":[
          {"body":null,"timeUnixNano":null,"attributes":null,"traceId":null,"severityNumber":null,
           "foo":"bar","nested":{"deep":[1,2.5,true,null]},"severityText":"x"}]}]}]})",
                      newArena());
  ASSERT_TRUE(b.ok()) << b.error().text();
  const auto& rl = (*b)->resource_logs(0);
  EXPECT_FALSE(rl.has_resource());
  EXPECT_FALSE(rl.scope_logs(0).has_scope());
  const auto& r = firstRecord(*b);
  EXPECT_FALSE(r.has_body());
  EXPECT_EQ(r.severity_text(), "x");
  EXPECT_EQ(pdata::encodedSize(r), 3u);  // only severity_text

  auto none = decodeLogs(R"({"resourceLogs":null})", newArena());
  ASSERT_TRUE(none.ok());
  EXPECT_EQ((*none)->resource_logs_size(), 0);
}

// Nested key-value lists: `levels` AnyValues deep, complete and valid JSON.
std::string nestedKvlist(int levels) {
  std::string s = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":)";
  for (int i = 1; i < levels; ++i) s += R"({"kvlistValue":{"values":[{"key":"a","value":)";
  s += R"({"stringValue":"leaf"})";
  for (int i = 1; i < levels; ++i) s += "}]}}";
  s += "}]}]}]}";
  return s;
}

std::string nestedArrays(int levels) {
  std::string s = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":)";
  for (int i = 1; i < levels; ++i) s += R"({"arrayValue":{"values":[)";
  s += "{}";
  for (int i = 1; i < levels; ++i) s += "]}}";
  s += "}]}]}]}";
  return s;
}

TEST(OtlpJsonDecode, WholeNumbersBeyond64BitsAreDoubles) {
  const std::string doc =
      R"({"unknown":[100000000000000000000,-99999999999999999999],"resourceLogs":[{"scopeLogs":[)"
      R"({"logRecords":[{"body":{"doubleValue":100000000000000000000},"attributes":[)"
      R"({"key":"n","value":{"doubleValue":-123456789012345678901234567890}}]}]}]}]})";
  auto r = decodeLogs(doc, newArena());
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto& rec = (*r)->resource_logs(0).scope_logs(0).log_records(0);
  EXPECT_EQ(rec.body().double_value(), 1e20);
  EXPECT_EQ(rec.attributes(0).value().double_value(), -123456789012345678901234567890.0);
  // The encoder writes 1e20 as a whole number, which reads back to the same text.
  auto text = encodeLogs(*r);
  ASSERT_TRUE(text.ok());
  EXPECT_NE(text->find(R"("doubleValue":100000000000000000000})"), std::string::npos) << *text;
  auto again = decodeLogs(*text, newArena());
  ASSERT_TRUE(again.ok()) << again.error().text();
  EXPECT_EQ(*encodeLogs(*again), *text);
}

TEST(OtlpJsonDecode, RefusesMalformedInput) {
  const std::string kRecordPath = "resourceLogs[0].scopeLogs[0].logRecords[0].";
  struct Case {
    std::string json;
    std::string want;  // a part of the error text
  } cases[] = {
      {"", "malformed JSON"},
      {"{", "malformed JSON"},
      {R"({"resourceLogs":[})", "malformed JSON"},
      {R"({"resourceLogs":[1,,2]})", "malformed JSON"},
      {R"({"unknown":[1,,2]})", "malformed JSON"},
      {"{}{}", "malformed JSON"},
      {"{\"resourceLogs\":[{\"schemaUrl\":\"\xff\"}]}", "malformed JSON"},
      {"{\"unknown\xc3\":1}", "malformed JSON"},
      // A whole number beyond 64 bits reads as a double: out of range for an integer field.
      {R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"timeUnixNano":18446744073709551616}]}]}]})",
       "timeUnixNano: expected a 64-bit unsigned integer, got 18446744073709551616"},
      {R"({"unknown":100000000000000000000,"resourceLogs":[1,,2]})", "malformed JSON"},
      {"[]", "expected a JSON object, got an array"},
      {"null", "expected a JSON object, got null"},
      {R"("text")", R"(expected a JSON object, got "text")"},
      {R"({"resourceLogs":"x"})", R"(resourceLogs: expected an array, got "x")"},
      {R"({"resourceLogs":{}})", "resourceLogs: expected an array, got an object"},
      {R"({"resourceLogs":[1]})", "resourceLogs[0]: expected an object, got 1"},
      {R"({"resourceLogs":[{"resource":[]}]})",
       "resourceLogs[0].resource: expected an object, got an array"},
      {R"({"resourceLogs":[{"schemaUrl":{}}]})",
       "resourceLogs[0].schemaUrl: expected a string, got an object"},
      {R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[null]}]}]})",
       "resourceLogs[0].scopeLogs[0].logRecords[0]: expected an object, got null"},
      {R"({"resourceLogs":[{"scopeLogs":[{},{"logRecords":[{},{},{},{"timeUnixNano":"abc"}]}]}]})",
       R"(resourceLogs[0].scopeLogs[1].logRecords[3].timeUnixNano: expected a 64-bit unsigned integer, got "abc")"},
      {R"({"resourceLogs":[{"resource":{"attributes":[{"key":"k","value":{"kvlistValue":{"values":[{"key":1}]}}}]}}]})",
       "resourceLogs[0].resource.attributes[0].value.kvlistValue.values[0].key: expected a "
       "string, got 1"},
      {R"({"resource_logs":[{"scope_logs":[{"log_records":[{"time_unix_nano":true}]}]}]})",
       "resource_logs[0].scope_logs[0].log_records[0].time_unix_nano: expected a 64-bit"},
  };
  // Values refused inside one log record: {field, value, the error text after the field name}.
  struct FieldCase {
    std::string field, value, want;
  } fieldCases[] = {
      {"timeUnixNano", "-1", "expected a 64-bit unsigned integer, got -1"},
      {"timeUnixNano", "1.5", "expected a 64-bit unsigned integer, got 1.5"},
      {"timeUnixNano", R"("1.5")", "expected a 64-bit unsigned integer"},
      {"timeUnixNano", R"("")", "expected a 64-bit unsigned integer"},
      {"timeUnixNano", R"(" 1")", "expected a 64-bit unsigned integer"},
      {"timeUnixNano", R"("18446744073709551616")", "expected a 64-bit unsigned integer"},
      {"timeUnixNano", "1e20", "expected a 64-bit unsigned integer"},
      {"timeUnixNano", "[]", "expected a 64-bit unsigned integer, got an array"},
      {"droppedAttributesCount", "4294967296", "expected a 32-bit unsigned integer"},
      {"droppedAttributesCount", "-1", "expected a 32-bit unsigned integer"},
      {"flags", R"("x")", "expected a 32-bit unsigned integer"},
      {"severityNumber", R"("SEVERITY_NUMBER_BOGUS")",
       R"(unknown SeverityNumber value "SEVERITY_NUMBER_BOGUS")"},
      {"severityNumber", "true", "expected a SeverityNumber name or number, got true"},
      {"severityNumber", "2147483648", "expected a 32-bit integer"},
      {"severityText", "5", "expected a string, got 5"},
      {"traceId", R"("zz")", R"(invalid trace id "zz": expected 32 hex digits, got 2 characters)"},
      {"traceId", R"("5b8efff798038103d269b633813fc60g")",
       R"(invalid trace id "5b8efff798038103d269b633813fc60g": not a hex text)"},
      {"traceId", "12", "expected a hex trace id, got 12"},
      {"spanId", R"("5b8efff798038103d269b633813fc60c")", "invalid span id"},
      {"spanId", R"("eee19b7ec3c1b1")",
       R"(invalid span id "eee19b7ec3c1b1": expected 16 hex digits, got 14 characters)"},
      {"body", R"("text")", R"(expected an object, got "text")"},
      {"body", R"({"intValue":"9223372036854775808"})", ".intValue: expected a 64-bit integer"},
      {"body", R"({"intValue":9223372036854775808})", ".intValue: expected a 64-bit integer"},
      {"body", R"({"intValue":1.25})", ".intValue: expected a 64-bit integer, got 1.25"},
      {"body", R"({"doubleValue":"abc"})", R"(.doubleValue: expected a number, got "abc")"},
      {"body", R"({"doubleValue":"inf"})", ".doubleValue: expected a number"},
      {"body", R"({"doubleValue":"1e999"})", ".doubleValue: expected a number"},
      {"body", R"({"doubleValue":{}})", ".doubleValue: expected a number, got an object"},
      {"body", R"({"boolValue":"true"})", ".boolValue: expected a boolean"},
      {"body", R"({"bytesValue":"!!!!"})", R"(.bytesValue: invalid base64 "!!!!")"},
      {"body", R"({"bytesValue":"A"})", ".bytesValue: invalid base64"},
      {"body", R"({"bytesValue":"YQ="})", ".bytesValue: invalid base64"},
      {"body", R"({"bytesValue":"Y=Q="})", ".bytesValue: invalid base64"},
      {"body", R"({"bytesValue":7})", ".bytesValue: expected a base64 string, got 7"},
      {"body", R"({"arrayValue":[]})", ".arrayValue: expected an object, got an array"},
      {"body", R"({"arrayValue":{"values":{}}})", ".arrayValue.values: expected an array"},
      {"body", R"({"kvlistValue":{"values":[{"value":{"intValue":"x"}}]}})",
       ".kvlistValue.values[0].value.intValue: expected a 64-bit integer"},
      {"attributes", R"({})", ": expected an array, got an object"},
      {"attributes", R"([{"key":"k","value":[]}])", "[0].value: expected an object, got an array"},
      // A oneof given a second member, the same one again or its other spelling.
      {"body", R"({"stringValue":"n","boolValue":true})",
       R"(.boolValue: oneof field "value" is already set by "stringValue")"},
      {"body", R"({"stringValue":"a","stringValue":"b"})",
       R"(.stringValue: oneof field "value" is already set by "stringValue")"},
      {"body", R"({"stringValue":"a","string_value":"b"})",
       R"(.string_value: oneof field "value" is already set by "stringValue")"},
      {"body", R"({"int_value":"1","doubleValue":null,"double_value":2})",
       R"(.double_value: oneof field "value" is already set by "int_value")"},
      {"body", R"({"arrayValue":{"values":[{"intValue":"1"}]},"kvlistValue":{}})",
       R"(.kvlistValue: oneof field "value" is already set by "arrayValue")"},
      {"body", R"({"kvlistValue":{},"bytesValue":"AA=="})",
       R"(.bytesValue: oneof field "value" is already set by "kvlistValue")"},
      {"body", R"({"bytesValue":"AA==","stringValue":""})",
       R"(.stringValue: oneof field "value" is already set by "bytesValue")"},
      {"body", R"({"arrayValue":{"values":[{"boolValue":true,"intValue":"1"}]}})",
       R"(.arrayValue.values[0].intValue: oneof field "value" is already set by "boolValue")"},
      {"attributes", R"([{"key":"k","value":{"doubleValue":1,"arrayValue":{}}}])",
       R"([0].value.arrayValue: oneof field "value" is already set by "doubleValue")"},
      // Integers below -2^63, the ones whose nearest double is -2^63 among them, written as
      // numbers and as strings.
      {"body", R"({"intValue":-9223372036854775809})",
       ".intValue: expected a 64-bit integer, got -9223372036854775809"},
      {"body", R"({"int_value":-9223372036854776832})",
       ".int_value: expected a 64-bit integer, got -9223372036854776832"},
      {"body", R"({"intValue":-9223372036854776833})", ".intValue: expected a 64-bit integer"},
      {"body", R"({"intValue":-99999999999999999999})", ".intValue: expected a 64-bit integer"},
      {"body", R"({"intValue":"-9223372036854775809"})",
       R"(.intValue: expected a 64-bit integer, got "-9223372036854775809")"},
      {"body", R"({"intValue":"-9223372036854776832"})",
       R"(.intValue: expected a 64-bit integer, got "-9223372036854776832")"},
      {"body",
       R"({"kvlistValue":{"values":[{"key":"k","value":{"intValue":-9223372036854776000}}]}})",
       ".kvlistValue.values[0].value.intValue: expected a 64-bit integer, got "
       "-9223372036854776000"},
      {"timeUnixNano", "-9223372036854775809",
       "expected a 64-bit unsigned integer, got -9223372036854775809"},
      {"severityNumber", "-9223372036854775809",
       "expected a 32-bit integer, got -9223372036854775809"},
      {"severityText", "-9223372036854775809", "expected a string, got -9223372036854775809"},
  };
  std::vector<Case> all(std::begin(cases), std::end(cases));
  for (const auto& f : fieldCases) {
    const bool nested = f.want[0] == '.' || f.want[0] == '[' || f.want[0] == ':';
    all.push_back({R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{")" + f.field +
                       "\":" + f.value + "}]}]}]}",
                   kRecordPath + f.field + (nested ? "" : ": ") + f.want});
  }
  for (const auto& c : all) expectRefused(Signal::kLogs, c.json, c.want);
}

TEST(OtlpJsonDecode, RefusesBadValuesInTracesAndMetrics) {
  struct Case {
    std::string json, want;
    bool traces;
  } cases[] = {
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"parentSpanId":"xyz"}]}]}]})",
       R"(resourceSpans[0].scopeSpans[0].spans[0].parentSpanId: invalid span id "xyz")", true},
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"links":[{"traceId":"00"}]}]}]}]})",
       R"(spans[0].links[0].traceId: invalid trace id "00")", true},
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"kind":"SERVER"}]}]}]})",
       R"(spans[0].kind: unknown SpanKind value "SERVER")", true},
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"status":{"code":[]}}]}]}]})",
       "spans[0].status.code: expected a StatusCode name or number, got an array", true},
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"events":[{"timeUnixNano":"-1"}]}]}]}]})",
       "spans[0].events[0].timeUnixNano: expected a 64-bit unsigned integer", true},
      {R"({"resourceSpans":[{"resource":{"entityRefs":[{"idKeys":[1]}]}}]})",
       "resourceSpans[0].resource.entityRefs[0].idKeys[0]: expected a string, got 1", true},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"exemplars":[{"spanId":"0"}]}]}}]}]}]})",
       "metrics[0].gauge.dataPoints[0].exemplars[0].spanId: invalid span id", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"sum":{"isMonotonic":1}}]}]}]})",
       "metrics[0].sum.isMonotonic: expected a boolean, got 1", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"sum":{"aggregationTemporality":"X"}}]}]}]})",
       R"(unknown AggregationTemporality value "X")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{"dataPoints":[{"bucketCounts":[1,-2]}]}}]}]}]})",
       "histogram.dataPoints[0].bucketCounts[1]: expected a 64-bit unsigned integer, got -2",
       false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{"dataPoints":[{"explicitBounds":[null]}]}}]}]}]})",
       "dataPoints[0].explicitBounds[0]: expected a number, got null", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"exponentialHistogram":{"dataPoints":[{"scale":2147483648}]}}]}]}]})",
       "exponentialHistogram.dataPoints[0].scale: expected a 32-bit integer", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"exponentialHistogram":{"dataPoints":[{"negative":{"offset":"1.5"}}]}}]}]}]})",
       "dataPoints[0].negative.offset: expected a 32-bit integer", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"summary":{"dataPoints":[{"quantileValues":[{"value":"x"}]}]}}]}]}]})",
       R"(summary.dataPoints[0].quantileValues[0].value: expected a number, got "x")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"asInt":"1e3"}]}}]}]}]})",
       "gauge.dataPoints[0].asInt: expected a 64-bit integer", false},
      // A oneof given a second member, the same one again or its other spelling.
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"asInt":"1"}]},"sum":{}}]}]}]})",
       R"(metrics[0].sum: oneof field "data" is already set by "gauge")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{},"gauge":{}}]}]}]})",
       R"(metrics[0].gauge: oneof field "data" is already set by "gauge")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{},"name":"n","exponential_histogram":{}}]}]}]})",
       R"(metrics[0].exponential_histogram: oneof field "data" is already set by "histogram")",
       false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"exponentialHistogram":{},"summary":{}}]}]}]})",
       R"(metrics[0].summary: oneof field "data" is already set by "exponentialHistogram")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"summary":{},"histogram":{}}]}]}]})",
       R"(metrics[0].histogram: oneof field "data" is already set by "summary")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"sum":{"dataPoints":[{"asInt":"1","asDouble":2}]}}]}]}]})",
       R"(sum.dataPoints[0].asDouble: oneof field "value" is already set by "asInt")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"as_double":1,"timeUnixNano":"1","asDouble":2}]}}]}]}]})",
       R"(gauge.dataPoints[0].asDouble: oneof field "value" is already set by "as_double")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"exemplars":[{"asDouble":1,"asInt":"2"}]}]}}]}]}]})",
       R"(dataPoints[0].exemplars[0].asInt: oneof field "value" is already set by "asDouble")",
       false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"exemplars":[{"asInt":"1","as_int":"1"}]}]}}]}]}]})",
       R"(dataPoints[0].exemplars[0].as_int: oneof field "value" is already set by "asInt")",
       false},
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"events":[{"attributes":[{"key":"k","value":{"stringValue":"a","boolValue":false}}]}]}]}]}]})",
       R"(spans[0].events[0].attributes[0].value.boolValue: oneof field "value" is already set by "stringValue")",
       true},
      // A histogram's sum, min or max given twice (each its own oneof of one member).
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{"dataPoints":[{"sum":1,"count":"2","sum":3}]}}]}]}]})",
       R"(histogram.dataPoints[0].sum: oneof field "_sum" is already set by "sum")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{"dataPoints":[{"min":null,"min":1,"min":2}]}}]}]}]})",
       R"(histogram.dataPoints[0].min: oneof field "_min" is already set by "min")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{"dataPoints":[{},{"max":1,"min":0,"max":"NaN"}]}}]}]}]})",
       R"(histogram.dataPoints[1].max: oneof field "_max" is already set by "max")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"exponentialHistogram":{"dataPoints":[{"sum":1,"sum":"x"}]}}]}]}]})",
       R"(exponentialHistogram.dataPoints[0].sum: oneof field "_sum" is already set by "sum")",
       false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"exponentialHistogram":{"dataPoints":[{"min":0,"scale":1,"min":0}]}}]}]}]})",
       R"(exponentialHistogram.dataPoints[0].min: oneof field "_min" is already set by "min")",
       false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"exponential_histogram":{"data_points":[{"max":2,"max":null,"max":3}]}}]}]}]})",
       R"(exponential_histogram.data_points[0].max: oneof field "_max" is already set by "max")",
       false},
      // Integers below -2^63 whose nearest double is -2^63, in every 64-bit integer field.
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"asInt":-9223372036854775809}]}}]}]}]})",
       "gauge.dataPoints[0].asInt: expected a 64-bit integer, got -9223372036854775809", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"sum":{"dataPoints":[{"as_int":-9223372036854776832}]}}]}]}]})",
       "sum.dataPoints[0].as_int: expected a 64-bit integer, got -9223372036854776832", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"exemplars":[{"asInt":-9223372036854775810}]}]}}]}]}]})",
       "exemplars[0].asInt: expected a 64-bit integer, got -9223372036854775810", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"exemplars":[{"asInt":"-9223372036854775809"}]}]}}]}]}]})",
       R"(exemplars[0].asInt: expected a 64-bit integer, got "-9223372036854775809")", false},
      {R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":{"dataPoints":[{"startTimeUnixNano":-9223372036854775809}]}}]}]}]})",
       "dataPoints[0].startTimeUnixNano: expected a 64-bit unsigned integer, got "
       "-9223372036854775809",
       false},
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"attributes":[{"key":"k","value":{"intValue":-9223372036854775809}}]}]}]}]})",
       "spans[0].attributes[0].value.intValue: expected a 64-bit integer, got -9223372036854775809",
       true},
      {R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"endTimeUnixNano":-9223372036854776832}]}]}]})",
       "spans[0].endTimeUnixNano: expected a 64-bit unsigned integer, got -9223372036854776832",
       true},
  };
  for (const auto& c : cases) {
    expectRefused(c.traces ? Signal::kTraces : Signal::kMetrics, c.json, c.want);
  }
}

TEST(OtlpJsonDecode, RefusesDeepNesting) {
  const std::string deepBrackets(100000, '[');
  struct Case {
    std::string name, json, want;
  } cases[] = {
      {"open brackets", R"({"resourceLogs":[{"unknown":)" + deepBrackets, "malformed JSON"},
      {"balanced brackets",
       R"({"resourceLogs":[{"unknown":)" + deepBrackets + std::string(100000, ']') + "}]}",
       "malformed JSON"},
      {"open key-value lists",
       [] {
         std::string s = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":)";
         for (int i = 0; i < 100000; ++i) s += R"({"kvlistValue":{"values":[{"key":"a","value":)";
         return s;
       }(),
       "malformed JSON"},
      {"complete key-value lists", nestedKvlist(100000), "malformed JSON"},
      // Within the parser's depth limit, refused by the value nesting limit.
      {"key-value lists past the value limit", nestedKvlist(kMaxValueDepth + 1),
       "nested more than 128 levels"},
      {"arrays past the value limit", nestedArrays(kMaxValueDepth + 1),
       "nested more than 128 levels"},
  };
  for (const auto& c : cases) {
    auto r = decodeLogs(c.json, newArena());
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_NE(r.error().text().find(c.want), std::string::npos)
        << c.name << ": " << r.error().text();
  }
  EXPECT_TRUE(decodeLogs(nestedKvlist(kMaxValueDepth), newArena()).ok());
  EXPECT_TRUE(decodeLogs(nestedArrays(kMaxValueDepth), newArena()).ok());
}

TEST(OtlpJsonDecode, PaddedTextIsReadInPlaceAndEndsWhereItSays) {
  // The same text decoded from a copy and in place, with bytes after its end that would change
  // its meaning (or make it malformed) if the decoder read them as text.
  const std::string cases[] = {
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"severityText":"a\"b\u00e9","body":{"stringValue":"x"}}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"doubleValue":123456789012345678901234}}]}]}]})",
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"timeUnixNano":"x"}]}]}]})",
      R"({"resourceLogs":[)",
      "{}",
  };
  for (const auto& text : cases) {
    for (const std::string& tail :
         {std::string(kDocumentPadding, ' '), std::string(kDocumentPadding, '}'),
          ",\"resourceLogs\":[]}" + std::string(kDocumentPadding, '\0')}) {
      const std::string buffer = text + tail;
      const std::string_view doc(buffer.data(), text.size());
      auto copied = decodeLogs(doc, newArena());
      auto inPlace = decodeLogs(doc, newArena(), buffer.size());
      ASSERT_EQ(copied.ok(), inPlace.ok()) << text;
      if (copied.ok()) {
        EXPECT_EQ(pdata::identityKey(**copied), pdata::identityKey(**inPlace)) << text;
      } else {
        EXPECT_EQ(copied.error().text(), inPlace.error().text()) << text;
      }
    }
  }
}

TEST(OtlpJsonDecode, LargeDocumentsUseTheirOwnParser) {
  // Above the size kept by the per-thread parser; the result must be the same.
  pdata::LogsData b;
  auto* sl = b->add_resource_logs()->add_scope_logs();
  const std::string text(1000, 'x');
  for (int i = 0; i < 5000; ++i) sl->add_log_records()->mutable_body()->set_string_value(text);
  auto json = encodeLogs(b);
  ASSERT_TRUE(json.ok());
  ASSERT_GT(json->size(), size_t{4} << 20);
  auto back = decodeLogs(*json, newArena());
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(pdata::identityKey(**back), pdata::identityKey(*b));
  // And a small one after it on the same thread.
  auto small = decodeRecord(R"({"severityText":"after"})");
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(firstRecord(*small).severity_text(), "after");
}

TEST(OtlpJsonDecode, RepeatedKeysShareOneCopyInTheBatch) {
  const std::string text = R"({"resourceLogs":[{"resource":{"attributes":[
      {"key":"bytes","value":{"intValue":"0"}}]},"scopeLogs":[{"logRecords":[
    {"attributes":[{"key":"request.id","value":{"stringValue":"a"}},
                   {"key":"bytes","value":{"intValue":"1"}}]},
    {"attributes":[{"key":"request.id","value":{"stringValue":"b"}},
                   {"key":"bytes","value":{"intValue":"2"}}]},
    {"attributes":[{"key":"bytez","value":{"stringValue":"c"}},
                   {"key":"request.id","value":{"kvlistValue":{"values":[
                      {"key":"bytes","value":{"boolValue":true}}]}}}]}]}]}]})";
  for (const auto readers : {detail::Readers::OnDemand, detail::Readers::Dom}) {
    auto batch = detail::decodeLogs(text, newArena(), 0, readers);
    ASSERT_TRUE(batch.ok()) << batch.error().text();
    pdata::model::LogsData& data = **batch;
    auto* records = data.mutable_resource_logs(0)->mutable_scope_logs(0)->mutable_log_records();
    const auto key = [&](int record, int attribute) {
      return (*records)[record].attributes(attribute).key();
    };
    const char* requestId = key(0, 0).data();
    const char* bytes = data.resource_logs(0).resource().attributes(0).key().data();
    EXPECT_EQ(key(1, 0).data(), requestId);
    EXPECT_EQ(key(2, 1).data(), requestId);
    EXPECT_EQ(key(0, 1).data(), bytes);
    EXPECT_EQ(key(1, 1).data(), bytes);
    EXPECT_EQ((*records)[2].attributes(1).value().kvlist_value().values(0).key().data(), bytes);
    EXPECT_EQ(key(2, 0), "bytez");
    EXPECT_EQ(key(2, 1), "request.id");
    // A key set afterwards is its pair's own; a record copied into another arena copies its keys.
    (*records)[0].mutable_attributes(0)->set_key("renamed");
    EXPECT_EQ(key(0, 0), "renamed");
    EXPECT_EQ(key(1, 0), "request.id");
    pdata::model::Arena elsewhere;
    pdata::model::LogRecord copy(&elsewhere);
    copy.CopyFrom((*records)[1]);
    EXPECT_EQ(copy.attributes(0).key(), "request.id");
    EXPECT_NE(copy.attributes(0).key().data(), requestId);
  }
}

// The decoders with both readers and with the DOM reader alone give the same batch or the same
// error text for `json`; returns whether the on-demand reader alone finished it.
bool expectReadersAgree(const std::string& json) {
  using detail::Readers;
  auto check = [&](auto decode) {
    auto both = decode(json, Readers::Both);
    auto dom = decode(json, Readers::Dom);
    EXPECT_EQ(both.ok(), dom.ok()) << json;
    if (both.ok() && dom.ok()) {
      EXPECT_EQ(pdata::identityKey(**both), pdata::identityKey(**dom)) << json;
    } else if (!both.ok() && !dom.ok()) {
      EXPECT_EQ(both.error().text(), dom.error().text()) << json;
    }
    auto onDemand = decode(json, Readers::OnDemand);
    if (onDemand.ok()) {
      EXPECT_TRUE(dom.ok()) << json;
      if (dom.ok()) {
        EXPECT_EQ(pdata::identityKey(**onDemand), pdata::identityKey(**dom)) << json;
      }
    }
    return onDemand.ok();
  };
  const bool logs = check([](const std::string& j, detail::Readers r) {
    return detail::decodeLogs(j, newArena(), 0, r);
  });
  const bool metrics = check([](const std::string& j, detail::Readers r) {
    return detail::decodeMetrics(j, newArena(), 0, r);
  });
  const bool traces = check([](const std::string& j, detail::Readers r) {
    return detail::decodeTraces(j, newArena(), 0, r);
  });
  return logs && metrics && traces;
}

std::vector<std::string> fixtureTexts() {
  std::vector<std::string> out = {*encodeLogs(testing::logsFixture()),
                                  *encodeMetrics(testing::metricsFixture()),
                                  *encodeTraces(testing::tracesFixture())};
  for (size_t i = 0, n = out.size(); i < n; ++i) out.push_back(snakeKeys(out[i]));
  return out;
}

TEST(OtlpJsonDecode, TruncatedTextIsNeverReadPastItsEnd) {
  // Every cut of every fixture (and of shapes that once made the reader run past the end),
  // decoded in place where the bytes after the cut are whatever the request held there: bytes that
  // continue the JSON text (a colon, a closing bracket, a quote, the rest of a request body) must
  // neither be read as part of the document nor let the reader run past its last token.
  using Decode = std::function<std::string(std::string_view, size_t)>;
  const auto outcome = [](auto decode) -> Decode {
    return [decode](std::string_view doc, size_t readable) {
      auto got = decode(doc, newArena(), readable);
      return got.ok() ? pdata::identityKey(**got) : got.error().text();
    };
  };
  const Decode logs = outcome([](auto... a) { return decodeLogs(a...); });
  const Decode metrics = outcome([](auto... a) { return decodeMetrics(a...); });
  const Decode traces = outcome([](auto... a) { return decodeTraces(a...); });
  std::vector<std::pair<std::string, Decode>> texts = {
      {R"({"resourceMetrics": [{"resource": {}, "scopeMetrics": [{"scope": {}, "metrics": [{"name")",
       metrics},
      {R"({"resourceSpans": [{"resource": {}, "scopeSpans": [{"scope": {}, "spans": [{"name")",
       traces},
      {R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"x"}})", logs},
  };
  const auto fixtures = fixtureTexts();
  for (size_t i = 0; i < fixtures.size(); ++i) {
    texts.emplace_back(fixtures[i], i % 3 == 0 ? logs : i % 3 == 1 ? metrics : traces);
  }
  std::vector<std::string> tails;
  for (char c : std::string(":]}\"")) tails.emplace_back(kDocumentPadding, c);
  tails.push_back(R"(: "x"}]}]}]}], "processors": [{"type": "nop"}]})" +
                  std::string(kDocumentPadding, ' '));
  for (const auto& [text, decode] : texts) {
    for (size_t cut = 0; cut < text.size(); ++cut) {
      const std::string_view doc(text.data(), cut);
      const std::string copied = decode(doc, 0);
      for (const auto& tail : tails) {
        const std::string buffer = std::string(doc) + tail;
        ASSERT_EQ(decode(std::string_view(buffer.data(), cut), buffer.size()), copied)
            << "cut at " << cut << " of " << text << " before " << tail;
      }
    }
  }
}

TEST(OtlpJsonDecode, NumberListsOfAnyLengthKeepTheirOrder) {
  // Lists longer than the decoder gathers on its stack, and a key given twice, which appends.
  for (size_t n : {size_t{0}, size_t{1}, size_t{64}, size_t{65}, size_t{1000}}) {
    std::string counts;
    std::string bounds;
    std::vector<uint64_t> wantCounts;
    std::vector<double> wantBounds;
    for (size_t i = 0; i < n; ++i) {
      if (i > 0) {
        counts += ',';
        bounds += ',';
      }
      const std::string digits = std::to_string(i);
      counts += i % 2 == 0 ? digits : '"' + digits + '"';
      bounds += digits;
      bounds += ".5";
      wantCounts.push_back(i);
      wantBounds.push_back(static_cast<double>(i) + 0.5);
    }
    wantCounts.push_back(7);
    const std::string text =
        R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"histogram":{"dataPoints":[{"bucketCounts":[)" +
        counts + R"(],"explicitBounds":[)" + bounds +
        R"(],"bucket_counts":[7]}]}},{"exponentialHistogram":{"dataPoints":[{"negative":{"bucketCounts":[)" +
        counts + "]}}]}}]}]}]}";
    expectReadersAgree(text);
    auto metrics = decodeMetrics(text, newArena());
    ASSERT_TRUE(metrics.ok()) << metrics.error().text();
    const auto& ms = (*metrics)->resource_metrics(0).scope_metrics(0).metrics();
    const auto& hp = ms[0].histogram().data_points(0);
    EXPECT_EQ(std::vector<uint64_t>(hp.bucket_counts().begin(), hp.bucket_counts().end()),
              wantCounts);
    EXPECT_EQ(std::vector<double>(hp.explicit_bounds().begin(), hp.explicit_bounds().end()),
              wantBounds);
    wantCounts.pop_back();
    const auto& neg = ms[1].exponential_histogram().data_points(0).negative().bucket_counts();
    EXPECT_EQ(std::vector<uint64_t>(neg.begin(), neg.end()), wantCounts);
  }
}

TEST(OtlpJsonDecode, TheOnDemandReaderFinishesWellFormedBatches) {
  // Each fixture holds one signal; the other decoders see only unknown keys in it, which send
  // them to the DOM reader, so each signal is checked with its own decoder.
  const auto texts = fixtureTexts();
  for (size_t i = 0; i < texts.size(); ++i) {
    expectReadersAgree(texts[i]);
    auto arena = newArena();
    const auto r = detail::Readers::OnDemand;
    bool finished = false;
    switch (i % 3) {
      case 0:
        finished = detail::decodeLogs(texts[i], arena, 0, r).ok();
        break;
      case 1:
        finished = detail::decodeMetrics(texts[i], arena, 0, r).ok();
        break;
      case 2:
        finished = detail::decodeTraces(texts[i], arena, 0, r).ok();
        break;
    }
    EXPECT_TRUE(finished) << texts[i];
  }
  EXPECT_TRUE(expectReadersAgree("{}"));
  EXPECT_TRUE(expectReadersAgree(" {\t}\r\n"));
  // A key of another signal sends the decoder of this one to the DOM reader, with the same result.
  expectReadersAgree(R"({"resourceLogs" : [ ] , "resourceSpans":null})");
}

TEST(OtlpJsonDecode, BothReadersGiveTheSameOutcome) {
  // Values at the edges of what the readers take, in a log record's fields.
  const std::string values[] = {
      "0",
      "-0",
      "-0.0",
      "1e3",
      "1.5",
      "1e400",
      "-1",
      "4294967295",
      "4294967296",
      "9223372036854775807",
      "9223372036854775808",
      "18446744073709551615",
      "18446744073709551616",
      "-9223372036854775808",
      "-9223372036854775809",
      "100000000000000000000",
      "1234567890123456789.5",
      "-92233720368547758091.5e-300",
      "1.2345678901234567890123",
      "0.00000000000000000000001234",
      "01",
      "1.",
      ".5",
      "+1",
      "true",
      "tru",
      "nul",
      "null",
      "[]",
      "{}",
      R"("")",
      R"("12")",
      R"("012")",
      R"("-12")",
      R"("+12")",
      R"(" 12")",
      R"("1e3")",
      R"("1.5")",
      R"("NaN")",
      R"("-Infinity")",
      R"("inf")",
      R"("SEVERITY_NUMBER_WARN")",
      R"("WARN")",
      R"("\u0031\u0032")",
      R"("5B8EFFF798038103D269B633813FC60C")",
      R"("eee19b7ec3c1b100")",
      R"("\u0035B8EFFF798038103D269B633813FC60C")",
      R"("AP_-")",
      R"("YQ")",
      R"("Y")",
      R"("a\"b\\c\/\n\u00e9\ud83d\ude00")",
      R"("\ud800")",
      R"("\x")",
      "\"a\tb\"",
      "\"a\x01b\"",
      "\"\xc3\xa9\"",
      "\"\xff\"",
      R"({"stringValue":"s"})",
      R"({"intValue":"7","boolValue":false})",
      R"({"arrayValue":{"values":[{"intValue":1},null]}})",
      R"({"kvlistValue":{"values":[{"key":"k","value":{"doubleValue":"Infinity"}}]}})",
      R"({"bytesValue":"AP/+"})",
      R"({"unknown":[1,,2]})",
      R"({"stringValue":"n","boolValue":true})",
      R"({"stringValue":"a","string_value":"b"})",
      R"({"intValue":-9223372036854775809})",
      R"({"intValue":-9223372036854776832})",
      R"({"doubleValue":-9223372036854775809})",
      R"({"intValue":-9223372036854775808.0,"unknown":-9223372036854775809})",
  };
  const std::string fields[] = {"timeUnixNano",
                                "severityNumber",
                                "severityText",
                                "flags",
                                "droppedAttributesCount",
                                "traceId",
                                "spanId",
                                "body",
                                "attributes",
                                "time_unix_nano",
                                "time\\u0055nixNano",
                                "unknown"};
  for (const auto& field : fields) {
    for (const auto& value : values) {
      expectReadersAgree(R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{")" + field +
                         "\":" + value + "}]}]}]}");
    }
  }
  for (const char* doc :
       {"", " ", "{", "}", "[]", "null", "{}{}", "{}}", "{} x", "{}\x01", "{\"a\":1 \"b\":2}",
        R"({"resourceLogs":[{}]]})", R"({"resourceLogs":[{]})", R"({"resourceLogs":{}})",
        R"({"resourceLogs":[{"resource":{"attributes":[{"key":"a"}]},"scopeLogs":[]}], "x":1})"}) {
    expectReadersAgree(std::string(doc));
  }
}

TEST(OtlpJsonDecode, OneofMembersAndIntegersNearTheirLimitsThatAreKept) {
  // What protobuf takes beside the refusals above: a null member is no member, a message given
  // twice merges, an integer below -2^63 is a double where a double is expected, and -2^63 in any
  // form is a 64-bit integer, also beside such a double.
  const std::string record = R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[)";
  struct Case {
    std::string records;
    std::string want;  // the records as the encoder writes them
  } cases[] = {
      {R"({"body":{"stringValue":null,"boolValue":true}})", R"({"body":{"boolValue":true}})"},
      {R"({"body":{"stringValue":"a"},"body":{"boolValue":true}})",
       R"({"body":{"boolValue":true}})"},
      {R"({"body":{"arrayValue":{"values":[{"intValue":1}]}},"body":{"arrayValue":{"values":[{"intValue":2}]}}})",
       R"({"body":{"arrayValue":{"values":[{"intValue":"1"},{"intValue":"2"}]}}})"},
      {R"({"body":{"doubleValue":-9223372036854775809}},{"body":{"intValue":-9223372036854775808.0}})",
       R"({"body":{"doubleValue":-9223372036854776000}},{"body":{"intValue":"-9223372036854775808"}})"},
      {R"({"attributes":[{"key":"a","value":{"intValue":-9223372036854775808}},)"
       R"({"key":"b","value":{"intValue":-9.223372036854775808e18}},)"
       R"({"key":"c","value":{"double_value":-9223372036854776832}}],"unknown":{"intValue":-9223372036854775809}})",
       R"({"attributes":[{"key":"a","value":{"intValue":"-9223372036854775808"}},)"
       R"({"key":"b","value":{"intValue":"-9223372036854775808"}},)"
       R"({"key":"c","value":{"doubleValue":-9223372036854776000}}]})"},
  };
  for (const auto& c : cases) {
    const std::string json = record + c.records + "]}]}]}";
    for (const auto readers : {detail::Readers::Both, detail::Readers::Dom}) {
      auto r = detail::decodeLogs(json, newArena(), 0, readers);
      ASSERT_TRUE(r.ok()) << json << "\n" << r.error().text();
      auto text = encodeLogs(*r);
      ASSERT_TRUE(text.ok());
      EXPECT_EQ(*text, record + c.want + "]}]}]}") << json;
    }
    expectReadersAgree(json);
  }
  // The same in metric points.
  const std::string json =
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"gauge":null,"sum":{"dataPoints":[)"
      R"({"asInt":null,"asDouble":-9223372036854775809,"exemplars":[{"as_int":-9223372036854775808}]}]}}]}]}]})";
  auto r = decodeMetrics(json, newArena());
  ASSERT_TRUE(r.ok()) << r.error().text();
  const auto& point = (*r)->resource_metrics(0).scope_metrics(0).metrics(0).sum().data_points(0);
  EXPECT_EQ(point.as_double(), -9223372036854775808.0);
  EXPECT_EQ(point.exemplars(0).as_int(), std::numeric_limits<int64_t>::min());
  // A histogram's sum, min or max beside a null one is given once; a summary's sum has no
  // presence of its own, and the last one given is kept.
  const std::string points =
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[)"
      R"({"histogram":{"dataPoints":[{"sum":null,"sum":2,"min":1,"min":null,"max":null}]}},)"
      R"({"exponentialHistogram":{"dataPoints":[{"max":null,"max":4,"sum":5,"sum":null}]}},)"
      R"({"summary":{"dataPoints":[{"sum":6,"sum":7}]}}]}]}]})";
  for (const auto readers : {detail::Readers::Both, detail::Readers::Dom}) {
    auto got = detail::decodeMetrics(points, newArena(), 0, readers);
    ASSERT_TRUE(got.ok()) << got.error().text();
    const auto& metrics = (*got)->resource_metrics(0).scope_metrics(0).metrics();
    const auto& h = metrics[0].histogram().data_points(0);
    EXPECT_EQ(h.sum(), 2);
    EXPECT_EQ(h.min(), 1);
    EXPECT_FALSE(h.has_max());
    const auto& e = metrics[1].exponential_histogram().data_points(0);
    EXPECT_EQ(e.max(), 4);
    EXPECT_EQ(e.sum(), 5);
    EXPECT_FALSE(e.has_min());
    EXPECT_EQ(metrics[2].summary().data_points(0).sum(), 7);
  }
  expectReadersAgree(points);
}

TEST(OtlpJsonDecode, TheOnDemandReaderReadsEscapesNumbersAndSpacingItself) {
  // Values the on-demand reader must finish alone, with the DOM reader's batch; and values it must
  // leave to the DOM reader (which accepts or refuses them, as the other tests hold).
  struct Case {
    const char* record;
    bool finished;
  };
  const Case cases[] = {
      {R"("severityText":"a\"b\\c\/d\be\ff\ng\rh\ti")", true},
      {R"("severityText":"\u00e9\u20ac\ud83d\ude00\u0000x\uFFFF")", true},
      {R"("severityText":"plain text that runs past sixteen bytes, then \"quoted\" words")", true},
      {R"("body":{"doubleValue":1.5})", true},
      {R"("body":{"doubleValue":-2.25e-3})", true},
      {R"("body":{"doubleValue":1E5})", true},
      {R"("body":{"doubleValue":0.1})", true},
      {R"("body":{"doubleValue":9007199254740993.0})", true},
      {R"("body":{"doubleValue":123456789012345678})", true},
      {R"("body":{"doubleValue":1e300})", true},
      {R"("body":{"doubleValue":4.9e-324})", true},
      {R"("body":{"doubleValue":0.30000000000000004441})", true},
      {R"("body":{"doubleValue":-0.0})", true},
      {R"("body":{"intValue":9223372036854775807})", true},
      {R"("body":{"intValue":-9223372036854775808})", true},
      {R"("body":{"intValue":"-42"})", true},
      {R"("body":{"intValue":1e3})", true},
      {R"("body":{"boolValue":true})", true},
      {R"("timeUnixNano":18446744073709551615)", false},  // twenty digits: typed by the DOM reader
      {R"("timeUnixNano":9223372036854775808)", true},
      {R"("body":{"doubleValue":-0})", false},
      {R"("severityText":"\ud800")", false},
      {R"("severityText":"\udc00x")", false},
      {R"("severityText":"\q")", false},
      {"\"severityText\":\"a\x01\"", false},
      {R"("body":{"doubleValue":01})", false},
      {R"("body":{"doubleValue":1.})", false},
      {R"("body":{"doubleValue":1e})", false},
      {R"("body":{"boolValue":truex})", false},
  };
  for (const auto& c : cases) {
    for (const bool spaced : {false, true}) {
      std::string json =
          std::string(R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{)") + c.record + "}]}]}]}";
      if (spaced) {
        // Whitespace between every two tokens outside strings.
        std::string out;
        bool inString = false;
        for (size_t i = 0; i < json.size(); ++i) {
          const char ch = json[i];
          out += ch;
          if (inString) {
            if (ch == '\\') {
              out += json[++i];
            } else if (ch == '"') {
              inString = false;
              out += " \n";
            }
          } else if (ch == '"') {
            inString = true;
          } else if (std::strchr("{}[],:", ch) != nullptr) {
            out += "\t\r ";
          }
        }
        json = out;
      }
      const auto onDemand = detail::decodeLogs(json, newArena(), 0, detail::Readers::OnDemand);
      EXPECT_EQ(onDemand.ok(), c.finished) << json;
      const auto dom = detail::decodeLogs(json, newArena(), 0, detail::Readers::Dom);
      if (onDemand.ok()) {
        ASSERT_TRUE(dom.ok()) << json;
        EXPECT_EQ(pdata::identityKey(**onDemand), pdata::identityKey(**dom)) << json;
      }
      expectReadersAgree(json);
    }
  }
}

TEST(OtlpJsonDecode, EveryKernelDecodesAlike) {
  // The fixtures, whole and cut, give the same outcomes on every kernel this machine runs.
  std::vector<std::string> texts = fixtureTexts();
  for (size_t i = 0, n = texts.size(); i < n; ++i) {
    for (size_t cut = 1; cut < texts[i].size(); cut += 97) texts.push_back(texts[i].substr(0, cut));
  }
  const auto outcomes = [&] {
    std::vector<std::string> out;
    for (const auto& t : texts) {
      for (const auto r : {detail::Readers::OnDemand, detail::Readers::Both}) {
        auto logs = detail::decodeLogs(t, newArena(), 0, r);
        auto metrics = detail::decodeMetrics(t, newArena(), 0, r);
        auto traces = detail::decodeTraces(t, newArena(), 0, r);
        out.push_back(logs.ok() ? pdata::identityKey(**logs) : logs.error().text());
        out.push_back(metrics.ok() ? pdata::identityKey(**metrics) : metrics.error().text());
        out.push_back(traces.ok() ? pdata::identityKey(**traces) : traces.error().text());
      }
    }
    return out;
  };
  const std::string chosen = json::activeKernel();
  const std::vector<std::string> kernels = json::runnableKernels();
  ASSERT_FALSE(kernels.empty());
  EXPECT_EQ(kernels.front(), chosen);
  const auto expected = outcomes();
  for (const auto& k : kernels) {
    ASSERT_TRUE(json::useKernel(k)) << k;
    EXPECT_EQ(json::activeKernel(), k);
    EXPECT_TRUE(outcomes() == expected) << k;
  }
  ASSERT_TRUE(json::useKernel(chosen));
  EXPECT_FALSE(json::useKernel("no such kernel"));
}

TEST(OtlpJsonDecode, BothReadersGiveTheSameOutcomeOnDamagedText) {
  // Every fixture with one byte replaced, deleted or inserted at random places.
  static const char kBytes[] = "{}[],:\"\\ 0159-.eEnutfalsxAF\x01\x7f\xc3\xff";
  std::mt19937 rng(20261218);
  for (const auto& text : fixtureTexts()) {
    for (int i = 0; i < 150; ++i) {
      std::string damaged = text;
      const size_t at = rng() % damaged.size();
      const char byte = kBytes[rng() % (sizeof kBytes - 1)];
      switch (rng() % 4) {
        case 0:
          damaged[at] = byte;
          break;
        case 1:
          damaged.erase(at, 1);
          break;
        case 2:
          damaged.insert(at, 1, byte);
          break;
        case 3:
          damaged.resize(at);
          break;
      }
      expectReadersAgree(damaged);
    }
  }
}

}  // namespace
}  // namespace platform::otlpjson
