#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <thread>

#include "platform/exprlang/program.h"
#include "platform/exprlang/test_values.h"
#include "platform/memory/budget.h"
#include "platform/testenv/slow_search.h"

namespace platform::exprlang {
namespace {

using namespace testing;  // NOLINT: the value constructors
using ::testing::HasSubstr;
using ::testing::StartsWith;

const absl::Time kStamp = absl::FromUnixNanos(1704164645678000000);  // 2024-01-02T03:04:05.678Z

DynamicMap testEnv() {
  DynamicMap env;
  env["attributes"] = M({{"level", S("error")},
                         {"n", I64(5)},
                         {"http.status", I64(500)},
                         {"tags", L({S("a"), S("b")})},
                         {"ratio", D(0.25)}});
  env["body"] =
      M({{"user", M({{"name", S("bob")}})},
         {"msg", S("Failed password for bob")},
         {"items",
          L({M({{"size", I64(3)}, {"name", S("x")}}), M({{"size", I64(10)}, {"name", S("y")}})})}});
  env["resource"] = M({{"service.name", S("auth")}});
  env["severity_number"] = I32(17);
  env["severity_enum"] = S("Error");
  env["timestamp"] = T(kStamp);
  env["name"] = S("world");
  return env;
}

Result<DynamicValue> run(std::string_view text, const std::vector<Option>& options,
                         const DynamicMap& env) {
  Result<std::shared_ptr<const Program>> p = compile(text, options);
  if (!p.ok()) return p.error();
  return (*p)->run(env);
}

struct Case {
  const char* expr;
  DynamicValue want;
};

void expectCases(const std::vector<Case>& cases) {
  const DynamicMap env = testEnv();
  for (const auto& c : cases) {
    Result<DynamicValue> r = run(c.expr, {Option::AllowUndefinedVariables}, env);
    ASSERT_TRUE(r.ok()) << c.expr << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.expr;
  }
}

absl::Time utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return absl::FromCivil(absl::CivilSecond(y, mo, d, h, mi, s), absl::UTCTimeZone());
}

TEST(Language, Literals) {
  expectCases({
      {"42", I(42)},
      {"0x2A", I(42)},
      {"0o52", I(42)},
      {"0b101010", I(42)},
      {"1_000_000", I(1000000)},
      {"-9223372036854775808", I(std::numeric_limits<int64_t>::min())},
      {"3.5", D(3.5)},
      {".5", D(0.5)},
      {"1e3", D(1000)},
      {"2.5e-1", D(0.25)},
      {R"("a\tb\n\u00e9\x41\101")", S("a\tb\n\xC3\xA9"
                                      "AA")},
      {R"('it\'s')", S("it's")},
      {"`raw\\n`", S("raw\\n")},
      {"true", B(true)},
      {"false", B(false)},
      {"nil", N()},
      {"[1, 'a', nil]", L({I(1), S("a"), N()})},
      {"[]", L({})},
      {"{}", M({})},
      {R"({a: 1, 'b c': 2, ("k" + "2"): name})",
       M({{"a", I(1)}, {"b c", I(2)}, {"k2", S("world")}})},
      {"/* comment */ 1 // trailing", I(1)},
      // Bytes literals: UTF-8 for other characters, byte escapes, no \u.
      {R"(b"abc")", DynamicValue::ofBytes("abc")},
      {R"(B'\xff\x00')", DynamicValue::ofBytes(std::string("\xff\x00", 2))},
      {"b\"\xC3\xBF\"", DynamicValue::ofBytes("\xC3\xBF")},
      {R"(b"\101\n")", DynamicValue::ofBytes("A\n")},
      {R"(len(b"abc") + len(b''))", I(3)},
      {R"(b"a" == b"a")", B(true)},
      // Numbers as map keys are the text they are written as.
      {R"({1: "one"}["1"])", S("one")},
      {R"("1" in {1: "one"})", B(true)},
      {R"({2.5: "x", 0x10: "y"})", M({{"2.5", S("x")}, {"0x10", S("y")}})},
  });
}

TEST(Language, MemberAccess) {
  expectCases({
      {"attributes.level", S("error")},
      {R"(attributes["http.status"])", I64(500)},
      {"body.user.name", S("bob")},
      {"body.user.missing", N()},
      {"attributes.missing", N()},
      {"missingName", N()},
      {R"(resource["service.name"])", S("auth")},
      {"$env.name", S("world")},
      {R"($env["severity_enum"])", S("Error")},
      {"attributes.tags[0]", S("a")},
      {"attributes.tags[-1]", S("b")},
      {"body.items[1].size", I64(10)},
      {"body.nope?.name", N()},
      {"missing?.a.b.c", N()},
      {"missing?.[0].b", N()},
      {"attributes?.level", S("error")},
      {"(missing?.a) ?? 'none'", S("none")},
      {"attributes.missing ?? 'd'", S("d")},
      {"attributes.level ?? 'd'", S("error")},
      {"nil ?? nil ?? 3", I(3)},
      {"severity_number", I32(17)},
      {"timestamp", T(kStamp)},
  });
}

TEST(Language, Arithmetic) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  expectCases({
      {"attributes.n + 1", I(6)},
      {"severity_number + 1", I(18)},
      {"1 + 2.5", D(3.5)},
      {"7 / 2", D(3.5)},
      {"1 / 0", D(std::numeric_limits<double>::infinity())},
      {"7 % 3", I(1)},
      {"-7 % 3", I(-1)},
      {"2 ** 10", D(1024)},
      {"2 ^ 3 ^ 2", D(512)},
      {"-2 ** 2", D(-4)},
      {"2 + 3 * 4", I(14)},
      {"(2 + 3) * 4", I(20)},
      {"10 - 2 - 3", I(5)},
      {"'a' + 'b'", S("ab")},
      {"9223372036854775807 + 1", I(kMin)},
      {"-9223372036854775808 - 1", I(kMax)},
      {"-9223372036854775808 * -1", I(kMin)},
      {"-9223372036854775808 % -1", I(0)},
      {"-(-9223372036854775808)", I(kMin)},
      {"-attributes.n", I(-5)},
      {"-attributes.ratio", D(-0.25)},
      {"+attributes.n", I(5)},
  });
}

