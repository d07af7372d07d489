#include "platform/processors/log_dedup/processor.h"

#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>
#include <set>
#include <thread>

#include "platform/component/componenttest/componenttest.h"
#include "platform/memory/budget.h"
#include "platform/memory/injected.h"
#include "platform/ottl/functions.h"
#include "platform/pdata/attributes.h"

namespace platform::processors::log_dedup {
namespace {

TEST(LogDedup, FieldPaths) {
  struct Row {
    std::string text;
    std::optional<FieldPath> want;
  };
  const Row rows[] = {
      {"body.a.b", FieldPath{true, {"a", "b"}}},
      {"attributes.host\\.name", FieldPath{false, {"host.name"}}},
      {"attributes.src.ip", FieldPath{false, {"src", "ip"}}},
      {"body", FieldPath{true, {}}},
      {"resource.x", std::nullopt},
  };
  for (const auto& r : rows) {
    auto got = parseFieldPath(r.text);
    ASSERT_EQ(got.has_value(), r.want.has_value()) << r.text;
    if (!got) continue;
    EXPECT_EQ(got->body, r.want->body) << r.text;
    EXPECT_EQ(got->keys, r.want->keys) << r.text;
  }
}

TEST(LogDedup, RFC3339InAZone) {
  absl::TimeZone ny, kolkata, fixed = absl::FixedTimeZone(-(9 * 3600 + 30 * 60 + 15));
  ASSERT_TRUE(absl::LoadTimeZone("America/New_York", &ny));
  ASSERT_TRUE(absl::LoadTimeZone("Asia/Kolkata", &kolkata));
  const absl::Time t = absl::FromUnixSeconds(1728069266);
  struct Row {
    absl::Time t;
    absl::TimeZone zone;
    std::string want;
  };
  const Row rows[] = {
      {t, absl::UTCTimeZone(), "2024-10-04T19:14:26Z"},
      {t, ny, "2024-10-04T15:14:26-04:00"},
      {t + absl::Hours(24 * 60), ny, "2024-12-03T14:14:26-05:00"},  // standard time
      {t, kolkata, "2024-10-05T00:44:26+05:30"},
      {t, fixed, "2024-10-04T09:44:11-09:30"},  // the offset's seconds are not shown
      // Fractions of a second are cut, before the epoch too.
      {t + absl::Nanoseconds(999999999), absl::UTCTimeZone(), "2024-10-04T19:14:26Z"},
      {absl::FromUnixNanos(-1), absl::UTCTimeZone(), "1969-12-31T23:59:59Z"},
      // The earliest and the latest record time (nanoseconds, signed).
      {absl::FromUnixNanos(INT64_MIN), absl::UTCTimeZone(), "1677-09-21T00:12:43Z"},
      {absl::FromUnixNanos(INT64_MAX), kolkata, "2262-04-12T05:17:16+05:30"},
      // Years of other than four digits, as the time library writes them.
      {absl::FromCivil(absl::CivilSecond(999, 1, 2, 3, 4, 5), absl::UTCTimeZone()),
       absl::UTCTimeZone(), "999-01-02T03:04:05Z"},
      {absl::FromCivil(absl::CivilSecond(10000, 1, 2, 3, 4, 5), absl::UTCTimeZone()),
       absl::UTCTimeZone(), "10000-01-02T03:04:05Z"},
  };
  std::string reused = "an earlier text, longer than any timestamp";
  for (const auto& r : rows) {
    EXPECT_EQ(formatRFC3339(r.t, r.zone), r.want);
    formatRFC3339(r.t, r.zone, reused);
    EXPECT_EQ(reused, r.want);
  }
}

pdata::LogsData batch(int n) {
  pdata::LogsData ld;
  auto* sl = ld->add_resource_logs()->add_scope_logs();
  for (int i = 0; i < n; ++i) {
    auto* r = sl->add_log_records();
    r->mutable_body()->set_string_value("same");
    pdata::AttributeMap(r->mutable_attributes()).putStr("a", "text");
  }
  return ld;
}

TEST(LogDedup, ShutdownHandsNothingOn) {
  Config cfg;
  cfg.interval = absl::Hours(1);
  auto rec = std::make_shared<component::componenttest::Recorder>();
  logDedupProcessor p(cfg, absl::UTCTimeZone(), std::nullopt);
  p.forwardTo(rec);
  component::componenttest::EmptyHost host;
  ASSERT_TRUE(p.start(RequestContext::background(), host).ok());
  ASSERT_TRUE(p.consumeLogs(RequestContext::background(), batch(3)).ok());
  ASSERT_TRUE(p.shutdown(RequestContext::background()).ok());
  EXPECT_TRUE(rec->logs.empty());
}

// Adds up the counts of the aggregates handed on to it, by body.
class CountSink : public component::LogsConsumer {
 public:
  component::ConsumerCapabilities Capabilities() const override { return {}; }
  Error ConsumeLogs(const RequestContext&, pdata::LogsData ld) override {
    std::lock_guard lock(mu_);
    for (const auto& rl : ld->resource_logs()) {
      for (const auto& sl : rl.scope_logs()) {
        for (const auto& r : sl.log_records()) {
          const pdata::AnyValue* n = pdata::getAttribute(r.attributes(), "log_count");
          counts_[std::string(r.body().string_value())] += n == nullptr ? -1000000 : n->int_value();
          total_ += n == nullptr ? 0 : n->int_value();
        }
      }
    }
    cv_.notify_all();
    return {};
  }
  // The counts once `total` records are counted, or as they are after `wait`.
  std::map<std::string, int64_t> countsAt(int64_t total, absl::Duration wait) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, absl::ToChronoMilliseconds(wait), [&] { return total_ >= total; });
    return counts_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, int64_t> counts_;
  int64_t total_ = 0;
};

TEST(LogDedup, RecordsTakenWhileTicksFlushAreAllCountedOnce) {
  // Several threads hand in batches while the timer flushes every millisecond: every record is
  // counted in exactly one aggregate of one flush.
  Config cfg;
  cfg.interval = absl::Milliseconds(1);
  auto sink = std::make_shared<CountSink>();
  logDedupProcessor p(cfg, absl::UTCTimeZone(), std::nullopt);
  p.forwardTo(sink);
  component::componenttest::EmptyHost host;
  ASSERT_TRUE(p.start(RequestContext::background(), host).ok());
  constexpr int kThreads = 4, kBatches = 300, kBodies = 5;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&p, t] {
      for (int b = 0; b < kBatches; ++b) {
        pdata::LogsData ld;
        auto* sl = ld->add_resource_logs()->add_scope_logs();
        for (int i = 0; i < kBodies; ++i) {
          auto* r = sl->add_log_records();
          r->mutable_body()->set_string_value("body " + std::to_string((t + b + i) % kBodies));
          r->set_time_unix_nano(1728069266547395000 + static_cast<uint64_t>(b));
          pdata::AttributeMap(r->mutable_attributes()).putStr("a", "text");
        }
        EXPECT_TRUE(p.consumeLogs(RequestContext::background(), std::move(ld)).ok());
        std::this_thread::sleep_for(std::chrono::microseconds(100));  // lets ticks come between
      }
    });
  }
  for (auto& th : threads) th.join();
  const auto counts = sink->countsAt(kThreads * kBatches * kBodies, absl::Seconds(30));
  ASSERT_TRUE(p.shutdown(RequestContext::background()).ok());
  ASSERT_EQ(counts.size(), size_t{kBodies});
  for (const auto& [body, n] : counts) EXPECT_EQ(n, kThreads * kBatches) << body;
}

