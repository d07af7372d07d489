#include "components/internal/amqfilter/amqfilter.h"

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace morvex::components::amqfilter {
namespace {

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

std::unique_ptr<Filter> build(const FilterConfig& config) {
  auto f = NewFilterFromConfig(config);
  EXPECT_TRUE(f.ok()) << f.error().text();
  return f.ok() ? std::move(*f) : nullptr;
}

TEST(BloomSize, FollowsTheStandardEstimates) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    uint64_t n;
    double p;
    uint64_t bits;
    uint32_t hashes;
  } cases[] = {
      {1000, 0.01, 9586, 7}, {1000, 0, 9586, 7},    // a rate of 0 or below means 0.01
      {1000, -3, 9586, 7},   {1000, nan, 9586, 7},  // so does a rate that is not a number
      {1, 0.01, 10, 7},      {1000000, 0.001, 14377588, 10},
      {100, 0.5, 145, 2},    {0, 0.01, 1, 1},  // no items: the minimal filter
      {1000, 1, 1, 1},                         // a rate of 1 or more: the minimal filter
      {1000, 7.5, 1, 1},     {1000, std::numeric_limits<double>::infinity(), 1, 1},
  };
  for (const auto& c : cases) {
    BloomSize s = bloomSize(c.n, c.p);
    EXPECT_EQ(s.bits, c.bits) << c.n << " " << c.p;
    EXPECT_EQ(s.hashes, c.hashes) << c.n << " " << c.p;
    EXPECT_TRUE(s.fits);
  }
}

TEST(BloomSize, SizesBeyondTheLimitDoNotFitAndAreClamped) {
  for (uint64_t n : {std::numeric_limits<uint64_t>::max(), uint64_t{1} << 40}) {
    BloomSize s = bloomSize(n, 0.01);
    EXPECT_FALSE(s.fits) << n;
    EXPECT_EQ(s.bits, kMaxFilterBytes * 8);
    EXPECT_EQ(s.hashes, 1u);
  }
  // The largest size that still fits is accepted.
  EXPECT_TRUE(bloomSize(200'000'000, 0.01).fits);
}

TEST(NewFilterFromConfig, BuildsTheNamedStructureWithItsCapacityFigure) {
  BloomOptions bloom;
  bloom.MaxEstimatedCount = 1000;
  auto b = build(bloom);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(dynamic_cast<BloomFilter*>(b.get()), nullptr);
  EXPECT_EQ(b->Cap(), 9586u);
  EXPECT_EQ(dynamic_cast<BloomFilter*>(b.get())->hashCount(), 7u);

  CuckooOptions cuckoo;
  auto c = build(cuckoo);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(dynamic_cast<CuckooFilter*>(c.get()), nullptr);
  EXPECT_EQ(c->Cap(), 1000u);
  cuckoo.Capacity = 10;
  EXPECT_EQ(build(cuckoo)->Cap(), 10u);

  auto s = build(ScalableCuckooOptions{});
  ASSERT_NE(s, nullptr);
  EXPECT_NE(dynamic_cast<ScalableCuckooFilter*>(s.get()), nullptr);
  for (int i = 0; i < 30000; ++i) ASSERT_TRUE(s->AddString(absl::StrCat("v", i)).ok());
  EXPECT_EQ(s->Cap(), 0u);

  EXPECT_EQ(NewBloomFilterFromOptions(bloom).Cap(), 9586u);
  EXPECT_EQ(NewCuckooFilterFromOptions(CuckooOptions{}).Cap(), 1000u);
}

// Reports a kind without being the options record of that kind.
struct ImpostorConfig : FilterConfig {
  explicit ImpostorConfig(Kind k) : kind(std::move(k)) {}
  Kind kind;
  Kind FilterKind() const override { return kind; }
};

// A record of one kind that reports another.
struct MislabelledBloom : BloomOptions {
  Kind FilterKind() const override { return "cuckoo"; }
};