TEST(Language, ComparisonAndLogic) {
  expectCases({
      {"1 < 2", B(true)},
      {"2.5 >= 2", B(true)},
      {"'a' < 'b'", B(true)},
      {"1 != 2", B(true)},
      {"attributes.n == 5.0", B(true)},
      {"attributes.n == '5'", B(false)},
      {"nil == nil", B(true)},
      {"attributes.missing == nil", B(true)},
      {"[1, 2] == [1, 2.0]", B(true)},
      {"{a: 1} == {a: 1.0}", B(true)},
      {"severity_number >= 17", B(true)},
      {"timestamp > date('2024-01-01')", B(true)},
      {"true and false", B(false)},
      {"true && true", B(true)},
      {"false or true", B(true)},
      {"false || false", B(false)},
      {"not true", B(false)},
      {"!false", B(true)},
      {"not (1 > 2)", B(true)},
      {"false and missing.x", B(false)},
      {"true or missing.x", B(true)},
      {R"(attributes["level"] == "error" and body.msg matches "password")", B(true)},
  });
}

TEST(Language, MembershipAndStrings) {
  expectCases({
      {"'a' in attributes.tags", B(true)},
      {"'z' not in attributes.tags", B(true)},
      {"'level' in attributes", B(true)},
      {"5 in [1, 5.0]", B(true)},
      {"body.msg matches '^Failed'", B(true)},
      {"body.msg matches 'password'", B(true)},
      {"body.msg matches 'Password'", B(false)},
      {"body.msg matches ''", B(true)},
      {"body.msg matches 'pass.ord'", B(true)},
      {"body.msg not matches 'x{2}'", B(true)},
      {"attributes.level matches attributes.level", B(true)},
      // Patterns are read in Go's syntax, constant or from the record.
      {"attributes.level matches '^(?<head>e)rr'", B(true)},
      {"attributes.level matches '(?<' + attributes.tags[0] + '>x)'", B(false)},
      {"body.msg contains 'password'", B(true)},
      {"'abc' not contains 'z'", B(true)},
      {"'abc' startsWith 'ab'", B(true)},
      {"'abc' endsWith 'bc'", B(true)},
      {"'abc' not startsWith 'b'", B(true)},
  });
}

TEST(Language, ConditionalsRangesSlicesLetPipe) {
  expectCases({
      {"attributes.n > 3 ? 'big' : 'small'", S("big")},
      {"false ? 1 : true ? 2 : 3", I(2)},
      {"if attributes.n > 10 { 1 } else if attributes.n > 3 { 2 } else { 3 }", I(2)},
      {"1..3", L({I(1), I(2), I(3)})},
      {"3..1", L({})},
      {"[1, 2, 3, 4][1:3]", L({I(2), I(3)})},
      {"[1, 2, 3][:-1]", L({I(1), I(2)})},
      {"[1, 2, 3][5:]", L({})},
      {"'h\xC3\xA9llo'[1:3]", S("\xC3\xA9l")},
      {"'abc'[1]", S("b")},
      {"let x = attributes.n; x * x", I(25)},
      {"let a = 1; let b = a + 1; a + b", I(3)},
      {"attributes.level | upper()", S("ERROR")},
      {"'a,b' | split(',') | join('-')", S("a-b")},
      {"1..4 | filter(# > 2)", L({I(3), I(4)})},
  });
}