// Takes what `Describe` makes of each aggregate handed on to it (of its resource, scope and record,
// and the count "log_count" gives it), in order, for a test to take once so many records are
// counted.
template <class Describe>
class AggregatesSink : public component::LogsConsumer {
 public:
  using Item = decltype(Describe{}(std::declval<const pdata::ResourceLogs&>(),
                                   std::declval<const pdata::ScopeLogs&>(),
                                   std::declval<const pdata::LogRecord&>(), int64_t{}));
  component::ConsumerCapabilities Capabilities() const override { return {}; }
  Error ConsumeLogs(const RequestContext&, pdata::LogsData ld) override {
    std::lock_guard lock(mu_);
    for (const auto& rl : ld->resource_logs()) {
      for (const auto& sl : rl.scope_logs()) {
        for (const auto& r : sl.log_records()) {
          const pdata::AnyValue* n = pdata::getAttribute(r.attributes(), "log_count");
          const int64_t count = n == nullptr ? 0 : n->int_value();
          got_.push_back(Describe{}(rl, sl, r, count));
          total_ += count;
        }
      }
    }
    cv_.notify_all();
    return {};
  }
  // What was handed on once `total` records are counted (or after 30 s), taken out.
  std::vector<Item> takeAt(int64_t total) {
    std::unique_lock lock(mu_);
    cv_.wait_for(lock, std::chrono::seconds(30), [&] { return total_ >= total; });
    return std::exchange(got_, {});
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Item> got_;
  int64_t total_ = 0;
};

// An aggregate by the record's own attributes ("a=1,b=2", the ones the flush adds left out), with
// its count.
struct OwnAttributes {
  std::pair<std::string, int64_t> operator()(const pdata::ResourceLogs&, const pdata::ScopeLogs&,
                                             const pdata::LogRecord& r, int64_t count) const {
    std::string own;
    for (const auto& kv : r.attributes()) {
      if (kv.key().find('_') != std::string_view::npos) continue;
      if (!own.empty()) own += ',';
      own.append(kv.key());
      own += '=';
      own += std::to_string(kv.value().int_value());
    }
    return {own, count};
  }
};
using AggregateSink = AggregatesSink<OwnAttributes>;

TEST(LogDedup, OfRepeatedKeysTheFirstCountsAndKeysSeenBeforeAreTheSame) {
  Config cfg;
  cfg.interval = absl::Milliseconds(5);
  auto sink = std::make_shared<AggregateSink>();
  logDedupProcessor p(cfg, absl::UTCTimeZone(), std::nullopt);
  p.forwardTo(sink);
  component::componenttest::EmptyHost host;
  ASSERT_TRUE(p.start(RequestContext::background(), host).ok());
  // Records of one body with the attributes (key, value) of each row, in one batch.
  const auto batchOf = [](const std::vector<std::vector<std::pair<std::string, int>>>& rows) {
    pdata::LogsData ld;
    auto* sl = ld->add_resource_logs()->add_scope_logs();
    for (const auto& row : rows) {
      auto* r = sl->add_log_records();
      r->mutable_body()->set_string_value("B");
      for (const auto& [k, v] : row) {
        auto* kv = r->mutable_attributes()->Add();
        kv->set_key(k);
        kv->mutable_value()->set_int_value(v);
      }
    }
    return ld;
  };
  using Got = std::vector<std::pair<std::string, int64_t>>;
  ASSERT_TRUE(p.consumeLogs(RequestContext::background(), batchOf({{{"a", 1}, {"a", 2}},
                                                                   {{"a", 1}},
                                                                   {{"a", 1}, {"a", 3}},
                                                                   {{"b", 1}, {"a", 1}},
                                                                   {{"a", 1}},
                                                                   {{"a", 1}, {"b", 1}},
                                                                   {{"a", 1}, {"b", 2}}}))
                  .ok());
  EXPECT_EQ(sink->takeAt(7), (Got{{"a=1,a=2", 4}, {"b=1,a=1", 2}, {"a=1,b=2", 1}}));
  // After the flush the keys come in another order: the records are told apart as before.
  ASSERT_TRUE(p.consumeLogs(RequestContext::background(),
                            batchOf({{{"b", 2}, {"a", 1}}, {{"a", 1}}, {{"a", 1}, {"b", 2}}}))
                  .ok());
  EXPECT_EQ(sink->takeAt(10), (Got{{"b=2,a=1", 2}, {"a=1", 1}}));
  ASSERT_TRUE(p.shutdown(RequestContext::background()).ok());
}

// An aggregate as "service/scope body{k=v,...} count", the record's own attributes in their order
// (the ones the flush adds left out).
struct AsText {
  std::string operator()(const pdata::ResourceLogs& rl, const pdata::ScopeLogs& sl,
                         const pdata::LogRecord& r, int64_t count) const {
    static const std::set<std::string_view> added = {
        "log_count", "first_observed_timestamp", "last_observed_timestamp", "first_event_timestamp",
        "last_event_timestamp"};
    const pdata::AnyValue* service =
        pdata::getAttribute(rl.resource().attributes(), "service.name");
    std::string text(service == nullptr ? "" : service->string_value());
    ((text += '/') += sl.scope().name()) += ' ';
    (text += r.body().string_value()) += '{';
    bool first = true;
    for (const auto& kv : r.attributes()) {
      if (added.contains(kv.key())) continue;
      if (!std::exchange(first, false)) text += ',';
      ((text += kv.key()) += '=') += kv.value().string_value();
    }
    return text + "} " + std::to_string(count);
  }
};
using TextSink = AggregatesSink<AsText>;

// A batch of a table case: resources (service.name) holding scopes (name) holding records (body,
// then attributes with text values, in order).
struct Rec {
  std::string body;
  std::vector<std::pair<std::string, std::string>> attrs;
};
struct ScopeOf {
  std::string name;
  std::vector<Rec> records;
};
struct ResourceOf {
  std::string service;
  std::vector<ScopeOf> scopes;
};
using Batch = std::vector<ResourceOf>;

pdata::LogsData build(const Batch& batch) {
  pdata::LogsData ld;
  for (const auto& res : batch) {
    auto* rl = ld->add_resource_logs();
    pdata::AttributeMap(rl->mutable_resource()->mutable_attributes())
        .putStr("service.name", res.service);
    for (const auto& scope : res.scopes) {
      auto* sl = rl->add_scope_logs();
      sl->mutable_scope()->set_name(scope.name);
      for (const auto& rec : scope.records) {
        auto* r = sl->add_log_records();
        r->mutable_body()->set_string_value(rec.body);
        for (const auto& [k, v] : rec.attrs) {
          auto* kv = r->mutable_attributes()->Add();
          kv->set_key(k);
          kv->mutable_value()->set_string_value(v);
        }
      }
    }
  }
  return ld;
}

int64_t recordsOf(const Batch& batch) {
  int64_t n = 0;
  for (const auto& res : batch)
    for (const auto& scope : res.scopes) n += static_cast<int64_t>(scope.records.size());
  return n;
}

TEST(LogDedup, RecordsWithAndWithoutAttributesAreCountedByTheirContent) {
  // Records are one when their resource, scope, body and attributes (in any order) are, whatever
  // records with other attribute keys, or none, come between them, in one batch or in several
  // taken within one interval. `batches` are taken before the timer runs (one flush hands them
  // on), `later` after that flush (the next hands it on).
  const Rec x{"x", {}}, yb{"y", {{"b", "z"}}}, yb2{"y", {{"b", "w"}}};
  const Rec wac{"w", {{"a", "1"}, {"c", "2"}}}, wca{"w", {{"c", "2"}, {"a", "1"}}};
  const Rec wa{"w", {{"a", "1"}}};
  struct Case {
    std::string name;
    std::vector<Batch> batches;
    std::vector<std::string> want;
    Batch later = {};
    std::vector<std::string> wantLater = {};
  };
  const std::vector<Case> cases = {
      {"a record with attributes between two without",
       {{{"r1", {{"s1", {x, yb, x}}}}}},
       {"r1/s1 x{} 2", "r1/s1 y{b=z} 1"}},
      {"records without attributes first, between and last",
       {{{"r1", {{"s1", {x, yb, x, yb, yb2, x}}}}}},
       {"r1/s1 x{} 3", "r1/s1 y{b=z} 2", "r1/s1 y{b=w} 1"}},
      {"several layouts, keys in either order, records without attributes between",
       {{{"r1", {{"s1", {yb, x, wac, x, wca, wa, yb, x, wca, wa}}}}}},
       {"r1/s1 y{b=z} 2", "r1/s1 x{} 3", "r1/s1 w{a=1,c=2} 3", "r1/s1 w{a=1} 2"}},
      {"a record without attributes after one with them, in a later scope",
       {{{"r1", {{"s1", {x, yb}}, {"s2", {x, yb, x}}, {"s1", {x}}}}}},
       {"r1/s1 x{} 2", "r1/s1 y{b=z} 1", "r1/s2 x{} 2", "r1/s2 y{b=z} 1"}},
      {"a record without attributes after one with them, in a later resource",
       {{{"r1", {{"s1", {x}}}},
         {"r2", {{"s1", {yb}}}},
         {"r1", {{"s1", {x, wca}}}},
         {"r2", {{"s1", {x, wac, yb}}}}}},
       {"r1/s1 x{} 2", "r1/s1 w{c=2,a=1} 1", "r2/s1 y{b=z} 2", "r2/s1 x{} 1",
        "r2/s1 w{a=1,c=2} 1"}},
      {"batches of one interval: a record without attributes first after a batch that ended with "
       "attributes",
       {{{"r1", {{"s1", {yb}}}}},
        {{"r1", {{"s1", {x, yb, x}}}}},
        {{"r1", {{"s1", {wca, x}}}}},
        {{"r1", {{"s1", {x}}}}}},
       {"r1/s1 y{b=z} 2", "r1/s1 x{} 4", "r1/s1 w{c=2,a=1} 1"}},
      {"after a flush, records without attributes first again",
       {{{"r1", {{"s1", {yb, x}}}}}},
       {"r1/s1 y{b=z} 1", "r1/s1 x{} 1"},
       {{"r1", {{"s1", {x, wac, x, yb, wca}}}}},
       {"r1/s1 x{} 2", "r1/s1 w{a=1,c=2} 2", "r1/s1 y{b=z} 1"}},
  };
  component::componenttest::EmptyHost host;
  const RequestContext bg = RequestContext::background();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Config cfg;
    cfg.interval = absl::Milliseconds(1);
    auto sink = std::make_shared<TextSink>();
    logDedupProcessor p(cfg, absl::UTCTimeZone(), std::nullopt);
    p.forwardTo(sink);
    int64_t total = 0;
    for (const auto& b : c.batches) {
      ASSERT_TRUE(p.consumeLogs(bg, build(b)).ok());
      total += recordsOf(b);
    }
    ASSERT_TRUE(p.start(bg, host).ok());
    EXPECT_EQ(sink->takeAt(total), c.want);
    if (!c.later.empty()) {
      // Taken whole under the processor's lock: one flush hands all of it on.
      ASSERT_TRUE(p.consumeLogs(bg, build(c.later)).ok());
      EXPECT_EQ(sink->takeAt(total + recordsOf(c.later)), c.wantLater);
    }
    ASSERT_TRUE(p.shutdown(bg).ok());
  }
}