TEST(NewFilterFromConfig, RefusesMismatchedTypesUnknownKindsAndOversizedFilters) {
  struct Case {
    std::unique_ptr<FilterConfig> config;
    std::string prefix;
    std::string typeName;  // the object's own type appears in the message
  };
  std::vector<Case> cases;
  cases.push_back({std::make_unique<ImpostorConfig>("bloom"),
                   "filter: Bloom requires BloomOptions, got ", "ImpostorConfig"});
  cases.push_back({std::make_unique<ImpostorConfig>("cuckoo"),
                   "filter: Cuckoo requires CuckooOptions, got ", "ImpostorConfig"});
  cases.push_back({std::make_unique<ImpostorConfig>("scalable_cuckoo"),
                   "filter: ScalableCuckoo requires ScalableCuckooOptions, got ",
                   "ImpostorConfig"});
  cases.push_back({std::make_unique<MislabelledBloom>(),
                   "filter: Cuckoo requires CuckooOptions, got ", "MislabelledBloom"});
  for (const auto& c : cases) {
    auto f = NewFilterFromConfig(*c.config);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().text().rfind(c.prefix, 0), 0u) << f.error().text();
    EXPECT_NE(f.error().text().find(c.typeName), std::string::npos) << f.error().text();
  }

  const std::pair<const char*, const char*> kinds[] = {
      {"Bloom", "filter: unknown kind \"Bloom\""},
      {"", "filter: unknown kind \"\""},
      {" cuckoo", "filter: unknown kind \" cuckoo\""},
  };
  for (const auto& [kind, message] : kinds) {
    auto f = NewFilterFromConfig(ImpostorConfig(kind));
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().text(), message);
  }

  BloomOptions bloom;
  bloom.MaxEstimatedCount = std::numeric_limits<uint64_t>::max();
  auto b = NewFilterFromConfig(bloom);
  ASSERT_FALSE(b.ok());
  const std::string limit = std::to_string(kMaxFilterBytes);
  EXPECT_EQ(b.error().text(),
            "filter: Bloom filter for 18446744073709551615 items would take more than the limit "
            "of " +
                limit + " bytes");
  EXPECT_TRUE(platform::errors::is(b.error(), ErrFilterMemoryBudget));
  for (uint64_t capacity : {std::numeric_limits<uint64_t>::max(), uint64_t{1} << 40}) {
    CuckooOptions cuckoo;
    cuckoo.Capacity = capacity;
    auto c = NewFilterFromConfig(cuckoo);
    ASSERT_FALSE(c.ok()) << capacity;
    EXPECT_EQ(c.error().text(), "filter: cuckoo filter for " + std::to_string(capacity) +
                                    " items would take more than the limit of " + limit + " bytes");
  }
  EXPECT_EQ(plannedBytes(bloom), std::numeric_limits<uint64_t>::max());
  bloom.MaxEstimatedCount = 1000;
  EXPECT_EQ(plannedBytes(bloom), 1200u);  // 9586 bits in 150 words
}

// Sets the budget for one test and puts the default back.
struct BudgetOf {
  explicit BudgetOf(uint64_t bytes) { setFilterMemoryBudget(bytes); }
  ~BudgetOf() { setFilterMemoryBudget(kDefaultFilterMemoryBudget); }
};

TEST(FilterMemoryBudget, FiltersReserveTheirSizeWhileTheyLiveAndGiveItBack) {
  BudgetOf budget(3 << 20);
  ASSERT_EQ(filterMemoryInUse(), 0u);
  CuckooOptions cuckoo;
  cuckoo.Capacity = 500'000;  // 2^17 buckets of four 2-byte slots: 1 MiB
  const uint64_t size = plannedBytes(cuckoo);
  ASSERT_EQ(size, uint64_t{1} << 20);
  auto first = NewFilterFromConfig(cuckoo);
  auto second = NewFilterFromConfig(cuckoo);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_EQ(filterMemoryInUse(), 2 * size);

  BloomOptions bloom;
  bloom.MaxEstimatedCount = 10'000'000;  // about 12 MB
  auto refused = NewFilterFromConfig(bloom);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(platform::errors::is(refused.error(), ErrFilterMemoryBudget));
  EXPECT_EQ(
      refused.error().text(),
      "filter: Bloom filter for 10000000 items needs " + std::to_string(plannedBytes(bloom)) +
          " bytes, more than the 1048576 bytes left of the 3145728-byte filter memory budget");
  auto third = NewFilterFromConfig(cuckoo);
  ASSERT_TRUE(third.ok());
  auto fourth = NewFilterFromConfig(cuckoo);
  ASSERT_FALSE(fourth.ok());
  EXPECT_EQ(fourth.error().text(),
            "filter: cuckoo filter for 500000 items needs 1048576 bytes, more than the 0 bytes "
            "left of the 3145728-byte filter memory budget");

  first->reset();
  EXPECT_EQ(filterMemoryInUse(), 2 * size);
  EXPECT_TRUE(NewFilterFromConfig(cuckoo).ok());  // built and dropped again
  second->reset();
  third->reset();
  EXPECT_EQ(filterMemoryInUse(), 0u);
}

TEST(FilterMemoryBudget, AScalableFilterGrowsOnlyWithinTheBudget) {
  BudgetOf budget(plannedBytes(ScalableCuckooOptions{}) * 4);
  auto f = NewFilterFromConfig(ScalableCuckooOptions{});
  ASSERT_TRUE(f.ok());
  Error refused;
  int added = 0;
  for (; added < 1'000'000 && !refused; ++added) refused = (*f)->AddString(std::to_string(added));
  EXPECT_TRUE(platform::errors::is(refused, ErrFilterAddStringFailed)) << added;
  EXPECT_LE(filterMemoryInUse(), filterMemoryBudget());
  f->reset();
  EXPECT_EQ(filterMemoryInUse(), 0u);
}

