#include "platform/json/parser_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace platform::json {
namespace {

TEST(ParserPool, ReusesParsersAndReleasesThemOnRequest) {
  releasePooledParsers();
  const simdjson::dom::parser* first = nullptr;
  {
    auto p = acquireParser();
    first = p.get();
    simdjson::dom::element doc;
    ASSERT_FALSE(p->parse(std::string(R"({"a":[1,2,3]})")).get(doc));
    EXPECT_EQ(pooledParsers(), 0u);
  }
  EXPECT_EQ(pooledParsers(), 1u);
  {
    // The one given back is taken again; a second one in use at once is another parser.
    auto again = acquireParser();
    auto other = acquireParser();
    EXPECT_EQ(again.get(), first);
    EXPECT_NE(other.get(), first);
  }
  EXPECT_EQ(pooledParsers(), 2u);
  releasePooledParsers();
  EXPECT_EQ(pooledParsers(), 0u);
}

TEST(ParserPool, HoldsABoundedNumberAcrossThreads) {
  releasePooledParsers();
  const size_t threads = 4 * std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::shared_ptr<simdjson::dom::parser>> held;
  for (size_t i = 0; i < threads; ++i) held.push_back(acquireParser());
  std::vector<std::thread> returners;
  for (auto& p : held) returners.emplace_back([q = std::move(p)]() mutable { q.reset(); });
  for (auto& t : returners) t.join();
  EXPECT_GT(pooledParsers(), 0u);
  EXPECT_LE(pooledParsers(), 2 * std::max(1u, std::thread::hardware_concurrency()));
  releasePooledParsers();
}

}  // namespace
}  // namespace platform::json