TEST(Language, Builtins) {
  expectCases({
      {"len(attributes.tags)", I(2)},
      {"len('h\xC3\xA9llo')", I(5)},
      {"len(body)", I(3)},
      {"abs(-3)", I(3)},
      {"abs(-2.5)", D(2.5)},
      {"int(3.9)", I(3)},
      {"int(-3.9)", I(-3)},
      {"int('42')", I(42)},
      {"int(attributes.n)", I(5)},
      {"float(2)", D(2)},
      {"float('1e3')", D(1000)},
      {"string(42)", S("42")},
      {"string(1.5)", S("1.5")},
      {"string(1e21)", S("1e+21")},
      {"string([1, 'a'])", S("[1 a]")},
      {"string({a: 1})", S("map[a:1]")},
      {"string(nil)", S("<nil>")},
      {"string(timestamp)", S("2024-01-02 03:04:05.678 +0000 UTC")},
      {"type(1)", S("int")},
      {"type(1.5)", S("float")},
      {"type(nil)", S("nil")},
      {"type([])", S("array")},
      {"type({})", S("map")},
      {"lower('\xC3\x80"
       "B')",
       S("\xC3\xA0"
         "b")},
      {"upper('stra\xC3\x9F"
       "e')",
       S("STRA\xC3\x9F"
         "E")},
      {"trim('  x \\t')", S("x")},
      {"trim('xxhixx', 'x')", S("hi")},
      {"trimPrefix('prefix-a', 'prefix-')", S("a")},
      {"trimSuffix('a.log', '.log')", S("a")},
      {"split('a,b,c', ',')", L({S("a"), S("b"), S("c")})},
      {"split('a,b,c', ',', 2)", L({S("a"), S("b,c")})},
      {"split('abc', '')", L({S("a"), S("b"), S("c")})},
      {"splitAfter('a,b', ',')", L({S("a,"), S("b")})},
      {"replace('a-b-c', '-', '+')", S("a+b+c")},
      {"repeat('ab', 3)", S("ababab")},
      {"repeat('abc', 5)", S("abcabcabcabcabc")},
      {"repeat('', 5)", S("")},
      {"repeat('ab', 0)", S("")},
      {"lastIndexOf('abcabc', 'bc')", I(4)},
      {"indexOf('abc', '')", I(0)},
      {"indexOf('h\xC3\xA9llo', 'l')", I(2)},
      {"lastIndexOf('h\xC3\xA9llo', 'l')", I(3)},
      {"indexOf('a', 'z')", I(-1)},
      {"hasPrefix('abc', 'ab')", B(true)},
      {"hasSuffix('abc', 'x')", B(false)},
      {"join(['a', 'b'], ', ')", S("a, b")},
      {"join(['a', 'b'])", S("ab")},
      {"keys({b: 1, a: 2})", L({S("a"), S("b")})},
      {"values({b: 1, a: 2})", L({I(2), I(1)})},
      {"first([1, 2])", I(1)},
      {"last([1, 2])", I(2)},
      {"first([])", N()},
      {"get([1, 2], 5)", N()},
      {"get([1, 2], -1)", I(2)},
      {"get(attributes, 'level')", S("error")},
      {"toJSON({a: [1, 'x<']})", S("{\n  \"a\": [\n    1,\n    \"x\\u003c\"\n  ]\n}")},
      {"toJSON([])", S("[]")},
      {R"(fromJSON('{"a": [1, true, null]}'))", M({{"a", L({D(1), B(true), N()})}})},
      {"toBase64('hi')", S("aGk=")},
      {"fromBase64('aGk=')", S("hi")},
      {"duration('1h30m')", Dur(absl::Minutes(90))},
      {"duration('1.5s') + duration('500ms')", Dur(absl::Seconds(2))},
      {"duration('-1.5h')", Dur(-absl::Minutes(90))},
      {"string(duration('1500us'))", S("1.5ms")},
      {"string(duration('72h3m0.5s'))", S("72h3m0.5s")},
      {"date('2024-01-02')", T(utc(2024, 1, 2))},
      {"date('2024-01-02 03:04:05')", T(utc(2024, 1, 2, 3, 4, 5))},
      {"date('2024-01-02T03:04:05.5Z')", T(utc(2024, 1, 2, 3, 4, 5) + absl::Milliseconds(500))},
      {"date('02/01/2024', '02/01/2006')", T(utc(2024, 1, 2))},
      {"date('2024-01-02T10:00:00+02:00').Hour()", I(10)},
      {"date('2024-01-02 10:00', '2006-01-02 15:04', 'Europe/Paris').UTC().Hour()", I(9)},
      {"timezone('Europe/Paris')", S("Europe/Paris")},
      {"max(1, 5, 3)", I(5)},
      // Lists count by their numbers, nested to any depth.
      {"max([5, 7], 9, [[3, 12]])", I(12)},
      {"min([5, 7], 2, [[3, -1]])", I(-1)},
      {"max([1, [2, 3], [4.0, 5.0]])", D(5)},
      {"min([1, [2, 3], [4.0, 5.0]])", I(1)},
      {"max([], 5)", I(5)},
      {"max([[]])", N()},
      {"log2(8)", D(3)},
      {"log2(0.5)", D(-1)},
      {"min([4, 2.5])", D(2.5)},
      {"ceil(1.2)", D(2)},
      {"floor(-1.2)", D(-2)},
      {"round(2.5)", D(3)},
      {"round(3)", I(3)},
      {"concat([1], [2, 3])", L({I(1), I(2), I(3)})},
      {"flatten([1, [2, [3]]])", L({I(1), I(2), I(3)})},
      {"uniq([1, 1.0, 2, '2'])", L({I(1), I(2), S("2")})},
      {"reverse([1, 2])", L({I(2), I(1)})},
      {"sort([3, 1, 2])", L({I(1), I(2), I(3)})},
      {"sort(['b', 'a', 'c'], 'desc')", L({S("c"), S("b"), S("a")})},
      {"take([1, 2, 3], 2)", L({I(1), I(2)})},
      {"toPairs({a: 1})", L({L({S("a"), I(1)})})},
      {"fromPairs([['a', 1]])", M({{"a", I(1)}})},
      {"mean([1, 2, 3, 4])", D(2.5)},
      {"median([3, 1, 2])", D(2)},
      {"sum([1, 2, 3])", I(6)},
      {"sum([1, 2.5])", D(3.5)},
      {"bitand(12, 10)", I(8)},
      {"bitor(12, 10)", I(14)},
      {"bitxor(12, 10)", I(6)},
      {"bitnand(12, 10)", I(4)},
      {"bitnot(0)", I(-1)},
      {"bitshl(1, 3)", I(8)},
      {"bitshl(1, 64)", I(0)},
      {"bitshr(-8, 1)", I(-4)},
      {"bitushr(-1, 63)", I(1)},
  });
}

