#include "components/processor/asimstandardizationprocessor/coerce.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "platform/pdata/value_text.h"

namespace morvex::components::asimstandardizationprocessor {
namespace {

using V = DynamicValue;
using Out = std::optional<DynamicValue>;

const Out fails = std::nullopt;

Out text(std::string s) { return V::ofString(std::move(s)); }
Out i64(int64_t v) { return V::ofInt64(v); }
Out dbl(double v) { return V::ofDouble(v); }
Out boolean(bool b) { return V::ofBool(b); }

// Kind-exact comparison that also takes NaN as equal to NaN.
bool same(const Out& got, const Out& want) {
  if (!got || !want) return got.has_value() == want.has_value();
  if (got->isDouble() && want->isDouble() && std::isnan(got->asDouble())) {
    return std::isnan(want->asDouble());
  }
  if ((got->isList() || got->isMap()) && got->kind() == want->kind()) {
    return platform::pdata::formatValue(*got) == platform::pdata::formatValue(*want);
  }
  return *got == *want;
}

std::string show(const Out& v) {
  if (!v) return "fails";
  if (v->isString()) return "\"" + v->asString() + "\"";
  if (v->isDouble()) return std::to_string(v->asDouble());
  if (v->isBool()) return v->asBool() ? "true" : "false";
  if (v->isInteger()) return std::to_string(v->asInt()) + " (" + std::string(v->typeName()) + ")";
  return std::string(v->typeName());
}

absl::Time at(int64_t seconds, int64_t nanos = 0) {
  return absl::FromUnixSeconds(seconds) + absl::Nanoseconds(nanos);
}

// One row of the kind table: an input value and what each column type makes of it.
struct KindRow {
  std::string name;
  V in;
  Out string, intT, longT, real, boolean, datetime;
};

void expectRow(const KindRow& r) {
  SCOPED_TRACE(r.name);
  const std::pair<ColType, const Out*> wants[] = {
      {kString, &r.string}, {kInt, &r.intT},        {kLong, &r.longT},
      {kReal, &r.real},     {kBoolean, &r.boolean}, {kDatetime, &r.datetime},
  };
  for (const auto& [type, want] : wants) {
    const Out got = coerceValue(r.in, type);
    EXPECT_TRUE(same(got, *want)) << type << ": got " << show(got) << ", want " << show(*want);
  }
  // "dynamic" and unknown type texts keep every value but null.
  for (ColType type : {kDynamic, ColType("Dynamic"), ColType("text")}) {
    const Out got = coerceValue(r.in, type);
    const Out want = r.in.isNull() ? fails : Out(r.in);
    EXPECT_TRUE(same(got, want)) << type << ": got " << show(got);
  }
}

TEST(CoerceValue, EachKindToEachColumnType) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const int64_t min64 = std::numeric_limits<int64_t>::min();
  // The kinds a value of this system can have. Integers of 8 or 16 bits, unsigned integers below
  // 64 bits and single-precision floats have no kind of their own here: no expression result,
  // record field or setting produces them.
  const std::vector<KindRow> rows = {
      // signed integers: the telemetry, native and 32-bit kinds
      {"int64 42", V::ofInt64(42), text("42"), i64(42), i64(42), dbl(42), boolean(true), fails},
      {"int64 0", V::ofInt64(0), text("0"), i64(0), i64(0), dbl(0), boolean(false), fails},
      {"native -7", V::ofInt(-7), text("-7"), i64(-7), i64(-7), dbl(-7), boolean(true), fails},
      {"int32 9", V::ofInt32(9), text("9"), i64(9), i64(9), dbl(9), boolean(true), fails},
      {"int64 above int", V::ofInt64(3000000000), text("3000000000"), fails, i64(3000000000),
       dbl(3e9), boolean(true), fails},
      {"int64 int min", V::ofInt64(-2147483648LL), text("-2147483648"), i64(-2147483648LL),
       i64(-2147483648LL), dbl(-2147483648.0), boolean(true), fails},
      {"int64 min", V::ofInt64(min64), text("-9223372036854775808"), fails, i64(min64),
       dbl(-9223372036854775808.0), boolean(true), fails},
      // unsigned 64-bit: the bits read as signed for the numeric types
      {"uint64 max", V::ofUint64(std::numeric_limits<uint64_t>::max()),
       text("18446744073709551615"), i64(-1), i64(-1), dbl(-1), fails, fails},
      {"uint64 2^63", V::ofUint64(uint64_t{1} << 63), text("9223372036854775808"), fails,
       i64(min64), dbl(-9223372036854775808.0), fails, fails},
      // doubles: truncated toward zero; no wrap-around outside the 64-bit range
      {"double 42.9", V::ofDouble(42.9), text("42.9"), i64(42), i64(42), dbl(42.9), fails, fails},
      {"double -42.9", V::ofDouble(-42.9), text("-42.9"), i64(-42), i64(-42), dbl(-42.9), fails,
       fails},
      {"double 1", V::ofDouble(1), text("1"), i64(1), i64(1), dbl(1), fails, fails},
      {"double 3e9", V::ofDouble(3e9), text("3e+09"), fails, i64(3000000000), dbl(3e9), fails,
       fails},
      {"double 1e20", V::ofDouble(1e20), text("1e+20"), fails, fails, dbl(1e20), fails, fails},
      {"double -2^63", V::ofDouble(-9223372036854775808.0), text("-9.223372036854776e+18"), fails,
       i64(min64), dbl(-9223372036854775808.0), fails, fails},
      {"double 2^63", V::ofDouble(9223372036854775808.0), text("9.223372036854776e+18"), fails,
       fails, dbl(9223372036854775808.0), fails, fails},
      {"double NaN", V::ofDouble(nan), text("NaN"), fails, fails, dbl(nan), fails, fails},
      {"double +Inf", V::ofDouble(inf), text("+Inf"), fails, fails, dbl(inf), fails, fails},
      {"double -Inf", V::ofDouble(-inf), text("-Inf"), fails, fails, dbl(-inf), fails, fails},
      // booleans
      {"true", V::ofBool(true), text("true"), i64(1), i64(1), fails, boolean(true), fails},
      {"false", V::ofBool(false), text("false"), i64(0), i64(0), fails, boolean(false), fails},
      // points in time
      {"time", V::ofTime(at(1700000000)), text("2023-11-14T22:13:20Z"), fails, fails, fails, fails,
       text("2023-11-14T22:13:20Z")},
      {"time with nanoseconds", V::ofTime(at(1704164645, 120000000)),
       text("2024-01-02T03:04:05.12Z"), fails, fails, fails, fails,
       text("2024-01-02T03:04:05.12Z")},
      {"time before the epoch", V::ofTime(at(-1, 1)), text("1969-12-31T23:59:59.000000001Z"), fails,
       fails, fails, fails, text("1969-12-31T23:59:59.000000001Z")},
      // lists and maps: compact JSON text, keys in byte order, <>& escaped
      {"map", V::ofMap({{"b", V::ofInt64(1)}, {"a", V::ofInt64(2)}}), text(R"({"a":2,"b":1})"),
       fails, fails, fails, fails, fails},
      {"list",
       V::ofList({V::ofInt(1), V::ofString("a<b&c>"), V::ofBool(true), V(), V::ofDouble(1.5),
                  V::ofDouble(1e-7), V::ofBytes("hi"), V::ofTime(at(0, 5))}),
       text(
           R"([1,"a\u003cb\u0026c\u003e",true,null,1.5,1e-7,"aGk=","1970-01-01T00:00:00.000000005Z"])"),
       fails, fails, fails, fails, fails},
      {"empty list", V::ofList({}), text("[]"), fails, fails, fails, fails, fails},
      {"list holding NaN", V::ofList({V::ofDouble(nan)}), fails, fails, fails, fails, fails, fails},
      {"map holding +Inf", V::ofMap({{"x", V::ofDouble(inf)}}), fails, fails, fails, fails, fails,
       fails},
      // bytes fail everything
      {"bytes", V::ofBytes("hi"), fails, fails, fails, fails, fails, fails},
      // a span of time has a text form of its own
      {"duration", V::ofDuration(absl::Hours(1) + absl::Minutes(2) + absl::Seconds(3)),
       text("1h2m3s"), fails, fails, fails, fails, fails},
      // null fails even "dynamic"
      {"null", V(), fails, fails, fails, fails, fails, fails},
  };
  for (const auto& r : rows) expectRow(r);
}

TEST(CoerceValue, TextToEachColumnType) {
  const int64_t max64 = std::numeric_limits<int64_t>::max();
  const int64_t min64 = std::numeric_limits<int64_t>::min();
  const std::vector<KindRow> rows = {
      // integers: decimal, then "0x" hexadecimal, then a float truncated toward zero
      {"42", V::ofString("42"), text("42"), i64(42), i64(42), dbl(42), fails, fails},
      {" 7 ", V::ofString(" 7 "), text(" 7 "), i64(7), i64(7), dbl(7), fails, fails},
      {"unicode blanks", V::ofString("\u00a0 5\u2003\n"), text("\u00a0 5\u2003\n"), i64(5), i64(5),
       dbl(5), fails, fails},
      {"42.9", V::ofString("42.9"), text("42.9"), i64(42), i64(42), dbl(42.9), fails, fails},
      {"-42.9", V::ofString("-42.9"), text("-42.9"), i64(-42), i64(-42), dbl(-42.9), fails, fails},
      {"1e3", V::ofString("1e3"), text("1e3"), i64(1000), i64(1000), dbl(1000), fails, fails},
      {"0x1F", V::ofString("0x1F"), text("0x1F"), i64(31), i64(31), fails, fails, fails},
      {"0X1f", V::ofString("0X1f"), text("0X1f"), i64(31), i64(31), fails, fails, fails},
      {"0x-1F", V::ofString("0x-1F"), text("0x-1F"), i64(-31), i64(-31), fails, fails, fails},
      {"-0x1F", V::ofString("-0x1F"), text("-0x1F"), fails, fails, fails, fails, fails},
      {"0x1p4", V::ofString("0x1p4"), text("0x1p4"), i64(16), i64(16), dbl(16), fails, fails},
      {"1_000", V::ofString("1_000"), text("1_000"), i64(1000), i64(1000), dbl(1000), fails, fails},
      {"2147483647", V::ofString("2147483647"), text("2147483647"), i64(2147483647),
       i64(2147483647), dbl(2147483647), fails, fails},
      {"2147483648", V::ofString("2147483648"), text("2147483648"), fails, i64(2147483648LL),
       dbl(2147483648.0), fails, fails},
      {"-2147483648", V::ofString("-2147483648"), text("-2147483648"), i64(-2147483648LL),
       i64(-2147483648LL), dbl(-2147483648.0), fails, fails},
      {"int64 max", V::ofString("9223372036854775807"), text("9223372036854775807"), fails,
       i64(max64), dbl(9223372036854775807.0), fails, fails},
      {"0x7fffffffffffffff", V::ofString("0x7fffffffffffffff"), text("0x7fffffffffffffff"), fails,
       i64(max64), fails, fails, fails},
      {"0x8000000000000000", V::ofString("0x8000000000000000"), text("0x8000000000000000"), fails,
       fails, fails, fails, fails},
      {"int64 min", V::ofString("-9223372036854775808"), text("-9223372036854775808"), fails,
       i64(min64), dbl(-9223372036854775808.0), fails, fails},
      // past the 64-bit range the float reading of step 4 does not fit either: no wrap-around
      {"2^63", V::ofString("9223372036854775808"), text("9223372036854775808"), fails, fails,
       dbl(9223372036854775808.0), fails, fails},
      {"1e400", V::ofString("1e400"), text("1e400"), fails, fails, fails, fails, fails},
      {"1e-400", V::ofString("1e-400"), text("1e-400"), i64(0), i64(0), dbl(0), fails, fails},
      {"Inf", V::ofString("-Infinity"), text("-Infinity"), fails, fails,
       dbl(-std::numeric_limits<double>::infinity()), fails, fails},
      {"NaN", V::ofString("nan"), text("nan"), fails, fails,
       dbl(std::numeric_limits<double>::quiet_NaN()), fails, fails},
      {"0x1p-2", V::ofString("0x1p-2"), text("0x1p-2"), i64(0), i64(0), dbl(0.25), fails, fails},
      {"1_000.5", V::ofString("1_000.5"), text("1_000.5"), i64(1000), i64(1000), dbl(1000.5), fails,
       fails},
      {"abc", V::ofString("abc"), text("abc"), fails, fails, fails, fails, fails},
      // booleans: trimmed, any letter case
      {" YES ", V::ofString(" YES "), text(" YES "), fails, fails, fails, boolean(true), fails},
      {"No", V::ofString("No"), text("No"), fails, fails, fails, boolean(false), fails},
      {"TRUE", V::ofString("TRUE"), text("TRUE"), fails, fails, fails, boolean(true), fails},
      {"false", V::ofString("false"), text("false"), fails, fails, fails, boolean(false), fails},
      {"1", V::ofString("1"), text("1"), i64(1), i64(1), dbl(1), boolean(true), fails},
      {"0", V::ofString("0"), text("0"), i64(0), i64(0), dbl(0), boolean(false), fails},
      {"on", V::ofString("on"), text("on"), fails, fails, fails, fails, fails},
      {"t", V::ofString("t"), text("t"), fails, fails, fails, fails, fails},
      // empty and blank texts fail every type but "string"
      {"empty", V::ofString(""), text(""), fails, fails, fails, fails, fails},
      {"blanks", V::ofString("  \t"), text("  \t"), fails, fails, fails, fails, fails},
      // date-times: six forms, moved to UTC
      {"RFC 3339 with fraction", V::ofString("2024-01-02T03:04:05.120Z"),
       text("2024-01-02T03:04:05.120Z"), fails, fails, fails, fails,
       text("2024-01-02T03:04:05.12Z")},
      {"RFC 3339 with offset", V::ofString("2024-01-02T03:04:05+01:00"),
       text("2024-01-02T03:04:05+01:00"), fails, fails, fails, fails, text("2024-01-02T02:04:05Z")},
      {"blank form", V::ofString("2024-01-02 03:04:05"), text("2024-01-02 03:04:05"), fails, fails,
       fails, fails, text("2024-01-02T03:04:05Z")},
      {"date only", V::ofString("2024-01-02"), text("2024-01-02"), fails, fails, fails, fails,
       fails},
      {"seconds as text", V::ofString("1704164645"), text("1704164645"), i64(1704164645),
       i64(1704164645), dbl(1704164645), fails, fails},
  };
  for (const auto& r : rows) expectRow(r);
}

TEST(CoerceDateTime, ReadsTheSixFormsOnly) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05.000Z", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05.123456789Z", "2024-01-02T03:04:05.123456789Z"},
      {"2024-01-02T03:04:05.1234567891Z", "2024-01-02T03:04:05.123456789Z"},  // cut, not rounded
      {"2024-01-02T03:04:05,5Z", "2024-01-02T03:04:05.5Z"},
      {"2024-01-02T3:04:05Z", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05-02:30", "2024-01-02T05:34:05Z"},
      {"2024-01-01T00:30:00+01:00", "2023-12-31T23:30:00Z"},
      {"2024-01-02T03:04:05", "2024-01-02T03:04:05Z"},
      {"2024-01-02T03:04:05.7", "2024-01-02T03:04:05.7Z"},
      {"2024-01-02 3:04:05.25", "2024-01-02T03:04:05.25Z"},
      {" 2024-01-02T03:04:05Z\n", "2024-01-02T03:04:05Z"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z"},
      {"9999-12-31T23:00:00.5-02:00", "10000-01-01T01:00:00.5Z"},
      {"0000-01-01T00:30:00+01:00", "-0001-12-31T23:30:00Z"},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(coerceDateTime(V::ofString(in)), std::optional<std::string>(want)) << in;
  }
  for (const char* bad :
       {"2024-01-02", "2024-01-02T03:04:05+0100", "2024-01-02 03:04:05Z", "2024-01-02t03:04:05z",
        "2024-01-02T03:04Z", "2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-02T24:00:00Z",
        "2024-01-02T03:60:00Z", "2024-01-02T03:04:60Z", "2024-01-02T03:04:05.Z",
        "24-01-02T03:04:05Z", "2024-1-02T03:04:05Z", "2024-01-02T123:04:05Z",
        "2024-01-02T03:04:05ZZ", "2024-01-02T03:04:05+01", "", "  "}) {
    EXPECT_FALSE(coerceDateTime(V::ofString(bad)).has_value()) << bad;
  }
}

