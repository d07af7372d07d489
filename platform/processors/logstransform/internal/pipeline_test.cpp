#include "platform/processors/logstransform/internal/pipeline.h"

#include <gtest/gtest.h>

#include "platform/processors/logstransform/internal/test_support.h"

namespace platform::processors::logstransform::internal {
namespace {

std::vector<std::string> bodies(const std::vector<Entry>& out) {
  std::vector<std::string> b;
  for (const auto& e : out) {
    b.push_back(e.body.value().isString() ? e.body.value().asString() : test::text(e));
  }
  return b;
}

std::vector<Entry> texts(std::initializer_list<const char*> items) {
  std::vector<Entry> in;
  for (const char* t : items) {
    Entry e;
    e.body = DynamicValue::ofString(t);
    in.push_back(std::move(e));
  }
  return in;
}

TEST(Pipeline, OperatorsOfOneTypeGetNumberedIds) {
  // The second and third add are add1 and add2; an output can name them.
  auto out = test::run(
      R"~([{"type":"add","field":"attributes.a","value":1,"output":"add2"},
           {"type":"add","field":"attributes.b","value":2},
           {"type":"add","field":"attributes.c","value":3}])~",
      {test::entry(R"~({"body":"x"})~")});
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(test::text(out[0]), R"~({"attributes":{"a":1,"c":3},"body":"x","resource":{}})~");
}

TEST(Pipeline, WhetherAnEntryLeavesOnce) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {R"~([{"type":"noop"},{"type":"noop"}])~", true},
      {R"~([{"type":"router","routes":[{"expr":"true","output":"x"}],"default":"y"},
           {"type":"noop","id":"x","output":"y"},{"type":"noop","id":"y"}])~",
       true},
      {R"~([{"type":"noop","output":["x","y"]},{"type":"noop","id":"x"},{"type":"noop","id":"y"}])~",
       false},
      {R"~([{"type":"noop","output":["x","y"]},{"type":"filter","id":"x","expr":"true","output":"y"},
           {"type":"noop","id":"y"}])~",
       false},
  };
  for (const auto& [ops, once] : cases) {
    auto p = test::build(ops);
    ASSERT_TRUE(p.ok()) << ops;
    EXPECT_EQ((*p)->leavesOnce(), once) << ops;
  }
}

TEST(Pipeline, SeveralOutputsGetCopies) {
  auto out = test::run(
      R"~([{"type":"noop","output":["a","b"]},
           {"type":"add","id":"a","field":"attributes.via","value":"a","output":"end"},
           {"type":"add","id":"b","field":"attributes.via","value":"b","output":"end"},
           {"type":"noop","id":"end"}])~",
      {test::entry(R"~({"body":"x"})~")});
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(test::text(out[0]), R"~({"attributes":{"via":"a"},"body":"x","resource":{}})~");
  EXPECT_EQ(test::text(out[1]), R"~({"attributes":{"via":"b"},"body":"x","resource":{}})~");
}

TEST(Pipeline, RouterRoutesAndAttributes) {
  const char* ops =
      R"~([{"type":"router","routes":[
             {"expr":"attributes.n > 10","output":["big","end"],"attributes":{"size":"big","twice":"EXPR(attributes.n * 2)"}},
             {"expr":"attributes.n > 5","output":"end"}]},
           {"type":"add","id":"big","field":"body","value":"BIG","output":"end"},
           {"type":"noop","id":"end"}])~";
  auto out = test::run(ops, {test::entry(R"~({"body":"a","attributes":{"n":20}})~"),
                             test::entry(R"~({"body":"b","attributes":{"n":7}})~"),
                             test::entry(R"~({"body":"c","attributes":{"n":1}})~"),
                             test::entry(R"~({"body":"d","attributes":{"n":"text"}})~")});
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(test::text(out[0]),
            R"~({"attributes":{"n":20,"size":"big","twice":40},"body":"BIG","resource":{}})~");
  EXPECT_EQ(test::text(out[1]),
            R"~({"attributes":{"n":20,"size":"big","twice":40},"body":"a","resource":{}})~");
  EXPECT_EQ(test::text(out[2]), R"~({"attributes":{"n":7},"body":"b","resource":{}})~");
}

