#include "platform/ottl/ottl.h"

#include <absl/strings/str_cat.h>
#include <absl/strings/str_replace.h>
#include <absl/strings/str_split.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ottl/ast.h"
#include "platform/ottl/test_fixture.h"
#include "platform/strings/format.h"

namespace platform::ottl {
namespace {

using testing::Fixture;
using ::testing::HasSubstr;
using ::testing::StartsWith;

class EngineTest : public Fixture {};

struct Case {
  std::string text;
  std::string want;
};

TEST_F(EngineTest, ConditionsOnALogRecord) {
  const Case cases[] = {
      {"true", "true"},
      {"false", "false"},
      {R"(attributes["level"] == "error")", "true"},
      {R"(attributes["level"] == "info")", "false"},
      {R"(IsMatch(body, "^Failed"))", "true"},
      {"severity_number >= SEVERITY_NUMBER_ERROR", "true"},
      {R"(resource.attributes["service.name"] == "auth" and not (attributes["n"] > 5))", "true"},
      {R"(attributes["n"] == 5.0)", "true"},
      {R"(attributes["n"] == "5")", "false"},
      {R"(attributes["n"] != "5")", "true"},
      {R"(attributes["missing"] == nil)", "true"},
      {R"(attributes["missing"] != nil)", "false"},
      {R"(attributes["n"] + 1.5 > 0)", "error: unsupported math operation: int64 + float64"},
      {R"(log.attributes["level"] == "error")", "true"},
      {R"(scope.name == "lib" and instrumentation_scope.version == "1.2")", "true"},
      {R"(attributes["nested"]["inner"] == "v")", "true"},
      {R"(attributes["nested"]["missing"]["deeper"] == nil)", "true"},
      {R"(attributes["list"][1] == 2)", "true"},
      {R"(attributes["list"][5] == 2)", "error: index 5 out of bounds"},
      {R"(attributes["level"]["x"] == 1)", "error: type Str does not support string indexing"},
      {R"(attributes["flag"] == true and false < true)", "true"},
      {R"(attributes["raw"] == 0x0102)", "true"},
      {R"(attributes["raw"] < 0x0103)", "true"},
      {R"("a" < "b" and "b" >= "b")", "true"},
      {"1 < 2 and 2 < 1 or true", "true"},
      // A literal on the left is compared as one on the right.
      {R"("error" == attributes["level"])", "true"},
      {R"(5 < attributes["n"] or 5 > attributes["n"])", "false"},
      {R"(nil == attributes["missing"])", "true"},
      {R"(0x0103 > attributes["raw"])", "true"},
      {R"(2 == attributes["list"][5])", "error: index 5 out of bounds"},
      {"not true or true", "true"},
      {"not (true or true)", "false"},
      {R"(attributes["nested"] == {"inner": "v"})", "true"},
      {R"(attributes["list"] == ["a", 2])", "true"},
      {R"(attributes["list"] > ["a"])", "false"},
      {R"(attributes["ratio"] < 1)", "true"},
      {"trace_id == TraceID(0x0102030405060708090a0b0c0d0e0f10)", "true"},
      {R"(span_id.string == "0102030405060708")", "true"},
      {"time_unix_nano == 1700000000000000000", "true"},
      {R"(attributes[attributes["level"]] == nil)", "true"},
      {R"(cache["x"] == nil)", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(cond(c.text), c.want) << c.text;
}

// A path compared with a literal reads the path's value where it lies in the record; whatever the
// value's kind, the answer is compare()'s over the value as the path's getter gives it.
TEST_F(EngineTest, APathComparedWithALiteralAnswersAsTheValueItHolds) {
  pdata::AttributeMap(log.mutable_attributes()).put("empty");  // a key without a value
  const std::pair<std::string, Value> literals[] = {
      {"5", Value::ofInt(5)},
      {"6", Value::ofInt(6)},
      {"0.5", Value::ofDouble(0.5)},
      {"5.0", Value::ofDouble(5.0)},
      {R"("error")", Value::ofString("error")},
      {R"("Failed to connect")", Value::ofString("Failed to connect")},
      {R"("")", Value::ofString("")},
      {"true", Value::ofBool(true)},
      {"false", Value::ofBool(false)},
  };
  const std::pair<std::string, CompareOp> ops[] = {
      {"==", CompareOp::Eq}, {"!=", CompareOp::Ne}, {"<", CompareOp::Lt},
      {"<=", CompareOp::Le}, {">", CompareOp::Gt},  {">=", CompareOp::Ge},
  };
  struct PathCase {
    std::string text;
    AnyValue* value;  // null: the record has none there
  };
  std::vector<PathCase> paths = {{"body", log.mutable_body()}};
  for (const char* key :
       {"level", "n", "ratio", "flag", "raw", "nested", "list", "empty", "missing"}) {
    paths.push_back({absl::StrCat("attributes[\"", key, "\"]"),
                     pdata::getAttribute(*log.mutable_attributes(), key)});
  }
  for (const auto& path : paths) {
    const Value held = path.value != nullptr ? fromAny(*path.value) : Value();
    for (const auto& [litText, lit] : literals) {
      for (const auto& [opText, op] : ops) {
        const std::string right = absl::StrCat(path.text, " ", opText, " ", litText);
        EXPECT_EQ(cond(right), compare(held, lit, op) ? "true" : "false") << right;
        const std::string left = absl::StrCat(litText, " ", opText, " ", path.text);
        EXPECT_EQ(cond(left), compare(lit, held, op) ? "true" : "false") << left;
      }
    }
  }
}

// Functions that read a text read a path's text where it lies in the record; whatever the path
// holds, they answer as they do for the same value reached through a key they cannot read so
// (attributes[attributes["which"]]).
TEST_F(EngineTest, FunctionsOfAPathAnswerAsForTheValueItHolds) {
  pdata::AttributeMap attrs(log.mutable_attributes());
  attrs.put("empty");  // a key without a value
  const std::string keys[] = {"level",  "n",    "ratio", "flag",   "raw",
                              "nested", "list", "empty", "missing"};
  const std::string calls[] = {
      "ToLowerCase(%)",
      "ToUpperCase(%)",
      "Len(%)",
      R"(IsMatch(%, "^e"))",
      R"(Concat([%, "x", %], "-"))",
  };
  for (const std::string& key : keys) {
    attrs.putStr("which", key);
    for (const std::string& call : calls) {
      const std::string placed = absl::StrReplaceAll(call, {{"%", "attributes[\"" + key + "\"]"}});
      const std::string reached =
          absl::StrReplaceAll(call, {{"%", R"(attributes[attributes["which"]])"}});
      EXPECT_EQ(eval(placed), eval(reached)) << placed;
    }
  }
  EXPECT_EQ(eval("ToUpperCase(body)"), R"("FAILED TO CONNECT")");
  EXPECT_EQ(eval("Len(body)"), "17");
  EXPECT_EQ(eval(R"(Concat([body, attributes["level"]], ": "))"), R"("Failed to connect: error")");
}

// replace_pattern writes the text of a path back where it lies, as it writes one reached through a
// key it cannot read so.
TEST_F(EngineTest, ReplacePatternWritesAPathsTextWhereItLies) {
  pdata::AttributeMap attrs(log.mutable_attributes());
  const std::pair<std::string, std::string> values[] = {
      {"str", "id 12 and 345"}, {"int", ""}, {"nomatch", "none"}, {"map", ""}};
  for (const auto& [kind, text] : values) {
    for (const char* key : {"a", "b"}) {
      if (kind == "int") {
        attrs.putInt(key, 12);
      } else if (kind == "map") {
        pdata::AttributeMap(attrs.put(key)->mutable_kvlist_value()->mutable_values())
            .putStr("k", "12");
      } else {
        attrs.putStr(key, text);
      }
    }
    attrs.putStr("which", "b");
    EXPECT_EQ(run(R"(replace_pattern(attributes["a"], "[0-9]+", "#"))"), "") << kind;
    EXPECT_EQ(run(R"(replace_pattern(attributes[attributes["which"]], "[0-9]+", "#"))"), "")
        << kind;
    EXPECT_EQ(attr("a"), attr("b")) << kind;
  }
  EXPECT_EQ(attr("a"), R"({"k":"12"})");
  EXPECT_EQ(run(R"(replace_pattern(body, "[a-z]+", "w"))"), "");
  EXPECT_EQ(log.body().string_value(), "Fw w w");
  EXPECT_EQ(run(R"(replace_pattern(attributes["missing"], "x", "y"))"), "");
  EXPECT_EQ(attr("missing"), "<absent>");
}

TEST_F(EngineTest, MathAndLiterals) {
  const Case cases[] = {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"7 / 2", "3"},
      {"-7 / 2", "-3"},
      {"7.0 / 2.0", "3.5"},
      {".5 + 1.25", "1.75"},
      {"1 / 0", "error: attempted to divide by 0"},
      {"1.0 / 0.0", "error: attempted to divide by 0"},
      {"1 + 1.5", "error: unsupported math operation: int64 + float64"},
      {R"(attributes["n"] * 2)", "10"},
      {R"(-attributes["n"])", "-5"},
      {R"(attributes["level"] - 1)", "error: unsupported math operation: string - int64"},
      {"9223372036854775807 + 1", "-9223372036854775808"},
      {"-9223372036854775808 / -1", "-9223372036854775808"},
      {"nil", "null"},
      {R"("a\tb\u00e9\"")", R"("a\tbé\"")"},
      {"0x0aFF", R"(bytes:"Cv8=")"},
      {R"([1, "x", [true], {"k": 1.5}])", R"([1,"x",[true],{"k":1.5}])"},
      {"SEVERITY_NUMBER_WARN", "13"},
      {R"(attributes["n"])", "5"},
      {R"(attributes["missing"])", "null"},
      {"attributes[\"nested\"]", R"({"inner":"v"})"},
      {R"(Split("a,b", ",")[1])", R"("b")"},
      {R"(ParseJSON("{\"a\":{\"b\":[1,2]}}")["a"]["b"][1])", "2"},
      {R"(Split("a,b", ",")[2])", "error: index 2 out of bounds"},
      {R"(Concat([attributes["level"], "x"], "-"))", R"("error-x")"},
  };
  for (const auto& c : cases) EXPECT_EQ(eval(c.text), c.want) << c.text;
}

TEST_F(EngineTest, ParseErrorsNameTheWholeStatement) {
  const Case cases[] = {
      {R"(set(attributes["a"], ))", "unexpected \")\""},
      {R"(set(attributes["x"], 1)", "unexpected end of text"},
      {R"(set(attributes["x"], 1) where)", "unexpected end of text"},
      {R"(set(attributes["x"], 1) where Nope(1))", "undefined function \"Nope\""},
      {R"(set(attributes["x"], 1) where SEVERITY_NUMBER_BOGUS == 1)",
       "enum symbol, SEVERITY_NUMBER_BOGUS, not found"},
      {R"(set(attributes["x"], 1) where nosuchpath == 1)",
       "segment \"nosuchpath\" from path \"nosuchpath\" is not a valid path for the log context"},
      {R"(set(attributes["x"], 1) where attributes["a"])", "a condition must be a comparison"},
      {R"(set(attributes["x"], 1) where 1 == 1 == 1)", "comparisons cannot be chained"},
      {R"(Concat(["a"], "-"))", "a statement must start with an editor"},
      {R"(set(attributes["x"], set(attributes["y"], 1)))", "cannot be used as a value"},
      {R"(set(1, 2))", "invalid argument at position 0: must be a path"},
      {R"(set(attributes["x"], "a" + "b"))", "invalid math operand"},
      {R"(set(attributes["x"], 1 == 1))", "a boolean expression cannot be used as a value"},
      {R"(set(attributes["x"], "\q"))", "invalid escape sequence"},
      {R"(set(attributes["x"], 99999999999999999999))", "integer literal out of range"},
      {R"(set(attributes["x"], 0x123))", "odd number of hex digits"},
      {R"(set(attributes["x"], 1, 2))", "incorrect number of arguments. Expected: 2 Received: 3"},
      {R"(set(attributes["x"]))", "incorrect number of arguments. Expected: 2 Received: 1"},
      {R"(set(attributes["x"], target=attributes["y"]))", "duplicate argument: target"},
      {R"(set(target=attributes["x"], 1))", "follows a named argument"},
      {R"(set(attributes["x"], valu=1))", "no such parameter: valu"},
      {R"(delete_key(attributes, 1))", "must be a string literal"},
      {R"(nope(attributes))", "undefined function \"nope\""},
      {R"(set(attributes["x"], 1)["k"])", "cannot be indexed"},
      {R"(set(event_index, 1))", "segment \"event_index\""},
      {R"(set(attributes["x"], "unterminated))", "unterminated string literal"},
      {R"(set(attributes["x"], 1) # comment)", "unexpected character \"#\""},
      {R"(set(attributes.x["k"].y, 1))", "keys are only allowed after the last segment"},
      {R"(set(body.string["k"], 1))", "does not support keys"},
  };
  for (const auto& c : cases) {
    const std::string err = run(c.text);
    EXPECT_THAT(
        err, StartsWith("parse: unable to parse OTTL statement " + strings::quote(c.text) + ": "))
        << c.text;
    EXPECT_THAT(err, HasSubstr(c.want)) << c.text;
  }
}

TEST_F(EngineTest, NamedAndOptionalArguments) {
  EXPECT_EQ(run(R"(set(value="v", target=attributes["named"]))"), "");
  EXPECT_EQ(attr("named"), R"("v")");
  EXPECT_EQ(run(R"(set(attributes["b64"], Base64Encode("hi", variant="base64-raw")))"), "");
  EXPECT_EQ(attr("b64"), R"("aGk")");
  // Naming a later optional parameter skips the earlier ones.
  EXPECT_EQ(run(R"(flatten(attributes, depth=0))"), "");
  EXPECT_EQ(attr("nested"), R"({"inner":"v"})");
}

TEST_F(EngineTest, WhereClauseControlsTheEditor) {
  auto p = parser();
  auto st = p.parseStatement(R"(set(attributes["hit"], true) where attributes["n"] > 3)");
  ASSERT_TRUE(st.ok());
  auto ctx = logCtx();
  Outcome out = st->execute(ctx);
  EXPECT_TRUE(out.conditionHeld);
  EXPECT_FALSE(out.error);
  EXPECT_EQ(attr("hit"), "true");

  auto miss = p.parseStatement(R"(set(attributes["miss"], true) where attributes["n"] > 30)");
  ASSERT_TRUE(miss.ok());
  out = miss->execute(ctx);
  EXPECT_FALSE(out.conditionHeld);
  EXPECT_EQ(attr("miss"), "<absent>");

  auto bad = p.parseStatement(R"(set(attributes["e"], true) where attributes["n"] + 1.0 > 0)");
  ASSERT_TRUE(bad.ok());
  out = bad->execute(ctx);
  EXPECT_FALSE(out.conditionHeld);
  EXPECT_TRUE(out.error);
  EXPECT_EQ(attr("e"), "<absent>");
}

// A literal a statement writes is the statement's own: what the records do to their copies does
// not reach the next record.
TEST_F(EngineTest, ALiteralIsWrittenAsItStandsAtEveryRecord) {
  auto p = parser();
  auto sts = p.parseStatements({R"(set(attributes["s"], "lit"))", R"(set(body, "lit"))",
                                R"(replace_pattern(attributes["s"], "l", "X"))",
                                R"(replace_pattern(body, "i", "Y"))"});
  ASSERT_TRUE(sts.ok());
  const StatementSequence seq(std::move(*sts), ErrorMode::Propagate);
  pdata::LogRecord& other = make<pdata::LogRecord>();
  for (pdata::LogRecord* r : {&log, &other, &log}) {
    auto ctx = TransformContext::forLog(*r, scope, resource);
    ASSERT_FALSE(seq.execute(ctx));
    EXPECT_EQ(pdata::getAttribute(*r->mutable_attributes(), "s")->string_value(), "Xit");
    EXPECT_EQ(r->body().string_value(), "lYt");
  }
}

TEST_F(EngineTest, CallerRegisteredFunctions) {
  FunctionTable t = standardConverters(ContextKind::Log);
  addFunction(t, FunctionFactory{"noop", {}, [](const Args&) -> Result<ExprFunc> {
                                   return ExprFunc([](TransformContext&) -> Result<Value> {
                                     return Value::ofBool(true);
                                   });
                                 }});
  addFunction(
      t,
      FunctionFactory{
          "value", {{"target", ParamKind::Getter, false}}, [](const Args& a) -> Result<ExprFunc> {
            return ExprFunc([g = a.getter(0)](TransformContext& c) { return g.get(c); });
          }});
  auto p = Parser::make(ContextKind::Log, std::move(t));
  ASSERT_TRUE(p.ok());
  auto ctx = logCtx();
  auto c = p->parseStatement(R"(noop() where IsMatch(attributes["level"], "err"))");
  ASSERT_TRUE(c.ok());
  Outcome o = c->execute(ctx);
  EXPECT_TRUE(o.conditionHeld);
  EXPECT_TRUE(o.value.isBool());

  auto v = p->parseStatement(R"(value(Concat([attributes["level"], "x"], "-")))");
  ASSERT_TRUE(v.ok());
  o = v->execute(ctx);
  ASSERT_TRUE(o.value.isString());
  EXPECT_EQ(o.value.asString(), "error-x");

  // Editors are not in this table.
  auto s = p->parseStatement(R"(noop() where true)");
  EXPECT_TRUE(s.ok());
  EXPECT_FALSE(p->parseStatement(R"(set(attributes["x"], 1))").ok());
  EXPECT_THAT(p->parseStatement("value()").error().text(),
              HasSubstr("incorrect number of arguments"));
  EXPECT_THAT(p->parseStatement(R"(value(attributes["a"], attributes["b"]))").error().text(),
              HasSubstr("incorrect number of arguments"));

  // A table entry stored under another name is refused.
  FunctionTable wrong;
  wrong["x"] = FunctionFactory{"y", {}, [](const Args&) -> Result<ExprFunc> { return ExprFunc(); }};
  EXPECT_FALSE(Parser::make(ContextKind::Log, std::move(wrong)).ok());
}

struct PathCase {
  ContextKind kind;
  std::string statement;
  std::string check;  // condition that holds afterwards, on the same context
};

TEST_F(EngineTest, PathsReadAndWriteInEveryContext) {
  const PathCase cases[] = {
      {ContextKind::Log, R"(set(severity_text, "WARN"))", R"(severity_text == "WARN")"},
      {ContextKind::Log, "set(severity_number, SEVERITY_NUMBER_WARN)", "severity_number == 13"},
      {ContextKind::Log, R"(set(body, {"a": {"b": 1}}))", R"(body["a"]["b"] == 1)"},
      {ContextKind::Log, R"(set(log.body, {"k": "v"}))", R"(IsMap(body) and body["k"] == "v")"},
      {ContextKind::Log, R"(set(body, [1, 2]))", "body[1] == 2 and Len(body) == 2"},
      {ContextKind::Log, R"(set(body.string, "s"))", R"(body == "s")"},
      {ContextKind::Log, "set(time_unix_nano, 5)", "time_unix_nano == 5 and time == Unix(0, 5)"},
      {ContextKind::Log, "set(observed_time, Unix(2))", "observed_time_unix_nano == 2000000000"},
      {ContextKind::Log, "set(flags, 1)", "flags == 1"},
      {ContextKind::Log, "set(dropped_attributes_count, 3)", "dropped_attributes_count == 3"},
      {ContextKind::Log, R"(set(trace_id.string, "000102030405060708090a0b0c0d0e0f"))",
       "trace_id == TraceID(0x000102030405060708090a0b0c0d0e0f)"},
      {ContextKind::Log, "set(span_id, SpanID(0x0807060504030201))",
       R"(span_id.string == "0807060504030201")"},
      {ContextKind::Log, R"(set(event_name, "login"))", R"(log.event_name == "login")"},
      {ContextKind::Log, R"(set(attributes["new"]["deep"], "x"))",
       R"(attributes["new"]["deep"] == "x")"},
      {ContextKind::Log, R"(set(attributes["list"][0], "z"))", R"(attributes["list"][0] == "z")"},
      {ContextKind::Log, R"(set(attributes["fresh"][2], 1))", R"(Len(attributes["fresh"]) == 3)"},
      {ContextKind::Log, R"(set(resource.attributes["r"], 1))", R"(resource.attributes["r"] == 1)"},
      {ContextKind::Log, "set(resource.dropped_attributes_count, 2)",
       "resource.dropped_attributes_count == 2"},
      {ContextKind::Log, R"(set(scope.name, "other"))", R"(instrumentation_scope.name == "other")"},
      {ContextKind::Log, R"(set(instrumentation_scope.attributes["k"], "v"))",
       R"(scope.attributes["k"] == "v")"},
      {ContextKind::Log, R"(set(attributes, {"only": 1}))", R"(Len(attributes) == 1)"},
      {ContextKind::Log, R"(set(attributes["copy"], attributes))",
       R"(attributes["copy"]["level"] == "error")"},
      {ContextKind::Log, R"(set(attributes["nested"]["self"], attributes["nested"]))",
       R"(attributes["nested"]["self"]["inner"] == "v")"},
      // A text taken from inside the value it replaces.
      {ContextKind::Log, R"(set(attributes["nested"], attributes["nested"]["inner"]))",
       R"(attributes["nested"] == "v")"},
      {ContextKind::Log, R"(set(attributes["missing"], attributes["nothing"]))",
       R"(IsEmpty(attributes["missing"]) and Len(attributes) == 8)"},
      {ContextKind::Span, R"(set(name, "x"))", R"(name == "x" and span.name == "x")"},
      {ContextKind::Span, "set(kind, SPAN_KIND_CLIENT)",
       R"(kind == 3 and kind.string == "Client")"},
      {ContextKind::Span, R"(set(kind.string, "Producer"))",
       R"(kind.deprecated_string == "SPAN_KIND_PRODUCER")"},
      {ContextKind::Span, "set(status.code, STATUS_CODE_OK)", "status.code == 1"},
      {ContextKind::Span, R"(set(status.message, "m"))", R"(status.message == "m")"},
      {ContextKind::Span, R"(set(trace_state["a"], "b"))",
       R"(trace_state == "a=b" and trace_state["a"] == "b")"},
      {ContextKind::Span, "set(start_time_unix_nano, 1)",
       "end_time - start_time == Duration(\"4.999999ms\")"},
      {ContextKind::Span, R"(set(parent_span_id.string, "0102030405060708"))",
       "IsRootSpan() == false"},
      {ContextKind::Span, R"(set(span.attributes["x"], 1))", R"(attributes["x"] == 1)"},
      {ContextKind::Span, "set(dropped_events_count, 4)", "dropped_events_count == 4"},
      {ContextKind::SpanEvent, R"(set(name, "ev"))",
       R"(spanevent.name == "ev" and span.name == "GET /users")"},
      {ContextKind::SpanEvent, R"(set(span.attributes["from_event"], "y"))",
       R"(span.attributes["from_event"] == "y" and event_index == 0)"},
      {ContextKind::SpanEvent, "set(time_unix_nano, 7)", "time == Unix(0, 7)"},
      {ContextKind::Metric, R"(set(name, "mem"))",
       R"(metric.name == "mem" and type == METRIC_DATA_TYPE_GAUGE)"},
      {ContextKind::Metric, R"(set(description, "d"))", R"(description == "d")"},
      {ContextKind::Metric, R"(set(unit, "By"))",
       R"(unit == "By" and aggregation_temporality == nil)"},
      {ContextKind::Metric, R"(set(metadata["m"], "x"))", R"(metadata["m"] == "x")"},
      {ContextKind::DataPoint, "set(value_int, 9)", R"(value_int == 9 and metric.name == "cpu")"},
      {ContextKind::DataPoint, "set(value_double, 1.5)", "value_double == 1.5 and value_int == 0"},
      {ContextKind::DataPoint, R"(set(attributes["core"], "1"))",
       R"(datapoint.attributes["core"] == "1")"},
      {ContextKind::DataPoint, "set(start_time_unix_nano, 4)", "start_time == Unix(0, 4)"},
      {ContextKind::DataPoint, "set(flags, FLAG_NO_RECORDED_VALUE)", "flags == 1"},
      {ContextKind::DataPoint, "set(count, 3)", "count == nil"},
      {ContextKind::DataPoint, R"(set(metric.name, "m2"))",
       R"(metric.type == METRIC_DATA_TYPE_GAUGE and metric.name == "m2")"},
      {ContextKind::Resource, R"(set(attributes["a"], "b"))", R"(resource.attributes["a"] == "b")"},
      {ContextKind::Resource, "set(cache[\"c\"], 1)", "cache[\"c\"] == 1"},
      {ContextKind::Scope, R"(set(name, "n"))",
       R"(scope.name == "n" and resource.attributes["pid"] == 42)"},
      {ContextKind::Scope, R"(set(version, "v"))", R"(instrumentation_scope.version == "v")"},
      // Whole objects: read as objects of their type, written only from the same type.
      {ContextKind::Span, R"(set(attributes["e"], Len(span.events)))",
       R"(attributes["e"] == 1 and IsList(span.links) and not IsList(span.status))"},
      {ContextKind::Span, "set(span.links, span.events)",
       "Len(span.links) == 1 and span.links != span.events and span.status == span.status"},
      {ContextKind::Span, R"(set(span.status, "x"))",
       R"(span.status.code == STATUS_CODE_ERROR and not IsEmpty(span.status))"},
      {ContextKind::Log, "set(resource, resource)",
       R"(resource != instrumentation_scope and resource.attributes["pid"] == 42)"},
      {ContextKind::SpanEvent, R"(set(attributes["n"], span.name))",
       R"(attributes["n"] == "GET /users" and span == span)"},
      {ContextKind::SpanLink, R"(set(spanlink.attributes["s"], span.name))",
       R"(spanlink.attributes["s"] == "GET /users" and spanlink.trace_state == "k=v")"},
      {ContextKind::SpanLink, "set(spanlink.flags, 1)",
       R"(flags == 1 and attributes["link.kind"] == "follows" and Len(span.links) == 1)"},
      {ContextKind::Metric, R"(set(metadata["n"], Len(data_points)))",
       R"(metadata["n"] == 1 and IsList(metric.data_points))"},
      {ContextKind::DataPoint, R"(set(attributes["n"], Len(exemplars)))",
       R"(attributes["n"] == 1 and quantile_values == nil and positive == nil)"},
      {ContextKind::Exemplar, "set(exemplar.int_value, 3)",
       R"(exemplar.int_value == 3 and datapoint.value_int == 7 and metric.name == "cpu")"},
      {ContextKind::Exemplar, R"(set(exemplar.filtered_attributes["user"], "u2"))",
       R"(exemplar.filtered_attributes["user"] == "u2" and exemplar.double_value == 1.5)"},
  };
  for (const auto& c : cases) {
    SetUp();
    log.Clear();
    span.Clear();
    metric.Clear();
    resource.Clear();
    scope.Clear();
    SetUp();
    auto p = parser(c.kind);
    auto st = p.parseStatement(c.statement);
    ASSERT_TRUE(st.ok()) << c.statement << ": " << st.error().text();
    auto check = p.parseCondition(c.check);
    ASSERT_TRUE(check.ok()) << c.check << ": " << check.error().text();
    auto ctx = ctxFor(c.kind);
    Outcome out = st->execute(ctx);
    EXPECT_FALSE(out.error) << c.statement << ": " << out.error.text();
    auto held = check->eval(ctx);
    ASSERT_TRUE(held.ok()) << c.check << ": " << held.error().text();
    EXPECT_TRUE(*held) << c.statement << " then " << c.check;
  }
}

// nil empties maps, values and lists; scalars and whole objects refuse it.
TEST_F(EngineTest, SettingNilFollowsThePathType) {
  struct Case {
    ContextKind kind;
    const char* statement;
    const char* check;  // holds afterwards (when the statement succeeds)
    const char* error;  // or the statement's error
  };
  const Case cases[] = {
      {ContextKind::Log, "set(attributes, nil)", "Len(attributes) == 0", ""},
      {ContextKind::Log, "set(resource.attributes, nil)", "Len(resource.attributes) == 0", ""},
      {ContextKind::Log, R"(set(attributes["level"], nil))",
       R"(attributes["level"] == nil and Len(attributes) == 7)", ""},
      {ContextKind::Log, "set(body, nil)", "body == nil", ""},
      {ContextKind::Log, "set(cache, nil)", "Len(cache) == 0", ""},
      {ContextKind::Log, "set(severity_text, nil)", "", R"(cannot set "severity_text" to nil)"},
      {ContextKind::Log, "set(time, nil)", "", R"(cannot set "time" to nil)"},
      {ContextKind::Log, "set(trace_id, nil)", "", R"(cannot set "trace_id" to nil)"},
      {ContextKind::Log, "set(resource, nil)", "", R"(cannot set "resource" to nil)"},
      {ContextKind::Span, "set(span.status, nil)", "", R"(cannot set "status" to nil)"},
      {ContextKind::Span, "set(trace_state, nil)", "", R"(cannot set "trace_state" to nil)"},
      {ContextKind::Span, "set(kind.string, nil)", "", R"(cannot set "kind.string" to nil)"},
      {ContextKind::SpanLink, "set(spanlink.flags, nil)", "", R"(cannot set "flags" to nil)"},
      {ContextKind::DataPoint, "set(value_int, nil)", "", R"(cannot set "value_int" to nil)"},
  };
  for (const auto& c : cases) {
    SetUp();
    EXPECT_EQ(run(c.statement, c.kind), c.error) << c.statement;
    if (*c.check) {
      EXPECT_EQ(cond(c.check, c.kind), "true") << c.statement;
    }
  }
}

TEST_F(EngineTest, WholeObjectsCannotBeStoredOrMeasured) {
  EXPECT_EQ(run(R"(set(attributes["s"], span.status))", ContextKind::Span),
            "cannot store a value of type ptrace.Status");
  EXPECT_THAT(eval("Len(span.status)", ContextKind::Span),
              HasSubstr("unsupported type: ptrace.Status"));
}

// A text of the fields the copy test below sets, of an object of each type it copies.
std::string attributesText(const pdata::KeyValues& kvs) {
  std::string out;
  for (const auto& kv : kvs) {
    absl::StrAppend(&out, std::string(kv.key()), "=", pdata::asText(kv.value()), ",");
  }
  return out;
}
std::string pointsText(const pdata::List<pdata::NumberDataPoint>& points) {
  std::string out;
  for (const auto& p : points) absl::StrAppend(&out, p.as_double(), ";");
  return out;
}
std::string objectText(const ObjectRef& o) {
  if (o.type == "ptrace.Status") {
    const auto& s = *static_cast<const pdata::Status*>(o.target);
    return absl::StrCat(static_cast<int>(s.code()), " ", std::string(s.message()));
  }
  if (o.type == "ptrace.SpanEventSlice") {
    std::string out;
    for (const auto& e : *static_cast<const pdata::List<pdata::SpanEvent>*>(o.target)) {
      absl::StrAppend(&out, std::string(e.name()), ";");
    }
    return out;
  }
  if (o.type == "ptrace.SpanLinkSlice") {
    std::string out;
    for (const auto& l : *static_cast<const pdata::List<pdata::SpanLink>*>(o.target)) {
      absl::StrAppend(&out, std::string(l.trace_state()), ";");
    }
    return out;
  }
  if (o.type == "pcommon.Resource") {
    return attributesText(static_cast<const pdata::Resource*>(o.target)->attributes());
  }
  if (o.type == "pmetric.NumberDataPointSlice") {
    return pointsText(*static_cast<const pdata::List<pdata::NumberDataPoint>*>(o.target));
  }
  if (o.type == "pmetric.Metric") {
    const auto& m = *static_cast<const pdata::Metric*>(o.target);
    return absl::StrCat(std::string(m.name()), " ", pointsText(m.sum().data_points()));
  }
  return "unknown type " + std::string(o.type);
}

// Writing a whole object copies one of the same type from another item (what a statement reads
// from one record and a caller writes to another).
TEST_F(EngineTest, WholeObjectsCopyOverObjectsOfTheirType) {
  struct Case {
    ContextKind kind;
    const char* path;
  };
  auto& other = make<pdata::Span>();
  other.mutable_status()->set_message("boom");
  other.add_events()->set_name("e1");
  other.add_events()->set_name("e2");
  other.add_links()->set_trace_state("a=b");
  auto& otherResource = make<pdata::Resource>();
  pdata::AttributeMap(otherResource.mutable_attributes()).putStr("host", "h");
  auto& otherMetric = make<pdata::Metric>();
  otherMetric.set_name("sum");
  otherMetric.mutable_sum()->add_data_points()->set_as_double(2.5);
  for (const Case& c :
       {Case{ContextKind::Span, "status"}, Case{ContextKind::Span, "span.events"},
        Case{ContextKind::SpanEvent, "span.links"}, Case{ContextKind::Log, "resource"},
        Case{ContextKind::DataPoint, "metric.data_points"},
        Case{ContextKind::DataPoint, "metric"}}) {
    auto from = [&] {
      if (c.kind == ContextKind::DataPoint) {
        return TransformContext::forMetric(otherMetric, scope, otherResource);
      }
      return TransformContext::forSpan(other, scope, otherResource);
    }();
    auto to = ctxFor(c.kind);
    auto p = parser(c.kind);
    auto e = p.parseValueExpression(c.path);
    ASSERT_TRUE(e.ok()) << c.path << ": " << e.error().text();
    // Read from the other item, write through the path's own setter.
    auto value = e->eval(from);
    ASSERT_TRUE(value.ok()) << c.path;
    ASSERT_TRUE(value->isObject()) << c.path;
    std::vector<std::string> segments = absl::StrSplit(c.path, '.');
    auto gs = resolvePath(c.kind, segments, {});
    ASSERT_TRUE(gs.ok());
    ASSERT_FALSE(gs->setter(to, *value)) << c.path;
    auto again = e->eval(to);
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(objectText(again->asObject()), objectText(value->asObject())) << c.path;
  }
  EXPECT_EQ(span.status().message(), "boom");
  EXPECT_EQ(span.events_size(), 2);
  EXPECT_EQ(span.links(0).trace_state(), "a=b");
  EXPECT_EQ(attributesText(resource.attributes()), "host=h,");
  EXPECT_EQ(metric.name(), "sum");
}

// Trace state entries follow the W3C rules: a key or value that breaks them, or a trace state that
// does, leaves the span as it was.
TEST_F(EngineTest, TraceStateKeysFollowTheW3CRules) {
  std::string full;
  for (int i = 0; i < 32; ++i) absl::StrAppend(&full, i ? "," : "", "k", i, "=", i);
  std::string fullAfter = "new=v";
  for (int i = 0; i < 31; ++i) absl::StrAppend(&fullAfter, ",k", i, "=", i);
  const std::string key256 = absl::StrCat("a", std::string(255, 'b'));
  struct Case {
    std::string before, key, value, after;
  };
  const Case cases[] = {
      {"", "k", "v", "k=v"},
      {"a=1,b=2", "b", "3", "b=3,a=1"},
      {"a=1 , b=2", "c", "3", "c=3,a=1,b=2"},
      {"a=1", "vendor-1_x*/y", "v", "vendor-1_x*/y=v,a=1"},
      {"a=1", "1tenant@sys", "v", "1tenant@sys=v,a=1"},
      {"a=1", key256, "v", key256 + "=v,a=1"},
      {"a=1", key256 + "b", "v", "a=1"},
      {"a=1", "Upper", "v", "a=1"},
      {"a=1", "1abc", "v", "a=1"},
      {"a=1", "t@Sys", "v", "a=1"},
      {"a=1", "t@s234567890abcd", "v", "t@s234567890abcd=v,a=1"},
      {"a=1", "t@s234567890abcde", "v", "a=1"},
      {"a=1", "k", "has,comma", "a=1"},
      {"a=1", "k", "x=y", "a=1"},
      {"a=1", "k", "trailing ", "a=1"},
      {"a=1", "k", "", "a=1"},
      {"a=1,a=2", "k", "v", "a=1,a=2"},
      {"bad", "k", "v", "bad"},
      {full, "new", "v", fullAfter},
  };
  for (const auto& c : cases) {
    span.set_trace_state(c.before);
    EXPECT_EQ(run(absl::StrCat("set(trace_state[", strings::quote(c.key), "], ",
                               strings::quote(c.value), ")"),
                  ContextKind::Span),
              "")
        << c.key;
    EXPECT_EQ(span.trace_state(), c.after) << c.before << " + " << c.key << "=" << c.value;
  }
  span.set_trace_state("a=1, b=2");
  EXPECT_EQ(eval(R"(trace_state["b"])", ContextKind::Span), R"("2")");
  EXPECT_EQ(eval(R"(trace_state["zz"])", ContextKind::Span), R"("")");
  span.set_trace_state("A=1");
  EXPECT_EQ(eval(R"(trace_state["A"])", ContextKind::Span), "null");
}

TEST_F(EngineTest, ContextsBuiltFromBatchContainersSeeSchemaUrls) {
  auto& rl = make<pdata::ResourceLogs>();
  rl.set_schema_url("https://schemas/r");
  auto* sl = rl.add_scope_logs();
  sl->set_schema_url("https://schemas/s");
  sl->mutable_scope()->set_name("lib");
  auto* rec = sl->add_log_records();
  auto p = parser();
  auto st = p.parseStatement(R"(set(instrumentation_scope.schema_url, "https://schemas/new"))");
  ASSERT_TRUE(st.ok());
  auto check =
      p.parseCondition(R"(resource.schema_url == "https://schemas/r" and scope.name == "lib")");
  ASSERT_TRUE(check.ok());
  auto ctx = TransformContext::forLog(rl, *sl, *rec);
  EXPECT_FALSE(st->execute(ctx).error);
  EXPECT_EQ(sl->schema_url(), "https://schemas/new");
  EXPECT_TRUE(*check->eval(ctx));
  // Without containers the schema URLs read as nil and writes change nothing.
  auto bare = logCtx();
  EXPECT_EQ(cond("resource.schema_url == nil"), "true");
  EXPECT_FALSE(st->execute(bare).error);
}

TEST_F(EngineTest, WritingThroughAKeyOfTheWrongKindFails) {
  EXPECT_EQ(run(R"(set(body["k"], 1))"), "type Str does not support string indexing");
  EXPECT_EQ(run(R"(set(attributes["list"]["k"], 1))"), "slice values must be indexed by an int64");
  EXPECT_EQ(run(R"(set(attributes["list"][9], 1))"), "index 9 out of bounds");
  EXPECT_EQ(run(R"(set(attributes["huge"][999999999], 1))"), "index 999999999 out of bounds");
  EXPECT_EQ(run(R"(set(attributes["t"], Now()))"), "cannot store a value of type time.Time");
  EXPECT_EQ(attr("t"), "<absent>");
  // Wrong kinds for typed fields change nothing (as the language defines).
  EXPECT_EQ(run(R"(set(severity_number, "high"))"), "");
  EXPECT_EQ(log.severity_number(), 17);
}

TEST_F(EngineTest, DynamicKeysMustBeStringsOrInts) {
  EXPECT_EQ(cond(R"(attributes[attributes["n"]] == nil)"),
            "error: non-string indexing is not supported");
  EXPECT_EQ(cond(R"(attributes["list"][attributes["n"]] == nil)"), "error: index 5 out of bounds");
  EXPECT_EQ(cond(R"(attributes[attributes["flag"]] == nil)"),
            "error: invalid key type: bool (a key must be a string or an int64)");
}

TEST_F(EngineTest, ASequenceStopsBeforeItsNextStatementOnceItsRequestIsDone) {
  auto p = parser();
  auto sts = p.parseStatements({R"(set(attributes["a"], 1))", R"(set(attributes["b"], 2))"});
  ASSERT_TRUE(sts.ok());
  const RequestContext request = RequestContext::background().withCancel();
  auto ctx = logCtx();
  ctx.withRequest(&request);
  // Every mode stops: the request's end is no statement's failure.
  StatementSequence seq(*sts, ErrorMode::Ignore);
  EXPECT_FALSE(seq.execute(ctx));
  EXPECT_EQ(attr("b"), "2");
  log.mutable_attributes()->Clear();
  request.cancel();
  EXPECT_EQ(seq.execute(ctx).text(), "context canceled");
  EXPECT_EQ(attr("a"), "<absent>");
}

TEST_F(EngineTest, ASequenceLooksAtItsRequestEveryFourthStatement) {
  // The request ends in the second statement: the third and fourth still run, the fifth does not.
  const RequestContext request = RequestContext::background().withCancel();
  FunctionTable t = standardFunctions(ContextKind::Log);
  addFunction(t, FunctionFactory{"cancel", {}, [&request](const Args&) -> Result<ExprFunc> {
                                   return ExprFunc([&request](TransformContext&) -> Result<Value> {
                                     request.cancel();
                                     return Value();
                                   });
                                 }});
  auto p = Parser::make(ContextKind::Log, std::move(t));
  ASSERT_TRUE(p.ok());
  auto sts = p->parseStatements({R"(set(attributes["s1"], 1))", "cancel()",
                                 R"(set(attributes["s3"], 3))", R"(set(attributes["s4"], 4))",
                                 R"(set(attributes["s5"], 5))"});
  ASSERT_TRUE(sts.ok());
  auto ctx = logCtx();
  ctx.withRequest(&request);
  EXPECT_EQ(StatementSequence(*sts, ErrorMode::Propagate).execute(ctx).text(), "context canceled");
  EXPECT_EQ(attr("s1"), "1");
  EXPECT_EQ(attr("s3"), "3");
  EXPECT_EQ(attr("s4"), "4");
  EXPECT_EQ(attr("s5"), "<absent>");
}

TEST_F(EngineTest, ErrorModesOfSequences) {
  auto p = parser();
  auto sts = p.parseStatements({R"(set(attributes["a"], 1 / 0))", R"(set(attributes["b"], 2))"});
  ASSERT_TRUE(sts.ok());
  std::vector<std::string> ignored;
  StatementSequence ignore(*sts, ErrorMode::Ignore,
                           [&](const std::string& text, const Error&) { ignored.push_back(text); });
  auto ctx = logCtx();
  EXPECT_FALSE(ignore.execute(ctx));
  EXPECT_EQ(ignored, std::vector<std::string>{R"(set(attributes["a"], 1 / 0))"});
  EXPECT_EQ(attr("b"), "2");

  log.mutable_attributes()->Clear();
  StatementSequence propagate(*sts, ErrorMode::Propagate);
  Error err = propagate.execute(ctx);
  EXPECT_EQ(
      err.text(),
      R"(failed to execute statement: set(attributes["a"], 1 / 0), attempted to divide by 0)");
  EXPECT_EQ(attr("b"), "<absent>");

  auto conds = p.parseConditions({"1 / 0 == 1", "true"});
  ASSERT_TRUE(conds.ok());
  EXPECT_TRUE(*ConditionSequence(*conds, ErrorMode::Silent).eval(ctx));
  auto failed = ConditionSequence(*conds, ErrorMode::Propagate).eval(ctx);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().text(),
            "failed to eval condition: 1 / 0 == 1, attempted to divide by 0");
  EXPECT_FALSE(*ConditionSequence(*conds, ErrorMode::Ignore, ConditionLogic::And).eval(ctx));

  EXPECT_EQ(*parseErrorMode("silent"), ErrorMode::Silent);
  EXPECT_FALSE(parseErrorMode("loud").ok());

  // Every text is parsed; the errors of those that fail, one per line and in their order.
  auto bad = p.parseStatements({"set(", R"(set(attributes["ok"], 1))", "nope()"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            p.parseStatement("set(").error().text() + "\n" + p.parseStatement("nope()").error().text());
  EXPECT_THAT(bad.error().text(), StartsWith("unable to parse OTTL statement \"set(\": "));
  auto one = p.parseStatements({R"(set(attributes["ok"], 1))", "nope()"});
  ASSERT_FALSE(one.ok());
  EXPECT_EQ(one.error().text(), p.parseStatement("nope()").error().text());
  auto badConds = p.parseConditions({"true", "nope(", "1 =="});
  ASSERT_FALSE(badConds.ok());
  EXPECT_EQ(badConds.error().text(), p.parseCondition("nope(").error().text() + "\n" +
                                         p.parseCondition("1 ==").error().text());
  EXPECT_THAT(badConds.error().text(), StartsWith("unable to parse OTTL condition \"nope(\": "));
}

TEST_F(EngineTest, DeepNestingIsRefused) {
  std::string deep = std::string(200, '(') + "true" + std::string(200, ')');
  EXPECT_THAT(cond(deep), HasSubstr("nested too deeply"));
  std::string notChain;
  for (int i = 0; i < 300; ++i) notChain += "not ";
  EXPECT_THAT(cond(notChain + "true"), HasSubstr("nested too deeply"));
  std::string sum = "1";
  for (int i = 0; i < 300; ++i) sum += " + 1";
  EXPECT_THAT(eval(sum), HasSubstr("nested too deeply"));
  std::string lists = std::string(150, '[') + std::string(150, ']');
  EXPECT_THAT(eval(lists), HasSubstr("nested too deeply"));
  std::string keys = "attributes";
  for (int i = 0; i < 150; ++i) keys += "[attributes";
  EXPECT_THAT(eval(keys), HasSubstr("unable to parse"));
  std::string manyKeys = "attributes";
  for (int i = 0; i < 65; ++i) manyKeys += "[\"k\"]";
  EXPECT_THAT(eval(manyKeys), HasSubstr("too many keys"));
  // Moderate nesting is fine.
  EXPECT_EQ(cond(std::string(30, '(') + "true" + std::string(30, ')')), "true");
}

// A text is parsed once and its tree kept for the next parses, within the cache's bounds; texts
// that do not parse, and texts too long to keep, are parsed each time.
TEST(ParsedTrees, ATextIsParsedOnceWithinTheBounds) {
  const std::string st = R"(set(attributes["parsed.once"], "v") where body == "x")";
  auto first = ast::parsedStatement(st);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(ast::parsedStatement(st)->get(), first->get());
  auto cond = ast::parsedExpression(R"(attributes["parsed.once"] != nil)");
  ASSERT_TRUE(cond.ok());
  EXPECT_EQ(ast::parsedExpression(R"(attributes["parsed.once"] != nil)")->get(), cond->get());

  for (int i = 0; i < 2; ++i) {
    auto bad = ast::parsedStatement(R"(set(attributes["x"], )");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), ast::parseStatement(R"(set(attributes["x"], )").error().text());
  }
  const std::string longText =
      "set(attributes[\"x\"], \"" + std::string(ast::kMaxParsedTextBytes, 'v') + "\")";
  auto long1 = ast::parsedStatement(longText);
  ASSERT_TRUE(long1.ok());
  EXPECT_NE(ast::parsedStatement(longText)->get(), long1->get());

  // The least recently used text goes first once the cache holds its most.
  for (size_t i = 0; i < ast::kMaxParsedTexts; ++i) {
    ASSERT_TRUE(ast::parsedStatement("set(attributes[\"k" + std::to_string(i) + "\"], 1)").ok());
  }
  EXPECT_NE(ast::parsedStatement(st)->get(), first->get());
}

// The trees are shared read-only: statements compiled from one tree in parsers of other contexts
// and functions, and run, answer as each parser compiles them.
TEST_F(EngineTest, OneParsedTextCompilesInEveryParser) {
  const std::string text = R"(set(attributes["shared"], Concat(["a", "b"], "-")))";
  auto logs = parser();
  auto onLog = logs.parseStatement(text);
  ASSERT_TRUE(onLog.ok());
  ASSERT_TRUE(parser(ContextKind::Span).parseStatement(text).ok());
  auto bare = Parser::make(ContextKind::Log, standardConverters(ContextKind::Log));
  ASSERT_TRUE(bare.ok());
  EXPECT_FALSE(bare->parseStatement(text).ok());  // no editors in that table
  auto ctx = logCtx();
  ASSERT_FALSE(onLog->execute(ctx).error);
  EXPECT_EQ(pdata::getAttribute(*log.mutable_attributes(), "shared")->string_value(), "a-b");
}

TEST(Conversions, FromDynamicRefusesATimeOrDurationInsideAListOrMap) {
  using pdata::DynamicValue;
  auto good =
      fromDynamic(DynamicValue::ofList({DynamicValue::ofString("a"), DynamicValue::ofInt(2)}));
  ASSERT_TRUE(good.ok()) << good.error().text();
  ASSERT_TRUE(good->isSlice());
  EXPECT_EQ(good->asSlice()->size(), 2);

  const std::vector<std::pair<DynamicValue, std::string>> refused = {
      {DynamicValue::ofList({DynamicValue::ofTime(absl::UnixEpoch())}),
       "<Invalid value type time.Time>"},
      {DynamicValue::ofMap({{"d", DynamicValue::ofDuration(absl::Seconds(1))}}),
       "<Invalid value type time.Duration>"},
  };
  for (const auto& [in, want] : refused) {
    auto r = fromDynamic(in);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().text(), want);
  }
}

}  // namespace
}  // namespace platform::ottl
