#include "platform/lru/lru.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace platform::lru {
namespace {

using Evicted = std::vector<std::pair<int, std::string>>;

TEST(LruCache, RefusesACapacityThatIsNotPositive) {
  for (int64_t size : {0, -1}) {
    auto c = Cache<int, std::string>::make(size);
    ASSERT_FALSE(c.ok());
    EXPECT_TRUE(errors::is(c.error(), errNonPositiveSize));
  }
}

TEST(LruCache, EvictsTheLeastRecentlyUsedAndTellsTheCallback) {
  Evicted evicted;
  auto c = Cache<int, std::string>::make(
      2, [&](const int& k, const std::string& v) { evicted.emplace_back(k, v); });
  ASSERT_TRUE(c.ok());
  auto& cache = **c;
  EXPECT_FALSE(cache.add(1, "a"));
  EXPECT_FALSE(cache.add(2, "b"));
  EXPECT_EQ(cache.get(1), "a");  // 2 is now the least recently used
  EXPECT_TRUE(cache.add(3, "c"));
  EXPECT_EQ(evicted, (Evicted{{2, "b"}}));
  EXPECT_EQ(cache.keys(), (std::vector<int>{1, 3}));
  EXPECT_EQ(cache.get(2), std::nullopt);
}

TEST(LruCache, PeekLeavesTheOrderAlone) {
  auto cache = std::move(*Cache<int, std::string>::make(2));
  cache->add(1, "a");
  cache->add(2, "b");
  EXPECT_EQ(cache->peek(1), "a");
  EXPECT_EQ(cache->peek(9), std::nullopt);
  cache->add(3, "c");  // 1 was only peeked at, so it goes
  EXPECT_EQ(cache->keys(), (std::vector<int>{2, 3}));
}

TEST(LruCache, AddOfAKnownKeyReplacesAndRefreshes) {
  auto cache = std::move(*Cache<int, std::string>::make(2));
  cache->add(1, "a");
  cache->add(2, "b");
  EXPECT_FALSE(cache->add(1, "z"));
  EXPECT_EQ(cache->keys(), (std::vector<int>{2, 1}));
  EXPECT_EQ(cache->peek(1), "z");
  EXPECT_EQ(cache->len(), 2u);
}

TEST(LruCache, PurgeEmptiesAndReportsEveryEntry) {
  Evicted evicted;
  auto cache = std::move(*Cache<int, std::string>::make(
      4, [&](const int& k, const std::string& v) { evicted.emplace_back(k, v); }));
  cache->add(1, "a");
  cache->add(2, "b");
  cache->purge();
  EXPECT_EQ(cache->len(), 0u);
  EXPECT_TRUE(cache->keys().empty());
  EXPECT_EQ(evicted, (Evicted{{1, "a"}, {2, "b"}}));
  cache->add(3, "c");
  EXPECT_EQ(cache->get(3), "c");
}

TEST(LruCache, StaysWithinCapacityUnderConcurrentUse) {
  auto cache = std::move(*Cache<int, int>::make(64));
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5000; ++i) {
        cache->add((i * 7 + t) % 200, i);
        (void)cache->get(i % 200);
        (void)cache->peek(i % 100);
        if (i % 1000 == 0) (void)cache->keys();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(cache->len(), 64u);
  EXPECT_EQ(cache->keys().size(), cache->len());
}

// Newest first, as Map lists them.
template <class M>
std::vector<int> keysOf(const M& m) {
  std::vector<int> out;
  for (const auto& e : m.entries()) out.push_back(e.key);
  return out;
}

TEST(LruMap, GetRefreshesPeekDoesNotAndPutKeepsAKnownKeysValue) {
  Map<int, std::string> m;
  EXPECT_TRUE(m.put(1, "a").second);
  EXPECT_TRUE(m.put(2, "b").second);
  EXPECT_EQ(m.peek(1)->value, "a");
  EXPECT_EQ(keysOf(m), (std::vector<int>{2, 1}));
  EXPECT_EQ(m.get(1)->value, "a");
  EXPECT_EQ(keysOf(m), (std::vector<int>{1, 2}));
  EXPECT_TRUE(m.isNewest(m.peek(1)));
  auto [e, added] = m.put(2, "z");
  EXPECT_FALSE(added);
  EXPECT_EQ(e->value, "b");
  EXPECT_EQ(keysOf(m), (std::vector<int>{2, 1}));
  EXPECT_EQ(m.get(9), nullptr);
}

TEST(LruMap, SetReplacesAndDropsTheOldestPastTheCapacity) {
  struct Case {
    size_t capacity;
    std::vector<int> kept;     // newest first
    std::vector<int> dropped;  // the last dropped first
  };
  for (const Case& c :
       {Case{3, {4, 1, 3}, {2}}, Case{1, {4}, {1, 3, 2}}, Case{0, {}, {4, 1, 3, 2}}}) {
    Map<int, std::string> m;
    Map<int, std::string>::Entries dropped;
    for (int k : {2, 1, 3}) m.put(k, "v");
    EXPECT_EQ(m.set(1, "new", 10), false);  // a known key: replaced and refreshed, nothing dropped
    EXPECT_EQ(m.peek(1)->value, "new");
    EXPECT_TRUE(m.set(4, "v", c.capacity, &dropped));
    EXPECT_EQ(keysOf(m), c.kept) << c.capacity;
    std::vector<int> gone;
    for (const auto& e : dropped) gone.push_back(e.key);
    EXPECT_EQ(gone, c.dropped) << c.capacity;
  }
}

TEST(LruMap, EraseTakeOldestAndTakeAll) {
  Map<int, int> m;
  for (int k : {1, 2, 3, 4}) m.put(k, k * 10);
  EXPECT_TRUE(m.erase(2));
  EXPECT_FALSE(m.erase(2));
  EXPECT_EQ(m.oldest().key, 1);
  auto first = m.takeOldest();
  EXPECT_EQ(first.key, 1);
  EXPECT_EQ(first.value, 10);
  EXPECT_EQ(m.peek(1), nullptr);
  auto all = m.takeAll();
  EXPECT_EQ(all.size(), 2u);
  EXPECT_TRUE(m.empty());
  EXPECT_EQ(m.peek(3), nullptr);
  m.put(3, 1);  // the index holds nothing of the entries taken
  EXPECT_EQ(m.size(), 1u);
}

// A key that owns its text, found by a view of it.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return absl::Hash<std::string_view>{}(s); }
};
struct TextEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

TEST(LruMap, FindsByAnotherKeyTypeWithATransparentHash) {
  Map<std::string, int, TextHash, TextEq> m;
  m.put(std::string(100, 'x'), 1);
  m.put("short", 2);
  const std::string probe(100, 'x');
  EXPECT_EQ(m.get(std::string_view(probe))->value, 1);
  EXPECT_EQ(m.peek(std::string_view("short"))->value, 2);
  EXPECT_EQ(m.peek(std::string_view("shor")), nullptr);
  EXPECT_TRUE(m.erase(std::string_view("short")));
}

}  // namespace
}  // namespace platform::lru