TEST(Pipeline, FilterWithIf) {
  auto out =
      test::run(R"~([{"type":"filter","expr":"true","if":"body == \"a\""}])~", texts({"a", "b"}));
  EXPECT_EQ(bodies(out), std::vector<std::string>{"b"});
}

TEST(Pipeline, Recombine) {
  struct Row {
    const char* name;
    const char* ops;
    std::vector<Entry> in;
    std::vector<std::string> out;
  };
  const auto withSource = [](const char* body, const char* source) {
    Entry e;
    e.body = DynamicValue::ofString(body);
    e.attributes = DynamicValue::ofMap({{"log.file.path", DynamicValue::ofString(source)}});
    return e;
  };
  std::vector<Row> rows;
  rows.push_back(
      {"max_batch_size ends a series",
       R"~([{"type":"recombine","combine_field":"body","is_first_entry":"body startsWith \"S\"","max_batch_size":2}])~",
       texts({"S1", "a", "b", "S2"}),
       {"S1\na", "b", "S2"}});
  rows.push_back(
      {"lines before the first first-line are combined too, up to max_unmatched_batch_size",
       R"~([{"type":"recombine","combine_field":"body","is_first_entry":"body startsWith \"S\"","max_unmatched_batch_size":2}])~",
       texts({"x", "y", "z", "S1", "a"}),
       {"x\ny", "z", "S1\na"}});
  rows.push_back(
      {"sources are combined apart",
       R"~([{"type":"recombine","combine_field":"body","is_last_entry":"body endsWith \".\"","combine_with":" "}])~",
       {withSource("a1", "A"), withSource("b1", "B"), withSource("a2.", "A"),
        withSource("b2.", "B")},
       {"a1 a2.", "b1 b2."}});
  rows.push_back(
      {"max_log_size ends a series",
       R"~([{"type":"recombine","combine_field":"body","is_last_entry":"false","max_log_size":5,"combine_with":""}])~",
       texts({"abc", "def", "g"}),
       {"abcdef", "g"}});
  rows.push_back(
      {"overwrite_with newest keeps the last entry's other fields",
       R"~([{"type":"recombine","combine_field":"body.m","is_last_entry":"body.end == true","overwrite_with":"newest"}])~",
       {test::entry(R"~({"body":{"m":"a","k":1}})~"),
        test::entry(R"~({"body":{"m":"b","k":2,"end":true}})~")},
       {R"~({"attributes":{},"body":{"end":true,"k":2,"m":"a\nb"},"resource":{}})~"}});
  rows.push_back({"an entry without the combine field goes on at once",
                  R"~([{"type":"recombine","combine_field":"body","is_first_entry":"false"}])~",
                  {test::entry(R"~({"body":"a"})~"), test::entry(R"~({"body":{"not":"text"}})~")},
                  {R"~({"attributes":{},"body":{"not":"text"},"resource":{}})~", "a"}});
  for (auto& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(bodies(test::run(r.ops, std::move(r.in))), r.out);
  }
  EXPECT_FALSE(test::build(R"~([{"type":"recombine","combine_field":"body"}])~").ok());
  EXPECT_FALSE(
      test::build(
          R"~([{"type":"recombine","combine_field":"body","is_first_entry":"true","is_last_entry":"true"}])~")
          .ok());
  EXPECT_FALSE(test::build(R"~([{"type":"recombine","is_first_entry":"true"}])~").ok());
  EXPECT_FALSE(
      test::build(R"~([{"type":"recombine","combine_field":"body","is_first_entry":"(("}])~").ok());
  EXPECT_FALSE(
      test::build(
          R"~([{"type":"recombine","combine_field":"body","is_first_entry":"true","force_flush_period":"soon"}])~")
          .ok());
}

TEST(Pipeline, RecombineDownstreamOfRecombineIsFlushedInOrder) {
  auto out = test::run(
      R"~([{"type":"recombine","combine_field":"body","is_first_entry":"body startsWith \"S\""},
           {"type":"recombine","combine_field":"body","is_first_entry":"body startsWith \"S1\"","combine_with":"|"}])~",
      texts({"S1", "a", "S2", "b"}));
  EXPECT_EQ(bodies(out), std::vector<std::string>{"S1\na|S2\nb"});
}

