#include "tests/fuzz/generator.h"

#include <gtest/gtest.h>

#include <set>

namespace morvex::fuzz {
namespace {

TEST(FuzzJson, RewritesWhatItReadsByteForByte) {
  for (const std::string text : {
           R"({"a":[1,-0.0,1e309,18446744073709551616],"b":{"c":"x\"\\\u00e9\ud800"},"d":null})",
           R"([true,false,[],{},""])",
           R"("\u0000")",
       }) {
    auto v = parseJson(text);
    ASSERT_TRUE(v) << text;
    std::string out;
    writeJson(*v, out);
    EXPECT_EQ(out, text);
  }
  for (const std::string text : {"", "{", R"({"a":})", "[1,]", R"({"a" 1})", "[1] x", "\"\n\""})
    EXPECT_FALSE(parseJson(text)) << text;
}

TEST(FuzzJson, UnescapesPairsAndKeepsLoneSurrogates) {
  EXPECT_EQ(unescape(R"(a\n\"\\\u00e9\ud83d\ude00)"), "a\n\"\\\xc3\xa9\xf0\x9f\x98\x80");
  EXPECT_EQ(unescape(R"(\ud800x)"), "\xed\xa0\x80x");
  EXPECT_EQ(unescape(R"(\uZZ)"), "ZZ");  // a broken escape loses its \u
  EXPECT_EQ(escape("q\"\\\x01"), R"(q\"\\\u0001)");
  EXPECT_EQ(unescape(escape("q\"\\\x01\x7f")), "q\"\\\x01\x7f");
}

Generator smallGenerator() {
  std::vector<ProcessorType> types = {{"mask", "", {true, true, true}},
                                      {"log_dedup", "logdedup", {true, false, false}}};
  Corpus c;
  c.addConfig("mask", *parseJson(R"({"rules":{"email":"[a-z]+@[a-z.]+"}})"));
  c.addConfig("log_dedup", *parseJson(R"({"interval":"1s","log_count_attribute":"n"})"));
  c.payloads[kLogs] = {R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"a@b.c"}}]}]}]})"};
  c.payloads[kMetrics] = {R"({"resourceMetrics":[]})"};
  c.payloads[kTraces] = {R"({"resourceSpans":[]})"};
  return Generator(std::move(c), std::move(types), {});
}

TEST(FuzzGenerator, TheSameSeedMakesTheSameRequest) {
  const Generator a = smallGenerator(), b = smallGenerator();
  std::set<std::string> distinct;
  for (uint64_t seed = 1; seed <= 200; ++seed) {
    const Request x = a.make(seed), y = b.make(seed);
    EXPECT_EQ(x.signal, y.signal);
    EXPECT_EQ(x.processors, y.processors);
    EXPECT_EQ(x.payload, y.payload);
    EXPECT_EQ(x.types, y.types);
    ASSERT_GE(x.types.size(), 1u);
    ASSERT_LE(x.types.size(), 4u);
    distinct.insert(x.processors + x.payload);
  }
  EXPECT_GT(distinct.size(), 150u);  // and different seeds make different requests
}

TEST(FuzzGenerator, ChainsNameTypesAndAliases) {
  const Generator g = smallGenerator();
  bool alias = false, type = false;
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    const Request r = g.make(seed);
    alias |= r.processors.find(R"("type":"logdedup")") != std::string::npos;
    type |= r.processors.find(R"("type":"log_dedup")") != std::string::npos;
  }
  EXPECT_TRUE(alias);
  EXPECT_TRUE(type);
}

}  // namespace
}  // namespace morvex::fuzz
