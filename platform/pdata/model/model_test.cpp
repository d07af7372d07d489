#include "platform/pdata/model/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::pdata::model {
namespace {

TEST(ModelArena, CopiesStringsAndKeepsAlignmentAcrossChunks) {
  Arena arena(256);
  std::string source = "a text longer than any small-string buffer";
  const std::string_view copy = arena.copy(source);
  source.assign(source.size(), 'x');
  EXPECT_EQ(copy, "a text longer than any small-string buffer");
  EXPECT_TRUE(arena.copy("").empty());
  // Odd sizes, then aligned objects, over many chunks and one allocation beyond any chunk.
  std::vector<uint64_t*> numbers;
  for (int i = 0; i < 2000; ++i) {
    arena.allocate(static_cast<size_t>(i % 7) + 1, 1);
    auto* n = arena.make<uint64_t>(static_cast<uint64_t>(i));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(n) % alignof(uint64_t), 0u);
    numbers.push_back(n);
  }
  char* big = static_cast<char*>(arena.allocate(Arena::kMaxChunk, 16));
  big[0] = big[Arena::kMaxChunk - 1] = 1;
  for (int i = 0; i < 2000; ++i) EXPECT_EQ(*numbers[static_cast<size_t>(i)], uint64_t(i));
  EXPECT_GT(arena.chunks(), 2u);
  EXPECT_GE(arena.reserved(), Arena::kMaxChunk + 2000 * 8);
}

TEST(ModelArena, AllocatesFromLentSpaceThenGoesBackToItsChunk) {
  Arena arena(1024);
  char* first = static_cast<char*>(arena.allocate(100, 1));
  std::vector<char> lent(300);
  // Lent space is used from the moment it is lent, and space lent right after it extends it.
  arena.lend(lent.data(), lent.data() + 100);
  EXPECT_EQ(arena.allocate(60, 1), lent.data());
  arena.lend(lent.data() + 100, lent.data() + 200);
  EXPECT_EQ(arena.allocate(120, 1), lent.data() + 60);
  EXPECT_EQ(arena.used(), size_t{280});
  // What does not fit in the rest of it comes from the chunk, right after what was taken there.
  EXPECT_EQ(arena.allocate(50, 1), first + 100);
  // Space lent apart from the last starts afresh; the rest of the last is left.
  arena.lend(lent.data() + 250, lent.data() + 300);
  EXPECT_EQ(arena.allocate(50, 1), lent.data() + 250);
  const auto aligned = (reinterpret_cast<uintptr_t>(first + 150) + 7) & ~uintptr_t{7};
  EXPECT_EQ(reinterpret_cast<uintptr_t>(arena.allocate(8, 8)), aligned);
  EXPECT_EQ(arena.chunks(), 1u);
  // Handed out: 280, 50 and 50 bytes, then 8 after the alignment skipped; the 20 lent bytes
  // left behind are not.
  EXPECT_EQ(arena.used(), 280 + 50 + 50 + (aligned - reinterpret_cast<uintptr_t>(first + 150)) + 8);
  // An owner the arena keeps lives as long as the arena.
  std::weak_ptr<int> owner;
  {
    Arena kept;
    auto p = std::make_shared<int>(1);
    owner = p;
    kept.keep(std::move(p));
    EXPECT_FALSE(owner.expired());
  }
  EXPECT_TRUE(owner.expired());
}

TEST(ModelList, MessagesStayWhereTheyAreAsTheListGrows) {
  Arena arena;
  LogsData logs(&arena);
  ScopeLogs* scope = logs.add_resource_logs()->add_scope_logs();
  std::vector<LogRecord*> made;
  for (int i = 0; i < 100; ++i) {
    LogRecord* r = scope->add_log_records();
    r->set_time_unix_nano(static_cast<uint64_t>(i));
    made.push_back(r);
  }
  ASSERT_EQ(scope->log_records_size(), 100);
  int i = 0;
  for (const LogRecord& r : scope->log_records()) {
    EXPECT_EQ(&r, made[static_cast<size_t>(i)]);
    EXPECT_EQ(r.time_unix_nano(), uint64_t(i));
    ++i;
  }
  scope->mutable_log_records()->RemoveLast();
  EXPECT_EQ(scope->log_records_size(), 99);
  scope->mutable_log_records()->Clear();
  EXPECT_TRUE(scope->log_records().empty());
}