// An aggregate by its own attributes and count, with where its record lies.
struct WhereKept {
  struct Item {
    std::pair<std::string, int64_t> aggregate;
    const void* record;
    const void* arena;
  };
  Item operator()(const pdata::ResourceLogs& rl, const pdata::ScopeLogs& sl,
                  const pdata::LogRecord& r, int64_t count) const {
    return {OwnAttributes{}(rl, sl, r, count), &r, r.GetArena()};
  }
};

TEST(LogDedup, ABatchHoldingItsArenaAloneKeepsItsRecordsWhereTheyLie) {
  // Taken whole while nothing is held, a batch that is the only holder of its arena gives the
  // arena to the aggregates, whose first records stay where they lie; a batch whose arena is held
  // elsewhere too has them copied. Both hand on the same aggregates.
  const RequestContext bg = RequestContext::background();
  for (const bool shared : {false, true}) {
    Config cfg;
    cfg.interval = absl::Milliseconds(1);
    auto sink = std::make_shared<AggregatesSink<WhereKept>>();
    logDedupProcessor p(cfg, absl::UTCTimeZone(), std::nullopt);
    p.forwardTo(sink);
    component::componenttest::EmptyHost host;
    ASSERT_TRUE(p.start(bg, host).ok());
    pdata::LogsData ld;
    auto* sl = ld->add_resource_logs()->add_scope_logs();
    std::vector<const void*> records;
    for (const int a : {1, 2, 1}) {
      auto* r = sl->add_log_records();
      pdata::AttributeMap(r->mutable_attributes()).putInt("a", a);
      records.push_back(r);
    }
    const std::shared_ptr<pdata::Arena> elsewhere = shared ? ld.arena() : nullptr;
    const void* arena = ld.arena().get();
    ASSERT_TRUE(p.consumeLogs(bg, std::move(ld)).ok());
    const auto got = sink->takeAt(3);
    ASSERT_TRUE(p.shutdown(bg).ok());
    ASSERT_EQ(got.size(), 2u) << shared;
    const std::pair<std::string, int64_t> want[] = {{"a=1", 2}, {"a=2", 1}};
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].aggregate, want[i]) << shared;
      // Addresses only: the batch handed on is gone by now.
      EXPECT_EQ(got[i].record == records[i], !shared) << shared;
      EXPECT_EQ(got[i].arena == arena, !shared) << shared;
    }
  }
}

