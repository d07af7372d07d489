#include <gtest/gtest.h>

#include "platform/processors/logstransform/internal/test_support.h"

namespace platform::processors::logstransform::internal {
namespace {

struct Row {
  const char* name;
  const char* ops;
  const char* in;
  const char* out;  // test::text of the entry out, or "dropped"
};

void expectRows(std::initializer_list<Row> rows) {
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(test::one(r.ops, r.in), r.out);
  }
}

TEST(Parsers, Complex) {
  expectRows({
      {"json: an object merges into attributes", R"~([{"type":"json_parser","on_error":"drop"}])~",
       R"~({"body":"{\"a\":1,\"b\":{\"c\":[1,\"x\"]}}","attributes":{"a":"old","z":true}})~",
       R"~({"attributes":{"a":1,"b":{"c":[1,"x"]},"z":true},"body":"{\"a\":1,\"b\":{\"c\":[1,\"x\"]}}","resource":{}})~"},
      {"json: use_number keeps whole numbers whole",
       R"~([{"type":"json_parser","jsoniter_config":{"use_number":true},"parse_to":"body"}])~",
       R"~({"body":"{\"n\":7,\"f\":1.5}"})~",
       R"~({"attributes":{},"body":{"f":1.5,"n":7},"resource":{}})~"},
      {"json: an array is refused", R"~([{"type":"json_parser","on_error":"drop"}])~",
       R"~({"body":"[1]"})~", "dropped"},
      {"json: a map body is refused", R"~([{"type":"json_parser","on_error":"drop"}])~",
       R"~({"body":{"a":1}})~", "dropped"},
      {"json_array_parser with a header",
       R"~([{"type":"json_array_parser","header":"a,b","parse_to":"attributes.x"}])~",
       R"~({"body":"[1,\"two\"]"})~",
       R"~({"attributes":{"x":{"a":1,"b":"two"}},"body":"[1,\"two\"]","resource":{}})~"},
      {"json_array_parser without a header gives the list",
       R"~([{"type":"json_array_parser","parse_to":"attributes.x"}])~",
       R"~({"body":"[true,null]"})~",
       R"~({"attributes":{"x":[true,null]},"body":"[true,null]","resource":{}})~"},
      {"regex: unmatched optional groups are empty texts",
       R"~([{"type":"regex_parser","regex":"^(?P<a>\\w+)(?: (?P<b>\\d+))?$"}])~",
       R"~({"body":"word"})~",
       R"~({"attributes":{"a":"word","b":""},"body":"word","resource":{}})~"},
      {"regex: Go's (?<name>) groups", R"~([{"type":"regex_parser","regex":"(?<k>\\d+)"}])~",
       R"~({"body":"ab 42"})~", R"~({"attributes":{"k":"42"},"body":"ab 42","resource":{}})~"},
      {"regex: no match is an error",
       R"~([{"type":"regex_parser","regex":"^(?P<a>x)$","on_error":"drop"}])~", R"~({"body":"y"})~",
       "dropped"},
      {"regex: the body block takes a parsed field as body",
       R"~([{"type":"regex_parser","regex":"^(?P<lvl>\\w+): (?P<msg>.*)$","body":"attributes.msg"}])~",
       R"~({"body":"INFO: hello"})~",
       R"~({"attributes":{"lvl":"INFO","msg":"hello"},"body":"hello","resource":{}})~"},
      {"csv: quoted fields with doubled quotes", R"~([{"type":"csv_parser","header":"a,b,c"}])~",
       R"~({"body":"1,\"x, \"\"y\"\"\",3"})~",
       R"~({"attributes":{"a":"1","b":"x, \"y\"","c":"3"},"body":"1,\"x, \"\"y\"\"\",3","resource":{}})~"},
      {"csv: a bare quote is an error unless lazy",
       R"~([{"type":"csv_parser","header":"a,b","on_error":"drop"}])~", R"~({"body":"1,a\"b"})~",
       "dropped"},
      {"csv: lazy quotes", R"~([{"type":"csv_parser","header":"a,b","lazy_quotes":true}])~",
       R"~({"body":"1,a\"b"})~",
       R"~({"attributes":{"a":"1","b":"a\"b"},"body":"1,a\"b","resource":{}})~"},
      {"csv: ignore_quotes splits on every delimiter",
       R"~([{"type":"csv_parser","header":"a,b,c","ignore_quotes":true}])~",
       R"~({"body":"\"1,2\",3"})~",
       R"~({"attributes":{"a":"\"1","b":"2\"","c":"3"},"body":"\"1,2\",3","resource":{}})~"},
      {"csv: the number of fields must match",
       R"~([{"type":"csv_parser","header":"a,b","on_error":"drop"}])~", R"~({"body":"1,2,3"})~",
       "dropped"},
      {"csv: the header from an attribute",
       R"~([{"type":"csv_parser","header_attribute":"h","delimiter":";"}])~",
       R"~({"body":"1;2","attributes":{"h":"x;y"}})~",
       R"~({"attributes":{"h":"x;y","x":"1","y":"2"},"body":"1;2","resource":{}})~"},
      {"key_value: quotes trimmed, blanks split", R"~([{"type":"key_value_parser"}])~",
       R"~({"body":"a=1  b=\"x y\" 'c'='z'"})~",
       R"~({"attributes":{"a":"1","b":"x y","c":"z"},"body":"a=1  b=\"x y\" 'c'='z'","resource":{}})~"},
      {"key_value: a pair without the delimiter is an error",
       R"~([{"type":"key_value_parser","on_error":"drop"}])~", R"~({"body":"a=1 b"})~", "dropped"},
      {"key_value: a delimiter of several characters",
       R"~([{"type":"key_value_parser","delimiter":"::","pair_delimiter":"||"}])~",
       R"~({"body":"a::1||b::2"})~",
       R"~({"attributes":{"a":"1","b":"2"},"body":"a::1||b::2","resource":{}})~"},
      {"uri: a request path", R"~([{"type":"uri_parser"}])~", R"~({"body":"/app?user=admin&x"})~",
       R"~({"attributes":{"path":"/app","query":{"user":["admin"],"x":[""]}},"body":"/app?user=admin\u0026x","resource":{}})~"},
      {"uri: not a URI", R"~([{"type":"uri_parser","on_error":"drop"}])~", R"~({"body":"no uri"})~",
       "dropped"},
      {"parse_from a missing field",
       R"~([{"type":"json_parser","parse_from":"attributes.m","on_error":"drop"}])~",
       R"~({"body":"{}"})~", "dropped"},
  });
}

