#include <gtest/gtest.h>

#include "platform/processors/shared/config_value.h"
#include "platform/processors/shared/digest.h"
#include "platform/processors/shared/matcher.h"

namespace platform::processors::shared {
namespace {

TEST(Digest, KnownValues) {
  EXPECT_EQ(hex(digest(Digest::SHA256, "abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hex(digest(Digest::SHA1, "abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(hex(digest(Digest::MD5, "abc")), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_EQ(hex(hmac(Digest::SHA256, "key", "The quick brown fox jumps over the lazy dog")),
            "f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8");
  EXPECT_EQ(fnv32a(""), kFnv32Offset);
  EXPECT_EQ(fnv32a("a"), 0xe40c292cu);
}

TEST(ConfigValue, WholeNumbersReadAsIntegers) {
  struct Row {
    pdata::DynamicValue in;
    pdata::AnyValue::ValueCase want;
  };
  const Row rows[] = {
      {pdata::DynamicValue::ofDouble(123), pdata::AnyValue::kIntValue},
      {pdata::DynamicValue::ofDouble(-4), pdata::AnyValue::kIntValue},
      {pdata::DynamicValue::ofDouble(1.5), pdata::AnyValue::kDoubleValue},
      {pdata::DynamicValue::ofDouble(1e300), pdata::AnyValue::kDoubleValue},
      {pdata::DynamicValue::ofString("7"), pdata::AnyValue::kStringValue},
      {pdata::DynamicValue::ofBool(true), pdata::AnyValue::kBoolValue},
  };
  for (const auto& r : rows) {
    auto v = configValue(r.in);
    ASSERT_TRUE(v.ok());
    EXPECT_EQ(v->value_case(), r.want) << pdata::kindName(r.in.kind());
  }
  EXPECT_EQ(configValue(pdata::DynamicValue::ofDouble(123))->int_value(), 123);
}

TEST(SeverityNumber, NamesAndNumbers) {
  EXPECT_EQ(*parseSeverityNumber(pdata::DynamicValue::ofString("INFO")), 9);
  EXPECT_EQ(*parseSeverityNumber(pdata::DynamicValue::ofString("warn3")), 15);
  EXPECT_EQ(*parseSeverityNumber(pdata::DynamicValue::ofDouble(17)), 17);
  EXPECT_FALSE(parseSeverityNumber(pdata::DynamicValue::ofString("loud")).ok());
  EXPECT_FALSE(parseSeverityNumber(pdata::DynamicValue::ofDouble(25)).ok());
}

}  // namespace
}  // namespace platform::processors::shared
