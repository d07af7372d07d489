#include "platform/processors/shared/streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/pdata/scratch.h"
#include "platform/processors/shared/matcher.h"

namespace platform::processors::shared {
namespace {

void attr(KeyValueList* list, const std::string& k, const std::string& v) {
  auto* kv = list->Add();
  kv->set_key(k);
  kv->mutable_value()->set_string_value(v);
}

// The parts of a stream's identity, each a message of its own.
struct Stream {
  std::shared_ptr<pdata::Resource> resource = pdata::makeShared<pdata::Resource>();
  std::shared_ptr<pdata::InstrumentationScope> scope =
      pdata::makeShared<pdata::InstrumentationScope>();
  std::shared_ptr<pdata::Metric> metric = pdata::makeShared<pdata::Metric>();
  std::shared_ptr<KeyValueList> point = pdata::makeShared<KeyValueList>();
};

Stream base() {
  Stream s;
  attr(s.resource->mutable_attributes(), "host", "a");
  s.scope->set_name("lib");
  s.scope->set_version("1");
  attr(s.scope->mutable_attributes(), "sa", "1");
  s.metric->set_name("requests");
  s.metric->set_unit("1");
  s.metric->mutable_sum()->set_is_monotonic(true);
  s.metric->mutable_sum()->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_CUMULATIVE);
  attr(s.point.get(), "code", "200");
  attr(s.point.get(), "method", "GET");
  return s;
}

// Whether the stream `s` is new to a table that has seen the stream `seen`.
bool distinct(const Stream& seen, const Stream& s) {
  StreamTable<int> t;
  bool created = false;
  t.setMetric(*seen.resource, *seen.scope, *seen.metric);
  t.findOrCreate(*seen.point, created);
  t.setMetric(*s.resource, *s.scope, *s.metric);
  t.findOrCreate(*s.point, created);
  return created;
}

TEST(StreamTable, EachPartOfTheIdentityMakesAnotherStream) {
  struct Row {
    const char* what;
    std::function<void(Stream&)> change;
  };
  const Row rows[] = {
      {"resource attribute", [](Stream& s) { attr(s.resource->mutable_attributes(), "z", "1"); }},
      {"scope name", [](Stream& s) { s.scope->set_name("other"); }},
      {"scope version", [](Stream& s) { s.scope->set_version("2"); }},
      {"scope attribute", [](Stream& s) { attr(s.scope->mutable_attributes(), "z", "1"); }},
      {"metric name", [](Stream& s) { s.metric->set_name("other"); }},
      {"unit", [](Stream& s) { s.metric->set_unit("ms"); }},
      {"temporality",
       [](Stream& s) {
         s.metric->mutable_sum()->set_aggregation_temporality(pdata::AGGREGATION_TEMPORALITY_DELTA);
       }},
      {"monotonicity", [](Stream& s) { s.metric->mutable_sum()->set_is_monotonic(false); }},
      {"kind", [](Stream& s) { s.metric->mutable_gauge(); }},
      {"point attribute value",
       [](Stream& s) { (*s.point)[0].mutable_value()->set_string_value("500"); }},
      {"point attribute type",
       [](Stream& s) { (*s.point)[0].mutable_value()->set_int_value(200); }},
      {"extra point attribute", [](Stream& s) { attr(s.point.get(), "z", ""); }},
  };
  for (const auto& r : rows) {
    Stream s = base();
    r.change(s);
    EXPECT_TRUE(distinct(base(), s)) << r.what;
  }
  EXPECT_FALSE(distinct(base(), base()));
}

TEST(StreamTable, AttributeOrderDoesNotMatter) {
  Stream b = base();
  b.point->SwapElements(0, 1);
  attr(b.resource->mutable_attributes(), "a", "first");
  Stream a = base();
  attr(a.resource->mutable_attributes(), "a", "first");
  a.resource->mutable_attributes()->SwapElements(0, 1);
  EXPECT_FALSE(distinct(a, b));
}

TEST(StreamTable, PiecesDoNotRunTogether) {
  // "ab"+"c" and "a"+"bc" as scope name and version are two streams.
  Stream a = base(), b = base();
  a.scope->set_name("ab");
  a.scope->set_version("c");
  b.scope->set_name("a");
  b.scope->set_version("bc");
  EXPECT_TRUE(distinct(a, b));
}

TEST(StreamTable, KeepsStateAndHoldsItsLimitAcrossMetrics) {
  Stream s = base();
  StreamTable<int> t(2);
  bool created = false;
  t.setMetric(*s.resource, *s.scope, *s.metric);
  int* first = t.findOrCreate(*s.point, created);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(created);
  *first = 7;
  Stream other = base();
  other.metric->set_name("other");
  t.setMetric(*other.resource, *other.scope, *other.metric);
  ASSERT_NE(t.findOrCreate(*other.point, created), nullptr);
  EXPECT_TRUE(created);
  attr(other.point.get(), "z", "");
  EXPECT_EQ(t.findOrCreate(*other.point, created), nullptr);  // full
  t.setMetric(*s.resource, *s.scope, *s.metric);
  int* again = t.findOrCreate(*s.point, created);  // known streams are still found
  ASSERT_NE(again, nullptr);
  EXPECT_FALSE(created);
  EXPECT_EQ(*again, 7);
  EXPECT_EQ(t.size(), 2u);
}

TEST(NameFilter, StrictRegexpAndErrors) {
  auto strict = NameFilter::create({"a.b"}, "strict", std::nullopt);
  ASSERT_TRUE(strict.ok());
  EXPECT_TRUE(strict->matches("a.b"));
  EXPECT_FALSE(strict->matches("axb"));
  auto re = NameFilter::create({"^a"}, "regexp", std::nullopt);
  ASSERT_TRUE(re.ok());
  EXPECT_TRUE(re->matches("abc"));
  EXPECT_FALSE(re->matches("cab"));
  EXPECT_EQ(NameFilter::create({"a"}, "", std::nullopt).error().text(),
            "unrecognized match_type: '', valid types are: [regexp strict]");
  EXPECT_FALSE(NameFilter::create({"("}, "regexp", std::nullopt).ok());
}

}  // namespace
}  // namespace platform::processors::shared
