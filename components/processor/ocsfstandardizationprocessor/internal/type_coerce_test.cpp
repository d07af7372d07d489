#include "components/processor/ocsfstandardizationprocessor/internal/type_coerce.h"

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace morvex::components::ocsfstandardizationprocessor::internal {
namespace {

using Kind = DynamicValue::Kind;

DynamicValue text(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue native(int64_t v) { return DynamicValue::ofInt(v); }
DynamicValue i64(int64_t v) { return DynamicValue::ofInt64(v); }
DynamicValue dbl(double v) { return DynamicValue::ofDouble(v); }
DynamicValue boolean(bool b) { return DynamicValue::ofBool(b); }

struct Case {
  std::string type;
  DynamicValue in;
  DynamicValue want;
};

std::string show(const DynamicValue& v) {
  std::string out(v.typeName());
  if (v.isString()) absl::StrAppend(&out, " \"", v.asString(), "\"");
  if (v.isInteger()) absl::StrAppend(&out, " ", v.asInt());
  if (v.isDouble()) absl::StrAppend(&out, " ", std::to_string(v.asDouble()));
  if (v.isBool()) out += v.asBool() ? " true" : " false";
  return out;
}

TEST(CoerceType, ConvertsByTypeName) {
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  const std::vector<Case> cases = {
      // "integer": integer texts of any base, native integers out.
      {"integer", text("0x1F"), native(31)},
      {"integer", text("0o17"), native(15)},
      {"integer", text("017"), native(15)},
      {"integer", text("0b101"), native(5)},
      {"integer", text("1_000"), native(1000)},
      {"integer", text("+7"), native(7)},
      {"integer", text("-0x_1f"), native(-31)},
      {"integer", text("0"), native(0)},
      {"integer", text("-9223372036854775808"), native(kMin)},
      {"integer", text("7.0"), text("7.0")},
      {"integer", text("1e3"), text("1e3")},
      {"integer", text("08"), text("08")},
      {"integer", text(" 7"), text(" 7")},
      {"integer", text("9223372036854775808"), text("9223372036854775808")},
      {"integer", text("1__000"), text("1__000")},
      {"integer", text("_1"), text("_1")},
      {"integer", text("1_"), text("1_")},
      {"integer", text("0x"), text("0x")},
      {"integer", text(""), text("")},
      {"integer", boolean(true), native(1)},
      {"integer", boolean(false), native(0)},
      {"integer", dbl(2.5), native(2)},
      {"integer", dbl(-3.99), native(-3)},
      {"integer", dbl(NAN), native(kMin)},
      {"integer", dbl(1e300), native(kMin)},
      {"integer", i64(42), native(42)},
      // "long": the same numbers as 64-bit integers.
      {"long", text("0x1F"), i64(31)},
      {"long", native(42), i64(42)},
      {"long", dbl(2.5), i64(2)},
      {"long", boolean(true), i64(1)},
      {"long", text("1e3"), text("1e3")},
      // "float".
      {"float", text("1e3"), dbl(1000)},
      {"float", text("0x1p-2"), dbl(0.25)},
      {"float", text("1_000.5"), dbl(1000.5)},
      {"float", text("inf"), dbl(INFINITY)},
      {"float", text("-Infinity"), dbl(-INFINITY)},
      {"float", text(".5"), dbl(0.5)},
      {"float", text("1e-400"), dbl(0)},
      {"float", text("1e400"), text("1e400")},
      {"float", text("0x1F"), text("0x1F")},
      {"float", text("+nan"), text("+nan")},
      {"float", text("1_e5"), text("1_e5")},
      {"float", text("1.5 "), text("1.5 ")},
      {"float", boolean(true), boolean(true)},
      {"float", i64(2), dbl(2)},
      {"float", native(9007199254740993), dbl(9007199254740992.0)},
      // "boolean".
      {"boolean", text("1"), boolean(true)},
      {"boolean", text("T"), boolean(true)},
      {"boolean", text("True"), boolean(true)},
      {"boolean", text("FALSE"), boolean(false)},
      {"boolean", text("f"), boolean(false)},
      {"boolean", text("yes"), text("yes")},
      {"boolean", text("tRUE"), text("tRUE")},
      {"boolean", dbl(0.0), boolean(false)},
      {"boolean", dbl(-0.0), boolean(false)},
      {"boolean", dbl(NAN), boolean(true)},
      {"boolean", native(-1), boolean(true)},
      {"boolean", i64(0), boolean(false)},
      // "timestamp": milliseconds as 64-bit integers.
      {"timestamp", text("1704164645678"), i64(1704164645678)},
      {"timestamp", text("-5"), i64(-5)},
      {"timestamp", text("2024-01-02T03:04:05.678Z"), i64(1704164645678)},
      {"timestamp", text("2024-01-02T05:04:05+02:00"), i64(1704164645000)},
      {"timestamp", text("2024-01-02T03:04:05.6789999999Z"), i64(1704164645678)},
      {"timestamp", text("1969-12-31T23:59:59.9995Z"), i64(-1)},
      {"timestamp", text("2024-02-29T00:00:00Z"), i64(1709164800000)},
      {"timestamp", text("0x10"), text("0x10")},
      {"timestamp", text("2024-01-02 03:04:05"), text("2024-01-02 03:04:05")},
      {"timestamp", text("2024-01-02t03:04:05z"), text("2024-01-02t03:04:05z")},
      {"timestamp", text("2024-01-02T03:04:05"), text("2024-01-02T03:04:05")},
      {"timestamp", text("2024-01-02T03:04:05.Z"), text("2024-01-02T03:04:05.Z")},
      {"timestamp", text("2024-13-02T03:04:05Z"), text("2024-13-02T03:04:05Z")},
      {"timestamp", text("2024-04-31T03:04:05Z"), text("2024-04-31T03:04:05Z")},
      {"timestamp", text("2023-02-29T03:04:05Z"), text("2023-02-29T03:04:05Z")},
      {"timestamp", text("2024-01-02T24:00:00Z"), text("2024-01-02T24:00:00Z")},
      {"timestamp", text("2024-01-02T23:59:60Z"), text("2024-01-02T23:59:60Z")},
      {"timestamp", text("2024-01-02T03:04:05+0200"), text("2024-01-02T03:04:05+0200")},
      {"timestamp", dbl(3.9), i64(3)},
      {"timestamp", native(12), i64(12)},
      {"timestamp", boolean(true), boolean(true)},
      // "datetime": whole seconds in UTC, floored.
      {"datetime", i64(1704164645678), text("2024-01-02T03:04:05Z")},
      {"datetime", native(1704164645678), text("2024-01-02T03:04:05Z")},
      {"datetime", dbl(1704164645678.9), text("2024-01-02T03:04:05Z")},
      {"datetime", native(-1), text("1969-12-31T23:59:59Z")},
      {"datetime", native(0), text("1970-01-01T00:00:00Z")},
      {"datetime", text("not a date"), text("not a date")},
      {"datetime", boolean(false), boolean(false)},
      // Other names, other letter cases and "string" change nothing.
      {"string", native(7), native(7)},
      {"Integer", text("7"), text("7")},
      {"", dbl(1.5), dbl(1.5)},
  };
  for (const auto& c : cases) {
    DynamicValue got = coerceType(c.in, c.type);
    if (c.want.isDouble() && std::isnan(c.want.asDouble())) {
      EXPECT_TRUE(got.isDouble() && std::isnan(got.asDouble())) << c.type << " " << show(c.in);
      continue;
    }
    EXPECT_TRUE(got == c.want) << c.type << " of " << show(c.in) << ": got " << show(got)
                               << ", want " << show(c.want);
  }
}

TEST(CoerceType, NeverConvertsNullSeverityAndOtherKinds) {
  const std::vector<DynamicValue> untouched = {
      DynamicValue(),
      DynamicValue::ofInt32(9),
      DynamicValue::ofBytes("ab"),
      DynamicValue::ofList({native(1)}),
      DynamicValue::ofMap({{"a", native(1)}}),
      DynamicValue::ofTime(absl::FromUnixSeconds(5)),
      DynamicValue::ofDuration(absl::Seconds(5)),
  };
  for (const char* type : {"integer", "long", "float", "boolean", "timestamp", "datetime"}) {
    for (const auto& v : untouched) {
      EXPECT_TRUE(coerceType(v, type) == v) << type << " of " << show(v);
    }
  }
}

TEST(CoerceType, ResultKinds) {
  EXPECT_EQ(coerceType(text("3"), "integer").kind(), Kind::Int);
  EXPECT_EQ(coerceType(text("3"), "long").kind(), Kind::Int64);
  EXPECT_EQ(coerceType(native(3), "timestamp").kind(), Kind::Int64);
  EXPECT_EQ(coerceType(i64(3), "integer").kind(), Kind::Int);
}

TEST(CoerceType, DatetimeOfExtremeInstantsDoesNotFail) {
  // NaN truncates to the smallest integer; its text is far outside four-digit years.
  std::string far = coerceType(dbl(NAN), "datetime").asString();
  EXPECT_FALSE(far.empty());
  EXPECT_EQ(far.back(), 'Z');
  EXPECT_FALSE(
      coerceType(native(std::numeric_limits<int64_t>::max()), "datetime").asString().empty());
}

}  // namespace
}  // namespace morvex::components::ocsfstandardizationprocessor::internal