TEST(Language, Predicates) {
  expectCases({
      {"all(body.items, .size > 2)", B(true)},
      {"any(body.items, #.name == 'y')", B(true)},
      {"none([1, 2], # > 5)", B(true)},
      {"one([1, 2, 3], # == 2)", B(true)},
      {"filter(body.items, .size > 5)[0].name", S("y")},
      {"map(body.items, .name)", L({S("x"), S("y")})},
      {"map([1, 2], {# * #index})", L({I(0), I(2)})},
      {"map([[1, 2], [3]], map(#, # * 10))", L({L({I(10), I(20)}), L({I(30)})})},
      {"count([true, false, true])", I(2)},
      {"count(1..10, # % 3 == 0)", I(3)},
      {"find([1, 2, 3], # > 1)", I(2)},
      {"findIndex([1, 2, 3], # > 1)", I(1)},
      {"findLast([1, 2, 3], # < 3)", I(2)},
      {"findLastIndex([1, 2, 3], # > 5)", I(-1)},
      {"groupBy([1, 2, 3, 4], # % 2)", M({{"0", L({I(2), I(4)})}, {"1", L({I(1), I(3)})}})},
      {"reduce([1, 2, 3], #acc + #)", I(6)},
      {"reduce([1, 2, 3], #acc + #, 10)", I(16)},
      {"sortBy(body.items, .size, 'desc')[0].name", S("y")},
      {"sum(body.items, .size)", I(13)},
      {"map(1..3, {let x = # * 2; x + 1})", L({I(3), I(5), I(7)})},
  });
}

TEST(Language, TimeAndDurationMethods) {
  expectCases({
      {"timestamp.UnixMilli()", I64(1704164645678)},
      {"timestamp.Unix()", I64(1704164645)},
      {"timestamp.UnixMicro()", I64(1704164645678000)},
      {"timestamp.UnixNano()", I64(1704164645678000000)},
      {"timestamp.Year()", I(2024)},
      {"timestamp.Month()", I(1)},
      {"timestamp.Day()", I(2)},
      {"timestamp.Hour()", I(3)},
      {"timestamp.Minute()", I(4)},
      {"timestamp.Second()", I(5)},
      {"timestamp.Nanosecond()", I(678000000)},
      {"timestamp.Weekday()", I(2)},
      {"timestamp.YearDay()", I(2)},
      {"timestamp.Format('2006-01-02T15:04:05.000Z07:00')", S("2024-01-02T03:04:05.678Z")},
      {"timestamp.Format('Mon Jan _2 3:04PM')", S("Tue Jan  2 3:04AM")},
      {"timestamp.In('America/New_York').Format('15:04 MST')", S("22:04 EST")},
      {"timestamp.In('America/New_York').Day()", I(1)},
      {"timestamp.Add(duration('1h')).Hour()", I(4)},
      {"timestamp.AddDate(0, 1, 30).Format('2006-01-02')", S("2024-03-03")},
      {"timestamp.Sub(date('2024-01-02'))",
       Dur(absl::Hours(3) + absl::Minutes(4) + absl::Milliseconds(5678))},
      {"timestamp.Before(date('2025-01-01'))", B(true)},
      {"timestamp.After(date('2025-01-01'))", B(false)},
      {"timestamp.Equal(timestamp.UTC())", B(true)},
      {"timestamp.Truncate(duration('1h')).Format('15:04')", S("03:00")},
      {"timestamp.Round(duration('10m')).Format('15:04')", S("03:00")},
      {"timestamp - duration('1h') < timestamp", B(true)},
      {"timestamp + duration('24h') - timestamp", Dur(absl::Hours(24))},
      {"now() > timestamp", B(true)},
      {"duration('90m').Hours()", D(1.5)},
      {"duration('1500ms').Milliseconds()", I64(1500)},
      {"duration('1h2m3s').String()", S("1h2m3s")},
      {"duration('-1.5s').Abs().Seconds()", D(1.5)},
      {"duration('1h') * 2", Dur(absl::Hours(2))},
      {"duration('1h') > duration('59m')", B(true)},
      {"-duration('1h')", Dur(absl::Hours(-1))},
      {"string(timestamp + duration('1h') * 9223372036854775807)", S("infinite-future")},
      {"(timestamp + duration('1h') * 9223372036854775807).After(timestamp)", B(true)},
  });
}

struct ErrorCase {
  const char* expr;
  const char* want;  // start of the message
};

TEST(Language, CompileErrors) {
  const std::vector<ErrorCase> cases = {
      {"", "unexpected end of expression"},
      {"attributes.x ==", "unexpected end of expression"},
      {"1 +* 2", R"(unexpected token "*")"},
      {"(1", "unexpected end of expression"},
      {"foo(1)", "unknown func foo"},
      {"len()", "not enough arguments to call len"},
      {"len(1, 2)", "too many arguments to call len"},
      {"'a' - 1", "invalid operation: - (mismatched types string and int)"},
      {"not 1", "invalid operation: not (mismatched type int)"},
      {"1 and true", "invalid operation: and (mismatched types int and bool)"},
      {"body matches '('", "error parsing regexp: missing ): ("},
      {"body matches 'a\\\\C'", "error parsing regexp: invalid escape sequence: `\\C`"},
      {"len(1)", "invalid argument for len (type int)"},
      {"#", "cannot use pointer accessor outside predicate"},
      {"filter([1], 1 + 1)", "predicate should return boolean (got int)"},
      {"'unterminated", "literal not terminated"},
      {"1 @ 2", "unrecognized character"},
      {"99999999999999999999", "integer literal out of range"},
      {"{[1]: 2}", R"(unexpected token "[")"},
      {R"(b"\u0041")", "invalid char escape"},
      {R"(log2("8"))", "invalid argument for log2 (type string)"},
      {"now().Foo()", "type time.Time has no method Foo"},
      {"now().UnixMilli(1)", "too many arguments to call UnixMilli"},
      {"nil.a", "cannot fetch a from nil"},
      {"1[0]", "cannot index int"},
      {"'a' ? 1 : 2", "non-bool string used as condition"},
      {"'\\q'", "invalid char escape"},
  };
  for (const auto& c : cases) {
    Result<std::shared_ptr<const Program>> p = compile(c.expr, {Option::AllowUndefinedVariables});
    ASSERT_FALSE(p.ok()) << c.expr;
    EXPECT_THAT(p.error().text(), StartsWith(c.want)) << c.expr;
  }
}

TEST(Language, ErrorsShowTheirPlace) {
  Result<std::shared_ptr<const Program>> p = compile("attributes.x ==");
  ASSERT_FALSE(p.ok());
  EXPECT_EQ(p.error().text(),
            "unexpected end of expression (1:16)\n | attributes.x ==\n | ...............^");

  Result<DynamicValue> r = run("1 +\n attributes.n % 0", {}, testEnv());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(),
            "integer divide by zero (2:15)\n |  attributes.n % 0\n | ..............^");
}

