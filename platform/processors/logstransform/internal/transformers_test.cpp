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

TEST(Transformers, Table) {
  const Row rows[] = {
      {"add to the attributes root merges a map",
       R"~([{"type":"add","field":"attributes","value":{"a":1,"b":[true]}}])~",
       R"~({"attributes":{"a":0,"c":2}})~",
       R"~({"attributes":{"a":1,"b":[true],"c":2},"body":null,"resource":{}})~"},
      {"add replaces the body",
       R"~([{"type":"add","field":"body","value":"EXPR(attributes.n * 2)"}])~",
       R"~({"body":"x","attributes":{"n":21}})~",
       R"~({"attributes":{"n":21},"body":42,"resource":{}})~"},
      {"add an expression over the resource",
       R"~([{"type":"add","field":"resource.k","value":"EXPR(resource.r + body)"}])~",
       R"~({"body":"!","resource":{"r":"x"}})~",
       R"~({"attributes":{},"body":"!","resource":{"k":"x!","r":"x"}})~"},
      {"add: a failing expression is an error of the record",
       R"~([{"type":"add","field":"body.k","value":"EXPR(body.a.b.c())","on_error":"drop"}])~",
       R"~({"body":"x"})~", "dropped"},
      {"copy keeps the source", R"~([{"type":"copy","from":"body.a","to":"resource.a"}])~",
       R"~({"body":{"a":{"b":1}}})~",
       R"~({"attributes":{},"body":{"a":{"b":1}},"resource":{"a":{"b":1}}})~"},
      {"copy from nothing is an error",
       R"~([{"type":"copy","from":"body.z","to":"body.y","on_error":"drop"}])~",
       R"~({"body":{"a":1}})~", "dropped"},
      {"move renames", R"~([{"type":"move","from":"attributes.a","to":"attributes.b"}])~",
       R"~({"attributes":{"a":1}})~", R"~({"attributes":{"b":1},"body":null,"resource":{}})~"},
      {"move a value onto the body replaces it",
       R"~([{"type":"move","from":"body.log","to":"body"}])~",
       R"~({"body":{"log":"The log line"}})~",
       R"~({"attributes":{},"body":"The log line","resource":{}})~"},
      {"move from nothing is an error",
       R"~([{"type":"move","from":"body.z","to":"body.y","on_error":"drop"}])~",
       R"~({"body":{"a":1}})~", "dropped"},
      {"remove the attributes root empties it", R"~([{"type":"remove","field":"attributes"}])~",
       R"~({"attributes":{"a":1}})~", R"~({"attributes":{},"body":null,"resource":{}})~"},
      {"remove the body", R"~([{"type":"remove","field":"body"}])~", R"~({"body":"x"})~",
       R"~({"attributes":{},"body":null,"resource":{}})~"},
      {"retain: a group without named fields is kept whole",
       R"~([{"type":"retain","fields":["resource.k1","body.b.c"]}])~",
       R"~({"body":{"a":1,"b":{"c":2,"d":3}},"attributes":{"x":1},"resource":{"k1":1,"k2":2}})~",
       R"~({"attributes":{"x":1},"body":{"b":{"c":2}},"resource":{"k1":1}})~"},
      {"flatten one level", R"~([{"type":"flatten","field":"body.w.k"}])~",
       R"~({"body":{"w":{"k":{"a":1,"b":{"c":2}},"z":0}}})~",
       R"~({"attributes":{},"body":{"w":{"a":1,"b":{"c":2},"z":0}},"resource":{}})~"},
      {"flatten of a text is an error and leaves it", R"~([{"type":"flatten","field":"body.k"}])~",
       R"~({"body":{"k":"v"}})~", R"~({"attributes":{},"body":{"k":"v"},"resource":{}})~"},
      {"assign_keys with too few values is an error",
       R"~([{"type":"assign_keys","field":"body","keys":["a","b"],"on_error":"drop"}])~",
       R"~({"body":[1]})~", "dropped"},
      {"regex_replace with named groups and $$",
       R"~([{"type":"regex_replace","field":"body","regex":"(?P<w>\\w+)=(\\d)","replace_with":"$2:${w}$$"}])~",
       R"~({"body":"a=1 b=2"})~", R"~({"attributes":{},"body":"1:a$ 2:b$","resource":{}})~"},
      {"regex_replace of empty matches",
       R"~([{"type":"regex_replace","field":"body","regex":"x*","replace_with":"-"}])~",
       R"~({"body":"abc"})~", R"~({"attributes":{},"body":"-a-b-c-","resource":{}})~"},
      {"regex_replace by the well-known name",
       R"~([{"type":"regex_replace","field":"body","regex_name":"ansi_control_sequences"}])~",
       "{\"body\":\"\\u001b[1;31mred\\u001b[0m\"}",
       R"~({"attributes":{},"body":"red","resource":{}})~"},
      {"regex_replace of a number is an error",
       R"~([{"type":"regex_replace","field":"body","regex":"1","on_error":"drop"}])~",
       R"~({"body":1})~", "dropped"},
      {"unquote a back-quoted text", R"~([{"type":"unquote","field":"body"}])~",
       "{\"body\":\"`a\\\\nb`\"}", R"~({"attributes":{},"body":"a\\nb","resource":{}})~"},
      {"unquote escapes", R"~([{"type":"unquote","field":"body"}])~",
       R"~({"body":"\"\\u00e9\\x41\\101\\\"\""})~",
       R"~({"attributes":{},"body":"éAA\"","resource":{}})~"},
      {"unquote a single character", R"~([{"type":"unquote","field":"body"}])~",
       R"~({"body":"'v'"})~", R"~({"attributes":{},"body":"v","resource":{}})~"},
      {"unquote of an unquoted text is an error",
       R"~([{"type":"unquote","field":"body","on_error":"drop"}])~", R"~({"body":"plain"})~",
       "dropped"},
      {"unquote of two characters in single quotes is an error",
       R"~([{"type":"unquote","field":"body","on_error":"drop"}])~", R"~({"body":"'ab'"})~",
       "dropped"},
      {"`if` skips the operator",
       R"~([{"type":"add","field":"attributes.x","value":1,"if":"body == \"no\""}])~",
       R"~({"body":"yes"})~", R"~({"attributes":{},"body":"yes","resource":{}})~"},
      {"an `if` that does not give a bool is an error of the record",
       R"~([{"type":"add","field":"attributes.x","value":1,"if":"body","on_error":"drop"}])~",
       R"~({"body":"yes"})~", "dropped"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(test::one(r.ops, r.in), r.out);
  }
}