TEST(Pipeline, EntriesMultiplyWithinBounds) {
  // Eleven levels of two outputs each: 2048 copies of every entry.
  std::string ops = "[";
  for (int i = 0; i < 11; ++i) {
    ops += cat(R"~({"type":"noop","id":"a)~", i, R"~(","output":["b)~", i, R"~(","c)~", i,
               R"~("]},)~");
    ops += cat(R"~({"type":"noop","id":"b)~", i, R"~(","output":"a)~", i + 1, R"~("},)~");
    ops += cat(R"~({"type":"noop","id":"c)~", i, R"~(","output":"a)~", i + 1, R"~("},)~");
  }
  ops += R"~({"type":"noop","id":"a11"}])~";
  auto p = test::build(ops);
  ASSERT_FALSE(p.ok());
  EXPECT_NE(p.error().text().find("more than 1000 paths"), std::string::npos);
  // A router takes one route: ten routes of one output each are fine.
  std::string routes;
  for (int i = 0; i < 10; ++i) routes += cat(i ? "," : "", R"~({"expr":"true","output":"end"})~");
  EXPECT_TRUE(test::build(cat(R"~([{"type":"router","routes":[)~", routes,
                              R"~(]},{"type":"noop","id":"end"}])~"))
                  .ok());
}

TEST(Pipeline, Refusals) {
  struct Bad {
    const char* ops;
    const char* text;
  };
  const Bad rows[] = {
      {"[]", "no operators were configured for this logs transform processor"},
      {R"~([{"type":"router","routes":[{"expr":"true"}]}])~", "missing required field 'output'"},
      {R"~([{"type":"router","routes":[{"expr":"true","output":"x"}]}])~",
       "which is not the id of an operator"},
      {R"~([{"type":"router"}])~", "missing required field 'routes'"},
      {R"~([{"type":"router","routes":[],"output":"x"}])~", "has invalid keys: output"},
      {R"~([{"type":"filter"}])~", "missing required field 'expr'"},
      {R"~([{"type":"filter","expr":"true","drop_ratio":2}])~",
       "drop_ratio must be a number between 0 and 1"},
      {R"~([{"type":"noop","id":"a","output":"a"}])~", "circular dependency"},
      {R"~([{"type":"stdout"}])~", "unsupported operator type 'stdout'"},
      {R"~([{"type":"tcp_input"}])~", "it listens on the network"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.ops);
    auto p = test::build(row.ops);
    ASSERT_FALSE(p.ok());
    EXPECT_NE(p.error().text().find(row.text), std::string::npos) << p.error().text();
  }
}

}  // namespace
}  // namespace platform::processors::logstransform::internal

namespace platform::processors::logstransform::internal {
namespace {

TEST(Pipeline, DollarIsTheBody) {
  auto out = test::run(R"~([{"type":"filter","expr":"$ == \"b\""}])~", texts({"a", "b"}));
  EXPECT_EQ(bodies(out), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace platform::processors::logstransform::internal

namespace platform::processors::logstransform::internal {
namespace {

TEST(Pipeline, LongChains) {
  // Many operators in a row run without deep calls.
  std::string ops = "[";
  for (int i = 0; i < 50000; ++i) ops += R"~({"type":"noop"},)~";
  ops += R"~({"type":"add","field":"attributes.end","value":true}])~";
  auto out = test::run(ops, texts({"a", "b"}));
  EXPECT_EQ(bodies(out), (std::vector<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace platform::processors::logstransform::internal