TEST(Language, NestingAndLengthLimits) {
  for (const char* open : {"(", "[", "!", "not ", "{a: ", "a ?? ", "x ? 1 : ", "len("}) {
    std::string s;
    for (int i = 0; i < 2000; ++i) s += open;
    s += "1";
    Result<std::shared_ptr<const Program>> p = compile(s);
    ASSERT_FALSE(p.ok()) << open;
    EXPECT_THAT(p.error().text(), HasSubstr("nested too deeply")) << open;
  }
  std::string chain = "a";
  for (int i = 0; i < 300; ++i) chain += ".b";
  EXPECT_THAT(compile(chain).error().text(), HasSubstr("nested too deeply"));

  // Nesting of about 200 brackets, or trees about 200 deep, are fine.
  struct Wrapper {
    std::string open, close;
    int times;
  };
  for (const auto& [open, close, times] : std::vector<Wrapper>{{"(", ")", 200},
                                                               {"[", "]", 200},
                                                               {"-(", ")", 200},
                                                               {"{a: ", "}", 200},
                                                               {"len([", "])", 100},
                                                               {"[0][", "]", 200},
                                                               {"!", "", 200}}) {
    std::string ok;
    for (int i = 0; i < times; ++i) ok += open;
    ok += open == "!" ? "true" : "0";
    for (int i = 0; i < times; ++i) ok += close;
    Result<std::shared_ptr<const Program>> p = compile(ok);
    ASSERT_TRUE(p.ok()) << open << ": " << p.error().text();
    EXPECT_TRUE((*p)->run({}).ok()) << open;
  }

  EXPECT_THAT(compile(std::string(kMaxSourceLength + 1, ' ')).error().text(),
              StartsWith("expression is too long"));
}

// Runs `f` on a thread with a small stack.
void onSmallStack(size_t bytes, void (*f)()) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t th;
  ASSERT_EQ(pthread_create(
                &th, &attr,
                [](void* arg) -> void* {
                  reinterpret_cast<void (*)()>(arg)();
                  return nullptr;
                },
                reinterpret_cast<void*>(f)),
            0);
  pthread_join(th, nullptr);
  pthread_attr_destroy(&attr);
}

// The deepest accepted texts need well under 1 MiB of stack in optimized builds. Sanitizer builds
// use far larger frames and get the usual 8 MiB thread stack.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kTestStack = size_t{8} << 20;
#else
constexpr size_t kTestStack = size_t{1} << 20;
#endif

TEST(Language, DeepestTreesFitInASmallStack) {
  onSmallStack(kTestStack, [] {
    const std::vector<std::pair<std::string, std::string>> wrappers = {
        {"(", ")"},
        {"-(", ")"},
        {"len([", "])"},
        {"map([1], ", ")"},
        {"[0][", "]"},
        {"true ? ", " : 1"},
        {"!", ""},
        {"{a: ", "}"},
        {"x ?? ", ""},
        {"let a = 1; ", ""},
        {"filter([1], {", "} != nil)"}};
    for (const auto& [open, close] : wrappers) {
      for (int depth : {100, 200, 255, 300, 5000}) {
        std::string s;
        for (int i = 0; i < depth; ++i) s += open;
        s += "0";
        for (int i = 0; i < depth; ++i) s += close;
        Result<std::shared_ptr<const Program>> p = compile(s);
        if (p.ok()) errors::discard((*p)->run({}));
      }
    }
  });
}