TEST(Transformers, SanitizeUtf8) {
  Entry e;
  e.body = DynamicValue::ofString("ok\xff\xfe!");
  auto out = test::run(R"~([{"type":"sanitize_utf8"}])~", {e});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].body.value().asString(), "ok\xEF\xBF\xBD\xEF\xBF\xBD!");
}

TEST(Transformers, Refusals) {
  struct Bad {
    const char* ops;
    const char* text;
  };
  const Bad rows[] = {
      {R"~([{"type":"add","field":"body.a"}])~", "missing required field 'value'"},
      {R"~([{"type":"add","value":1}])~", "missing required field 'field'"},
      {R"~([{"type":"copy","from":"body.a"}])~", "missing required field 'to'"},
      {R"~([{"type":"retain"}])~", "missing required field 'fields'"},
      {R"~([{"type":"flatten","field":"attributes.a"}])~", "is not a body field"},
      {R"~([{"type":"assign_keys","field":"body"}])~", "missing required field 'keys'"},
      {R"~([{"type":"regex_replace","field":"body"}])~", "either regex or regex_name must be set"},
      {R"~([{"type":"regex_replace","field":"body","regex_name":"emails"}])~",
       "regex_name emails is unknown"},
      {R"~([{"type":"add","field":"body..a","value":1}])~", "invalid field"},
      {R"~([{"type":"add","field":3,"value":1}])~", "expected a field"},
      {R"~([{"type":"remove","field":"body","if":"body ==="}])~", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ops);
    auto p = test::build(row.ops);
    ASSERT_FALSE(p.ok());
    EXPECT_NE(p.error().text().find(row.text), std::string::npos) << p.error().text();
  }
}

}  // namespace
}  // namespace platform::processors::logstransform::internal
