#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <limits>

namespace platform::json {
namespace {

TEST(JsonWriter, EscapesStrings) {
  struct Case {
    std::string in, want;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\n\r\t\x01", R"("\n\r\t\u0001")"},
      {"<a href>&", R"("\u003ca href\u003e\u0026")"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
      {"bad\xff\xc3", R"("bad\ufffd\ufffd")"},
      {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},  // an encoded surrogate is not UTF-8
      {std::string("nul\0x", 5), R"("nul\u0000x")"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendString(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(JsonWriter, FormatsDoublesShortest) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {0, "0"},       {1, "1"},         {-2.5, "-2.5"},          {0.1, "0.1"},
      {1e20, "100000000000000000000"},  {1e21, "1e+21"},         {1e-7, "1e-7"},
      {0.000001, "0.000001"},           {123456789.125, "123456789.125"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {5e-324, "5e-324"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendDouble(out, c.in);
    EXPECT_EQ(out, c.want);
  }
}

TEST(JsonWriter, WritesNestedStructures) {
  std::string out;
  Writer w(out);
  w.beginObject();
  w.key("a");
  w.beginArray();
  w.number(int64_t{1});
  w.string("x");
  w.boolean(true);
  w.null();
  w.beginObject();
  w.endObject();
  w.endArray();
  w.key("b");
  w.number(uint64_t{18446744073709551615u});
  w.endObject();
  EXPECT_EQ(out, R"({"a":[1,"x",true,null,{}],"b":18446744073709551615})");
}

}  // namespace
}  // namespace platform::json
