// The part of the generated classes' API the model offers beside its fields: copies, swaps and
// clears of messages, the changes of lists and number fields, and every message encoded alone.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/otlpjson/test_fixtures.h"
#include "platform/pdata/model/convert_proto.h"
#include "platform/pdata/model/model.h"
#include "platform/pdata/model/wire.h"

namespace platform::pdata::model {
namespace {

using otlpjson::testing::genLogsFixture;
using otlpjson::testing::genMetricsFixture;
using otlpjson::testing::genTracesFixture;

template <class P>
auto modelOf(const P& in, std::shared_ptr<Arena> arena) {
  auto got = fromProto(in, std::move(arena));
  EXPECT_TRUE(got.ok()) << got.error().text();
  return std::move(got).value();
}

// A deep copy holds the source's content, in the target's arena, whatever then happens to the
// source: changed, cleared, or (for a copy into another arena) its arena freed.
template <class P, class Change>
void expectDeepCopies(const P& fixture, Change change) {
  for (const bool sameArena : {true, false}) {
    SCOPED_TRACE(sameArena ? "same arena" : "another arena");
    auto sourceArena = newArena();
    auto source = modelOf(fixture, sourceArena);
    const std::string want = serialize(*source);
    auto targetArena = sameArena ? sourceArena : newArena();
    using Root = std::remove_reference_t<decltype(*source)>;
    Root* copy = targetArena->make<Root>(targetArena.get());
    copy->CopyFrom(*source);
    EXPECT_EQ(copy->GetArena(), targetArena.get());
    EXPECT_EQ(serialize(*copy), want);
    change(*source);
    EXPECT_NE(serialize(*source), want);
    EXPECT_EQ(serialize(*copy), want);
    source->Clear();
    EXPECT_EQ(byteSize(*source), 0u);
    if (!sameArena) {
      source = decltype(source)(newArena());
      sourceArena.reset();  // freed: the copy holds nothing of it
    }
    EXPECT_EQ(serialize(*copy), want);
    EXPECT_EQ(byteSize(*copy), want.size());
  }
}

// Copies are made by CopyFrom only: a copy by value would share what the original holds.
static_assert(!std::is_copy_constructible_v<LogRecord> && !std::is_copy_assignable_v<AnyValue>);
static_assert(!std::is_copy_constructible_v<KeyValues> && !std::is_copy_assignable_v<List<Span>>);
static_assert(!std::is_copy_assignable_v<Values<double>> && !std::is_copy_constructible_v<Gauge>);
static_assert(std::is_trivially_destructible_v<Metric> && std::is_move_constructible_v<Metric>);

TEST(ModelMessages, CopyFromIsDeepIntoEitherArena) {
  expectDeepCopies(*genLogsFixture(), [](LogsData& d) {
    LogRecord* r = d.mutable_resource_logs(0)->mutable_scope_logs(0)->mutable_log_records(1);
    r->mutable_body()->mutable_kvlist_value()->mutable_values(0)->mutable_value()->set_int_value(1);
    d.mutable_resource_logs(0)->mutable_resource()->mutable_attributes(0)->set_key("changed");
  });
  expectDeepCopies(*genMetricsFixture(), [](MetricsData& d) {
    Metric* m = d.mutable_resource_metrics(0)->mutable_scope_metrics(0)->mutable_metrics(2);
    m->mutable_histogram()->mutable_data_points(0)->set_bucket_counts(0, 77);
    m->mutable_histogram()->mutable_data_points(0)->mutable_exemplars()->Mutable(0)->set_as_int(3);
  });
  expectDeepCopies(*genTracesFixture(), [](TracesData& d) {
    Span* s = d.mutable_resource_spans(0)->mutable_scope_spans(0)->mutable_spans(0);
    s->mutable_events()->Mutable(0)->set_name("renamed");
    s->mutable_status()->set_message("other");
  });
}

TEST(ModelMessages, CopyFromOfPartsAndOfAMessageInsideTheTarget) {
  auto arena = newArena();
  auto other = newArena();
  auto logs = modelOf(*genLogsFixture(), arena);
  const ScopeLogs& sl = logs->resource_logs(0).scope_logs(0);
  const std::string recordBytes = serialize(sl.log_records(0));

  LogRecord* r = other->make<LogRecord>(other.get());
  r->CopyFrom(sl.log_records(0));
  EXPECT_EQ(serialize(*r), recordBytes);
  Resource* res = other->make<Resource>(other.get());
  res->CopyFrom(logs->resource_logs(0).resource());
  EXPECT_EQ(serialize(*res), serialize(logs->resource_logs(0).resource()));
  KeyValues* attrs = other->make<KeyValues>(other.get());
  attrs->CopyFrom(sl.log_records(0).attributes());
  ASSERT_EQ(attrs->size(), sl.log_records(0).attributes_size());
  for (int i = 0; i < attrs->size(); ++i) {
    EXPECT_EQ(serialize(attrs->Get(i)), serialize(sl.log_records(0).attributes(i))) << i;
  }

  // A value replaced by a copy of a value it holds.
  AnyValue* body =
      logs->mutable_resource_logs(0)->mutable_scope_logs(0)->mutable_log_records(1)->mutable_body();
  const std::string inner = serialize(body->kvlist_value().values(1).value());
  body->CopyFrom(body->kvlist_value().values(1).value());
  EXPECT_EQ(serialize(*body), inner);
}

TEST(ModelMessages, SwapExchangesContentsAndClearEmpties) {
  for (const bool sameArena : {true, false}) {
    SCOPED_TRACE(sameArena ? "same arena" : "another arena");
    auto a = modelOf(*genTracesFixture(), newArena());
    auto otherArena = sameArena ? a.arena() : newArena();
    auto b = modelOf(*genTracesFixture(), otherArena);
    Span* first = a->mutable_resource_spans(0)->mutable_scope_spans(0)->mutable_spans(0);
    Span* second = b->mutable_resource_spans(0)->mutable_scope_spans(0)->mutable_spans(1);
    const std::string firstBytes = serialize(*first), secondBytes = serialize(*second);
    const KeyValue* firstAttr = &first->attributes(0);
    first->Swap(second);
    EXPECT_EQ(serialize(*first), secondBytes);
    EXPECT_EQ(serialize(*second), firstBytes);
    EXPECT_EQ(first->GetArena(), a.arena().get());
    EXPECT_EQ(second->GetArena(), otherArena.get());
    // In one arena the messages the spans hold change hands as they are.
    EXPECT_EQ(&second->attributes(0) == firstAttr, sameArena);
    second->Clear();
    EXPECT_EQ(byteSize(*second), 0u);
    EXPECT_FALSE(second->has_status());
    EXPECT_TRUE(second->attributes().empty());
  }
}

TEST(ModelMessages, ValuesKeepWhetherTheirPairHasThem) {
  Arena arena;
  KeyValue set(&arena), unset(&arena);
  set.mutable_value()->set_string_value("a");
  unset.set_key("none");
  AnyValue loose(&arena);
  loose.set_int_value(5);
  set.mutable_value()->Swap(&loose);
  EXPECT_TRUE(set.has_value());
  EXPECT_EQ(set.value().int_value(), 5);
  EXPECT_EQ(loose.string_value(), "a");
  // The value of a pair without one, copied into and cleared, is still not there.
  AnyValue* inside = const_cast<AnyValue*>(&unset.value());
  inside->CopyFrom(set.value());
  EXPECT_FALSE(unset.has_value());
  set.mutable_value()->Clear();
  EXPECT_TRUE(set.has_value());
  EXPECT_EQ(set.value().value_case(), AnyValue::VALUE_NOT_SET);
  EXPECT_EQ(serialize(set), std::string("\x12\x00", 2));  // key empty, value present and empty

  ResourceLogs rl(&arena);
  rl.mutable_resource()->add_attributes()->set_key("k");
  rl.mutable_scope_logs()->Add()->mutable_scope()->set_name("s");
  rl.clear_resource();
  rl.mutable_scope_logs(0)->clear_scope();
  EXPECT_FALSE(rl.has_resource());
  EXPECT_FALSE(rl.scope_logs(0).has_scope());
  EXPECT_EQ(serialize(rl.scope_logs(0).scope()), "");
}

// Records 0..n-1 by their times, and the times of a list.
std::vector<LogRecord*> records(List<LogRecord>* list, int n) {
  std::vector<LogRecord*> made;
  for (int i = 0; i < n; ++i) {
    made.push_back(list->Add());
    made.back()->set_time_unix_nano(static_cast<uint64_t>(i));
  }
  return made;
}
std::vector<int> times(const List<LogRecord>& list) {
  std::vector<int> out;
  for (const LogRecord& r : list) out.push_back(static_cast<int>(r.time_unix_nano()));
  return out;
}

TEST(ModelList, ChangesKeepTheMessagesWhereTheyAre) {
  struct Case {
    const char* name;
    void (*change)(List<LogRecord>*);
    std::vector<int> want;
  };
  const Case cases[] = {
      {"SwapElements", [](List<LogRecord>* l) { l->SwapElements(1, 4); }, {0, 4, 2, 3, 1, 5}},
      {"DeleteSubrange", [](List<LogRecord>* l) { l->DeleteSubrange(1, 2); }, {0, 3, 4, 5}},
      {"DeleteSubrange all", [](List<LogRecord>* l) { l->DeleteSubrange(0, 6); }, {}},
      {"DeleteSubrange none",
       [](List<LogRecord>* l) { l->DeleteSubrange(6, 0); },
       {0, 1, 2, 3, 4, 5}},
      {"erase",
       [](List<LogRecord>* l) {
         auto next = l->erase(l->begin() + 2, l->begin() + 4);
         EXPECT_EQ(next->time_unix_nano(), 4u);
         auto past = l->erase(l->end() - 1);
         EXPECT_EQ(past, l->end());
       },
       {0, 1, 4}},
      {"extract and add back",
       [](List<LogRecord>* l) {
         LogRecord* taken[3];
         l->UnsafeArenaExtractSubrange(1, 3, taken);
         EXPECT_EQ(taken[0]->time_unix_nano(), 1u);
         EXPECT_EQ(taken[2]->time_unix_nano(), 3u);
         for (LogRecord* r : taken) l->UnsafeArenaAddAllocated(r);
       },
       {0, 4, 5, 1, 2, 3}},
      {"RemoveLast and AddAllocated",
       [](List<LogRecord>* l) {
         LogRecord* last = l->Mutable(5);
         l->RemoveLast();
         l->AddAllocated(last);
         l->RemoveLast();
       },
       {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Arena arena;
    List<LogRecord> list(&arena);
    const std::vector<LogRecord*> made = records(&list, 6);
    c.change(&list);
    EXPECT_EQ(times(list), c.want);
    for (const LogRecord& r : list) {
      EXPECT_EQ(&r, made[r.time_unix_nano()]);  // never moved or copied
    }
  }
}

TEST(ModelList, AddAllocatedCopiesAMessageOfAnotherArena) {
  // The list must not point into an arena that can go before its own.
  Arena arena;
  List<LogRecord> list(&arena);
  auto other = std::make_unique<Arena>();
  auto* foreign = other->make<LogRecord>(other.get());
  foreign->set_severity_text(std::string(300, 'x'));
  foreign->add_attributes()->set_key("k");
  list.AddAllocated(foreign);
  other.reset();
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.Get(0).GetArena(), &arena);
  EXPECT_EQ(list.Get(0).severity_text(), std::string(300, 'x'));
  EXPECT_EQ(list.Get(0).attributes(0).key(), "k");
}

TEST(ModelList, AddByMovingTakesTheContent) {
  Arena arena;
  List<LogRecord> list(&arena);
  LogRecord loose(&arena);
  loose.set_severity_text("moved");
  loose.add_attributes()->set_key("k");
  list.Add(std::move(loose));
  ASSERT_EQ(list.size(), 1);
  EXPECT_EQ(list.Get(0).severity_text(), "moved");
  EXPECT_EQ(list.Get(0).attributes(0).key(), "k");
  EXPECT_EQ(byteSize(loose), 0u);  // left empty
}

TEST(ModelList, SwapAndCopyAcrossArenas) {
  for (const bool sameArena : {true, false}) {
    SCOPED_TRACE(sameArena ? "same arena" : "another arena");
    Arena a, b;
    List<LogRecord> left(&a), right(sameArena ? &a : &b);
    const std::vector<LogRecord*> leftMade = records(&left, 3);
    records(&right, 1);
    right.Mutable(0)->set_severity_text("right");
    left.Swap(&right);
    EXPECT_EQ(times(left), std::vector<int>{0});
    EXPECT_EQ(left.Get(0).severity_text(), "right");
    EXPECT_EQ(times(right), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(&right.Get(2) == leftMade[2], sameArena);
    EXPECT_EQ(left.GetArena(), &a);

    List<LogRecord> copy(&b);
    copy.CopyFrom(right);
    EXPECT_EQ(times(copy), (std::vector<int>{0, 1, 2}));
    EXPECT_NE(&copy.Get(0), &right.Get(0));
    EXPECT_EQ(copy.Get(0).GetArena(), &b);
  }
}

TEST(ModelList, IteratorsServeTheStandardAlgorithms) {
  Arena arena;
  List<LogRecord> list(&arena);
  records(&list, 5);
  const List<LogRecord>& view = list;
  EXPECT_EQ(std::count_if(view.begin(), view.end(),
                          [](const LogRecord& r) { return r.time_unix_nano() % 2 == 0; }),
            3);
  auto it = std::find_if(list.begin(), list.end(),
                         [](const LogRecord& r) { return r.time_unix_nano() == 3; });
  EXPECT_EQ(it - list.begin(), 3);
  EXPECT_EQ(it[-1].time_unix_nano(), 2u);
  List<LogRecord>::const_iterator c = it;
  EXPECT_TRUE(c > view.begin() && c < view.end());
  EXPECT_TRUE(std::none_of(view.begin(), view.end(),
                           [](const LogRecord& r) { return r.time_unix_nano() > 4; }));
}

TEST(ModelValues, ChangesAsTheGeneratedRepeatedFieldsHaveThem) {
  struct Case {
    const char* name;
    void (*change)(Values<uint64_t>*, Values<uint64_t>*);
    std::vector<uint64_t> want, wantOther;
  };
  const Case cases[] = {
      {"Truncate", [](Values<uint64_t>* v, Values<uint64_t>*) { v->Truncate(1); }, {1}, {9}},
      {"Resize up",
       [](Values<uint64_t>* v, Values<uint64_t>*) { v->Resize(5, 7); },
       {1, 2, 3, 7, 7},
       {9}},
      {"Resize down", [](Values<uint64_t>* v, Values<uint64_t>*) { v->Resize(2, 7); }, {1, 2}, {9}},
      {"Swap", [](Values<uint64_t>* v, Values<uint64_t>* o) { v->Swap(o); }, {9}, {1, 2, 3}},
      {"CopyFrom", [](Values<uint64_t>* v, Values<uint64_t>* o) { v->CopyFrom(*o); }, {9}, {9}},
      {"Assign",
       [](Values<uint64_t>* v, Values<uint64_t>*) {
         const std::vector<int> from = {5, 6};
         v->Assign(from.begin(), from.end());
       },
       {5, 6},
       {9}},
      {"mutable_data and RemoveLast",
       [](Values<uint64_t>* v, Values<uint64_t>*) {
         v->mutable_data()[0] = 4;
         *v->Mutable(1) = 5;
         v->RemoveLast();
       },
       {4, 5},
       {9}},
  };
  for (const bool sameArena : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (sameArena ? ", same arena" : ", another arena"));
      Arena a, b;
      Values<uint64_t> v(&a), other(sameArena ? &a : &b);
      for (uint64_t x : {1, 2, 3}) v.Add(x);
      other.Add(9);
      c.change(&v, &other);
      EXPECT_EQ(std::vector<uint64_t>(v.begin(), v.end()), c.want);
      EXPECT_EQ(std::vector<uint64_t>(other.begin(), other.end()), c.wantOther);
      EXPECT_EQ(v.GetArena(), &a);
    }
  }
}

// Every message the batches are made of, encoded alone, is what the generated class writes for
// it, and its size what ByteSizeLong gives.
template <class M, class G>
void expectEncodedAlike(const M& m, const G& g, const char* what) {
  EXPECT_EQ(serialize(m), g.SerializeAsString()) << what;
  EXPECT_EQ(byteSize(m), g.ByteSizeLong()) << what;
}

template <class M, class G>
void expectAttributesAlike(const M& m, const G& g) {
  ASSERT_EQ(m.attributes_size(), g.attributes_size());
  for (int i = 0; i < m.attributes_size(); ++i) {
    expectEncodedAlike(m.attributes(i), g.attributes(i), "pair");
    expectEncodedAlike(m.attributes(i).value(), g.attributes(i).value(), "value");
  }
}

template <class M, class G>
void expectEnvelopesAlike(const M& rm, const G& rg) {
  expectEncodedAlike(rm.resource(), rg.resource(), "resource");
  expectAttributesAlike(rm.resource(), rg.resource());
}

TEST(ModelWire, EveryMessageEncodedAloneAsTheGeneratedClassWritesIt) {
  const auto logsIn = genLogsFixture();
  auto logs = modelOf(*logsIn, newArena());
  for (int i = 0; i < logs->resource_logs_size(); ++i) {
    const auto& rm = logs->resource_logs(i);
    const auto& rg = logsIn->resource_logs(i);
    expectEncodedAlike(rm, rg, "resource logs");
    expectEnvelopesAlike(rm, rg);
    for (int j = 0; j < rm.scope_logs_size(); ++j) {
      expectEncodedAlike(rm.scope_logs(j), rg.scope_logs(j), "scope logs");
      expectEncodedAlike(rm.scope_logs(j).scope(), rg.scope_logs(j).scope(), "scope");
      for (int k = 0; k < rm.scope_logs(j).log_records_size(); ++k) {
        const auto& r = rm.scope_logs(j).log_records(k);
        const auto& g = rg.scope_logs(j).log_records(k);
        expectEncodedAlike(r, g, "record");
        expectEncodedAlike(r.body(), g.body(), "body");
        expectAttributesAlike(r, g);
      }
    }
  }
  const auto metricsIn = genMetricsFixture();
  auto metrics = modelOf(*metricsIn, newArena());
  for (int i = 0; i < metrics->resource_metrics_size(); ++i) {
    const auto& rm = metrics->resource_metrics(i);
    const auto& rg = metricsIn->resource_metrics(i);
    expectEncodedAlike(rm, rg, "resource metrics");
    expectEnvelopesAlike(rm, rg);
    for (int j = 0; j < rm.scope_metrics_size(); ++j) {
      expectEncodedAlike(rm.scope_metrics(j), rg.scope_metrics(j), "scope metrics");
      for (int k = 0; k < rm.scope_metrics(j).metrics_size(); ++k) {
        expectEncodedAlike(rm.scope_metrics(j).metrics(k), rg.scope_metrics(j).metrics(k),
                           "metric");
      }
    }
  }
  const auto tracesIn = genTracesFixture();
  auto traces = modelOf(*tracesIn, newArena());
  for (int i = 0; i < traces->resource_spans_size(); ++i) {
    const auto& rm = traces->resource_spans(i);
    const auto& rg = tracesIn->resource_spans(i);
    expectEncodedAlike(rm, rg, "resource spans");
    expectEnvelopesAlike(rm, rg);
    for (int j = 0; j < rm.scope_spans_size(); ++j) {
      expectEncodedAlike(rm.scope_spans(j), rg.scope_spans(j), "scope spans");
      for (int k = 0; k < rm.scope_spans(j).spans_size(); ++k) {
        const auto& s = rm.scope_spans(j).spans(k);
        expectEncodedAlike(s, rg.scope_spans(j).spans(k), "span");
        expectAttributesAlike(s, rg.scope_spans(j).spans(k));
      }
    }
  }
}

}  // namespace
}  // namespace platform::pdata::model
