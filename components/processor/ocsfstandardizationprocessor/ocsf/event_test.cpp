// The event of one record: the same entries, in the same order, as the plain map that the same
// writes build, and the same errors when written.
#include "components/processor/ocsfstandardizationprocessor/ocsf/event.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/pdata/convert.h"
#include "platform/pdata/encoded.h"
#include "platform/pdata/nesting.h"
#include "platform/pdata/scratch.h"

namespace morvex::components::ocsfstandardizationprocessor::ocsf {
namespace {

namespace pdata = platform::pdata;

DynamicValue i64(int64_t v) { return DynamicValue::ofInt64(v); }
DynamicValue text(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue map(DynamicMap m) { return DynamicValue::ofMap(std::move(m)); }

struct Write {
  std::vector<std::string> path;
  DynamicValue value;
};

// The body bytes of `kvs`, entry order included.
std::string bytesOf(const pdata::KeyValues& kvs) {
  pdata::Scratch<pdata::AnyValue> body;
  body->mutable_kvlist_value()->mutable_values()->CopyFrom(kvs);
  return pdata::identityKey(*body);
}

TEST(Event, WritesAsThePlainMapOfTheSameWrites) {
  const DynamicValue shared = map({{"x", i64(1)}});
  const std::vector<std::vector<Write>> cases = {
      // a head and nested paths, sharing their maps
      {{{"class_uid"}, i64(3002)},
       {{"metadata", "version"}, text("1.1.0")},
       {{"metadata", "product", "name"}, text("p")},
       {{"user", "name"}, text("alice")},
       {{"user", "type_id"}, i64(1)},
       {{"activity_id"}, i64(1)}},
      // a value in the way is replaced by a map; a map made by a path is replaced by a value
      {{{"a"}, i64(1)}, {{"a", "b"}, i64(2)}, {{"c", "d"}, i64(3)}, {{"c"}, text("x")}},
      // a map value is descended into, the value it was copied from left alone
      {{{"u"}, shared}, {{"u", "y"}, i64(2)}, {{"u", "z", "w"}, i64(3)}},
      // the last write of a key wins; empty segments are keys like any other
      {{{"k"}, i64(1)}, {{"k"}, i64(2)}, {{"", "b"}, i64(3)}, {{"e", ""}, i64(4)}},
      // byte order of the keys, capitals and dots included
      {{{"b"}, i64(1)},
       {{"B"}, i64(2)},
       {{"a.b"}, i64(3)},
       {{"aa"}, i64(4)},
       {{"a"}, i64(5)},
       {{"_"}, i64(6)},
       {{"z", "b"}, i64(7)},
       {{"z", "a"}, i64(8)}},
      // lists, maps and nulls as values
      {{{"l"}, DynamicValue::ofList({i64(1), map({{"k", text("v")}})})},
       {{"m"}, map({{"b", i64(1)}, {"a", i64(2)}})},
       {{"n"}, DynamicValue()}},
  };
  Event event;  // one event for every case, as the processor keeps it
  // Values the event holds, or values it refers to where they lie (the writes' own).
  for (const bool borrowed : {false, true}) {
    for (size_t c = 0; c < cases.size(); ++c) {
      DynamicMap plain;
      event.reset();
      for (const auto& w : cases[c]) {
        setNestedValue(plain, w.path, w.value);
        if (borrowed) {
          event.setBorrowed(w.path, w.value);
        } else {
          event.set(w.path, w.value);
        }
      }
      pdata::Scratch<pdata::KeyValues> want, got;
      ASSERT_FALSE(pdata::fromDynamicMap(plain, want.get(), 2)) << c << borrowed;
      ASSERT_FALSE(event.write(got.get(), 2)) << c << borrowed;
      EXPECT_EQ(bytesOf(*got), bytesOf(*want)) << c << borrowed;
    }
    EXPECT_EQ(shared.asMap().size(), 1u) << borrowed;
  }
}

// An event made from a model starts with the model's entries; what is written to it afterwards,
// into a map value of the model's included, leaves the model as it was.
TEST(Event, CopiesStartFromTheirModel) {
  // The paths' texts outlive the events, as the mapping's own do.
  using Path = std::vector<std::string>;
  const Path classUID = {"class_uid"}, version = {"metadata", "version"}, u = {"u"},
             uy = {"u", "y"}, product = {"metadata", "product"}, leftOver = {"left", "over"};
  Event model;
  model.set(classUID, i64(3002));
  model.set(version, text("1.1.0"));
  model.set(u, map({{"x", i64(1)}}));
  pdata::Scratch<pdata::KeyValues> modelBytes;
  ASSERT_FALSE(model.write(modelBytes.get(), 2));

  Event event;
  event.set(leftOver, i64(9));  // an event that served a record before
  event.copyFrom(model);
  pdata::Scratch<pdata::KeyValues> got;
  ASSERT_FALSE(event.write(got.get(), 2));
  EXPECT_EQ(bytesOf(*got), bytesOf(*modelBytes));

  event.set(uy, i64(2));
  event.set(product, text("p"));
  event.set(classUID, i64(1));
  DynamicMap plain;
  setNestedValue(plain, classUID, i64(1));
  setNestedValue(plain, product, text("p"));
  setNestedValue(plain, version, text("1.1.0"));
  setNestedValue(plain, u, map({{"x", i64(1)}, {"y", i64(2)}}));
  pdata::Scratch<pdata::KeyValues> want;
  ASSERT_FALSE(pdata::fromDynamicMap(plain, want.get(), 2));
  ASSERT_FALSE(event.write(got.get(), 2));
  EXPECT_EQ(bytesOf(*got), bytesOf(*want));

  pdata::Scratch<pdata::KeyValues> after;
  ASSERT_FALSE(model.write(after.get(), 2));
  EXPECT_EQ(bytesOf(*after), bytesOf(*modelBytes));
}

// Events written into one arena with one WrittenKeys write the bytes they write alone, the keys
// of the later writes shared with the first pairs that took them.
TEST(Event, WrittenKeysShareTheKeysOfOneArena) {
  using Path = std::vector<std::string>;
  const Path classUID = {"class_uid"}, name = {"user", "name"}, id = {"user", "uid"};
  pdata::Scratch<pdata::KeyValueList> batch;
  Event::WrittenKeys keys;
  std::vector<pdata::KeyValues*> written;
  for (int record = 0; record < 3; ++record) {
    Event event;
    event.set(classUID, i64(3002 + record));
    event.set(record == 1 ? id : name,
              text(std::vector<std::string>{"ann", "bo", "cy"}[static_cast<size_t>(record)]));
    pdata::Scratch<pdata::KeyValues> alone;
    ASSERT_FALSE(event.write(alone.get(), 2));
    pdata::KeyValues* out =
        batch->add_values()->mutable_value()->mutable_kvlist_value()->mutable_values();
    ASSERT_FALSE(event.write(out, 2, &keys));
    EXPECT_EQ(bytesOf(*out), bytesOf(*alone)) << record;
    written.push_back(out);
  }
  const auto keyOf = [&](int record) { return written[static_cast<size_t>(record)]->Get(0).key(); };
  EXPECT_EQ(keyOf(1).data(), keyOf(0).data());
  EXPECT_EQ(keyOf(2).data(), keyOf(0).data());
  const auto userKey = [&](int record) {
    return written[static_cast<size_t>(record)]->Get(1).value().kvlist_value().values(0).key();
  };
  EXPECT_EQ(userKey(2).data(), userKey(0).data());
  EXPECT_EQ(userKey(1), "uid");
}

// The keys of a mapping as large as the classes' events keep their places whatever their texts'
// addresses: each is copied once, by the first event, and every later event shares it.
TEST(Event, WrittenKeysShareEveryKeyOfAWideEvent) {
  std::vector<std::vector<std::string>> paths;
  for (int i = 0; i < 20; ++i) paths.push_back({"field_" + std::to_string(i)});
  pdata::Scratch<pdata::KeyValueList> batch;
  Event::WrittenKeys keys;
  std::vector<pdata::KeyValues*> written;
  for (int record = 0; record < 3; ++record) {
    Event event;
    for (size_t i = 0; i < paths.size(); ++i) event.set(paths[i], i64(record));
    pdata::KeyValues* out =
        batch->add_values()->mutable_value()->mutable_kvlist_value()->mutable_values();
    ASSERT_FALSE(event.write(out, 2, &keys));
    ASSERT_EQ(out->size(), 20);
    written.push_back(out);
  }
  for (int k = 0; k < 20; ++k) {
    for (int record = 1; record < 3; ++record) {
      EXPECT_EQ(written[static_cast<size_t>(record)]->Get(k).key().data(),
                written[0]->Get(k).key().data())
          << "key " << k << " of record " << record;
    }
  }
}

TEST(Event, ValuesThatCannotBeStoredFailTheWrite) {
  DynamicValue deep = i64(1);
  for (int i = 0; i < pdata::kMaxValueDepth; ++i) deep = map({{"d", deep}});
  const std::vector<std::pair<DynamicValue, std::string>> cases = {
      {DynamicValue::ofTime(absl::UnixEpoch()), "<Invalid value type time.Time>"},
      {DynamicValue::ofDuration(absl::Seconds(1)), "<Invalid value type time.Duration>"},
      {deep, "values nested more than 128 levels deep"},
  };
  const std::vector<std::string> path = {"a", "b"};
  for (const auto& [value, want] : cases) {
    DynamicMap plain;
    setNestedValue(plain, path, value);
    pdata::Scratch<pdata::KeyValues> out;
    EXPECT_EQ(pdata::fromDynamicMap(plain, out.get(), 2).text(), want);
    Event event;
    event.set(path, value);
    EXPECT_EQ(event.write(out.get(), 2).text(), want);
  }
}

}  // namespace
}  // namespace morvex::components::ocsfstandardizationprocessor::ocsf