TEST(ModelList, DeletedAndRecycledPairsGoToTheNextPairsAdded) {
  Arena arena;
  KeyValues kvs(&arena);
  for (const char* k : {"a", "b", "c"}) {
    KeyValue* kv = kvs.Add();
    kv->set_key(k);
    kv->mutable_value()->set_string_value(std::string(k) + "-value");
  }
  KeyValue* b = kvs.Mutable(1);
  KeyValue* c = kvs.Mutable(2);
  kvs.DeleteAndRecycle(1, 2);
  ASSERT_EQ(kvs.size(), 1);
  EXPECT_EQ(kvs.Get(0).key(), "a");
  const size_t used = arena.used();
  // The last given back first; a pair made anew starts empty, whatever the block held.
  KeyValue* again = kvs.Add();
  EXPECT_EQ(again, c);
  EXPECT_TRUE(again->key().empty());
  EXPECT_FALSE(again->has_value());
  again->set_key("d");
  EXPECT_EQ(kvs.Add(), b);
  EXPECT_NE(kvs.Add(), b);  // none left: a new one
  EXPECT_EQ(kvs.Get(0).key(), "a");
  EXPECT_EQ(kvs.Get(0).value().string_value(), "a-value");
  EXPECT_EQ(kvs.Get(1).key(), "d");
  // Two reused blocks took nothing; the third pair and "d" did (the array grew where it lay).
  EXPECT_LE(arena.used() - used, sizeof(KeyValue) + 1 + 8);
  // Other sizes take nothing from the pairs' blocks, and blocks of no recycled size stay put.
  kvs.DeleteAndRecycle(0, 1);
  AnyValue* v = arena.remake<AnyValue>(&arena);
  EXPECT_NE(static_cast<void*>(v), static_cast<void*>(kvs.Mutable(0)));
  arena.recycle(arena.allocate(72, 8), 72);
  arena.recycle(arena.allocate(12, 4), 12);
}

TEST(ModelArray, GrowsInPlaceWhenItWasTheLastAllocation) {
  Arena arena(1024);
  Array<uint64_t> a(&arena);
  a.reserve(2);
  a.push_back(1);
  a.push_back(2);
  const uint64_t* at = a.data();
  EXPECT_TRUE(a.reserveInPlace(5));
  EXPECT_EQ(a.data(), at);
  for (uint64_t i = 3; i <= 5; ++i) a.push_back(i);
  EXPECT_EQ(a.data(), at);
  EXPECT_EQ(arena.used(), 5 * sizeof(uint64_t));
  // Something made after it: the array moves to grow, and cannot grow in place.
  arena.allocate(1, 1);
  EXPECT_FALSE(a.reserveInPlace(6));
  a.push_back(6);
  EXPECT_NE(a.data(), at);
  for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i], i + 1);
  // Nor past the end of its chunk.
  Array<uint64_t> b(&arena);
  b.reserve(1);
  EXPECT_FALSE(b.reserveInPlace(1024));
  EXPECT_TRUE(b.reserveInPlace(1));
}

TEST(ModelAnyValue, OneMemberAtATime) {
  Arena arena;
  AnyValue v(&arena);
  EXPECT_EQ(v.value_case(), AnyValue::VALUE_NOT_SET);
  EXPECT_TRUE(v.array_value().values().empty());
  v.set_string_value("text");
  EXPECT_EQ(v.value_case(), AnyValue::kStringValue);
  EXPECT_EQ(v.string_value(), "text");
  EXPECT_EQ(v.bytes_value(), "");
  v.set_int_value(-5);
  EXPECT_EQ(v.int_value(), -5);
  EXPECT_EQ(v.string_value(), "");
  v.mutable_array_value()->add_values()->set_bool_value(true);
  // Asked again, the array that is set is handed out, not a new one.
  v.mutable_array_value()->add_values()->set_double_value(2.5);
  ASSERT_EQ(v.array_value().values_size(), 2);
  EXPECT_TRUE(v.array_value().values(0).bool_value());
  EXPECT_EQ(v.array_value().values(1).double_value(), 2.5);
  KeyValue* kv = v.mutable_kvlist_value()->add_values();
  EXPECT_EQ(v.kvlist_value().values_size(), 1);
  EXPECT_FALSE(kv->has_value());
  kv->set_key("k");
  kv->mutable_value();
  EXPECT_TRUE(kv->has_value());
  EXPECT_EQ(kv->value().value_case(), AnyValue::VALUE_NOT_SET);
  v.mutable_array_value();
  EXPECT_EQ(v.array_value().values_size(), 0);
  v.clear_value();
  EXPECT_EQ(v.value_case(), AnyValue::VALUE_NOT_SET);
}

