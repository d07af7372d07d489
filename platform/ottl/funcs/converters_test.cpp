#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ottl/test_fixture.h"

namespace platform::ottl {
namespace {

using testing::Fixture;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;

class ConverterTest : public Fixture {};

struct Case {
  std::string expr;
  std::string want;  // rendered value, or "error: <substring>" / "parse: <substring>"
};

void check(ConverterTest& t, const Case& c, const std::string& got) {
  if (c.want.rfind("error: ", 0) == 0 || c.want.rfind("parse: ", 0) == 0) {
    EXPECT_EQ(got.substr(0, 7), c.want.substr(0, 7)) << c.expr << " gave " << got;
    EXPECT_THAT(got, HasSubstr(c.want.substr(7))) << c.expr;
  } else {
    EXPECT_EQ(got, c.want) << c.expr;
  }
}

#define RUN_CASES(cases) \
  for (const auto& c : cases) check(*this, c, eval(c.expr))

TEST_F(ConverterTest, TypeConversions) {
  const Case cases[] = {
      {R"~(Int("12"))~", "12"},
      {R"~(Int("-7"))~", "-7"},
      {R"~(Int("2.0"))~", "null"},
      {"Int(2.9)", "2"},
      {"Int(-2.9)", "-2"},
      {"Int(true)", "1"},
      {R"~(Int(Double("1e300")))~", "-9223372036854775808"},
      {R"~(Int(Double("NaN")))~", "-9223372036854775808"},
      {R"~(Int(attributes["missing"]))~", "null"},
      {R"~(Int(attributes["nested"]))~", "error: unsupported type: pcommon.Map"},
      {R"~(Double("1.5"))~", "1.5"},
      {"Double(3)", "3"},
      {R"~(Double("x"))~", "null"},
      {R"~(Double("0x1p-2"))~", "0.25"},
      {R"~(Double("1e-400"))~", "0"},
      {R"~(Double("+NaN"))~", "null"},
      {"Double(false)", "0"},
      {"String(12)", R"~("12")~"},
      {"String(1.5)", R"~("1.5")~"},
      {"String(1000000000000000000000.0)", R"~("1000000000000000000000")~"},
      {R"~(String(attributes["raw"]))~", R"~("0102")~"},
      {R"~(String(attributes["nested"]))~", R"~("{\"inner\":\"v\"}")~"},
      {"String(true)", R"~("true")~"},
      {R"~(String(Duration("90s")))~", R"~("1m30s")~"},
      {R"~(Bool("true"))~", "true"},
      {"Bool(0)", "false"},
      {R"~(Bool("maybe"))~", "null"},
      {R"~(IsString("a") and not IsString(1))~", "parse: a boolean expression cannot be used"},
      {R"~(IsString("a"))~", "true"},
      {"IsInt(1)", "true"},
      {"IsInt(1.0)", "false"},
      {"IsDouble(1.0)", "true"},
      {"IsBool(false)", "true"},
      {R"~(IsMap(attributes["nested"]))~", "true"},
      {R"~(IsList(attributes["list"]))~", "true"},
      {R"~(IsList(attributes["nested"]))~", "false"},
      {R"~(IsEmpty(""))~", "true"},
      {R"~(IsEmpty(attributes["missing"]))~", "true"},
      {"IsEmpty(0)", "true"},  // zero values are empty
      {"IsEmpty(0.0)", "true"},
      {"IsEmpty(false)", "true"},
      {"IsEmpty(1)", "false"},
      {"IsEmpty(true)", "false"},
      {R"~(IsEmpty(Duration("0s")))~", "true"},
      {R"~(IsEmpty(Duration("1s")))~", "false"},
      {"IsEmpty(Unix(0))", "false"},
      {"IsEmpty({})", "true"},
      {R"~(Len("héllo"))~", "6"},
      {R"~(Len(attributes["list"]))~", "2"},
      {R"~(Len(attributes))~", "7"},
      {"Len(5)", "error: unsupported type: int64"},
      {"Hex(255)", R"~("00000000000000ff")~"},
      {R"~(Hex("AB"))~", R"~("4142")~"},
      {"Hex(1.0)", R"~("3ff0000000000000")~"},
      {R"~(ParseInt("ff", 16))~", "255"},
      {R"~(ParseInt("0x1F", 0))~", "31"},
      {R"~(ParseInt("-101", 2))~", "-5"},
      {R"~(ParseInt("z", 10))~", R"~(error: strconv.ParseInt: parsing "z": invalid syntax)~"},
      {R"~(ParseInt("1", 99))~", "error: invalid base 99"},
      {"Log(1.0)", "0"},
      {"Log(0)", "error: invalid value for Log function, 0 must be greater than 0"},
      {"TraceID(0x01)", "parse: traceID must be 16 bytes"},
      {"SpanID(0x0102030405060708)", R"~(bytes:"AQIDBAUGBwg=")~"},
      {R"~(SpanID("0102030405060708"))~", R"~(bytes:"AQIDBAUGBwg=")~"},
      {R"~(TraceID("a389023abaa839283293ed323892389d"))~", R"~(bytes:"o4kCOrqoOSgyk+0yOJI4nQ==")~"},
      {R"~(SpanID("01020304050607"))~", "parse: spanID must be 16 hex characters, got 14"},
      {R"~(SpanID("010203040506070g"))~", "parse: spanID must be 16 hex characters"},
      {R"~(SpanID(attributes["n"]))~", "error: spanID must be bytes or a hex string, got int64"},
  };
  RUN_CASES(cases);
}

TEST_F(ConverterTest, Strings) {
  const Case cases[] = {
      {R"~(Concat(["a", 1, nil, attributes["missing"], 1.5, true], "-"))~",
       R"~("a-1-\u003cnil\u003e-\u003cnil\u003e-1.5-true")~"},
      {R"~(Concat([], ","))~", R"~("")~"},
      {R"~(Split("a,,b", ","))~", R"~(["a","","b"])~"},
      {R"~(Split("", ","))~", R"~([""])~"},
      {R"~(Split("ab", ""))~", R"~(["a","b"])~"},
      {R"~(Split(attributes["missing"], ","))~", "error: expected string but got nil"},
      {R"~(Split(1, ","))~", "error: expected string but got int64"},
      {R"~(Substring("hello", 1, 3))~", R"~("ell")~"},
      {R"~(Substring("hello", 3, 5))~",
       "error: invalid range for substring function, 8 cannot be greater than the length of target "
       "string(5)"},
      {R"~(Substring("hello", -1, 1))~",
       "error: invalid start for substring function, -1 cannot be negative"},
      {R"~(Substring("hello", 1, 0))~", "error: invalid length"},
      // Byte offsets; with utf8_safe a split character is left out ("一" is three bytes).
      {R"~(Substring("一二三", 0, 4, true))~", R"~("一")~"},
      {R"~(Substring("一二三", 1, 5, true))~", R"~("二")~"},
      {R"~(Substring("一二三", 1, 1, true))~", R"~("")~"},
      {R"~(Substring("一二三", 0, 3, false))~", R"~("一")~"},
      {R"~(ConvertCase("Hello World", "snake"))~", R"~("hello_world")~"},
      {R"~(ConvertCase("hello_world", "camel"))~", R"~("HelloWorld")~"},
      {R"~(ConvertCase("Hello", "upper"))~", R"~("HELLO")~"},
      {R"~(ConvertCase("Hello", "lower"))~", R"~("hello")~"},
      {R"~(ConvertCase("Hello", "title"))~",
       "parse: invalid case: title, allowed cases are: lower, upper, snake, camel"},
      {R"~(ToSnakeCase("HTTPServerError"))~", R"~("http_server_error")~"},
      {R"~(ToSnakeCase("userID2"))~", R"~("user_id_2")~"},
      {R"~(ToCamelCase("http_server_error"))~", R"~("HttpServerError")~"},
      {R"~(ToLowerCase("ÄBC Ω"))~", R"~("äbc ω")~"},
      {R"~(ToUpperCase("straße é"))~", R"~("STRAßE É")~"},
      {R"~(ToUpperCase(attributes["missing"]))~", "null"},
      {R"~(Trim("  a  "))~", R"~("a")~"},
      {R"~(Trim("xxaxx", "x"))~", R"~("a")~"},
      {R"~(Trim("xxx", "x"))~", R"~("")~"},
      {R"~(TrimPrefix("prefix-a", "prefix-"))~", R"~("a")~"},
      {R"~(TrimSuffix("a.log", ".log"))~", R"~("a")~"},
      {R"~(HasPrefix("abc", "ab"))~", "true"},
      {R"~(HasSuffix("abc", "ab"))~", "false"},
      {R"~(IsMatch(attributes["n"], "^5$"))~", "true"},
      {R"~(IsMatch(attributes["nested"], "inner"))~", "true"},
      {R"~(IsMatch(attributes["missing"], ".*"))~", "false"},
      {R"~(IsMatch("a", "("))~",
       "parse: the pattern supplied to IsMatch is not a valid regexp pattern"},
      {R"~(ExtractPatterns("user=alice id=7", "user=(?P<user>\\w+) id=(?P<id>\\d+)"))~",
       R"~({"id":"7","user":"alice"})~"},
      {R"~(ExtractPatterns("nothing", "(?P<x>\\d+)"))~", "{}"},
      {R"~(ExtractPatterns("a", "(\\w)"))~",
       "parse: at least 1 named capture group must be supplied"},
      {R"~(Format("%s has %d items (%.2f%%) %v %q %x %5s|%-5s|%05d", ["bag", 3, 12.345, true, "q", 255, "r", "l", 42]))~",
       R"~("bag has 3 items (12.35%) true \"q\" ff     r|l    |00042")~"},
      {R"~(Format("%d", ["x"]))~", R"~("%!d(string=x)")~"},
      {R"~(Format("%s %s", ["a"]))~", R"~("a %!s(MISSING)")~"},
      {R"~(Format("%s", ["a", "b"]))~", R"~("a%!(EXTRA string=b)")~"},
      // Argument indexes, %T and widths from arguments.
      {R"~(Format("%[2]d %[1]s %d", ["a", 5]))~", R"~("5 a 5")~"},
      {R"~(Format("%[2]d %d", [1, 2]))~", R"~("2 %!d(MISSING)")~"},
      {R"~(Format("%[2]s", ["a", "b"]))~", R"~("b")~"},
      {R"~(Format("%[3]d", [1, 2]))~", R"~("%!d(BADINDEX)")~"},
      {R"~(Format("%[x]d", [1]))~", R"~("%!d(BADINDEX)")~"},
      {R"~(Format("%T %T %T %T %T", ["a", 1, 2.5, true, nil]))~",
       R"~("string int64 float64 bool \u003cnil\u003e")~"},
      {R"~(Format("%T", [attributes["nested"]]))~", R"~("pcommon.Map")~"},
      {R"~(Format("%*d|%-*d|%.*f", [4, 7, 3, 8, 2, 3.14159]))~", R"~("   7|8  |3.14")~"},
      {R"~(Format("%[2]*[1]d", [7, 4]))~", R"~("   7")~"},
      {R"~(Format("%v %v %v %g %e", [1.0, 1000000.0, 0.00001, 123456.0, 1.5]))~",
       R"~("1 1e+06 1e-05 123456 1.500000e+00")~"},
      {R"~(Format("%v|%v|%v|%s", [nil, attributes["nested"], attributes["list"], attributes["raw"]]))~",
       "\"\\u003cnil\\u003e|map[inner:v]|[a 2]|\\u0001\\u0002\""},
      {R"~(Format("%+d %x %X %o %b %c %U %t", [5, "hi", 255, 8, 5, 65, 65, false]))~",
       R"~("+5 6869 FF 10 101 A U+0041 false")~"},
      {R"~(Base64Encode("hello"))~", R"~("aGVsbG8=")~"},
      {R"~(Base64Encode("hello", "base64-raw-url"))~", R"~("aGVsbG8")~"},
      {R"~(Base64Encode("hi", "hex"))~", "parse: unsupported base64 variant hex"},
      {R"~(Base64Decode("aGVsbG8="))~", R"~("hello")~"},
      {R"~(Base64Decode("%%%"))~", "error: illegal base64 data"},
      {R"~(Decode("aGVsbG8", "base64-raw"))~", R"~("hello")~"},
      {R"~(Decode("aGVsbG8=", "base64-raw"))~", "error: illegal base64 data"},
      {R"~(Decode("_-8", "base64-raw-url"))~", R"~("\ufffd\ufffd")~"},
      {R"~(Decode(0xe9, "ISO-8859-1"))~", R"~("é")~"},
      {R"~(Decode(0x80, "windows-1252"))~", R"~("€")~"},
      // Other character sets through the C library; unreadable bytes become U+FFFD.
      {R"~(Decode(0xf0e9, "koi8-r"))~", R"~("ПИ")~"},
      {R"~(Decode(0x82a0, "shift_jis"))~", R"~("あ")~"},
      {R"~(Decode(0x41004200, "utf-16le"))~", R"~("AB")~"},
      {R"~(Decode(0x41ff42, "koi8-u"))~", R"~("AЪB")~"},
      {R"~(Decode(0x82, "shift_jis"))~", "\"\xEF\xBF\xBD\""},
      {R"~(Decode("x", "no-such-charset"))~", "error: could not get encoding for no-such-charset"},
      {R"~(Decode("x", "utf-8//TRANSLIT"))~", "error: could not get encoding for utf-8//TRANSLIT"},
  };
  RUN_CASES(cases);
}

// ExtractGrokPatterns with the documented examples, the built-in set and caller definitions.
TEST_F(ConverterTest, GrokPatterns) {
  const std::string uri = R"~("http://user:password@example.com:80/path?query=string")~";
  const std::string pg = R"~("2024-06-18 12:34:56 UTC johndoe 12345 67890")~";
  const Case cases[] = {
      {R"~(ExtractGrokPatterns("a=b c=d", "^a=(?P<a>\\w+)\\s+c=(?P<c>\\w+)$"))~",
       R"~({"a":"b","c":"d"})~"},
      {R"~(ExtractGrokPatterns("a=b c=d", "^a=(?P<a>\\w+)$"))~", "{}"},
      {R"~(ExtractGrokPatterns("GIT_SHA=abc1", "GIT_SHA=(?P<git.sha>\\w+)"))~",
       R"~({"git.sha":"abc1"})~"},
      {"ExtractGrokPatterns(" + pg +
           R"~(, "%{DATESTAMP:timestamp} %{TZ:event.timezone} %{DATA:user.name} %{GREEDYDATA:postgresql.log.connection_id} %{POSINT:process.pid:int}", true))~",
       R"~({"event.timezone":"UTC","postgresql.log.connection_id":"12345","process.pid":67890,"timestamp":"24-06-18 12:34:56","user.name":"johndoe"})~"},
      {R"~(ExtractGrokPatterns("2024-06-18 12:34:56 otel", "%{MYPATTERN}", true, ["MYPATTERN=%{MYDATEPATTERN:timestamp} otel", "MYDATEPATTERN=%{DATE}[- ]%{TIME}"]))~",
       R"~({"timestamp":"24-06-18 12:34:56"})~"},
      {R"~(ExtractGrokPatterns("smith:pass123:1001:1000:J Smith,1234:/home/smith:/bin/sh", "%{USERNAME:user.name}:%{PASSWORD:user.password}:%{USERINFO}", true, ["PASSWORD=%{WORD}", "USERINFO=%{GREEDYDATA}"]))~",
       R"~({"user.name":"smith","user.password":"pass123"})~"},
      {"ExtractGrokPatterns(" + uri + R"~(, "%{URI}", true))~", R"~({"port":"80"})~"},
      {"ExtractGrokPatterns(" + uri + R"~(, "%{URI}"))~",
       R"~({"HOSTNAME":"example.com","IPORHOST":"example.com","URI":"http://user:password@example.com:80/path?query=string","URIHOST":"example.com:80","URIPARAM":"?query=string","URIPATH":"/path","URIPATHPARAM":"/path?query=string","URIPROTO":"http","USER":"user","USERNAME":"user","port":"80"})~"},
      {R"~(ExtractGrokPatterns("1.5 true abc", "%{NUMBER:n:float} %{WORD:b:boolean} %{WORD:w:int}", true))~",
       R"~({"b":true,"n":1.5,"w":"abc"})~"},
      {R"~(ExtractGrokPatterns("foobar", "(.*)"))~", "{}"},
      {R"~(ExtractGrokPatterns("foobar", "(.*)", true))~",
       "parse: at least 1 named capture group must be supplied"},
      {R"~(ExtractGrokPatterns("foobar", "("))~",
       "parse: the pattern supplied to ExtractGrokPatterns is not a valid pattern"},
      {R"~(ExtractGrokPatterns("foobar", "%{NOPE}"))~",
       R"~(parse: grok pattern "NOPE" not defined)~"},
      {"ExtractGrokPatterns(" + uri + R"~(, "%{URI}", false, ["PAT:TERN=invalid"]))~",
       "parse: invalid grok pattern definition"},
      {R"~(ExtractGrokPatterns("x", "%{A}", false, ["A=%{A}"]))~", "parse: nested too deeply"},
      {R"~(ExtractGrokPatterns(123, "%{URI}"))~", "error: "},
      {R"~(ExtractGrokPatterns(attributes["missing"], "(?P<line>.*)"))~", "error: "},
  };
  RUN_CASES(cases);
}

// Time reads the month, weekday and AM/PM names of the language its locale names (CLDR data).
TEST_F(ConverterTest, TimeInOtherLanguages) {
  const Case cases[] = {
      {R"~(Time("mercoledì set 4 2024", "%A %h %e %Y", "", "it"))~", "time:1725408000000000000"},
      {R"~(Time("Febrero 25 lunes, 2002, 02:03:04 p.m.", "%B %d %A, %Y, %r", "America/New_York", "es-ES"))~",
       "time:1014663784000000000"},
      {R"~(Time("25 février 2002 14:03", "%d %B %Y %H:%M", "", "fr"))~",
       "time:1014645780000000000"},
      {R"~(Time("2 févr. 2002", "%e %b %Y", "", "fr-FR"))~", "time:1012608000000000000"},
      {R"~(Time("Feb 15, 2023", "%b %d, %Y", "", "en-GB"))~", "time:1676419200000000000"},
      {R"~(Time("Oct 15, 2023", "%b %d, %Y", "", "it"))~", "error: cannot parse"},
      {R"~(Time("febbraio 15, 2023", "%b %d, %Y", "", "xx"))~",
       R"~(parse: unsupported locale "xx")~"},
      {R"~(Time("febbraio 15, 2023", "%b %d, %Y", "", "not a tag!"))~",
       "parse: unsupported locale"},
  };
  RUN_CASES(cases);
}

TEST_F(ConverterTest, MapsAndSlices) {
  const Case cases[] = {
      {R"~(Keys(attributes["nested"]))~", R"~(["inner"])~"},
      {R"~(Values(attributes["nested"]))~", R"~(["v"])~"},
      {R"~(Keys("x"))~", "error: expected pcommon.Map but got string"},
      {R"~(ContainsValue(attributes["list"], 2))~", "true"},
      {R"~(ContainsValue(attributes["list"], 2.0))~", "true"},
      {R"~(ContainsValue(attributes["list"], "b"))~", "false"},
      {R"~(ContainsValue("ab", "b"))~", "error: expected pcommon.Slice"},
      {R"~(Index("hello", "l"))~", "2"},
      {R"~(Index("hello", "z"))~", "-1"},
      {R"~(Index(attributes["list"], "a"))~", "0"},
      {R"~(Index(attributes["list"], "zz"))~", "-1"},
      {R"~(Index(5, 5))~", "error: Index: unsupported target type int64"},
      {"Sort([3, 1, 2])", "[1,2,3]"},
      {R"~(Sort(["b", "a", "c"], "desc"))~", R"~(["c","b","a"])~"},
      {"Sort([1, 2.5, 0])", "[0,1,2.5]"},
      {"Sort([true, false])", "[false,true]"},
      {R"~(Sort([1, "a"]))~", R"~([1,"a"])~"},
      {R"~(Sort([1, "two", 3.33, false]))~", R"~([1,3.33,false,"two"])~"},
      // Only strings, numbers and booleans sort.
      {R"~(Sort([{"some": "invalid kv"}]))~", "error: sort with unsupported type"},
      {R"~(Sort([2, [1]]))~", "error: sort with unsupported type"},
      {R"~(Sort(["a", 0x01]))~", "error: sort with unsupported type"},
      {R"~(Sort([1], "up"))~", "parse: invalid sort order"},
      {R"~(Sort("b"))~", "error: sort with unsupported type: string, target must be a slice"},
      {R"~(SliceToMap(ParseJSON("[{\"id\":\"a\",\"v\":1},{\"id\":\"b\",\"v\":2}]"), ["id"], ["v"]))~",
       R"~({"a":1,"b":2})~"},
      {R"~(SliceToMap(ParseJSON("[{\"id\":\"a\"}]"), ["id"]))~", R"~({"a":{"id":"a"}})~"},
      {R"~(SliceToMap([1, 2]))~", R"~({"0":1,"1":2})~"},
      {R"~(SliceToMap(ParseJSON("[{\"x\":1}]"), ["id"]))~",
       "error: could not extract key from element 0"},
      {R"~(Coalesce([attributes["missing"], nil, "x", "y"]))~", R"~("x")~"},
      {"Coalesce([nil])", "null"},
  };
  RUN_CASES(cases);
}

TEST_F(ConverterTest, TimesAndDurations) {
  const std::string t = R"~(Time("2023-05-26 12:34:56", "%Y-%m-%d %H:%M:%S"))~";
  const Case cases[] = {
      {"UnixSeconds(" + t + ")", "1685104496"},
      {R"~(UnixMilli(Time("2023-05-26T12:34:56.789Z", "%Y-%m-%dT%H:%M:%S.%L%z")))~",
       "1685104496789"},
      {R"~(UnixMicro(Time("2023-05-26T12:34:56.000789+00:00", "%Y-%m-%dT%H:%M:%S.%f%j")))~",
       "1685104496000789"},
      {R"~(UnixSeconds(Time("2023-05-26 12:34:56", "%Y-%m-%d %H:%M:%S", "America/New_York")))~",
       "1685118896"},
      {R"~(FormatTime(Time("2023-05-26 12:34:56", "%Y-%m-%d %H:%M:%S", "America/New_York"), "%H:%M %Z %z"))~",
       R"~("12:34 EDT -0400")~"},
      {R"~(FormatTime(Time("2023-05-26 12:34:56.005", "%Y-%m-%d %H:%M:%S"), "%Y-%m-%dT%H:%M:%S.%L %a %b %e %I%p %A %B %y %j"))~",
       R"~("2023-05-26T12:34:56.005 Fri May 26 12PM Friday May 23 +00:00")~"},
      {"FormatTime(" + t + R"~(, "%H:%M:%S.%L|%z|%D|%F|%T|%r|%R|%c"))~",
       R"~("12:34:56|Z|05/26/23|2023-05-26|12:34:56|12:34:56 pm|12:34|Fri May 26 12:34:56 2023")~"},
      {R"~(UnixSeconds(Time("26/May/2023:12:34:56 +0200", "%d/%b/%Y:%H:%M:%S %z")))~",
       "1685097296"},
      {R"~(UnixSeconds(Time("Fri,  5 May 2023 01:02:03 PM", "%a, %e %b %Y %I:%M:%S %p")))~",
       "1683291723"},
      {R"~(Time("bad", "%Y"))~",
       R"~(error: parsing time "bad" as "%Y": cannot parse "bad" as "%Y")~"},
      {R"~(Time("2023-02-30", "%Y-%m-%d"))~", "error: day out of range"},
      {R"~(Time("2023-01-01x", "%Y-%m-%d"))~", "error: extra text"},
      {R"~(Time("", "%Y"))~", "error: time cannot be empty"},
      {R"~(Time("x", "%Q"))~", "parse: unsupported time format directive \"%Q\""},
      {R"~(Time("2023", "%Y", "Mars/Base"))~", "parse: unknown time zone Mars/Base"},
      {"Year(" + t + ")", "2023"},
      {"Month(" + t + ")", "5"},
      {"Day(" + t + ")", "26"},
      {"Hour(" + t + ")", "12"},
      {"Minute(" + t + ")", "34"},
      {"Second(" + t + ")", "56"},
      {"Weekday(" + t + ")", "5"},
      {R"~(Nanosecond(Time("2023-05-26 12:34:56.123456789", "%Y-%m-%d %H:%M:%S")))~", "123456789"},
      {R"~(UnixNano(TruncateTime()~" + t + R"~(, Duration("1h"))))~", "1685102400000000000"},
      // Durations under 7ns: multiples counted from year 1, no overflow.
      {R"~(UnixNano(TruncateTime(Time("2023-05-26 12:34:56.123456789", "%Y-%m-%d %H:%M:%S"), Duration("1ns"))))~",
       "1685104496123456789"},
      {R"~(UnixNano(TruncateTime(Time("2023-05-26 12:34:56.123456789", "%Y-%m-%d %H:%M:%S"), Duration("3ns"))))~",
       "1685104496123456787"},
      {R"~(UnixNano(TruncateTime(Time("2023-05-26 12:34:56.123456789", "%Y-%m-%d %H:%M:%S"), Duration("6ns"))))~",
       "1685104496123456784"},
      {R"~(UnixNano(TruncateTime(Time("2023-05-26 12:34:56.123456789", "%Y-%m-%d %H:%M:%S"), Duration("7ns"))))~",
       "1685104496123456783"},
      {R"~(Hours(Duration("90m")))~", "1.5"},
      {R"~(Minutes(Duration("90s")))~", "1.5"},
      {R"~(Seconds(Duration("1500ms")))~", "1.5"},
      {R"~(Milliseconds(Duration("1.5s")))~", "1500"},
      {R"~(Microseconds(Duration("1ms")))~", "1000"},
      {R"~(Nanoseconds(Duration("1us")))~", "1000"},
      {R"~(Duration("1h2m3.5s"))~", "duration:3723500000000"},
      {R"~(Duration("1x"))~", R"~(error: time: unknown unit "x" in duration "1x")~"},
      {R"~(Duration("1"))~", "error: time: missing unit in duration"},
      {R"~(Duration("3h") - Duration("30m"))~", "duration:9000000000000"},
      {R"~(Duration("3h") * 2)~", "error: unsupported math operation"},
      {t + " - " + t, "duration:0"},
      {t + R"~( + Duration("1h"))~", "time:1685108096000000000"},
      {"UnixSeconds(Unix(10))", "10"},
      {"UnixNano(Unix(10, 5))", "10000000005"},
      {"Now() > Unix(1700000000)", "parse: a boolean expression cannot be used as a value"},
      {"UnixSeconds(Now()) > 1700000000", "parse: a boolean expression cannot be used as a value"},
  };
  RUN_CASES(cases);
  EXPECT_EQ(cond("Now() > Unix(1700000000)"), "true");
  EXPECT_EQ(cond(R"~(time - Unix(1700000000) == Duration("0s"))~"), "true");
}

TEST_F(ConverterTest, HashesAndIdentifiers) {
  const Case cases[] = {
      {R"~(SHA1("abc"))~", R"~("a9993e364706816aba3e25717850c26c9cd0d89d")~"},
      {R"~(SHA256("abc"))~",
       R"~("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")~"},
      {R"~(SHA512("abc"))~",
       R"~("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f")~"},
      {R"~(MD5("abc"))~", R"~("900150983cd24fb0d6963f7d28e17f72")~"},
      {"SHA256(1)", "error: expected string but got int64"},
      {R"~(FNV("abc"))~", "-1792535898324117685"},
      // Digests in little-endian byte order.
      {R"~(Murmur3Hash("hello"))~", R"~("47fa8b24")~"},
      {R"~(Murmur3Hash("name"))~", R"~("f043afdb")~"},
      {R"~(Murmur3Hash128("hello"))~", R"~("029bbd41b3a7d8cb191dae486a901e5b")~"},
      {R"~(XXH3(""))~", R"~("2d06800538d394c2")~"},
      {R"~(XXH3("abc"))~", R"~("78af5f94892f3950")~"},
      {R"~(XXH3(target="hello"))~", R"~("9555e8555c62dcfd")~"},
      {R"~(XXH128(""))~", R"~("99aa06d3014798d86001c324468d497f")~"},
      {R"~(XXH128("abc"))~", R"~("06b05ab6733a618578af5f94892f3950")~"},
      {R"~(XXH128("The quick brown fox jumps over the lazy dog"))~",
       R"~("ddd650205ca3e7fa24a1cc2e3a8a7651")~"},
      {"XXH3(1)", "error: expected string but got int64"},
      {R"~(CommunityID("1.2.3.4", 1122, "5.6.7.8", 3344))~",
       R"~("1:wCb3OG7yAFWelaUydu0D+125CLM=")~"},
      {R"~(CommunityID("5.6.7.8", 3344, "1.2.3.4", 1122, "TCP"))~",
       R"~("1:wCb3OG7yAFWelaUydu0D+125CLM=")~"},
      {R"~(CommunityID("1.2.3.4", 0, "5.6.7.8", 3344))~",
       "error: source port must be between 1 and 65535"},
      {R"~(CommunityID("1.2.3.4", 1, "5.6.7.8", 2, "GRE"))~", "error: unsupported protocol: GRE"},
      {R"~(IsValidLuhn("4111111111111111"))~", "true"},
      {"IsValidLuhn(4111111111111112)", "false"},
      {R"~(IsValidLuhn("41x1"))~", "error: non-digit"},
      {R"~(IsInCIDR("10.1.2.3", ["192.168.0.0/16", "10.0.0.0/8"]))~", "true"},
      {R"~(IsInCIDR("11.1.2.3", ["10.0.0.0/8"]))~", "false"},
      {R"~(IsInCIDR("2001:db8::1", ["2001:db8::/32"]))~", "true"},
      {R"~(IsInCIDR("not-an-ip", ["10.0.0.0/8"]))~", "false"},
      {R"~(IsInCIDR("10.0.0.1", ["10.0.0.0/33"]))~", "parse: invalid CIDR \"10.0.0.0/33\""},
  };
  RUN_CASES(cases);
  EXPECT_THAT(
      eval("UUID()"),
      MatchesRegex(R"re("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")re"));
  EXPECT_THAT(
      eval("UUIDv7()"),
      MatchesRegex(R"re("[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")re"));
  EXPECT_NE(eval("UUID()"), eval("UUID()"));
}

TEST_F(ConverterTest, Parsing) {
  const Case cases[] = {
      {R"~(ParseJSON("{\"a\":1,\"b\":[true,null,\"x\"],\"c\":{\"d\":-2.5}}"))~",
       R"~({"a":1,"b":[true,null,"x"],"c":{"d":-2.5}})~"},
      {R"~(IsDouble(ParseJSON("{\"a\":1}")["a"]))~", "true"},
      {R"~(ParseJSON("{\"a\":1,\"a\":2}")["a"])~", "2"},
      {R"~(ParseJSON("[1, \"x\"]"))~", R"~([1,"x"])~"},
      {R"~(ParseJSON("1"))~",
       "error: could not convert parsed value of type float64 to JSON object"},
      {R"~(ParseJSON("{"))~", "error: failed to parse JSON"},
      {R"~(ParseJSON(attributes["n"]))~", "error: expected string but got int64"},
      {R"~(ParseKeyValue("a=1 b=\"x y\" c="))~", R"~({"a":"1","b":"x y","c":""})~"},
      {R"~(ParseKeyValue("a:1, b:'2 3'", ":", ","))~", R"~({"a":"1","b":"2 3"})~"},
      {R"~(ParseKeyValue("a=1  b=2"))~", R"~({"a":"1","b":"2"})~"},
      {R"~(ParseKeyValue("a"))~", R"~(error: cannot split "a" into 2 items, got 1 item(s))~"},
      {R"~(ParseKeyValue(""))~", "error: cannot parse from empty target"},
      {R"~(ParseKeyValue("a=1", "=", "="))~",
       "parse: pair delimiter cannot be set to the same value as delimiter"},
      {R"~(ParseCSV("1,\"a,b\",x", "id,name,z"))~", R"~({"id":"1","name":"a,b","z":"x"})~"},
      {R"~(ParseCSV("1,\"a \"\"q\"\"\"", "id,name"))~", R"~({"id":"1","name":"a \"q\""})~"},
      {R"~(ParseCSV("1,2", "a,b,c"))~", "error: wrong number of fields: expected 3, found 2"},
      {R"~(ParseCSV("1|2", "a b", "|", " "))~", R"~({"a":"1","b":"2"})~"},
      {R"~(ParseCSV("a\"b,c", "x,y"))~", R"~(error: bare " in non-quoted-field)~"},
      {R"~(ParseCSV("a\"b,c", "x,y", ",", ",", "lazyQuotes"))~", R"~({"x":"a\"b","y":"c"})~"},
      {R"~(ParseCSV("\"a,b", "x,y", ",", ",", "ignoreQuotes"))~", R"~({"x":"\"a","y":"b"})~"},
      {R"~(ParseCSV("a", "x", ",", ",", "loose"))~", "parse: unknown mode: loose"},
      // The row's delimiter is one byte, the header's one character; neither may be empty.
      {R"~(ParseCSV("a", "x", "ab"))~",
       "parse: invalid arguments: delimiter must be a single character"},
      {R"~(ParseCSV("a", "x", ""))~",
       "parse: invalid arguments: delimiter must be a single character"},
      {R"~(ParseCSV("a", "x", ",", "ab"))~",
       "parse: invalid arguments: header_delimiter must be a single character"},
      {R"~(ParseCSV("a", "x", ",", ""))~",
       "parse: invalid arguments: header_delimiter must be a single character"},
      {R"~(ParseCSV("1\t2", "a§b", "\t", "§"))~", R"~({"a":"1","b":"2"})~"},
      // Line breaks at either end of the row are not part of its fields; inside a field they are.
      {R"~(ParseCSV("a,b\n", "x,y"))~", R"~({"x":"a","y":"b"})~"},
      {R"~(ParseCSV("\na,b", "x,y"))~", R"~({"x":"a","y":"b"})~"},
      {R"~(ParseCSV("\n\na,b\r\n\n", "x,y"))~", R"~({"x":"a","y":"b"})~"},
      {R"~(ParseCSV("a,b\n", "x,y", ",", ",", "lazyQuotes"))~", R"~({"x":"a","y":"b"})~"},
      {R"~(ParseCSV("\na\"1,b", "x,y", ",", ",", "lazyQuotes"))~", R"~({"x":"a\"1","y":"b"})~"},
      {R"~(ParseCSV("a\nb,c\n", "x,y"))~", R"~({"x":"a\nb","y":"c"})~"},
      // A row with no line, or no headers, is refused.
      {R"~(ParseCSV("", "col1,col2,col3"))~", "error: no csv lines found"},
      {R"~(ParseCSV("\n", "x,y", ",", ",", "lazyQuotes"))~", "error: no csv lines found"},
      {R"~(ParseCSV("val1", ""))~", "error: headers must not be an empty string"},
      {R"~(ParseCSV("val1", "", ",", ",", "ignoreQuotes"))~",
       "error: headers must not be an empty string"},
      // A field that cannot be read ends the row: the fields before it are the row.
      {R"~(ParseCSV("val1,val2,v\"al3", "col1,col2,col3"))~",
       "error: wrong number of fields: expected 3, found 2"},
      {R"~(ParseCSV("a,\"b\"c", "x,y"))~", "error: wrong number of fields: expected 2, found 1"},
      {R"~(ParseCSV("a,b,c\"d", "x,y"))~", R"~({"x":"a","y":"b"})~"},
      {R"~(ToKeyValueString(ParseJSON("{\"b\":1,\"a\":\"x y\"}"), "=", " ", true))~",
       R"~("a=\"x y\" b=1")~"},
      {R"~(ToKeyValueString(attributes["nested"]))~", R"~("inner=v")~"},
      {R"~(ToKeyValueString({"a": "b"}, "", ":"))~",
       "parse: delimiter cannot be set to an empty string"},
      {R"~(ToKeyValueString({"a": "b"}, "=", ""))~",
       "parse: pair delimiter cannot be set to an empty string"},
      // Quoted only where a delimiter appears; quotes are escaped, quoted or not.
      {R"~(ToKeyValueString({"k1": "v1", "k2": "v=2", "k3": "\"v=3\"", "k4": "a\"b"}, "=", " ", true))~",
       R"~("k1=v1 k2=\"v=2\" k3=\"\\\"v=3\\\"\" k4=a\\\"b")~"},
      {R"~(ToKeyValueString({"key 1": "value 1", "key2\"=": "value2\"=", "key\"3": "value\"3"}, "=", " ", true))~",
       R"~("\"key 1\"=\"value 1\" key\\\"3=value\\\"3 \"key2\\\"=\"=\"value2\\\"=\"")~"},
      // Sorted by the keys themselves, before any is quoted.
      {R"~(ToKeyValueString({"b c": 2, "a": 1}, "=", " ", true))~", R"~("a=1 \"b c\"=2")~"},
      // Nested maps and slices as JSON text, its quotes escaped; quoted where a delimiter appears.
      {R"~(ToKeyValueString({"k1": "v1", "k2": {"k3": "v3", "k4": ["v4", "v5"]}}))~",
       R"~("k1=v1 k2={\\\"k3\\\":\\\"v3\\\",\\\"k4\\\":[\\\"v4\\\",\\\"v5\\\"]}")~"},
      {R"~(ToKeyValueString({"key1": "value1", "key2": {"key3": "value3", "key4": {"key5": "value5", "key6": ["value6a", "value6b"]}}, "key7": ["value7", ["value8a", {"key8b": "value8b"}]]}, "=", " ", true))~",
       R"~("key1=value1 key2={\\\"key3\\\":\\\"value3\\\",\\\"key4\\\":{\\\"key5\\\":\\\"value5\\\",\\\"key6\\\":[\\\"value6a\\\",\\\"value6b\\\"]}} key7=[\\\"value7\\\",[\\\"value8a\\\",{\\\"key8b\\\":\\\"value8b\\\"}]]")~"},
      {R"~(ToKeyValueString({"key1": "value1\"", "key2": {"key3": "value3", "key4": {"key5": "value=5\"", "key6": ["value6a", "value6b"]}}, "key7": ["value7", ["value8a", {"key 8b\"": "value8b"}]]}, "=", " ", true))~",
       R"~("key1=value1\\\" key2=\"{\\\"key3\\\":\\\"value3\\\",\\\"key4\\\":{\\\"key5\\\":\\\"value=5\\\\\"\\\",\\\"key6\\\":[\\\"value6a\\\",\\\"value6b\\\"]}}\" key7=\"[\\\"value7\\\",[\\\"value8a\\\",{\\\"key 8b\\\\\"\\\":\\\"value8b\\\"}]]\"")~"},
      {R"~(URL("https://user:pw@example.com:8080/p/a.html?q=1#frag"))~",
       R"~({"url.domain":"example.com","url.extension":"html","url.fragment":"frag","url.original":"https://user:pw@example.com:8080/p/a.html?q=1#frag","url.password":"pw","url.path":"/p/a.html","url.port":8080,"url.query":"q=1","url.scheme":"https","url.user_info":"user:pw","url.username":"user"})~"},
      // Original, scheme, domain and path are always there.
      {R"~(URL("http://www.example.com"))~",
       R"~({"url.domain":"www.example.com","url.original":"http://www.example.com","url.path":"","url.scheme":"http"})~"},
      {R"~(URL("/relative/only"))~",
       R"~({"url.domain":"","url.original":"/relative/only","url.path":"/relative/only","url.scheme":""})~"},
      {R"~(URL("http://[::1]:80/"))~",
       R"~({"url.domain":"::1","url.original":"http://[::1]:80/","url.path":"/","url.port":80,"url.scheme":"http"})~"},
      {R"~(URL("http://h:99999/"))~", "error: invalid port"},
      // User agents: browser and system families and versions.
      {R"~(UserAgent("curl/7.81.0"))~",
       R"~({"os.name":"Other","user_agent.name":"curl","user_agent.original":"curl/7.81.0","user_agent.version":"7.81.0"})~"},
      {R"~(UserAgent("Mozilla/5.0 (X11; Linux x86_64; rv:126.0) Gecko/20100101 Firefox/126.0"))~",
       R"~({"os.name":"Linux","user_agent.name":"Firefox","user_agent.original":"Mozilla/5.0 (X11; Linux x86_64; rv:126.0) Gecko/20100101 Firefox/126.0","user_agent.version":"126.0"})~"},
      {R"~(UserAgent("Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/91.0.4472.124 Safari/537.36 Edg/91.0.864.59"))~",
       R"~({"os.name":"Windows","os.version":"10","user_agent.name":"Edge","user_agent.original":"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/91.0.4472.124 Safari/537.36 Edg/91.0.864.59","user_agent.version":"91.0.864"})~"},
      {R"~(UserAgent("no agent at all"))~",
       R"~({"os.name":"Other","user_agent.name":"Other","user_agent.original":"no agent at all","user_agent.version":""})~"},
      {R"~(UserAgent(1))~", "error: expected string but got int64"},
  };
  RUN_CASES(cases);
  // JSON deeper than the nesting limit is refused, not recursed into.
  std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_THAT(eval("ParseJSON(\"" + deep + "\")"), HasSubstr("error: failed to parse JSON"));
}

TEST_F(ConverterTest, XmlAndSeverity) {
  const Case cases[] = {
      {R"~(ParseXML("<Log><User><ID>00001</ID><Name type=\"first\">Joe</Name></User><Text>a &amp; b</Text></Log>"))~",
       R"~({"children":[{"children":[{"content":"00001","tag":"ID"},{"attributes":{"type":"first"},"content":"Joe","tag":"Name"}],"tag":"User"},{"content":"a \u0026 b","tag":"Text"}],"tag":"Log"})~"},
      {R"~(ParseXML("<?xml version=\"1.0\"?><!-- c --><a x='1'><![CDATA[<raw>]]></a>"))~",
       R"~({"attributes":{"x":"1"},"content":"\u003craw\u003e","tag":"a"})~"},
      {R"~(ParseXML("<a><b></a>"))~", "error: element <b> closed by </a>"},
      {R"~(ParseXML("<a>&bogus;</a>"))~", "error: unknown entity"},
      {R"~(ParseXML("not xml"))~", "error: unmarshal xml"},
      {R"~(ParseSimplifiedXML("<Log><User><ID>1</ID><ID>2</ID></User><Text>t</Text><Empty/></Log>"))~",
       R"~({"Log":{"Text":"t","User":{"ID":["1","2"]}}})~"},
      // Empty elements are left out, but still make their siblings of the same tag a list.
      {R"~(ParseSimplifiedXML("<a> <b>1</b> <b/> </a>"))~", R"~({"a":{"b":["1"]}})~"},
      {R"~(ParseSimplifiedXML("<a><b></b><c><d/></c></a>"))~", R"~({})~"},
      {R"~(ParseSimplifiedXML("<a/>"))~", R"~({})~"},
      {R"~(ParseSimplifiedXML("<a><b><![CDATA[2]]></b><b>1</b><c>x<d>y</d></c></a>"))~",
       R"~({"a":{"b":["2","1"],"c":{"d":"y"}}})~"},
      {R"~(ParseSimplifiedXML("<event><id>1</id><user>jane</user><details><time>2021-10-01T12:00:00Z</time><cause>unknown</cause></details></event>"))~",
       R"~({"event":{"details":{"cause":"unknown","time":"2021-10-01T12:00:00Z"},"id":"1","user":"jane"}})~"},
      // Severity mappings: equals lists for texts, ranges (bounds or "2xx"-style) for integers.
      {R"~(ParseSeverity(404, {"error": [{"range": "5xx"}], "warn": [{"range": "4xx"}]}))~",
       R"~("warn")~"},
      {R"~(ParseSeverity(250, {"info": [{"range": {"min": 200, "max": 299}}]}))~", R"~("info")~"},
      {R"~(ParseSeverity(299, {"info": [{"range": {"min": 200, "max": 299}}]}))~", R"~("info")~"},
      {R"~(ParseSeverity("inf", {"error": [{"min": 400, "max": 599}], "info": [{"equals": ["info", "inf"]}]}))~",
       R"~("info")~"},
      {R"~(ParseSeverity("INF", {"info": [{"equals": ["inf"]}]}))~",
       "error: could not map log level: no matching log level found for value 'INF'"},
      {R"~(ParseSeverity(200, {"info": [{"equals": ["200"]}]}))~",
       "error: no matching log level found for value '200'"},
      {R"~(ParseSeverity("foo", {"info": ["info", "inf"]}))~",
       "error: severity mapping criteria items must be map[string]any"},
      {R"~(ParseSeverity(400, {"error": "invalid"}))~",
       "error: severity mapping criteria must be []any"},
      {R"~(ParseSeverity(400, {"error": [{"range": {"min": "foo", "max": 599}}]}))~",
       "error: invalid severity mapping criteria: min must be an int64"},
      {R"~(ParseSeverity(400, {"error": [{"range": {"min": 400}}]}))~",
       "error: invalid severity mapping criteria: range must have a max value"},
      {R"~(ParseSeverity(400, {"error": [{"range": {"max": 400}}]}))~",
       "error: invalid severity mapping criteria: range must have a min value"},
      {R"~(ParseSeverity(400, {"error": [{"range": "6xx"}]}))~",
       "error: unknown range placeholder"},
      {R"~(ParseSeverity(attributes["nested"], {"info": [{"range": "2xx"}]}))~",
       "error: could not map log level: could not evaluate log level of value 'map[inner:v]'"},
  };
  RUN_CASES(cases);
  std::string deep;
  for (int i = 0; i < 300; ++i) deep += "<a>";
  EXPECT_THAT(eval("ParseXML(\"" + deep + "\")"), HasSubstr("nested too deeply"));
}

TEST_F(ConverterTest, IsRootSpanOnlyWhereThereIsASpan) {
  EXPECT_EQ(cond("IsRootSpan()", ContextKind::Span), "true");
  EXPECT_THAT(cond("IsRootSpan()", ContextKind::Log),
              HasSubstr("undefined function \"IsRootSpan\""));
}

}  // namespace
}  // namespace platform::ottl