TEST(Language, RunErrors) {
  const std::vector<ErrorCase> cases = {
      {"nope.x", "cannot fetch x from <nil>"},
      {"attributes.n % 0", "integer divide by zero"},
      {"attributes.tags[5]", "index out of range: 5 (array length is 2)"},
      {"attributes.level.x", "cannot fetch x from string"},
      {"attributes.level > 1", "invalid operation: > (mismatched types string and int)"},
      {"attributes.level and true", R"(operator "and" not defined on string)"},
      {"attributes.level ? 1 : 2", "non-bool string used as condition"},
      {"attributes.level matches attributes.tags[0] + '('", "error parsing regexp"},
      {"attributes.level matches attributes.tags[0] + '\\\\C'",
       "error parsing regexp: invalid escape sequence: `\\C`"},
      {"'a' in attributes.level", R"(operator "in" not defined on string)"},
      {"int(attributes.level)", R"(cannot convert "error" to int)"},
      {"int(attributes.ratio * 1e300 * 1e300)", "cannot convert +Inf to int: out of range"},
      {"int(attributes.ratio * 4e18 * 10)", "cannot convert 1e+19 to int: out of range"},
      {"duration('5x')", R"(time: unknown unit "x" in duration "5x")"},
      {"duration('')", R"(time: invalid duration "")"},
      {"date('nope')", R"(cannot parse "nope" as date)"},
      {"date('2024-02-30')", R"(cannot parse "2024-02-30" as date)"},
      {"timestamp.In('Nowhere/City')", "unknown time zone Nowhere/City"},
      {"timestamp.In('../../etc/passwd')", "unknown time zone ../../etc/passwd"},
      {"timestamp.Foo()", "type time.Time has no method Foo"},
      {"attributes.level.UnixMilli()", "type string has no method UnixMilli"},
      {"fromJSON('{')", "fromJSON:"},
      {"sort([1, 'a'])", "cannot sort values of type string"},
      {"max([1, [2, 'a']])", "invalid argument for max (type string)"},
      {"min(1, attributes.level)", "invalid argument for min (type string)"},
      {"filter([1, 'a'], # > 0)", "invalid operation: > (mismatched types string and int)"},
      {"map(attributes.level, #)", "cannot iterate over string"},
      {"reduce([], #acc)", "reduce of empty array with no initial value"},
      {"repeat('x', -1)", "negative repeat count"},
      {"1..100000000", "memory budget exceeded"},
      {"repeat(attributes.level, 100000000)", "memory budget exceeded"},
      {"len(map(1..100000, repeat('x', 1000)))", "memory budget exceeded"},
      {"replace(repeat('a', 10000), '', repeat('b', 10000))", "memory budget exceeded"},
      {"let l = 1..3000; all(l, all(l, true))", "evaluation step budget exceeded"},
      {"reduce(1..1000, [#acc], [])", "value is nested too deeply"},
      {"(timestamp + duration('1h') * 9223372036854775807).Year()", "time out of range"},
      {"(timestamp - duration('1h') * 9223372036854775807).AddDate(1, 0, 0)", "time out of range"},
  };
  const DynamicMap env = testEnv();
  for (const auto& c : cases) {
    Result<DynamicValue> r = run(c.expr, {Option::AllowUndefinedVariables}, env);
    ASSERT_FALSE(r.ok()) << c.expr;
    EXPECT_THAT(r.error().text(), StartsWith(c.want)) << c.expr;
  }
}

TEST(Language, ARunBuildsNoMoreThanTheRequestHasLeft) {
  const DynamicMap env = testEnv();
  platform::memory::Budget budget(size_t{1} << 20);
  platform::memory::BudgetScope scope(&budget);
  Result<DynamicValue> small = run("len(repeat('x', 500000))", {}, env);
  ASSERT_TRUE(small.ok()) << small.error().text();
  EXPECT_EQ(small->asInt(), 500000);
  Result<DynamicValue> large = run("len(repeat('x', 2000000))", {}, env);
  ASSERT_FALSE(large.ok());
  EXPECT_THAT(large.error().text(), StartsWith("memory budget exceeded"));
}

TEST(Language, UndefinedNames) {
  const DynamicMap env = testEnv();
  Result<DynamicValue> strict = run("missing", {}, env);
  ASSERT_FALSE(strict.ok());
  EXPECT_THAT(strict.error().text(), StartsWith("unknown name missing"));
  Result<DynamicValue> lenient = run("missing", {Option::AllowUndefinedVariables}, env);
  ASSERT_TRUE(lenient.ok());
  EXPECT_TRUE(lenient->isNull());
}

TEST(Language, AsBoolOption) {
  struct BoolCase {
    const char* expr;
    const char* error;  // nullptr: compiles
  };
  const std::vector<BoolCase> cases = {
      {"true", nullptr},
      {"attributes.level == 'x'", nullptr},
      {"attributes.x", nullptr},  // type known only when running
      {"len(attributes.tags) > 0", nullptr},
      {"attributes.x ?? true", nullptr},
      {"1 + 2", "expected bool, but got int"},
      {"'abc'", "expected bool, but got string"},
      {"nil", "expected bool, but got nil"},
      {"[true]", "expected bool, but got array"},
      {"1.5", "expected bool, but got float64"},
  };
  for (const auto& c : cases) {
    Result<std::shared_ptr<const Program>> p = compile(c.expr, {Option::AsBool});
    if (c.error == nullptr) {
      EXPECT_TRUE(p.ok()) << c.expr << ": " << p.error().text();
    } else {
      ASSERT_FALSE(p.ok()) << c.expr;
      EXPECT_EQ(p.error().text(), c.error) << c.expr;
    }
  }
}

