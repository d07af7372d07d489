#include <absl/strings/str_cat.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "opentelemetry/proto/collector/logs/v1/logs_service.pb.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/convert.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/nesting.h"
#include "platform/pdata/scratch.h"
#include "platform/pdata/slices.h"
#include "platform/pdata/string_keys.h"

namespace platform::pdata {
namespace {

TEST(DynamicValue, KeepsEveryKindApart) {
  using K = DynamicValue::Kind;
  struct Case {
    DynamicValue v;
    K kind;
    std::string_view type;
  } cases[] = {
      {DynamicValue(), K::Null, "<nil>"},
      {DynamicValue::ofString("s"), K::String, "string"},
      {DynamicValue::ofBool(true), K::Bool, "bool"},
      {DynamicValue::ofInt64(1), K::Int64, "int64"},
      {DynamicValue::ofInt(1), K::Int, "int"},
      {DynamicValue::ofInt32(1), K::Int32, "int32"},
      {DynamicValue::ofDouble(1), K::Double, "float64"},
      {DynamicValue::ofBytes("b"), K::Bytes, "[]uint8"},
      {DynamicValue::ofList({}), K::List, "[]interface {}"},
      {DynamicValue::ofMap({}), K::Map, "map[string]interface {}"},
      {DynamicValue::ofTime(absl::UnixEpoch()), K::Time, "time.Time"},
      {DynamicValue::ofDuration(absl::Seconds(1)), K::Duration, "time.Duration"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.kind(), c.kind) << c.type;
    EXPECT_EQ(c.v.typeName(), c.type);
  }
  EXPECT_FALSE(DynamicValue::ofInt64(1) == DynamicValue::ofInt(1));
  EXPECT_EQ(DynamicValue::ofInt32(-5).asInt(), -5);
  EXPECT_TRUE(DynamicValue::ofInt32(1).isInteger());
}

TEST(DynamicValue, SharedMapsAreCopiedOnWrite) {
  auto shared = std::make_shared<DynamicMap>(DynamicMap{{"a", DynamicValue::ofString("x")}});
  DynamicValue r1 = DynamicValue::ofSharedMap(shared);
  DynamicValue r2 = r1;
  EXPECT_EQ(r1.sharedMap().get(), shared.get());  // the very same object
  r2.mutableMap()["b"] = DynamicValue::ofBool(true);
  EXPECT_EQ(shared->size(), 1u);
  EXPECT_EQ(r2.asMap().size(), 2u);
  EXPECT_NE(r2.find("b"), nullptr);
  EXPECT_EQ(r1.find("b"), nullptr);
}

TEST(AttributeMap, GetFirstPutInPlaceRemoveKeepsOrder) {
  Scratch<KeyValues> kvsScratch;
  KeyValues& kvs = *kvsScratch;
  AttributeMap m(&kvs);
  m.putStr("a", "1");
  m.putInt("b", 2);
  m.putStr("a", "dup-ignored");  // overwrites the first entry in place
  KeyValue* extra = kvs.Add();   // a second "b" behind the first
  extra->set_key("b");
  extra->mutable_value()->set_int_value(3);
  m.putBool("c", true);
  EXPECT_EQ(m.len(), 4);
  EXPECT_EQ(m.get("a")->string_value(), "dup-ignored");
  EXPECT_EQ(m.get("b")->int_value(), 2);
  EXPECT_EQ(m.get("zz"), nullptr);
  EXPECT_TRUE(m.remove("b"));
  std::vector<std::string> keys;
  m.range([&](std::string_view k, const AnyValue&) {
    keys.push_back(std::string(k));
    return true;
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"a", "c"}));
  EXPECT_FALSE(m.remove("b"));
}

TEST(AttributeMap, RemoveAndRecycleGivesTheEntriesToTheNextOnesPut) {
  Scratch<KeyValues> kvsScratch;
  KeyValues& kvs = *kvsScratch;
  AttributeMap m(&kvs);
  m.putStr("a", "1");
  m.putInt("b", 2);
  m.putStr("c", "3");
  KeyValue* twice = kvs.Add();
  twice->set_key("b");
  twice->mutable_value()->set_int_value(4);
  const KeyValue* b = &kvs.Get(1);
  EXPECT_TRUE(m.removeAndRecycle("b"));  // both, the order of the rest kept
  EXPECT_FALSE(m.removeAndRecycle("b"));
  EXPECT_FALSE(m.removeAndRecycle("zz"));
  ASSERT_EQ(m.len(), 2);
  EXPECT_EQ(kvs.Get(0).key(), "a");
  EXPECT_EQ(kvs.Get(1).key(), "c");
  m.putStr("d", "5");
  m.putStr("e", "6");
  m.putStr("f", "7");
  EXPECT_TRUE(&kvs.Get(2) == twice || &kvs.Get(2) == b);
  EXPECT_TRUE(&kvs.Get(3) == twice || &kvs.Get(3) == b);
  std::string all;
  m.range([&](std::string_view k, const AnyValue& v) {
    all += std::string(k) + "=" + asText(v) + ";";
    return true;
  });
  EXPECT_EQ(all, "a=1;c=3;d=5;e=6;f=7;");
}

TEST(GetAttribute, FirstEntryWithTheWholeKey) {
  Scratch<KeyValues> kvsScratch;
  KeyValues& kvs = *kvsScratch;
  for (const auto& [k, v] : std::vector<std::pair<std::string, int>>{
           {"route_a", 1}, {"route_b", 2}, {"", 3}, {"route", 4}, {"route_b", 5}}) {
    KeyValue* kv = kvs.Add();
    kv->set_key(k);
    kv->mutable_value()->set_int_value(v);
  }
  const struct {
    std::string_view key;
    int64_t want;  // 0: none
  } cases[] = {{"route_b", 2}, {"route", 4}, {"", 3}, {"route_c", 0}, {"r", 0}, {"oute_b", 0}};
  for (const auto& c : cases) {
    const AnyValue* found = getAttribute(static_cast<const KeyValues&>(kvs), c.key);
    EXPECT_EQ(found == nullptr ? 0 : found->int_value(), c.want) << c.key;
    AnyValue* mut = getAttribute(kvs, c.key);
    EXPECT_EQ(mut, found) << c.key;
  }
}

TEST(AttributeMap, LargeMapsKeepTheSameRulesThroughTheirIndex) {
  // Past the scan limit the view indexes its keys: first entry wins, puts update in place, an
  // appended entry is found, removals are seen.
  Scratch<KeyValues> kvsScratch;
  KeyValues& kvs = *kvsScratch;
  AttributeMap m(&kvs);
  for (int i = 0; i < 1000; ++i) m.putInt(absl::StrCat("k", i), i);
  KeyValue* dup = kvs.Add();  // a second "k5" behind the first
  dup->set_key("k5");
  dup->mutable_value()->set_int_value(-1);
  EXPECT_EQ(m.get("k5")->int_value(), 5);
  m.putInt("k5", 55);
  EXPECT_EQ(kvs[5].value().int_value(), 55);
  EXPECT_EQ(m.len(), 1001);
  m.putInt("new", 7);
  EXPECT_EQ(m.get("new")->int_value(), 7);
  EXPECT_EQ(m.len(), 1002);
  EXPECT_TRUE(m.remove("k0"));
  EXPECT_EQ(m.get("k0"), nullptr);
  EXPECT_EQ(m.get("k1")->int_value(), 1);
  m.removeIf([](const KeyValue& kv) { return kv.key() == "k1"; });
  EXPECT_EQ(m.get("k1"), nullptr);
  EXPECT_EQ(m.get("k999")->int_value(), 999);
  // A copy is a view of the same list.
  AttributeMap copy = m;
  copy.putInt("k2", 22);
  EXPECT_EQ(m.get("k2")->int_value(), 22);
  // The list shrunk behind the view's back is indexed anew.
  kvs.Clear();
  EXPECT_EQ(m.get("k999"), nullptr);
}

TEST(Slices, RemoveIfMoveAndCopy) {
  auto arena = std::make_shared<Arena>();
  LogsData a(arena), b(arena);
  auto* recs = a->add_resource_logs()->add_scope_logs()->mutable_log_records();
  for (int i = 0; i < 6; ++i) recs->Add()->set_severity_text(std::to_string(i));
  removeIf(recs, [](const LogRecord& r) { return (r.severity_text()[0] - '0') % 2 == 1; });
  ASSERT_EQ(recs->size(), 3);
  EXPECT_EQ(recs->Get(0).severity_text(), "0");
  EXPECT_EQ(recs->Get(2).severity_text(), "4");

  const LogRecord* first = &recs->Get(0);
  auto* dst = b->add_resource_logs()->add_scope_logs()->mutable_log_records();
  moveAndAppend(recs, dst);
  EXPECT_TRUE(recs->empty());
  ASSERT_EQ(dst->size(), 3);
  EXPECT_EQ(&dst->Get(0), first);  // same arena: moved, not copied

  LogsData other;  // another arena: copied across
  auto* far = other->add_resource_logs()->add_scope_logs()->mutable_log_records();
  moveAndAppend(dst, far);
  ASSERT_EQ(far->size(), 3);
  EXPECT_EQ(far->Get(1).severity_text(), "2");

  copyTo(*far, dst);
  EXPECT_EQ(dst->size(), 3);
  EXPECT_EQ(far->size(), 3);
  LogsData c = other.clone();
  EXPECT_EQ(OTLPSize(c), OTLPSize(other));
}

TEST(Convert, AnyValueRoundTripsThroughDynamicValue) {
  Scratch<AnyValue> vScratch;
  AnyValue& v = *vScratch;
  auto* kv = v.mutable_kvlist_value();
  auto add = [&](const char* k) {
    auto* e = kv->add_values();
    e->set_key(k);
    return e->mutable_value();
  };
  add("s")->set_string_value("x");
  add("i")->set_int_value(-7);
  add("d")->set_double_value(1.5);
  add("b")->set_bool_value(true);
  add("y")->set_bytes_value(std::string("\0\1", 2));
  add("e");
  auto* arr = add("l")->mutable_array_value();
  arr->add_values()->set_int_value(1);
  arr->add_values()->mutable_kvlist_value();

  DynamicValue d = toDynamic(v);
  ASSERT_TRUE(d.isMap());
  EXPECT_EQ(d.find("i")->kind(), DynamicValue::Kind::Int64);
  EXPECT_TRUE(d.find("e")->isNull());
  EXPECT_TRUE(d.find("y")->isBytes());

  Scratch<AnyValue> backScratch;

  AnyValue& back = *backScratch;
  ASSERT_FALSE(fromDynamic(d, &back));
  EXPECT_EQ(toDynamic(back), d);

  Scratch<AnyValue> badScratch;

  AnyValue& bad = *badScratch;
  EXPECT_EQ(fromDynamic(DynamicValue::ofTime(absl::UnixEpoch()), &bad).text(),
            "<Invalid value type time.Time>");
  EXPECT_FALSE(fromDynamic(DynamicValue::ofInt32(3), &bad));
  EXPECT_EQ(bad.int_value(), 3);
}

TEST(Convert, JsonTextIsCompactSortedAndEscaped) {
  DynamicMap m{{"z", DynamicValue::ofString("<a&b>")},
               {"a", DynamicValue::ofList({DynamicValue::ofInt(1), DynamicValue::ofDouble(2.5),
                                           DynamicValue::ofBytes("hi"), DynamicValue()})},
               {"t", DynamicValue::ofTime(absl::FromUnixNanos(1500000000123456789))}};
  std::string out;
  ASSERT_TRUE(appendJson(out, DynamicValue::ofMap(m)));
  EXPECT_EQ(
      out,
      R"({"a":[1,2.5,"aGk=",null],"t":"2017-07-14T02:40:00.123456789Z","z":"\u003ca\u0026b\u003e"})");
  std::string nan;
  EXPECT_FALSE(appendJson(nan, DynamicValue::ofDouble(std::nan(""))));
}

TEST(Convert, TextFormOfValues) {
  Scratch<AnyValue> vScratch;
  AnyValue& v = *vScratch;
  struct Case {
    std::function<void(AnyValue&)> set;
    std::string want;
  } cases[] = {
      {[](AnyValue& a) { a.set_string_value("plain"); }, "plain"},
      {[](AnyValue& a) { a.set_int_value(-42); }, "-42"},
      {[](AnyValue& a) { a.set_double_value(0.1); }, "0.1"},
      {[](AnyValue& a) { a.set_double_value(1e21); }, "1e+21"},
      {[](AnyValue& a) { a.set_bool_value(false); }, "false"},
      {[](AnyValue& a) { a.set_bytes_value("hi"); }, "aGk="},
      {[](AnyValue& a) { a.Clear(); }, ""},
      {[](AnyValue& a) {
         auto* kv = a.mutable_kvlist_value();
         auto* e = kv->add_values();
         e->set_key("b");
         e->mutable_value()->set_int_value(1);
         e = kv->add_values();
         e->set_key("a");
         e->mutable_value()->mutable_array_value()->add_values()->set_string_value("x");
       },
       R"({"a":["x"],"b":1})"},
  };
  for (const auto& c : cases) {
    v.Clear();
    c.set(v);
    EXPECT_EQ(asText(v), c.want);
  }
}

TEST(OTLPSize, EqualsTheEncodedExportRequest) {
  LogsData ld;
  auto* rl = ld->add_resource_logs();
  rl->mutable_resource()->add_attributes()->set_key("service.name");
  auto* lr = rl->add_scope_logs()->add_log_records();
  lr->set_time_unix_nano(std::numeric_limits<uint64_t>::max());
  lr->mutable_body()->set_string_value("hello");
  opentelemetry::proto::collector::logs::v1::ExportLogsServiceRequest req;
  ASSERT_TRUE(req.ParseFromString(identityKey(*ld)));
  EXPECT_EQ(OTLPSize(ld), req.SerializeAsString().size());
  EXPECT_EQ(OTLPSize(LogsData()), 0u);
  EXPECT_EQ(logRecordCount(ld), 1u);
}

TEST(IdentityKey, EqualForEqualContentOnly) {
  using Fill = std::function<void(AnyValue*)>;
  auto kvlist = [](std::vector<std::pair<std::string, int>> entries) {
    return [entries](AnyValue* v) {
      auto* kvs = v->mutable_kvlist_value();
      for (const auto& [k, n] : entries) {
        auto* kv = kvs->add_values();
        kv->set_key(k);
        kv->mutable_value()->set_int_value(n);
      }
    };
  };
  const struct {
    const char* name;
    Fill a, b;
    bool same;
  } cases[] = {
      {"equal strings", [](AnyValue* v) { v->set_string_value("a"); },
       [](AnyValue* v) { v->set_string_value("a"); }, true},
      {"an empty string is not nothing", [](AnyValue* v) { v->set_string_value(""); },
       [](AnyValue*) {}, false},
      {"string and bytes", [](AnyValue* v) { v->set_string_value("x"); },
       [](AnyValue* v) { v->set_bytes_value("x"); }, false},
      {"int and double", [](AnyValue* v) { v->set_int_value(1); },
       [](AnyValue* v) { v->set_double_value(1); }, false},
      {"equal maps", kvlist({{"a", 1}, {"b", 2}}), kvlist({{"a", 1}, {"b", 2}}), true},
      {"maps in another order", kvlist({{"a", 1}, {"b", 2}}), kvlist({{"b", 2}, {"a", 1}}), false},
      {"maps of other values", kvlist({{"a", 1}}), kvlist({{"a", 2}}), false},
      {"nested arrays",
       [](AnyValue* v) { v->mutable_array_value()->add_values()->mutable_array_value(); },
       [](AnyValue* v) { v->mutable_array_value()->add_values()->mutable_array_value(); }, true},
      {"an empty array is not an empty map", [](AnyValue* v) { v->mutable_array_value(); },
       [](AnyValue* v) { v->mutable_kvlist_value(); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Scratch<AnyValue> a, b;
    c.a(a.get());
    c.b(b.get());
    EXPECT_EQ(sameContent(*a, *b), c.same);
    EXPECT_EQ(identityKey(*a) == identityKey(*b), c.same);
    EXPECT_EQ(encodedSize(*a), identityKey(*a).size());
  }

  // A pair without a value is not a pair with an empty one; an empty resource encodes to nothing.
  Scratch<KeyValue> bare, empty;
  bare->set_key("k");
  empty->set_key("k");
  empty->mutable_value();
  EXPECT_FALSE(sameContent(*bare, *empty));
  EXPECT_EQ(encodedSize(*empty), identityKey(*empty).size());
  Scratch<Resource> resource;
  EXPECT_EQ(encodedSize(*resource), 0u);
  resource->set_dropped_attributes_count(1);
  EXPECT_EQ(encodedSize(*resource), 2u);
}

TEST(StringKeys, MapsAreLookedUpWithTheKeysOfABatch) {
  Scratch<KeyValue> kv;
  kv->set_key("service.name");
  StringMap<int> counts;
  StringSet seen;
  ++counts[std::string(kv->key())];
  seen.insert(std::string(kv->key()));
  // Found with the key as the batch reads it, a view and a literal, without a string made.
  const std::string_view key = kv->key();
  ASSERT_NE(counts.find(key), counts.end());
  EXPECT_EQ(counts.find(key)->second, 1);
  EXPECT_TRUE(counts.contains("service.name"));
  EXPECT_TRUE(seen.contains(key));
  EXPECT_FALSE(seen.contains(std::string_view("service")));
}

TEST(Scratch, SharedMessagesKeepWhatTheyHold) {
  std::shared_ptr<const Resource> kept;
  {
    std::shared_ptr<Resource> made = makeShared<Resource>();
    AttributeMap(made->mutable_attributes()).putStr("service.name", std::string(40, 's'));
    kept = made;
  }
  ASSERT_EQ(kept->attributes_size(), 1);
  EXPECT_EQ(kept->attributes(0).value().string_value(), std::string(40, 's'));
  EXPECT_EQ(makeShared<Resource>()->attributes_size(), 0);

  // Lists and messages made in a batch's arena.
  LogsData batch;
  KeyValues* list = make<KeyValues>(batch.arena().get());
  list->Add()->set_key("k");
  EXPECT_EQ(list->GetArena(), batch.arena().get());
  Scratch<KeyValues> scratch(batch.arena().get());
  EXPECT_EQ(scratch->GetArena(), batch.arena().get());
  Scratch<AnyValue> value(batch.arena().get());
  EXPECT_EQ(value->GetArena(), batch.arena().get());
  moveAndAppend(list, scratch.get());
  EXPECT_EQ(scratch->Get(0).key(), "k");
  EXPECT_TRUE(list->empty());
}

TEST(Kinds, MetricAndNumberKinds) {
  Scratch<Metric> mScratch;
  Metric& m = *mScratch;
  EXPECT_EQ(metricKind(m), MetricKind::Empty);
  auto* p = m.mutable_sum()->add_data_points();
  EXPECT_EQ(metricKind(m), MetricKind::Sum);
  EXPECT_EQ(numberValueKind(*p), NumberValueKind::Empty);
  p->set_as_int(0);
  EXPECT_EQ(numberValueKind(*p), NumberValueKind::Int);
  EXPECT_EQ(dataPointCount(m), 1u);
}

}  // namespace
}  // namespace platform::pdata

namespace platform::pdata {
namespace {

// A list of lists down to a string: `levels` levels in all.
DynamicValue nestedLists(int levels) {
  DynamicValue v = DynamicValue::ofString("x");
  for (int i = 1; i < levels; ++i) v = DynamicValue::ofList({v});
  return v;
}

TEST(Nesting, ValuesAreWrittenUpToTheLimitWhereverTheyStart) {
  EXPECT_EQ(valueDepth(DynamicValue::ofString("x")), 1);
  EXPECT_EQ(valueDepth(DynamicValue::ofMap({})), 1);
  EXPECT_EQ(valueDepth(DynamicValue::ofMap({{"k", DynamicValue::ofInt(1)}})), 2);
  EXPECT_EQ(valueDepth(nestedLists(500)), kMaxValueDepth + 1);  // counting stops past the limit

  Scratch<AnyValue> outScratch;

  AnyValue& out = *outScratch;
  ASSERT_TRUE(fromDynamic(nestedLists(kMaxValueDepth), &out).ok());
  EXPECT_EQ(valueDepth(out), kMaxValueDepth);
  EXPECT_EQ(fromDynamic(nestedLists(kMaxValueDepth + 1), &out).text(),
            "values nested more than 128 levels deep");
  // The entries of a map-valued body start at level 2.
  Scratch<KeyValues> kvsScratch;
  KeyValues& kvs = *kvsScratch;
  ASSERT_TRUE(fromDynamicMap({{"k", nestedLists(kMaxValueDepth - 1)}}, &kvs, 2).ok());
  EXPECT_FALSE(fromDynamicMap({{"k", nestedLists(kMaxValueDepth)}}, &kvs, 2).ok());
  EXPECT_TRUE(fromDynamicMap({{"k", nestedLists(kMaxValueDepth)}}, &kvs).ok());
}

}  // namespace
}  // namespace platform::pdata