// The time, severity and trace fields of the entry out of one run.
Entry runOne(const char* ops, const char* in) {
  auto out = test::run(ops, {test::entry(in)});
  EXPECT_EQ(out.size(), 1u);
  return out.empty() ? Entry() : out[0];
}

TEST(Parsers, Time) {
  struct TimeRow {
    const char* ops;
    const char* value;  // JSON
    int64_t nanos;      // 0: refused
  };
  const TimeRow rows[] = {
      {R"~("layout_type":"epoch","layout":"s")~", "1136214245", 1136214245000000000},
      {R"~("layout_type":"epoch","layout":"s")~", "\"1136214245\"", 1136214245000000000},
      {R"~("layout_type":"epoch","layout":"ms")~", "1136214245123", 1136214245123000000},
      {R"~("layout_type":"epoch","layout":"us")~", "\"1136214245123456\"", 1136214245123456000},
      {R"~("layout_type":"epoch","layout":"ns")~", "\"1136214245123456789\"", 1136214245123456789},
      {R"~("layout_type":"epoch","layout":"s.ms")~", "\"1136214245.123\"", 1136214245123000000},
      {R"~("layout_type":"epoch","layout":"s.ms")~", "1136214245", 1136214245000000000},
      {R"~("layout_type":"epoch","layout":"s")~", "\"soon\"", 0},
      {R"~("layout":"%Y-%m-%dT%H:%M:%S.%L%z")~", "\"2022-01-02T14:24:56.123+0100\"",
       1641129896123000000},
      {R"~("layout":"%Y-%m-%d %H:%M:%S","location":"Asia/Kolkata")~", "\"2025-08-27 15:08:58\"",
       1756287538000000000},
      {R"~("layout":"%a %b %d %H:%M:%S %Z %Y","location":"Asia/Kolkata","time_zone_locations":{"PDT":"America/Los_Angeles"})~",
       "\"Wed Aug 20 14:08:48 PDT 2025\"", 1755724128000000000},
      {R"~("layout":"%Y-%m-%d")~", "\"2020-13-01\"", 0},
      {R"~("layout":"%Y-%m-%d")~", "17", 0},
      {R"~("layout_type":"gotime","layout":"Jan 2 15:04:05 2006")~", "\"Jun 5 13:50:27 2020\"",
       1591365027000000000},
  };
  for (const auto& row : rows) {
    const std::string ops =
        std::string(R"~([{"type":"time_parser","parse_from":"attributes.t","on_error":"drop",)~") +
        row.ops + "}]";
    const std::string in = std::string(R"~({"attributes":{"t":)~") + row.value + "}}";
    auto out = test::run(ops, {test::entry(in)});
    SCOPED_TRACE(ops + " " + row.value);
    if (row.nanos == 0) {
      EXPECT_TRUE(out.empty());
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].timestamp, row.nanos);
  }
  auto p = test::build(
      R"~([{"type":"time_parser","parse_from":"body","layout_type":"epoch","layout":"min"}])~");
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().text().find("invalid epoch layout min"), std::string::npos);
  p = test::build(
      R"~([{"type":"time_parser","parse_from":"body","layout":"%Y","location":"Mars/Base"}])~");
  EXPECT_FALSE(p.ok());
  p = test::build(
      R"~([{"type":"time_parser","parse_from":"body","layout_type":"unix","layout":"s"}])~");
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().text().find("unsupported layout_type unix"), std::string::npos);
}