TEST(Language, HostFunctions) {
  // A host function reads the run's environment and its evaluated arguments.
  std::vector<HostFunction> host{
      {"Greet",
       [](const DynamicMap& env, const std::vector<DynamicValue>& args) -> Result<DynamicValue> {
         if (args.size() != 1 || !args[0].isString()) return errors::make("Greet takes a text");
         return S(args[0].asString() + " " + env.at("name").asString());
       }}};
  const struct {
    const char* source;
    DynamicValue want;
    const char* error;
  } cases[] = {
      {R"(Greet("hello"))", S("hello world"), nullptr},
      {R"(Greet("hi" + "!") == "hi! world" && len(Greet("a")) == 7)", B(true), nullptr},
      {R"(Greet(1))", N(), "Greet takes a text"},
      {R"(Greet())", N(), "Greet takes a text"},
  };
  for (const auto& c : cases) {
    auto prog = compile(c.source, {}, host);
    ASSERT_TRUE(prog.ok()) << c.source << ": " << prog.error().text();
    auto r = (*prog)->run(testEnv());
    if (c.error != nullptr) {
      ASSERT_FALSE(r.ok()) << c.source;
      EXPECT_THAT(r.error().text(), HasSubstr(c.error)) << c.source;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.source << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.source;
  }
  // Without the host function the name is unknown.
  auto unknown = compile(R"(Greet("x"))");
  ASSERT_FALSE(unknown.ok());
  EXPECT_THAT(unknown.error().text(), HasSubstr("unknown func Greet"));
}

// An environment of a host: names come from a map, and "attributes" answers member steps from a
// table of its own, as a host reading a record in place would; every look-up is recorded.
class RecordingEnvironment final : public Environment {
 public:
  explicit RecordingEnvironment(DynamicMap map) : map_(std::move(map)) {}
  const DynamicValue* find(std::string_view name) const override {
    reads.push_back(std::string(name));
    auto it = map_.find(name);
    return it == map_.end() ? nullptr : &it->second;
  }
  bool findMember(std::string_view name, std::string_view key,
                  const DynamicValue** member) const override {
    if (name != "attributes") return false;
    reads.push_back("attributes." + std::string(key));
    auto it = members_.find(key);
    *member = it == members_.end() ? nullptr : &it->second;
    return true;
  }
  const DynamicMap& all() const override {
    reads.push_back("$env");
    return map_;
  }

  mutable std::vector<std::string> reads;
  DynamicMap& members() { return members_; }

 private:
  DynamicMap map_;
  DynamicMap members_{{"level", S("member")}};
};

TEST(Language, EnvironmentsOfTheHost) {
  std::vector<HostFunction> host{
      {"Count",
       [](const DynamicMap& env, const std::vector<DynamicValue>&) -> Result<DynamicValue> {
         return I(static_cast<int64_t>(env.size()));
       }}};
  const struct {
    const char* source;
    DynamicValue want;
    std::vector<std::string> reads;
  } cases[] = {
      // Member steps on a name go to the environment's own look-up.
      {"attributes.level", S("member"), {"attributes.level"}},
      {R"(attributes["level"])", S("member"), {"attributes.level"}},
      {"attributes?.level", S("member"), {"attributes.level"}},
      {"attributes.absent", N(), {"attributes.absent"}},
      // Anything else reads the name's whole value.
      {R"(attributes["lev" + "el"])", S("error"), {"attributes"}},
      {"len(attributes)", I(5), {"attributes"}},
      {"resource[\"service.name\"]", S("auth"), {"resource"}},
      {"missing?.x", N(), {"missing"}},
      {"$env.name", S("world"), {"$env"}},
      {"Count()", I(7), {"$env"}},
  };
  for (const auto& c : cases) {
    auto prog = compile(c.source, {Option::AllowUndefinedVariables}, host);
    ASSERT_TRUE(prog.ok()) << c.source << ": " << prog.error().text();
    const RecordingEnvironment env(testEnv());
    auto r = (*prog)->run(env);
    ASSERT_TRUE(r.ok()) << c.source << ": " << r.error().text();
    EXPECT_EQ(*r, c.want) << c.source;
    EXPECT_EQ(env.reads, c.reads) << c.source;
  }
}

// A program that only reads a name or a member of one is answered in place, by the same look-ups
// a run makes and with the value a run gives; every other program, and a read whose result only a
// run can give (an error, a member the environment leaves to the whole value), is left to the run.
TEST(Language, ReadsInPlace) {
  const struct {
    const char* source;
    std::vector<Option> options;
    bool inPlace;
    std::vector<std::string> reads;
  } cases[] = {
      {"name", {}, true, {"name"}},
      {"body", {}, true, {"body"}},
      {"missing", {Option::AllowUndefinedVariables}, true, {"missing"}},
      {"missing", {}, false, {"missing"}},  // the run's "unknown name"
      {"attributes.level", {}, true, {"attributes.level"}},
      {R"(attributes["level"])", {}, true, {"attributes.level"}},
      {"attributes?.level", {}, true, {"attributes.level"}},
      {"attributes.absent", {}, true, {"attributes.absent"}},
      {"resource[\"service.name\"]", {}, false, {}},  // not answered member by member
      {"body.user", {}, false, {}},
      {"attributes.level + \"\"", {}, false, {}},
      {R"(attributes["lev" + "el"])", {}, false, {}},
      {"body.user.name", {}, false, {}},
      {"len(name)", {}, false, {}},
      {"\"name\"", {}, false, {}},
  };
  for (const auto& c : cases) {
    auto prog = compile(c.source, c.options);
    ASSERT_TRUE(prog.ok()) << c.source << ": " << prog.error().text();
    const RecordingEnvironment env(testEnv());
    const DynamicValue* read = nullptr;
    EXPECT_EQ((*prog)->readInPlace(env, &read), c.inPlace) << c.source;
    EXPECT_EQ(env.reads, c.reads) << c.source;
    if (!c.inPlace) continue;
    auto r = (*prog)->run(env);
    ASSERT_TRUE(r.ok()) << c.source << ": " << r.error().text();
    EXPECT_EQ(read == nullptr ? DynamicValue() : *read, *r) << c.source;
  }
}

// A program that compares a member read with a literal by == or != is answered from the member
// alone, with the boolean a run gives; any other comparison, and a member the environment leaves
// to the whole value, is left to the run.
TEST(Language, MatchesInPlace) {
  const struct {
    const char* source;
    bool inPlace;
    std::vector<std::string> reads;
  } cases[] = {
      {R"(attributes.level == "member")", true, {"attributes.level"}},
      {R"(attributes["level"] == "member")", true, {"attributes.level"}},
      {R"(attributes?.level == "member")", true, {"attributes.level"}},
      {R"(attributes.level != "member")", true, {"attributes.level"}},
      {R"(attributes.level == "Member")", true, {"attributes.level"}},
      {R"(attributes.level == 1)", true, {"attributes.level"}},
      {R"(attributes.absent == nil)", true, {"attributes.absent"}},
      {R"(attributes.absent != "member")", true, {"attributes.absent"}},
      {R"(attributes.count == 2)", true, {"attributes.count"}},
      {R"(attributes.count == 2.0)", true, {"attributes.count"}},
      {R"(attributes.count != 2.5)", true, {"attributes.count"}},
      {R"("member" == attributes.level)", false, {}},
      {R"(resource["service.name"] == "auth")", false, {}},
      {R"(body.user == "bob")", false, {}},
      {R"(attributes.level == "mem" + "ber")", false, {}},
      {R"(attributes.level < "z")", false, {}},
      {R"(attributes.level matches "^m")", false, {}},
      {R"(attributes.level)", false, {}},
  };
  DynamicMap env = testEnv();
  for (const auto& c : cases) {
    auto prog = compile(c.source, {Option::AllowUndefinedVariables});
    ASSERT_TRUE(prog.ok()) << c.source << ": " << prog.error().text();
    RecordingEnvironment recording(env);
    recording.members()["count"] = I64(2);
    bool matched = false;
    EXPECT_EQ((*prog)->matchInPlace(recording, &matched), c.inPlace) << c.source;
    EXPECT_EQ(recording.reads, c.reads) << c.source;
    if (!c.inPlace) continue;
    auto r = (*prog)->run(recording);
    ASSERT_TRUE(r.ok()) << c.source << ": " << r.error().text();
    EXPECT_EQ(DynamicValue::ofBool(matched), *r) << c.source;
  }
}

// `matches` is bounded by the deadline of the thread's request, as every pattern search over
// caller text: a search that cannot end in time is not run, the request is ended and the run fails
// with the request's error; a search that can, a literal pattern (no search) and a run outside
// every scope go on as before.
TEST(Language, MatchesIsBoundedByTheRequestsDeadline) {
  const std::string huge = testenv::slowSearchText();
  const std::string heavy = testenv::kSlowPattern;
  const struct {
    const char* name;
    std::string source;
    std::string text;
    bool scoped;
    Error want;  // none: the run gives `result`
    bool result;
  } cases[] = {
      {"constant pattern, huge text", "attributes.t matches '" + heavy + "'", huge, true,
       context::errDeadlineExceeded, false},
      {"pattern from the record, huge text", "attributes.t matches attributes.p", huge, true,
       context::errDeadlineExceeded, false},
      {"negated, huge text", "attributes.t not matches '" + heavy + "'", huge, true,
       context::errDeadlineExceeded, false},
      {"constant pattern, short text",
       "attributes.t matches '" + heavy + "'",
       huge.substr(0, 1000),
       true,
       {},
       false},
      {"pattern from the record, short text",
       "attributes.t matches attributes.p",
       std::string(1001, 'a') + "c",
       true,
       {},
       true},
      {"literal pattern, huge text", "attributes.t matches 'bab'", huge, true, {}, true},
      {"no scope, short text",
       "attributes.t matches '" + heavy + "'",
       std::string(1001, 'a') + "c",
       false,
       {},
       true},
  };
  for (const auto& c : cases) {
    auto prog = compile(c.source);
    ASSERT_TRUE(prog.ok()) << c.name << ": " << prog.error().text();
    DynamicMap attributes{{"t", S(c.text)}, {"p", S(heavy)}};
    DynamicMap env{{"attributes", M(attributes)}};
    const RequestContext request = RequestContext::background().withTimeout(absl::Seconds(1));
    std::optional<RequestScope> scope;
    if (c.scoped) scope.emplace(&request);
    ASSERT_EQ(RequestScope::current(), c.scoped ? &request : nullptr);
    Result<DynamicValue> r = (*prog)->run(env);
    if (c.want) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().text(), c.want.text()) << c.name;
      EXPECT_TRUE(errors::is(request.err(), c.want)) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
      EXPECT_EQ(*r, B(c.result)) << c.name;
      EXPECT_FALSE(request.done()) << c.name;
    }
  }
  EXPECT_EQ(RequestScope::current(), nullptr);
}