// The four-digit years are written from the seconds since year zero by arithmetic of their own:
// every date of a sweep from 0000-01-01 to 9999-12-31 (and the leap days, century years and the
// edges of the range) reads as the time library's calendar gives it.
TEST(FormatDateTime, WritesTheCalendarsDateFromYearZeroToYear9999) {
  const absl::TimeZone utc = absl::UTCTimeZone();
  const auto calendar = [&utc](absl::Time t) {
    const absl::CivilSecond cs = absl::ToCivilSecond(t, utc);
    const int64_t nanos = absl::ToInt64Nanoseconds(t - absl::FromCivil(cs, utc));
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02dT%02d:%02d:%02d",
                  static_cast<long long>(cs.year()), cs.month(), cs.day(), cs.hour(), cs.minute(),
                  cs.second());
    std::string out = buf;
    if (nanos != 0) {
      std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(nanos));
      std::string fraction = buf;
      while (fraction.back() == '0') fraction.pop_back();
      out += fraction;
    }
    return out + "Z";
  };
  const absl::Time first = absl::FromCivil(absl::CivilSecond(0, 1, 1, 0, 0, 0), utc);
  const absl::Time end = absl::FromCivil(absl::CivilSecond(10000, 1, 1, 0, 0, 0), utc);
  int n = 0;
  for (absl::Time t = first; t < end; t += absl::Seconds(9876543) + absl::Nanoseconds(1250)) {
    ASSERT_EQ(formatDateTime(t), calendar(t)) << ++n;
  }
  const std::vector<std::pair<absl::Time, const char*>> edges = {
      {first, "0000-01-01T00:00:00Z"},
      {absl::FromCivil(absl::CivilSecond(0, 2, 29, 12, 0, 0), utc), "0000-02-29T12:00:00Z"},
      {absl::FromCivil(absl::CivilSecond(0, 3, 1, 0, 0, 0), utc), "0000-03-01T00:00:00Z"},
      {absl::FromCivil(absl::CivilSecond(1600, 2, 29, 0, 0, 0), utc), "1600-02-29T00:00:00Z"},
      {absl::FromCivil(absl::CivilSecond(1900, 3, 1, 0, 0, 0), utc), "1900-03-01T00:00:00Z"},
      {absl::UnixEpoch() - absl::Nanoseconds(1), "1969-12-31T23:59:59.999999999Z"},
      {absl::UnixEpoch(), "1970-01-01T00:00:00Z"},
      {absl::FromCivil(absl::CivilSecond(2000, 2, 29, 23, 59, 59), utc), "2000-02-29T23:59:59Z"},
      {absl::FromCivil(absl::CivilSecond(2100, 2, 28, 0, 0, 0), utc) + absl::Hours(24),
       "2100-03-01T00:00:00Z"},
      {end - absl::Nanoseconds(1), "9999-12-31T23:59:59.999999999Z"},
      {end, "10000-01-01T00:00:00Z"},
      {first - absl::Milliseconds(500), "-0001-12-31T23:59:59.5Z"},
  };
  for (const auto& [t, want] : edges) EXPECT_EQ(formatDateTime(t), want);
}

TEST(CoerceString, WritesDoublesInTheirDefaultTextForm) {
  const std::vector<std::pair<double, const char*>> cases = {
      {3.0, "3"},           {0.5, "0.5"},
      {123456.0, "123456"}, {1234567.0, "1.234567e+06"},
      {0.00001, "1e-05"},   {0.0001, "0.0001"},
      {-0.0, "-0"},         {0.1 + 0.2, "0.30000000000000004"},
  };
  for (const auto& [v, want] : cases) {
    EXPECT_EQ(coerceString(V::ofDouble(v)), std::optional<std::string>(want)) << want;
  }
}

}  // namespace
}  // namespace morvex::components::asimstandardizationprocessor