TEST(Parsers, Severity) {
  const char* ops =
      R"~([{"type":"severity_parser","parse_from":"attributes.s","mapping":{"info3":"medium","debug":1234,"fatal":["really serious",{"min":9001,"max":9050},"5xx"]}}])~";
  struct SevRow {
    const char* value;
    int32_t number;
    const char* text;
  };
  const SevRow rows[] = {
      {"\"medium\"", 11, "medium"},
      {"\"MEDIUM\"", 11, "MEDIUM"},
      {"1234", 5, "1234"},
      {"\"1234\"", 5, "1234"},
      {"9010", 21, "9010"},
      {"502", 21, "502"},
      {"\"Really Serious\"", 21, "Really Serious"},
      {"\"info\"", 9, "info"},
      {"\"INFO4\"", 12, "INFO4"},
      {"\"nothing\"", 0, "nothing"},
      {"404.0", 0, "404"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.value);
    Entry e = runOne(ops, (std::string(R"~({"attributes":{"s":)~") + row.value + "}}").c_str());
    EXPECT_EQ(e.severity, row.number);
    EXPECT_EQ(e.severityText, row.text);
  }
  Entry e = runOne(
      R"~([{"type":"severity_parser","parse_from":"body","overwrite_text":true,"drop_field":true}])~",
      R"~({"body":{"not":"text"}})~");
  EXPECT_EQ(e.severity, 0);
  EXPECT_EQ(e.severityText, "DEFAULT");
  EXPECT_FALSE(
      test::build(R"~([{"type":"severity_parser","parse_from":"body","mapping":{"loud":"x"}}])~")
          .ok());
  EXPECT_FALSE(
      test::build(R"~([{"type":"severity_parser","parse_from":"body","preset":"custom"}])~").ok());
  EXPECT_FALSE(test::build(R"~([{"type":"severity_parser"}])~").ok());
}

