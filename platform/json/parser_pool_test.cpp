#include "platform/json/parser_pool.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace platform::json {
namespace {

// A JSON document of about `size` bytes.
std::string documentOf(size_t size) {
  std::string doc = "[";
  while (doc.size() < size) doc += "\"abcdefghij\",";
  doc += "1]";
  return doc;
}

void parse(simdjson::dom::parser& p, size_t size) {
  simdjson::dom::element doc;
  ASSERT_FALSE(p.parse(documentOf(size)).get(doc));
}

TEST(ParserPool, SmallParsersStayWithTheThreadLargeOnesGoToThePool) {
  releasePooledParsers();
  const simdjson::dom::parser* small = nullptr;
  {
    auto p = acquireParser();
    small = p.get();
    parse(*p, 100);
  }
  // Kept by this thread, out of the shared pool, and given to its next request.
  EXPECT_EQ(pooledParsers(), 0u);
  {
    auto again = acquireParser();
    EXPECT_EQ(again.get(), small);
    // Grown by a large document: it goes to the shared pool, not back to the thread.
    parse(*again, 1 << 20);
  }
  EXPECT_EQ(pooledParsers(), 1u);
  releasePooledParsers();
  EXPECT_EQ(pooledParsers(), 0u);
}

TEST(ParserPool, HoldsABoundedNumberAcrossThreads) {
  releasePooledParsers();
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::shared_ptr<simdjson::dom::parser>> held;
  for (size_t i = 0; i < 4 * cores; ++i) {
    held.push_back(acquireParser());
    parse(*held.back(), 100 << 10);
  }
  std::vector<std::thread> returners;
  for (auto& p : held) returners.emplace_back([q = std::move(p)]() mutable { q.reset(); });
  for (auto& t : returners) t.join();
  EXPECT_GT(pooledParsers(), 0u);
  EXPECT_LE(pooledParsers(), 2 * cores);
  releasePooledParsers();
}

}  // namespace
}  // namespace platform::json