TEST(LogDedup, AFailingConditionRefusesTheBatchAndTakesNothing) {
  auto parser =
      ottl::Parser::make(ottl::ContextKind::Log, ottl::standardConverters(ottl::ContextKind::Log));
  ASSERT_TRUE(parser.ok());
  // Indexing a text fails at run time; the error mode is propagate.
  auto conds = parser->parseConditions({R"(attributes["a"]["b"] == 1)"});
  ASSERT_TRUE(conds.ok()) << conds.error().text();
  Config cfg;
  auto rec = std::make_shared<component::componenttest::Recorder>();
  logDedupProcessor p(cfg, absl::UTCTimeZone(),
                      ottl::ConditionSequence(std::move(*conds), ottl::ErrorMode::Propagate));
  p.forwardTo(rec);
  EXPECT_FALSE(p.consumeLogs(RequestContext::background(), batch(2)).ok());
  EXPECT_TRUE(rec->logs.empty());
}

// Records of three resources with a scope each, `bodies` distinct bodies each `times` over.
pdata::LogsData spread(int bodies, int times) {
  pdata::LogsData ld;
  for (int g = 0; g < 3; ++g) {
    auto* rl = ld->add_resource_logs();
    pdata::AttributeMap(rl->mutable_resource()->mutable_attributes()).putInt("r", g);
    auto* sl = rl->add_scope_logs();
    sl->mutable_scope()->set_name(absl::StrCat("s", g));
    for (int i = 0; i < bodies * times; ++i) {
      auto* r = sl->add_log_records();
      r->mutable_body()->set_string_value(absl::StrCat("body ", i % bodies));
      pdata::AttributeMap(r->mutable_attributes()).putStr("a", "text");
    }
  }
  return ld;
}