TEST(Filters, TextAndBytesAreTheSameItem) {
  BloomOptions bloom;
  bloom.MaxEstimatedCount = 100;
  std::vector<std::unique_ptr<Filter>> filters;
  filters.push_back(build(bloom));
  filters.push_back(build(CuckooOptions{}));
  filters.push_back(build(ScalableCuckooOptions{}));
  for (auto& f : filters) {
    ASSERT_TRUE(f->AddString("evil.example").ok());
    ASSERT_TRUE(f->Add(bytesOf(std::string("\x00\xff raw", 6))).ok());
    EXPECT_TRUE(f->MayContain(bytesOf("evil.example")));
    EXPECT_TRUE(f->MayContainString("evil.example"));
    EXPECT_TRUE(f->MayContainString(std::string("\x00\xff raw", 6)));
    EXPECT_TRUE(f->AddString("").ok());
    EXPECT_TRUE(f->MayContain({}));
  }
}

TEST(Filters, RepeatedAddsSucceedAndAreStoredOnce) {
  CuckooOptions tiny;
  tiny.Capacity = 4;  // 8 slots
  std::vector<std::unique_ptr<Filter>> filters;
  filters.push_back(build(tiny));
  filters.push_back(build(ScalableCuckooOptions{}));
  for (auto& f : filters) {
    for (int i = 0; i < 1000; ++i) {
      ASSERT_TRUE(f->AddString("same").ok()) << i;
      ASSERT_TRUE(f->Add(bytesOf("same")).ok()) << i;
    }
  }
  // Only one slot of the tiny filter is taken: seven more distinct items still fit.
  auto& f = filters[0];
  int accepted = 0;
  for (int i = 0; i < 7; ++i) accepted += f->AddString("other" + std::to_string(i)).ok();
  EXPECT_GE(accepted, 6);  // a relocation walk on 8 slots may end early, never before 6
}

TEST(CuckooFilter, AFullFilterRefusesWithoutLosingWhatItHolds) {
  for (bool asText : {false, true}) {
    CuckooOptions options;
    options.Capacity = 10;
    auto f = build(options);
    std::vector<std::string> held;
    int refusals = 0;
    for (int i = 0; i < 10000 && refusals < 50; ++i) {
      std::string item = "indicator-" + std::to_string(i);
      Error e = asText ? f->AddString(item) : f->Add(bytesOf(item));
      if (e.ok()) {
        held.push_back(item);
        continue;
      }
      ++refusals;
      EXPECT_TRUE(platform::errors::is(e, asText ? ErrFilterAddStringFailed : ErrFilterAddFailed));
      EXPECT_EQ(e.text(),
                asText ? "failed to add string to filter" : "failed to add value to filter");
    }
    EXPECT_EQ(refusals, 50);
    EXPECT_GE(held.size(), 10u);
    for (const auto& item : held) EXPECT_TRUE(f->MayContainString(item)) << item;
  }
}

struct Membership {
  const char* name;
  std::function<std::unique_ptr<Filter>()> make;
  double maxFalsePositiveRate;
};

TEST(Filters, NoFalseNegativesAndFalsePositivesWithinTheBound) {
  constexpr int kItems = 100000;
  // Bloom: the configured rate; the rounded-up hash count puts the expected rate a hair above it
  // (1.003% at 0.01), so the bound leaves 10% for the sample's spread. Cuckoo: two buckets of four
  // 16-bit fingerprints give about 8/65536 per full table; the bound doubles it for the spread of
  // a sample this size.
  const Membership kinds[] = {
      {"bloom 0.01",
       [] {
         BloomOptions o;
         o.MaxEstimatedCount = kItems;
         o.FalsePositiveRate = 0.01;
         return build(o);
       },
       0.011},
      {"bloom 0.001",
       [] {
         BloomOptions o;
         o.MaxEstimatedCount = kItems;
         o.FalsePositiveRate = 0.001;
         return build(o);
       },
       0.0011},
      {"cuckoo",
       [] {
         CuckooOptions o;
         o.Capacity = kItems;
         return build(o);
       },
       2 * 8.0 / 65536},
      {"scalable_cuckoo", [] { return build(ScalableCuckooOptions{}); }, 3 * 2 * 8.0 / 65536},
  };
  for (const auto& k : kinds) {
    auto f = k.make();
    ASSERT_NE(f, nullptr);
    for (int i = 0; i < kItems; ++i) {
      ASSERT_TRUE(f->AddString("198.51." + std::to_string(i) + ".7").ok()) << k.name << i;
    }
    for (int i = 0; i < kItems; ++i) {
      ASSERT_TRUE(f->MayContainString("198.51." + std::to_string(i) + ".7")) << k.name << i;
    }
    int positives = 0;
    for (int i = 0; i < kItems; ++i) {
      positives += f->MayContainString("203.0." + std::to_string(i) + ".9");
    }
    const double rate = static_cast<double>(positives) / kItems;
    EXPECT_LE(rate, k.maxFalsePositiveRate) << k.name;
    if (auto* s = dynamic_cast<ScalableCuckooFilter*>(f.get())) {
      EXPECT_GE(s->tableCount(), 3u);  // the first table holds about 15k: it grew at least twice
    }
  }
}

}  // namespace
}  // namespace morvex::components::amqfilter
