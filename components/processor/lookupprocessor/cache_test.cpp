#include "components/processor/lookupprocessor/cache.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "components/processor/lookupprocessor/lookup_testing.h"
#include "platform/storage/storagetest/storagetest.h"

namespace morvex::components::lookupprocessor {
namespace {

namespace storagetest = platform::storage::storagetest;
using ::testing::HasSubstr;

const RequestContext bg = RequestContext::background();

// A network source that answers "v=<key>" and counts its calls; keys starting with "bad" fail.
class CountingSource : public LookupSource {
 public:
  Error Close() override { return closeErr; }
  Error Load() override { return {}; }
  Result<FieldMapPtr> Lookup(const RequestContext&, const std::string& key) override {
    ++calls;
    if (key.starts_with("bad")) return platform::errors::make("source failed for " + key);
    return std::make_shared<const FieldMap>(FieldMap{{"v", key}});
  }
  int calls = 0;
  Error closeErr;
};

component::ComponentID id(const std::string& text) {
  return component::ComponentID::parse(text).value();
}

struct Fixture {
  std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>();
  std::shared_ptr<testing::FakeClock> clock = std::make_shared<testing::FakeClock>();
  testing::Logs logs;
  storagetest::FakeHost host;

  std::shared_ptr<LookupCache> make(absl::Duration ttl, int64_t max, bool enabled = true,
                                    std::optional<component::ComponentID> storageID = {}) {
    auto c = NewLookupCache(bg, source, ttl, max, enabled, storageID, logs.logger, host,
                            id("lookup/x"), "logs", clock);
    EXPECT_TRUE(c.ok()) << c.error().text();
    return *c;
  }
  std::string v(LookupCache& c, const std::string& key) {
    auto r = c.Lookup(bg, key);
    if (!r.ok()) return r.error().text();
    const std::string* s = getField(**r, "v");
    return s ? *s : "(none)";
  }
};

TEST(LookupCache, MemoryEntryLivesUntilItsExpiryInstant) {
  Fixture f;
  auto c = f.make(absl::Seconds(10), 100);
  EXPECT_EQ(f.v(*c, "a"), "a");
  EXPECT_EQ(f.v(*c, "a"), "a");
  EXPECT_EQ(f.source->calls, 1);
  f.clock->advanceMonotonic(absl::Seconds(10));
  f.clock->advanceWall(-absl::Hours(1));  // the wall clock plays no part
  EXPECT_EQ(f.v(*c, "a"), "a");
  EXPECT_EQ(f.source->calls, 1);  // exactly at its expiry: a hit
  f.clock->advanceMonotonic(absl::Nanoseconds(1));
  EXPECT_EQ(f.v(*c, "a"), "a");
  EXPECT_EQ(f.source->calls, 2);
  EXPECT_EQ(f.logs.with("cache entry expired").size(), 1u);
  EXPECT_EQ(f.logs.with("\"message\":\"cache hit\",\"key\":\"a\"").size(), 2u);
  EXPECT_EQ(f.logs.with("\"message\":\"cache miss\",\"key\":\"a\"").size(), 2u);
}

TEST(LookupCache, EvictionTrimsToNinetyPercentAndKeepsTheNewKey) {
  struct Case {
    int64_t max;
    int inserts;
    size_t atMost;
  };
  for (const Case& k : {Case{10, 11, 9}, Case{1, 5, 1}, Case{0, 3, 3}}) {
    Fixture f;
    auto c = f.make(absl::Minutes(1), k.max);
    std::string last;
    for (int i = 0; i < k.inserts; ++i) {
      last = std::to_string(i) + "k";
      EXPECT_EQ(f.v(*c, last), last);
    }
    EXPECT_LE(c->memoryEntries(), k.atMost) << k.max;
    const int before = f.source->calls;
    EXPECT_EQ(f.v(*c, last), last);
    EXPECT_EQ(f.source->calls, before) << "the just-stored key stays, max " << k.max;
  }
}

TEST(LookupCache, ExpiredEntriesGoFirstWhenTheBoundIsCrossed) {
  Fixture f;
  auto c = f.make(absl::Seconds(1), 10);
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(f.v(*c, "old" + std::to_string(i)), "old" + std::to_string(i));
  f.clock->advance(absl::Seconds(2));
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(f.v(*c, "new" + std::to_string(i)), "new" + std::to_string(i));
  EXPECT_EQ(c->memoryEntries(), 6u);  // the five expired ones went, no live one had to
}

TEST(LookupCache, FailuresAreNeverCachedAndDisabledPassesThrough) {
  Fixture f;
  auto c = f.make(absl::ZeroDuration(), 0);
  EXPECT_EQ(f.v(*c, "bad1"), "source failed for bad1");
  EXPECT_EQ(f.v(*c, "bad1"), "source failed for bad1");
  EXPECT_EQ(f.source->calls, 2);

  Fixture g;
  auto off = g.make(absl::Minutes(5), 100, /*enabled=*/false);
  EXPECT_EQ(g.v(*off, "a"), "a");
  EXPECT_EQ(g.v(*off, "a"), "a");
  EXPECT_EQ(g.source->calls, 2);
  EXPECT_EQ(g.logs.with("cache").size(), 0u);
}

TEST(LookupCache, NonPositiveTTLMeansFiveMinutes) {
  Fixture f;
  auto c = f.make(absl::Seconds(-1), 100);
  EXPECT_EQ(f.v(*c, "a"), "a");
  f.clock->advance(absl::Minutes(5));
  EXPECT_EQ(f.v(*c, "a"), "a");
  EXPECT_EQ(f.source->calls, 1);
  f.clock->advance(absl::Nanoseconds(1));
  EXPECT_EQ(f.v(*c, "a"), "a");
  EXPECT_EQ(f.source->calls, 2);
}

TEST(LookupCache, StorageModeKeepsJSONRecords) {
  Fixture f;
  auto ext = std::make_shared<storagetest::FakeStorageExtension>();
  f.host.extensions[id("file_storage/c")] = ext;
  auto c = f.make(absl::Seconds(90), 0, true, id("file_storage/c"));
  EXPECT_EQ(ext->calls()[0], "GetClient Processor lookup/x logs");
  f.clock->advanceWall(absl::Milliseconds(500));
  EXPECT_EQ(f.v(*c, "a<b"), "a<b");
  EXPECT_EQ(ext->value("logs", "lookup:a<b"),
            R"({"data":{"v":"a\u003cb"},"expires_at":"2026-01-01T00:01:30.5Z"})");
  EXPECT_EQ(f.v(*c, "a<b"), "a<b");
  EXPECT_EQ(f.source->calls, 1);

  // Expired: deleted (a failing delete is logged) and asked again.
  f.clock->advance(absl::Seconds(91));
  ext->failDelete(platform::errors::make("disk gone"));
  EXPECT_EQ(f.v(*c, "a<b"), "a<b");
  EXPECT_EQ(f.source->calls, 2);
  EXPECT_EQ(f.logs.with("failed to delete expired cache entry").size(), 1u);

  // A record that is not JSON: logged, asked, overwritten. "data": null: a hit with no fields.
  ext->put("logs", "lookup:x", "not json");
  EXPECT_EQ(f.v(*c, "x"), "x");
  EXPECT_EQ(f.logs.with("cache lookup error, falling back to source").size(), 1u);
  EXPECT_THAT(f.logs.with("cache lookup error")[0], HasSubstr("failed to unmarshal cache entry: "));
  EXPECT_THAT(ext->value("logs", "lookup:x"), HasSubstr("\"data\":{\"v\":\"x\"}"));
  ext->put("logs", "lookup:n", R"({"data":null,"expires_at":"2099-01-01T00:00:00+01:00","x":1})");
  EXPECT_EQ(f.v(*c, "n"), "(none)");
  ext->put("logs", "lookup:m", R"({"data":{"v":"cached"}})");  // no expiry: long past
  EXPECT_EQ(f.v(*c, "m"), "m");

  ext->failClose(platform::errors::make("sync failed"));
  f.source->closeErr = platform::errors::make("conn stuck");
  EXPECT_EQ(c->Close().text(),
            "failed to close source: conn stuck\nfailed to close storage client: sync failed");
}

TEST(LookupCache, StorageClientErrors) {
  Fixture f;
  auto ext = std::make_shared<storagetest::FakeStorageExtension>();
  ext->failGetClient(platform::errors::make("locked"));
  f.host.extensions[id("file_storage")] = ext;
  f.host.extensions[id("other")] = std::make_shared<storagetest::PlainExtension>();
  const std::pair<const char*, const char*> cases[] = {
      {"file_storage/missing",
       "failed to get storage client: storage extension 'file_storage/missing' not found"},
      {"other", "failed to get storage client: extension 'other' is not a storage extension"},
      {"file_storage", "failed to get storage client: failed to get storage client: locked"},
  };
  for (const auto& [storageID, want] : cases) {
    auto c = NewLookupCache(bg, f.source, absl::Minutes(1), 10, true, id(storageID), f.logs.logger,
                            f.host, id("lookup"), "traces", f.clock);
    EXPECT_EQ(c.error().text(), want);
  }
}

}  // namespace
}  // namespace morvex::components::lookupprocessor