// Adds up the counts of the aggregates handed on to it, without allocating.
class TotalSink : public component::LogsConsumer {
 public:
  component::ConsumerCapabilities Capabilities() const override { return {}; }
  Error ConsumeLogs(const RequestContext&, pdata::LogsData ld) override {
    int64_t n = 0;
    for (const auto& rl : ld->resource_logs()) {
      for (const auto& sl : rl.scope_logs()) {
        for (const auto& r : sl.log_records()) {
          const pdata::AnyValue* c = pdata::getAttribute(r.attributes(), "log_count");
          n += c == nullptr ? 0 : c->int_value();
        }
      }
    }
    total_ += n;
    return {};
  }
  int64_t total() const { return total_; }
  // The total once it reaches `least`, or as it is after `wait`.
  int64_t totalAt(int64_t least, absl::Duration wait) const {
    const absl::Time end = absl::Now() + wait;
    while (total_ < least && absl::Now() < end) absl::SleepFor(absl::Microseconds(200));
    return total_;
  }

 private:
  std::atomic<int64_t> total_{0};
};

TEST(LogDedup, ARefusedAllocationLeavesNoAggregateHalfMade) {
  // Refused at each allocation in turn of taking a batch and of the timer's flushes that hand it
  // on (the timer started under the budget works for it): what was aggregated is given up whole
  // or handed on whole, and a batch taken afterwards is counted exactly.
  namespace memory = platform::memory;
  constexpr int kBodies = 4, kTimes = 3, kRecords = 3 * kBodies * kTimes;
  Config cfg;
  cfg.interval = absl::Milliseconds(1);
  component::componenttest::EmptyHost host;
  const RequestContext bg = RequestContext::background();
  // Runs the first batch under a budget refusing its `at`-th allocation (0: none), then a second
  // one without; the allocations the first counted.
  const auto run = [&](uint64_t at) -> uint64_t {
    auto sink = std::make_shared<TotalSink>();
    logDedupProcessor p(cfg, absl::UTCTimeZone(), std::nullopt);
    p.forwardTo(sink);
    uint64_t counted = 0;
    bool started = false;
    {
      memory::InjectedRefusal refusal(at);
      auto budget = std::make_shared<memory::Budget>(
          size_t{1} << 30, memory::Budget::Options{.cancels = {}, .hardStop = true});
      {
        memory::BudgetScope scope(budget.get());
        try {
          started = p.start(bg, host).ok();
          (void)p.consumeLogs(bg, spread(kBodies, kTimes));
        } catch (const std::bad_alloc&) {
        }
      }
      for (int i = 0; i < 2000 && !refusal.refused() && sink->total() == 0; ++i) {
        absl::SleepFor(absl::Microseconds(200));
      }
      counted = refusal.allocations();
    }
    if (!started) return counted;  // refused before the timer ran
    // The budget is gone: the ticks no longer count in it.
    EXPECT_TRUE(p.consumeLogs(bg, spread(kBodies, kTimes)).ok());
    sink->totalAt(2 * kRecords, absl::Milliseconds(50));
    const int64_t total = sink->totalAt(kRecords, absl::Seconds(30));
    EXPECT_TRUE(total == kRecords || total == 2 * kRecords) << "refused at " << at << ": " << total;
    EXPECT_TRUE(p.shutdown(bg).ok());
    return counted;
  };
  const uint64_t allocations = run(0);
  ASSERT_GT(allocations, 10u);
  for (uint64_t at = 1; at <= allocations; ++at) run(at);
}

}  // namespace
}  // namespace platform::processors::log_dedup
