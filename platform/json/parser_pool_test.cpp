#include "platform/json/parser_pool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/memory/memtest.h"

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

// A parser given back while the request's budget refuses its allocations (the thread's first
// spare's slot is one) is kept or freed, and the deleter throws nothing; the refusal comes at the
// request's next allocation.
TEST(ParserPool, GivingBackIsNotRefusedByTheBudget) {
  std::thread([] {  // a thread with no spares yet
    auto parser = acquireParser();
    const auto met = memory::memtest::giveBackWhileRefused([&] { parser.reset(); });
    EXPECT_TRUE(met.refused);
    EXPECT_TRUE(met.refusedAfter);
  })
      .join();
}

TEST(ParserPool, TrimmingFreesTheLargeParsersNoRequestTookSinceTheTrimBefore) {
  releasePooledParsers();
  auto grown = [] {
    auto p = acquireParser(1 << 20);
    parse(*p, 1 << 20);
  };
  grown();
  EXPECT_EQ(pooledParsers(), 1u);
  // Given back since the last trim: kept once, freed by the next trim when no one took it.
  trimPooledParsers();
  EXPECT_EQ(pooledParsers(), 1u);
  trimPooledParsers();
  EXPECT_EQ(pooledParsers(), 0u);
  // One that steady traffic of large documents takes between trims stays; small documents do not
  // keep it.
  grown();
  for (int i = 0; i < 3; ++i) {
    trimPooledParsers();
    grown();
  }
  EXPECT_EQ(pooledParsers(), 1u);
  for (int i = 0; i < 2; ++i) {
    trimPooledParsers();
    std::thread([] {
      auto p = acquireParser(100);
      parse(*p, 100);
    }).join();
  }
  EXPECT_EQ(pooledParsers(), 0u);
  releasePooledParsers();
}

// A parser left without its depth buffers (as one whose allocation of them was refused is) is not
// handed out again: the next one parses.
TEST(ParserPool, AParserWithoutItsDepthBuffersIsNotKept) {
  releasePooledParsers();
  {
    auto p = acquireParser();
    ASSERT_EQ(p->allocate(4096, 0), simdjson::SUCCESS);
    ASSERT_EQ(p->max_depth(), 0u);
  }
  auto next = acquireParser();
  EXPECT_NE(next->max_depth(), 0u);
  simdjson::dom::element doc;
  EXPECT_EQ(next->parse(simdjson::padded_string(std::string_view(R"({"a":[1,2]})"))).get(doc),
            simdjson::SUCCESS);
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

TEST(ParserPool, APaddedCopyOfAnEmptyTextHasItsPadding) {
  // Also from a parser that has copied nothing before.
  OnDemandParser p;
  const std::string_view copy = p.padded("");
  EXPECT_EQ(copy.size(), 0u);
  EXPECT_EQ(std::string(copy.data(), simdjson::SIMDJSON_PADDING),
            std::string(simdjson::SIMDJSON_PADDING, '\0'));
}

TEST(ParserPool, OnDemandParsersFollowTheSameRules) {
  releasePooledParsers();
  auto read = [](OnDemandParser& p, size_t size, bool copy) {
    const std::string doc = documentOf(size);
    const std::string_view text = copy ? p.padded(doc) : std::string_view(doc);
    const simdjson::padded_string own(doc);
    simdjson::ondemand::document d;
    const std::string_view in = copy ? text : std::string_view(own);
    ASSERT_FALSE(
        p.parser().iterate(in.data(), in.size(), in.size() + simdjson::SIMDJSON_PADDING).get(d));
    size_t n = 0;
    ASSERT_FALSE(d.count_elements().get(n));
    EXPECT_GT(n, size / 13);
  };
  const OnDemandParser* small = nullptr;
  {
    auto p = acquireOnDemandParser();
    small = p.get();
    read(*p, 100, true);
  }
  EXPECT_EQ(pooledParsers(), 0u);
  {
    auto again = acquireOnDemandParser();
    EXPECT_EQ(again.get(), small);
    // Its copy buffer grows too: either makes it a large parser.
    read(*again, 1 << 20, true);
    EXPECT_GE(again->capacity(), size_t{1} << 20);
  }
  {
    auto dom = acquireParser();
    parse(*dom, 1 << 20);
  }
  EXPECT_EQ(pooledParsers(), 2u);
  {
    // A small document is not given the large parser; a large one is.
    auto other = acquireOnDemandParser(100);
    EXPECT_NE(other.get(), small);
    auto large = acquireOnDemandParser(1 << 20);
    EXPECT_EQ(large.get(), small);  // from the shared pool
    read(*large, 1 << 20, false);
  }
  releasePooledParsers();
  EXPECT_EQ(pooledParsers(), 0u);
}

TEST(ParserPool, TheIndexBehindAWalkIsGivenAndNeverReadAgain) {
  const auto walk = [](size_t size) {
    auto p = acquireOnDemandParser(size);
    const simdjson::padded_string doc(documentOf(size));
    EXPECT_TRUE(p->reserve(doc.size()));
    simdjson::ondemand::document d;
    EXPECT_FALSE(p->parser().iterate(doc).get(d));
    IndexBehind behind(*p, std::string_view(doc));
    simdjson::ondemand::array items;
    EXPECT_FALSE(d.get_array().get(items));
    size_t read = 0;
    size_t given = 0;
    const char* last = nullptr;
    for (auto item : items) {
      simdjson::ondemand::value v;
      EXPECT_FALSE(std::move(item).get(v));
      const auto [from, to] = behind.passed(v.raw_json_token().data());
      if (from != to) {
        // Each piece follows the one before it and holds only tokens before the walk's.
        EXPECT_TRUE(last == nullptr || from == last);
        last = to;
        const auto* tokens = reinterpret_cast<const uint32_t*>(from);
        const auto at = static_cast<uint32_t>(v.raw_json_token().data() - doc.data());
        for (const auto* t = tokens; t < reinterpret_cast<const uint32_t*>(to); ++t) {
          EXPECT_LT(*t, at);
        }
        given += static_cast<size_t>(to - from);
        // Spoiled as something built there would: the walk must not notice.
        std::memset(from, 0xff, static_cast<size_t>(to - from));
      }
      std::string_view s;
      if (v.type().value() == simdjson::ondemand::json_type::string) {
        EXPECT_FALSE(v.get_string().get(s));
        EXPECT_EQ(s, "abcdefghij");
      }
      ++read;
    }
    EXPECT_EQ(behind.gave(), given > 0);
    return std::pair{read, given};
  };
  const auto [smallRead, smallGiven] = walk(10000);
  EXPECT_GT(smallRead, 10000u / 13);
  EXPECT_EQ(smallGiven, 0u);
  const size_t size = size_t{3} << 19;
  const auto [read, given] = walk(size);
  EXPECT_GT(read, size / 13);
  // Two tokens per item, four bytes each: most of the index is given.
  EXPECT_GT(given, read * 8 / 2);
}

}  // namespace
}  // namespace platform::json