TEST(ModelAnyValue, TextOverTextIsWrittenInPlaceWhenItFits) {
  Arena arena(256);
  KeyValueList list(&arena);
  AnyValue* v = list.add_values()->mutable_value();
  v->set_string_value(std::string(10'000, 'a'));
  const size_t used = arena.used();
  // Shorter or as long: in place, nothing taken from the arena.
  v->set_string_value(std::string(10'000, 'b'));
  // Its own text, or a part of it.
  v->set_string_value("overlapping");
  v->set_string_value(v->string_value().substr(4));
  EXPECT_EQ(v->string_value(), "lapping");
  v->set_bytes_value("bytes");
  EXPECT_EQ(v->value_case(), AnyValue::kBytesValue);
  EXPECT_EQ(v->bytes_value(), "bytes");
  v->set_string_value("");
  EXPECT_EQ(v->value_case(), AnyValue::kStringValue);
  EXPECT_EQ(v->string_value(), "");
  EXPECT_EQ(arena.used(), used);
  // Longer than what the old text holds now: copied anew.
  v->set_string_value(std::string(20, 'c'));
  EXPECT_GE(arena.used(), used + 20);
  EXPECT_EQ(v->string_value(), std::string(20, 'c'));

  // A copy in the same arena holds text of its own, so that writing one leaves the other as it was.
  KeyValueList copy(&arena);
  copy.CopyFrom(list);
  AnyValue* nested = list.add_values()->mutable_value()->mutable_array_value()->add_values();
  nested->set_string_value("nested text");
  KeyValueList second(&arena);
  second.CopyFrom(list);
  v->set_string_value("written");
  nested->set_string_value("changed");
  EXPECT_EQ(copy.values(0).value().string_value(), std::string(20, 'c'));
  EXPECT_EQ(second.values(0).value().string_value(), std::string(20, 'c'));
  EXPECT_EQ(second.values(1).value().array_value().values(0).string_value(), "nested text");
  LogsBatch batch;
  batch->add_resource_logs()
      ->mutable_resource()
      ->add_attributes()
      ->mutable_value()
      ->set_string_value("in the batch");
  LogsBatch cloned = batch.clone();
  batch->mutable_resource_logs(0)
      ->mutable_resource()
      ->mutable_attributes(0)
      ->mutable_value()
      ->set_string_value("rewritten");
  EXPECT_EQ(cloned->resource_logs(0).resource().attributes(0).value().string_value(),
            "in the batch");
}

TEST(ModelLogRecord, FieldsPresenceAndIds) {
  Arena arena;
  LogRecord r(&arena);
  EXPECT_FALSE(r.has_body());
  r.mutable_body()->set_bytes_value(std::string_view("\0\1", 2));
  EXPECT_TRUE(r.has_body());
  EXPECT_EQ(r.body().bytes_value(), std::string_view("\0\1", 2));
  r.clear_body();
  EXPECT_FALSE(r.has_body());
  EXPECT_TRUE(r.set_trace_id(std::string(16, '\x7f')));
  EXPECT_EQ(r.trace_id(), std::string(16, '\x7f'));
  // Neither empty nor 16 (8) bytes: refused, and the id stays.
  EXPECT_FALSE(r.set_trace_id("short"));
  EXPECT_EQ(r.trace_id(), std::string(16, '\x7f'));
  EXPECT_FALSE(r.set_span_id(std::string(16, 'x')));
  EXPECT_TRUE(r.span_id().empty());
  EXPECT_TRUE(r.set_trace_id(""));
  EXPECT_TRUE(r.trace_id().empty());
  r.set_severity_number(static_cast<SeverityNumber>(99));
  EXPECT_EQ(r.severity_number(), 99);
  // Whether a record has a body is the record's: a value copied into the body leaves it set, a
  // copy of the record carries it, and a swap exchanges it with the rest.
  AnyValue loose(&arena);
  loose.set_int_value(7);
  r.mutable_body()->CopyFrom(loose);
  EXPECT_TRUE(r.has_body());
  Arena elsewhere;
  LogRecord copy(&elsewhere);
  copy.CopyFrom(r);
  EXPECT_TRUE(copy.has_body());
  EXPECT_EQ(copy.body().int_value(), 7);
  EXPECT_EQ(copy.GetArena(), &elsewhere);
  LogRecord none(&elsewhere);
  copy.Swap(&none);
  EXPECT_FALSE(copy.has_body());
  EXPECT_TRUE(none.has_body());
  EXPECT_EQ(none.body().int_value(), 7);
  none.mutable_body()->Swap(copy.mutable_body());
  EXPECT_TRUE(none.has_body());
  EXPECT_EQ(none.body().value_case(), AnyValue::VALUE_NOT_SET);
  EXPECT_EQ(copy.body().int_value(), 7);
}

TEST(ModelLogRecord, SeverityNamesParse) {
  struct Case {
    std::string_view name;
    bool ok;
    SeverityNumber want;
  };
  for (const Case& c : std::vector<Case>{
           {"SEVERITY_NUMBER_UNSPECIFIED", true, SEVERITY_NUMBER_UNSPECIFIED},
           {"SEVERITY_NUMBER_INFO", true, SEVERITY_NUMBER_INFO},
           {"SEVERITY_NUMBER_FATAL4", true, SEVERITY_NUMBER_FATAL4},
           {"SEVERITY_NUMBER_info", false, {}},
           {"INFO", false, {}},
           {"SEVERITY_NUMBER_", false, {}},
       }) {
    SeverityNumber got{};
    EXPECT_EQ(SeverityNumber_Parse(c.name, &got), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(ModelBatch, OutlivesTheTextItWasBuiltFrom) {
  LogsBatch batch;
  {
    std::string text(100, 'q');
    auto* kv = batch->add_resource_logs()->mutable_resource()->add_attributes();
    kv->set_key(text);
    kv->mutable_value()->set_string_value(text);
  }
  LogsBatch moved = std::move(batch);
  const auto& kv = moved->resource_logs(0).resource().attributes(0);
  EXPECT_EQ(kv.key(), std::string(100, 'q'));
  EXPECT_EQ(kv.value().string_value(), std::string(100, 'q'));
  EXPECT_TRUE(moved->resource_logs(0).has_resource());
}

}  // namespace
}  // namespace platform::pdata::model
