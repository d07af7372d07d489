#include "platform/processors/logstransform/internal/entry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/processors/logstransform/internal/test_support.h"

namespace platform::processors::logstransform::internal {
namespace {

TEST(Field, Parse) {
  struct Row {
    const char* in;
    const char* text;  // nullptr: refused
  };
  const Row rows[] = {
      {"body", "body"},
      {"body.a.b", "body.a.b"},
      {"message", "body.message"},
      {"attributes", "attributes"},
      {"attributes.env", "attributes.env"},
      {"resource[\"k8s.pod.name\"]", "resource[\"k8s.pod.name\"]"},
      {"body['a.b'].c", "body[\"a.b\"].c"},
      {"attributes[\"log.file.path\"]", "attributes[\"log.file.path\"]"},
      {"", nullptr},
      {"body.", nullptr},
      {"body..a", nullptr},
      {"body[a]", nullptr},
      {"body[\"a\"", nullptr},
  };
  for (const auto& row : rows) {
    auto f = Field::parse(row.in);
    if (row.text == nullptr) {
      EXPECT_FALSE(f.ok()) << row.in;
      continue;
    }
    ASSERT_TRUE(f.ok()) << row.in << ": " << f.error().text();
    EXPECT_EQ(f->text(), row.text);
  }
}

TEST(Field, GetSetRemove) {
  Entry e = test::entry(R"({"body":"line","attributes":{"a":{"b":1}},"resource":{"r":"x"}})");
  const auto field = [](const char* t) { return *Field::parse(t); };
  ASSERT_NE(field("attributes.a.b").get(e), nullptr);
  EXPECT_EQ(field("attributes.a.b").get(e)->asInt(), 1);
  EXPECT_EQ(field("body.x").get(e), nullptr);
  // A text body becomes a map when a key below it is set.
  ASSERT_FALSE(field("body.k").set(e, DynamicValue::ofString("v")));
  EXPECT_EQ(test::text(e), R"({"attributes":{"a":{"b":1}},"body":{"k":"v"},"resource":{"r":"x"}})");
  // The attributes root takes a map only and merges it.
  EXPECT_TRUE(field("attributes").set(e, DynamicValue::ofString("v")));
  ASSERT_FALSE(field("attributes").set(e, test::json(R"({"c":2,"a":3})")));
  EXPECT_EQ(test::text(e), R"({"attributes":{"a":3,"c":2},"body":{"k":"v"},"resource":{"r":"x"}})");
  // Removing gives the value; a missing one gives none; the resource root empties.
  auto removed = field("body.k").remove(e);
  ASSERT_TRUE(removed.has_value());
  EXPECT_EQ(removed->asString(), "v");
  EXPECT_FALSE(field("body.k").remove(e).has_value());
  EXPECT_FALSE(field("body.k.deeper").remove(e).has_value());
  EXPECT_TRUE(field("resource").remove(e).has_value());
  EXPECT_EQ(test::text(e), R"({"attributes":{"a":3,"c":2},"body":{},"resource":{}})");
}

TEST(Field, WritesDoNotLeakIntoSharedMaps) {
  Entry a = test::entry(R"({"resource":{"r":"x"}})");
  Entry b;
  b.resource = a.resource;  // shared, as records of one resource are
  ASSERT_FALSE(Field::parse("resource.n")->set(b, DynamicValue::ofString("y")));
  EXPECT_EQ(test::text(a), R"({"attributes":{},"body":null,"resource":{"r":"x"}})");
  EXPECT_EQ(test::text(b), R"({"attributes":{},"body":null,"resource":{"n":"y","r":"x"}})");
  Entry c;
  ASSERT_FALSE(Field::parse("attributes.k")->set(c, DynamicValue::ofString("v")));
  EXPECT_EQ(test::text(Entry()), R"({"attributes":{},"body":null,"resource":{}})");
}

TEST(Attributes, WalkKeysInByteOrder) {
  // Keys that share their first eight bytes, are shorter than eight, hold a zero byte or bytes
  // above 0x7f: in the byte order of the text, as a sorted list of the keys gives it.
  std::vector<std::string> keys = {"http.request.method", "http.request.body", "http.req",
                                   "http.re", "a", std::string("a\0b", 3), std::string("a\0", 2),
                                   "ab", "\xc3\xa9t\xc3\xa9", "z", "", "http.request"};
  // Keys of three to seven bytes that differ in their middle or last byte only.
  for (const char* k : {"abc", "abd", "acc", "ab\xff", "abcd", "abdd", "abcde", "abcdf", "abcdef",
                        "abcdeg", "abcxef", "abcdefg", "abcdefh", "abcdxfg", "bcdefga"}) {
    keys.emplace_back(k);
  }
  for (const char* k : {"k7", "k31", "k0", "k19", "k3", "k12", "k38", "k25", "k1", "k30", "k8",
                        "k16", "k22", "k9", "k36", "k4", "k27", "k11", "k33", "k2", "k14",
                        "k39", "k20", "k5", "k28", "k17", "k35", "k10", "k24", "k6", "k32",
                        "k13", "k21", "k37", "k18", "k29", "k15", "k26", "k34", "k23"}) {
    keys.emplace_back(k);
  }
  Attributes attrs;
  for (const auto& k : keys) attrs.at(k) = DynamicValue::ofString(k);
  for (const auto& k : keys) {
    const DynamicValue* v = attrs.find(k);
    ASSERT_NE(v, nullptr) << k;
    EXPECT_EQ(v->asString(), k);
  }
  EXPECT_EQ(attrs.find("abcdefi"), nullptr);
  EXPECT_EQ(attrs.find("ab\xfe"), nullptr);
  std::vector<std::string> walked;
  attrs.forEachInOrder([&](std::string_view key, const pdata::AnyValue*, const DynamicValue& v, bool) {
    EXPECT_EQ(v.asString(), key);
    walked.emplace_back(key);
  });
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  EXPECT_EQ(walked, keys);
  // A record's few keys (sorted another way than the many above).
  Attributes few;
  for (const char* k : {"session", "user", "env", "http.route", "http.method", "event"}) {
    few.at(k) = DynamicValue::ofString(k);
  }
  walked.clear();
  few.forEachInOrder([&](std::string_view key, const pdata::AnyValue*, const DynamicValue&, bool) {
    walked.emplace_back(key);
  });
  EXPECT_EQ(walked, (std::vector<std::string>{"env", "event", "http.method", "http.route",
                                               "session", "user"}));
}

TEST(Attributes, WalksWithOneHintKeepToKeyOrder) {
  // Walks of keys in other orders and of other counts, one after the other with one hint: each in
  // key order, whatever order the walk before left.
  const std::vector<std::vector<std::string>> records = {
      {"b", "a", "c"},
      {"c", "b", "a"},
      {"c", "b", "a"},
      {"http.request.method", "http.request.body", "a"},
      {"http.request.body", "http.request.method", "a"},
      {"z", "y"},
      {"a", "c", "b"},
  };
  Attributes::OrderHint hint;
  for (const auto& keys : records) {
    Attributes attrs;
    for (const auto& k : keys) attrs.at(k) = DynamicValue::ofString(k);
    std::vector<std::string> walked;
    attrs.forEachInOrder(
        [&](std::string_view key, const pdata::AnyValue*, const DynamicValue&, bool) {
          walked.emplace_back(key);
        },
        &hint);
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(walked, sorted);
  }
}

}  // namespace
}  // namespace platform::processors::logstransform::internal