TEST(Language, RequestScopesNest) {
  const RequestContext outer = RequestContext::background();
  const RequestContext inner = RequestContext::background().withCancel();
  {
    RequestScope a(&outer);
    {
      RequestScope b(&inner);
      EXPECT_EQ(RequestScope::current(), &inner);
    }
    EXPECT_EQ(RequestScope::current(), &outer);
  }
  EXPECT_EQ(RequestScope::current(), nullptr);
}

TEST(Language, OneProgramRunsOnManyThreads) {
  Result<std::shared_ptr<const Program>> p =
      compile("map(filter(items, # % 3 == 0), string(# * factor)) | join(',')",
              {Option::AllowUndefinedVariables});
  ASSERT_TRUE(p.ok()) << p.error().text();
  const std::shared_ptr<const Program> prog = *p;
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      DynamicList items;
      for (int i = 1; i <= 9; ++i) items.push_back(I(i));
      DynamicMap env{{"items", L(items)}, {"factor", I(t)}};
      const std::string want =
          std::to_string(3 * t) + "," + std::to_string(6 * t) + "," + std::to_string(9 * t);
      for (int i = 0; i < 2000; ++i) {
        Result<DynamicValue> r = prog->run(env);
        if (!r.ok() || *r != S(want)) ++failures[static_cast<size_t>(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_THAT(failures, ::testing::Each(0));
}

TEST(Language, ResultSharesEnvironmentMaps) {
  DynamicMap env = testEnv();
  Result<DynamicValue> r = run("resource", {}, env);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->sharedMap(), env["resource"].sharedMap());
}

}  // namespace
}  // namespace platform::exprlang
