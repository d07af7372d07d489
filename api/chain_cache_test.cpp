// The cache of resolved chains: hits and misses by factory set, signal and text, the bounds and the
// order of eviction, and many threads finding and putting at once.
#include "api/chain_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace morvex::api {
namespace {

using platform::component::ComponentID;
using platform::component::ComponentType;
using platform::component::Signal;

std::shared_ptr<const otelcomponent::Factory> newFactory() {
  return std::make_shared<const otelcomponent::Factory>(platform::otelcol::ComponentFactories{},
                                                        platform::log::Logger());
}

// A configuration that names `text`, so that a test can tell which chain it was put for.
ChainConfig configFor(const std::string& text) {
  auto cfg = std::make_shared<platform::otelcol::CollectorConfig>();
  cfg->pipelines[ComponentID(*ComponentType::make("logs"), text)];
  return cfg;
}

std::string nameOf(const ChainConfig& cfg) {
  return cfg == nullptr || cfg->pipelines.empty() ? "<none>" : cfg->pipelines.begin()->first.name();
}

TEST(ChainCache, FindsWhatWasPutForTheSameFactorySignalAndText) {
  ChainCache cache;
  const auto factory = newFactory();
  const auto other = newFactory();
  const std::string chain = R"([{"type":"mask"}])";
  EXPECT_EQ(cache.find(*factory, Signal::Logs, chain), nullptr);
  const ChainConfig cfg = configFor("a");
  cache.put(factory, Signal::Logs, chain, cfg);
  EXPECT_EQ(cache.find(*factory, Signal::Logs, chain), cfg);
  EXPECT_EQ(cache.find(*other, Signal::Logs, chain), nullptr);
  EXPECT_EQ(cache.find(*factory, Signal::Traces, chain), nullptr);
  EXPECT_EQ(cache.find(*factory, Signal::Logs, R"([{"type":"mask"} ])"), nullptr);
  EXPECT_EQ(cache.find(*factory, Signal::Logs, R"([{"type":"masK"}])"), nullptr);
  EXPECT_EQ(cache.find(*factory, Signal::Logs, ""), nullptr);
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(cache.keyBytes(), chain.size());

  // A second put of a kept text leaves the first configuration in place.
  cache.put(factory, Signal::Logs, chain, configFor("b"));
  EXPECT_EQ(cache.find(*factory, Signal::Logs, chain), cfg);
  EXPECT_EQ(cache.size(), 1u);

  // The empty text (a request without the member) is a key like any other.
  cache.put(factory, Signal::Logs, "", configFor("none"));
  EXPECT_EQ(nameOf(cache.find(*factory, Signal::Logs, "")), "none");
}

TEST(ChainCache, DropsTheLeastRecentlyUsedBeyondTheBounds) {
  struct Case {
    const char* name;
    ChainCache::Limits limits;
    std::vector<std::string> puts;  // "?x" finds x instead of putting it
    std::vector<std::string> kept;
    std::vector<std::string> dropped;
  };
  const Case cases[] = {
      {"by count", {.maxEntries = 3}, {"a", "b", "c", "?a", "d"}, {"a", "c", "d"}, {"b"}},
      {"by count, found ones stay",
       {.maxEntries = 2},
       {"a", "b", "?a", "c", "?a", "d"},
       {"a", "d"},
       {"b", "c"}},
      {"by key bytes", {.maxKeyBytes = 10}, {"aaaa", "bbbb", "ccc"}, {"bbbb", "ccc"}, {"aaaa"}},
      {"by key bytes, several at once",
       {.maxKeyBytes = 10},
       {"aaa", "bbb", "ccc", "dddddddd"},
       {"dddddddd"},
       {"aaa", "bbb", "ccc"}},
      {"longer texts are never kept", {.maxTextBytes = 4}, {"aaaa", "bbbbb"}, {"aaaa"}, {"bbbbb"}},
  };
  const auto factory = newFactory();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ChainCache cache(c.limits);
    for (const std::string& p : c.puts) {
      if (p[0] == '?') {
        EXPECT_NE(cache.find(*factory, Signal::Logs, p.substr(1)), nullptr) << p;
      } else {
        cache.put(factory, Signal::Logs, p, configFor(p));
      }
    }
    size_t bytes = 0;
    for (const std::string& k : c.kept) {
      EXPECT_EQ(nameOf(cache.find(*factory, Signal::Logs, k)), k);
      bytes += k.size();
    }
    for (const std::string& d : c.dropped) {
      EXPECT_EQ(cache.find(*factory, Signal::Logs, d), nullptr) << d;
    }
    EXPECT_EQ(cache.size(), c.kept.size());
    EXPECT_EQ(cache.keyBytes(), bytes);
  }
}

TEST(ChainCache, KeepsOnlyTextsUpToTheirLimit) {
  ChainCache cache({.maxTextBytes = 5});
  EXPECT_TRUE(cache.keeps("12345"));
  EXPECT_FALSE(cache.keeps("123456"));
  EXPECT_TRUE(ChainCache().keeps(std::string(64 << 10, ' ')));
  EXPECT_FALSE(ChainCache().keeps(std::string((64 << 10) + 1, ' ')));
}

TEST(ChainCache, ADroppedConfigurationStaysWithItsHolders) {
  ChainCache cache({.maxEntries = 1});
  const auto factory = newFactory();
  cache.put(factory, Signal::Logs, "a", configFor("a"));
  const ChainConfig held = cache.find(*factory, Signal::Logs, "a");
  cache.put(factory, Signal::Logs, "b", configFor("b"));
  EXPECT_EQ(cache.find(*factory, Signal::Logs, "a"), nullptr);
  EXPECT_EQ(nameOf(held), "a");
}

TEST(ChainCache, ManyThreadsFindAndPutAtOnce) {
  // Fewer entries than texts, so that entries are dropped while others are found.
  ChainCache cache({.maxEntries = 8});
  const auto factory = newFactory();
  constexpr int kThreads = 8;
  constexpr int kTexts = 12;
  constexpr int kRounds = 4000;
  std::atomic<int> wrong{0};
  std::atomic<int> hits{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const std::string text = "chain-" + std::to_string((i * 7 + t) % kTexts);
        const Signal signal = i % 2 == 0 ? Signal::Logs : Signal::Traces;
        if (ChainConfig found = cache.find(*factory, signal, text)) {
          ++hits;
          if (nameOf(found) != text + (signal == Signal::Logs ? "/logs" : "/traces")) ++wrong;
        } else {
          cache.put(factory, signal, text,
                    configFor(text + (signal == Signal::Logs ? "/logs" : "/traces")));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_GT(hits.load(), 0);
  EXPECT_EQ(cache.size(), 8u);
  size_t bytes = 0;
  for (int i = 0; i < kTexts; ++i) {
    const std::string text = "chain-" + std::to_string(i);
    for (Signal s : {Signal::Logs, Signal::Traces}) {
      if (cache.find(*factory, s, text)) bytes += text.size();
    }
  }
  EXPECT_EQ(cache.keyBytes(), bytes);
}

}  // namespace
}  // namespace morvex::api