TEST(Parsers, TraceAndScope) {
  Entry e = runOne(
      R"~([{"type":"trace_parser","trace_id":{"parse_from":"body.t"},"span_id":{"parse_from":"body.s"}}])~",
      R"~({"body":{"t":"000102030405060708090A0B0C0D0E0F","s":"0001020304050607"},"attributes":{"trace_flags":"01"}})~");
  EXPECT_EQ(e.traceId.size(), 16u);
  EXPECT_EQ(e.traceId[15], '\x0f');
  EXPECT_EQ(e.spanId.size(), 8u);
  EXPECT_EQ(e.traceFlags, 1u);
  // A bad value is an error of the record; the good ones are still read.
  EXPECT_TRUE(test::run(R"~([{"type":"trace_parser","on_error":"drop"}])~",
                        {test::entry(R"~({"attributes":{"trace_id":"xyz"}})~")})
                  .empty());
  e = runOne(R"~([{"type":"trace_parser"}])~",
             R"~({"attributes":{"trace_id":"0102","span_id":"0001020304050607"}})~");
  EXPECT_TRUE(e.traceId.empty());
  EXPECT_EQ(e.spanId.size(), 8u);
  e = runOne(R"~([{"type":"scope_name_parser","parse_from":"body.logger"}])~",
             R"~({"body":{"logger":"a.b"}})~");
  EXPECT_EQ(e.scopeName(), "a.b");
  e = runOne(R"~([{"type":"json_parser","scope_name":{"parse_from":"attributes.l"},"trace":{}}])~",
             R"~({"body":"{\"l\":\"x\"}"})~");
  EXPECT_EQ(e.scopeName(), "x");
}

TEST(Parsers, JsonArrayTargets) {
  EXPECT_FALSE(test::build(R"~([{"type":"json_array_parser"}])~").ok());
  EXPECT_FALSE(test::build(R"~([{"type":"json_array_parser","parse_to":"attributes"}])~").ok());
  EXPECT_TRUE(
      test::build(R"~([{"type":"json_array_parser","parse_to":"attributes","header":"a"}])~").ok());
  EXPECT_FALSE(test::build(R"~([{"type":"headerless_jarray_parser"}])~").ok());
}

TEST(Parsers, EmbeddedBlocksAreChecked) {
  struct Bad {
    const char* ops;
    const char* text;
  };
  const Bad rows[] = {
      {R"~([{"type":"json_parser","timestamp":{"parse_from":"body.t"}}])~",
       "timestamp: missing required configuration parameter `layout`"},
      {R"~([{"type":"json_parser","timestamp":{"parse_from":"body.t","layout":"%Y","colour":1}}])~",
       "timestamp: has invalid keys: colour"},
      {R"~([{"type":"json_parser","severity":{"mapping":{"error":"x"}}}])~",
       "severity: missing required field 'parse_from'"},
      {R"~([{"type":"json_parser","trace":{"trace_id":{"from":"body.t"}}}])~",
       "trace: trace_id: has invalid keys: from"},
      {R"~([{"type":"json_parser","timestamp":"soon"}])~", "timestamp: expected a map"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ops);
    auto p = test::build(row.ops);
    ASSERT_FALSE(p.ok());
    EXPECT_NE(p.error().text().find(row.text), std::string::npos) << p.error().text();
  }
}

TEST(Parsers, EmbeddedBlocksRunEachOnTheirOwn) {
  // The timestamp fails, the severity is still read; on_error send keeps the entry.
  Entry e = runOne(
      R"~([{"type":"json_parser","timestamp":{"parse_from":"attributes.t","layout":"%Y"},"severity":{"parse_from":"attributes.s"}}])~",
      R"~({"body":"{\"t\":\"never\",\"s\":\"warn\"}"})~");
  EXPECT_EQ(e.timestamp, 0);
  EXPECT_EQ(e.severity, 13);
}

}  // namespace
}  // namespace platform::processors::logstransform::internal
