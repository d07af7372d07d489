#include "platform/confmap/decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/confmap/conf.h"

namespace platform::confmap {
namespace {

using pdata::DynamicList;
using pdata::DynamicMap;
using pdata::DynamicValue;

DynamicValue str(std::string s) { return DynamicValue::ofString(std::move(s)); }
DynamicValue dbl(double v) { return DynamicValue::ofDouble(v); }
DynamicValue list(DynamicList items) { return DynamicValue::ofList(std::move(items)); }
DynamicValue map(DynamicMap entries) { return DynamicValue::ofMap(std::move(entries)); }

constexpr std::string_view kHeader = "decoding failed due to the following error(s):\n\n";

struct Nested {
  int64_t count = 5;
  std::string label = "default";
  static const Fields<Nested>& configFields();
};
const Fields<Nested>& Nested::configFields() {
  static const Fields<Nested> fields{{"count", &Nested::count}, {"label", &Nested::label}};
  return fields;
}

// Parses "field" or "field.key" itself.
struct FieldKey {
  std::string field;
  std::string key;
  Error unmarshalText(std::string_view text) {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
      return errors::make("failed to determine field: " + std::string(text));
    }
    field = text.substr(0, dot);
    key = text.substr(dot + 1);
    return {};
  }
  std::string describe() const { return "{" + field + " " + key + "}"; }
};

// Decodes itself from its section: its own default first, then the keys, and remembers whether
// "timeout" was named.
struct Section {
  absl::Duration timeout;
  std::string name;
  bool timeoutNamed = false;
  Error unmarshal(const Conf& conf) {
    timeout = absl::Seconds(30);
    timeoutNamed = conf.has("timeout");
    return decode(conf, *this, configFields());
  }
  static const Fields<Section>& configFields();
};
const Fields<Section>& Section::configFields() {
  static const Fields<Section> fields{{"timeout", &Section::timeout}, {"name", &Section::name}};
  return fields;
}

struct Config {
  std::string name = "n";
  bool enabled = true;
  int port = 8080;
  int32_t small = 0;
  int64_t big = 0;
  uint32_t ucount = 0;
  uint64_t ubig = 0;
  double ratio = 0.5;
  absl::Duration interval = absl::Seconds(1);
  std::optional<std::string> replacement;
  std::optional<Nested> maybe;
  std::vector<std::string> patterns{"a"};
  std::map<std::string, std::string> rules{{"x", "y"}};
  Nested nested;
  std::vector<Nested> items;
  DynamicValue any;
  std::vector<FieldKey> excludes;
  std::optional<Section> section;
  std::map<std::string, std::vector<int>> groups;
  static const Fields<Config>& configFields();
};
const Fields<Config>& Config::configFields() {
  static const Fields<Config> fields{
      {"name", &Config::name},         {"enabled", &Config::enabled},
      {"port", &Config::port},         {"small", &Config::small},
      {"big", &Config::big},           {"ucount", &Config::ucount},
      {"ubig", &Config::ubig},         {"ratio", &Config::ratio, "RatioValue"},
      {"interval", &Config::interval}, {"replacement", &Config::replacement},
      {"maybe", &Config::maybe},       {"patterns", &Config::patterns},
      {"rules", &Config::rules},       {"nested", &Config::nested},
      {"items", &Config::items},       {"any", &Config::any},
      {"excludes", &Config::excludes}, {"section", &Config::section},
      {"groups", &Config::groups},
  };
  return fields;
}

Error decodeMap(DynamicMap m, Config& cfg) { return decode(Conf(std::move(m)), cfg); }

TEST(DecodeTest, EmptySectionKeepsTheDefaults) {
  Config cfg;
  ASSERT_FALSE(decodeMap({}, cfg));
  EXPECT_EQ(describe(cfg),
            "{Name:n Enabled:true Port:8080 Small:0 Big:0 Ucount:0 Ubig:0 RatioValue:0.5 "
            "Interval:1s Replacement:<nil> Maybe:<nil> Patterns:[a] Rules:map[x:y] "
            "Nested:{Count:5 Label:default} Items:[] Any:<nil> Excludes:[] Section:<nil> "
            "Groups:map[]}");
}

TEST(DecodeTest, FillsEveryMemberKind) {
  Config cfg;
  Error err = decodeMap(
      {
          {"name", str("mask")},
          {"enabled", DynamicValue::ofBool(false)},
          {"port", dbl(9090)},
          {"small", DynamicValue::ofInt(-7)},
          {"big", dbl(-9007199254740992.0)},
          {"ucount", DynamicValue::ofInt64(4294967295)},
          {"ubig", dbl(1.8e19)},
          {"ratio", DynamicValue::ofInt(2)},
          {"interval", str("1m30s")},
          {"replacement", str("***")},
          {"maybe", map({{"label", str("m")}})},
          {"patterns", list({str("b"), str("c")})},
          {"rules", map({{"k", str("v")}})},
          {"nested", map({{"label", str("x")}})},
          {"items", list({map({{"count", dbl(1)}}), map({}), DynamicValue()})},
          {"any", list({str("a"), map({{"b", dbl(1)}})})},
          {"excludes", list({str("attributes.a.b"), str("body.c")})},
          {"section", map({{"name", str("s")}})},
          {"groups", map({{"g", list({dbl(1), DynamicValue::ofInt(2)})}})},
      },
      cfg);
  ASSERT_FALSE(err) << err.text();
  EXPECT_EQ(cfg.name, "mask");
  EXPECT_FALSE(cfg.enabled);
  EXPECT_EQ(cfg.port, 9090);
  EXPECT_EQ(cfg.small, -7);
  EXPECT_EQ(cfg.big, -9007199254740992);
  EXPECT_EQ(cfg.ucount, 4294967295u);
  EXPECT_EQ(cfg.ubig, 18000000000000000000u);
  EXPECT_EQ(cfg.ratio, 2.0);
  EXPECT_EQ(cfg.interval, absl::Seconds(90));
  EXPECT_EQ(cfg.replacement, "***");
  ASSERT_TRUE(cfg.maybe.has_value());
  EXPECT_EQ(cfg.maybe->label, "m");
  EXPECT_EQ(cfg.maybe->count, 5);  // a given optional record starts from its defaults
  EXPECT_EQ(cfg.patterns, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(cfg.rules, (std::map<std::string, std::string>{{"k", "v"}}));
  EXPECT_EQ(cfg.nested.label, "x");
  EXPECT_EQ(cfg.nested.count, 5);  // merged: the absent key keeps its default
  ASSERT_EQ(cfg.items.size(), 3u);
  EXPECT_EQ(cfg.items[0].count, 1);
  EXPECT_EQ(cfg.items[1].count, 5);
  EXPECT_EQ(cfg.items[2].label, "default");
  EXPECT_EQ(cfg.any, list({str("a"), map({{"b", dbl(1)}})}));
  ASSERT_EQ(cfg.excludes.size(), 2u);
  EXPECT_EQ(cfg.excludes[0].field, "attributes");
  EXPECT_EQ(cfg.excludes[0].key, "a.b");
  ASSERT_TRUE(cfg.section.has_value());
  EXPECT_EQ(cfg.section->timeout, absl::Seconds(30));
  EXPECT_FALSE(cfg.section->timeoutNamed);
  EXPECT_EQ(cfg.section->name, "s");
  EXPECT_EQ(cfg.groups, (std::map<std::string, std::vector<int>>{{"g", {1, 2}}}));
  EXPECT_EQ(describe(cfg),
            "{Name:mask Enabled:false Port:9090 Small:-7 Big:-9007199254740992 Ucount:4294967295 "
            "Ubig:18000000000000000000 RatioValue:2 Interval:1m30s Replacement:*** "
            "Maybe:{Count:5 Label:m} Patterns:[b c] Rules:map[k:v] Nested:{Count:5 Label:x} "
            "Items:[{Count:1 Label:default} {Count:5 Label:default} {Count:5 Label:default}] "
            "Any:[a map[b:1]] Excludes:[{attributes a.b} {body c}] "
            "Section:{Timeout:30s Name:s} Groups:map[g:[1 2]]}");
}

TEST(DecodeTest, GivenListsAndMapsReplaceTheDefaults) {
  Config cfg;
  cfg.items = {Nested{}, Nested{}};
  cfg.groups = {{"old", {1}}};
  ASSERT_FALSE(decodeMap({{"patterns", list({})},
                          {"rules", map({{"a", str("1")}})},
                          {"items", list({map({{"count", dbl(9)}})})},
                          {"groups", map({})}},
                         cfg));
  EXPECT_TRUE(cfg.patterns.empty());
  EXPECT_EQ(cfg.rules, (std::map<std::string, std::string>{{"a", "1"}}));
  ASSERT_EQ(cfg.items.size(), 1u);
  EXPECT_EQ(cfg.items[0].count, 9);
  EXPECT_TRUE(cfg.groups.empty());
}

// A map with known keys merges what is given into its defaults: a given record entry keeps the
// defaults of the keys it leaves out, entries not given stay, and a new key starts from a
// default-made value; its problems carry the entry's path, and it lists its known keys by name.
TEST(DecodeTest, MapWithDefaultsMergesIntoItsKnownKeys) {
  struct Rec {
    MapWithDefaults<Nested> known = {{"a", Nested{.count = 1, .label = "one"}},
                                     {"b", Nested{.count = 2, .label = "two"}}};
  };
  static const Fields<Rec> fields{{"known", &Rec::known, Doc{"Known."}}};
  Rec rec;
  ASSERT_FALSE(decode(Conf(DynamicMap{{"known", map({{"a", map({})},
                                                     {"b", map({{"label", str("deux")}})},
                                                     {"c", map({{"count", dbl(3)}})},
                                                     {"d", DynamicValue()}})}}),
                      rec, fields));
  ASSERT_EQ(rec.known.size(), 4u);
  EXPECT_EQ(rec.known["a"].count, 1);
  EXPECT_EQ(rec.known["a"].label, "one");
  EXPECT_EQ(rec.known["b"].count, 2);
  EXPECT_EQ(rec.known["b"].label, "deux");
  EXPECT_EQ(rec.known["c"].count, 3);
  EXPECT_EQ(rec.known["c"].label, "default");
  EXPECT_EQ(rec.known["d"].count, 5);  // named, although null
  EXPECT_EQ(describe(rec, fields),
            "{Known:map[a:{Count:1 Label:one} b:{Count:2 Label:deux} c:{Count:3 Label:default} "
            "d:{Count:5 Label:default}]}");

  Rec bad;
  const Error e = decode(
      Conf(DynamicMap{{"known", map({{"a", map({{"count", str("x")}, {"extra", dbl(1)}})}})}}), bad,
      fields);
  ASSERT_TRUE(e);
  EXPECT_EQ(e.text(), std::string(kHeader) +
                          "'known[a].count' expected an integer, got string \"x\"\n"
                          "'known[a]' has invalid keys: extra");
  Rec notMap;
  EXPECT_TRUE(decode(Conf(DynamicMap{{"known", str("x")}}), notMap, fields));
  EXPECT_EQ(notMap.known.size(), 2u);

  const auto listed = listFields(Rec{}, fields);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].type, "map of record");
  EXPECT_EQ(listed[0].defaultValue, "");
  EXPECT_TRUE(listed[0].fields.empty());
  ASSERT_EQ(listed[0].entries.size(), 2u);
  EXPECT_EQ(listed[0].entries[0].key, "a");
  EXPECT_EQ(listed[0].entries[0].doc, "Known.");
  EXPECT_EQ(listed[0].entries[0].type, "record");
  ASSERT_EQ(listed[0].entries[1].fields.size(), 2u);
  EXPECT_EQ(listed[0].entries[1].fields[0].defaultValue, "2");
  EXPECT_EQ(listed[0].entries[1].fields[1].defaultValue, "\"two\"");
  // Without entries it lists as any map does.
  struct Empty {
    MapWithDefaults<Nested> known;
  };
  static const Fields<Empty> plain{{"known", &Empty::known, Doc{"Known."}}};
  const auto bare = listFields(Empty{}, plain);
  EXPECT_EQ(bare[0].defaultValue, "{}");
  EXPECT_EQ(bare[0].fields.size(), 2u);
  EXPECT_TRUE(bare[0].entries.empty());
}

TEST(DecodeTest, NullKeepsTheCurrentValue) {
  DynamicMap nulls;
  for (const auto& f : Config::configFields().entries()) nulls.emplace(f.key(), DynamicValue());
  Config cfg;
  cfg.replacement = "kept";
  Conf conf(nulls);
  ASSERT_FALSE(decode(conf, cfg));
  EXPECT_EQ(cfg.replacement, "kept");
  Config defaults;
  defaults.replacement = "kept";
  EXPECT_EQ(describe(cfg), describe(defaults));
  EXPECT_TRUE(conf.has("maybe"));  // named, although null
}

TEST(DecodeTest, AcceptsIntegralNumbersForIntegersAndDurations) {
  Config cfg;
  ASSERT_FALSE(decodeMap({{"port", dbl(-0.0)},
                          {"small", dbl(-2147483648.0)},
                          {"big", DynamicValue::ofInt(INT64_MIN)},
                          {"ubig", DynamicValue::ofInt(INT64_MAX)},
                          {"interval", dbl(1e6)}},
                         cfg));
  EXPECT_EQ(cfg.port, 0);
  // An unsigned value above the int64 range fills an unsigned 64-bit member exactly.
  Config wide;
  ASSERT_FALSE(decodeMap(
      {{"ubig", DynamicValue::ofUint64(UINT64_MAX)}, {"ratio", DynamicValue::ofUint64(UINT64_MAX)}},
      wide));
  EXPECT_EQ(wide.ubig, UINT64_MAX);
  EXPECT_EQ(wide.ratio, 18446744073709551615.0);
  EXPECT_EQ(cfg.small, INT32_MIN);
  EXPECT_EQ(cfg.big, INT64_MIN);
  EXPECT_EQ(cfg.ubig, static_cast<uint64_t>(INT64_MAX));
  EXPECT_EQ(cfg.interval, absl::Milliseconds(1));  // a number counts nanoseconds
}

TEST(DecodeTest, ReportsWrongKindsWithTheirPath) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::pair<DynamicMap, std::string_view> cases[] = {
      {{{"name", dbl(1)}}, "'name' expected a string, got float64 1"},
      {{{"name", DynamicValue::ofBool(true)}}, "'name' expected a string, got bool true"},
      {{{"enabled", str("true")}}, "'enabled' expected a bool, got string \"true\""},
      {{{"port", str("8080")}}, "'port' expected an integer, got string \"8080\""},
      {{{"port", dbl(1.5)}}, "'port' expected an integer, got float64 1.5"},
      {{{"port", dbl(3e9)}},
       "'port' expected an integer between -2147483648 and 2147483647, got float64 3e+09"},
      {{{"small", DynamicValue::ofInt(2147483648)}},
       "'small' expected an integer between -2147483648 and 2147483647, got int 2147483648"},
      {{{"big", dbl(1e19)}},
       "'big' expected an integer between -9223372036854775808 and 9223372036854775807, got "
       "float64 1e+19"},
      {{{"big", dbl(nan)}}, "'big' expected an integer, got float64 NaN"},
      {{{"big", dbl(std::numeric_limits<double>::infinity())}},
       "'big' expected an integer, got float64 +Inf"},
      {{{"ucount", dbl(-1)}},
       "'ucount' expected an integer between 0 and 4294967295, got float64 -1"},
      {{{"ucount", dbl(4294967296.0)}},
       "'ucount' expected an integer between 0 and 4294967295, got float64 4.294967296e+09"},
      {{{"ubig", DynamicValue::ofInt(-1)}},
       "'ubig' expected an integer between 0 and 18446744073709551615, got int -1"},
      {{{"big", DynamicValue::ofUint64(UINT64_MAX)}},
       "'big' expected an integer between -9223372036854775808 and 9223372036854775807, got "
       "uint64 18446744073709551615"},
      {{{"ubig", dbl(2e19)}},
       "'ubig' expected an integer between 0 and 18446744073709551615, got float64 2e+19"},
      {{{"ratio", str("0.5")}}, "'ratio' expected a number, got string \"0.5\""},
      {{{"interval", str("abc")}},
       "'interval' expected a duration, got string \"abc\": time: invalid duration \"abc\""},
      {{{"interval", str("5")}},
       "'interval' expected a duration, got string \"5\": time: missing unit in duration \"5\""},
      {{{"interval", dbl(1.5)}},
       "'interval' expected a duration (a text such as \"1m30s\", or integral nanoseconds), got "
       "float64 1.5"},
      {{{"interval", DynamicValue::ofBool(true)}}, "'interval' expected a duration, got bool true"},
      {{{"replacement", list({})}}, "'replacement' expected a string, got []interface {}"},
      {{{"maybe", str("x")}}, "'maybe' expected a map, got string \"x\""},
      {{{"patterns", str("a")}}, "'patterns' expected a list, got string \"a\""},
      {{{"patterns", list({str("a"), dbl(1)})}}, "'patterns[1]' expected a string, got float64 1"},
      {{{"rules", list({})}}, "'rules' expected a map, got []interface {}"},
      {{{"rules", map({{"k", dbl(1)}})}}, "'rules[k]' expected a string, got float64 1"},
      {{{"nested", str("x")}}, "'nested' expected a map, got string \"x\""},
      {{{"nested", map({{"count", str("5")}})}},
       "'nested.count' expected an integer, got string \"5\""},
      {{{"items", list({map({{"count", dbl(1.5)}})})}},
       "'items[0].count' expected an integer, got float64 1.5"},
      {{{"excludes", list({str("a.b"), str("nodot")})}},
       "error decoding 'excludes[1]': failed to determine field: nodot"},
      {{{"excludes", list({dbl(1)})}}, "'excludes[0]' expected a string, got float64 1"},
      {{{"section", str("x")}}, "'section' expected a map, got string \"x\""},
      {{{"section", map({{"bogus", dbl(1)}})}}, "'section' has invalid keys: bogus"},
      {{{"section", map({{"timeout", str("x")}})}},
       "'section.timeout' expected a duration, got string \"x\": time: invalid duration \"x\""},
      {{{"groups", map({{"g", list({dbl(1), dbl(2.5)})}})}},
       "'groups[g][1]' expected an integer, got float64 2.5"},
  };
  for (const auto& [doc, line] : cases) {
    Config cfg;
    Error err = decodeMap(doc, cfg);
    ASSERT_TRUE(err) << line;
    EXPECT_EQ(err.text(), std::string(kHeader) + std::string(line));
  }
}

TEST(DecodeTest, NamesEveryUndeclaredKeyWithItsPath) {
  Config cfg;
  Error err = decodeMap(
      {
          {"Name", str("case matters")},
          {"extra", dbl(1)},
          {"nested", map({{"Count", dbl(1)}, {"bogus", dbl(2)}, {"label", str("ok")}})},
          {"items", list({map({}), map({{"x", dbl(1)}})})},
          {"port", str("80")},
      },
      cfg);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.text(), std::string(kHeader) +
                            "'port' expected an integer, got string \"80\"\n"
                            "'nested' has invalid keys: Count, bogus\n"
                            "'items[1]' has invalid keys: x\n"
                            "'' has invalid keys: Name, extra");
  EXPECT_EQ(err.cause().members().size(), 4u);
  EXPECT_EQ(cfg.nested.label, "ok");  // declared keys are still decoded
}

TEST(DecodeTest, SelfDecodingSections) {
  // Through a table entry: absent stays unset, present runs the hook.
  Config absent;
  ASSERT_FALSE(decodeMap({}, absent));
  EXPECT_FALSE(absent.section.has_value());

  Config named;
  ASSERT_FALSE(decodeMap({{"section", map({{"timeout", str("5s")}})}}, named));
  EXPECT_EQ(named.section->timeout, absl::Seconds(5));
  EXPECT_TRUE(named.section->timeoutNamed);

  // At the top: decode() hands the whole section to the hook.
  Section s;
  ASSERT_FALSE(decode(Conf(), s));
  EXPECT_EQ(s.timeout, absl::Seconds(30));
  Error err = decode(Conf(DynamicMap{{"nope", dbl(1)}}), s);
  EXPECT_EQ(err.text(), std::string(kHeader) + "'' has invalid keys: nope");
}

TEST(DecodeTest, ErrorsOfASubSectionCarryItsPath) {
  Conf root(DynamicMap{{"outer", map({{"count", str("1")}, {"zzz", dbl(1)}})}});
  auto outer = root.sub("outer");
  ASSERT_TRUE(outer.ok());
  EXPECT_EQ(outer->path(), "outer");
  Nested n;
  Error err = decode(*outer, n);
  EXPECT_EQ(err.text(), std::string(kHeader) +
                            "'outer.count' expected an integer, got string \"1\"\n"
                            "'outer' has invalid keys: zzz");
}

TEST(DecodeTest, DecodesAValueOfAnyMemberType) {
  std::vector<Nested> items;
  ASSERT_FALSE(decodeValue(list({map({{"count", dbl(3)}})}), items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].count, 3);
  Error err = decodeValue(list({str("x")}), items, "matchers");
  EXPECT_EQ(err.text(), std::string(kHeader) + "'matchers[0]' expected a map, got string \"x\"");
}

TEST(DecodeTest, NeverFailsHardOnAnyValue) {
  // Every key with every kind of value, including a deep tree: an error or a record, nothing else.
  DynamicValue deep = dbl(1);
  for (int i = 0; i < 1000; ++i) deep = list({deep});
  const DynamicValue samples[] = {
      DynamicValue(),
      str(""),
      str("1s"),
      DynamicValue::ofBool(true),
      DynamicValue::ofInt(-1),
      DynamicValue::ofInt64(INT64_MAX),
      DynamicValue::ofInt32(7),
      dbl(-1e300),
      dbl(std::numeric_limits<double>::quiet_NaN()),
      DynamicValue::ofBytes("\x01"),
      DynamicValue::ofTime(absl::UnixEpoch()),
      DynamicValue::ofDuration(absl::Seconds(2)),
      list({DynamicValue(), dbl(1), str("a.b")}),
      map({{"count", dbl(1)}, {"k", list({})}}),
      deep,
  };
  for (const auto& f : Config::configFields().entries()) {
    for (const auto& v : samples) {
      Config cfg;
      errors::discard(decodeMap({{f.key(), v}}, cfg));  // refused or not, it must not crash
      (void)describe(cfg);
    }
  }
}

TEST(ConfTest, ViewsASection) {
  Conf conf(DynamicMap{{"b", dbl(1)}, {"a", DynamicValue()}, {"m", map({{"x", str("y")}})}});
  EXPECT_TRUE(conf.has("a"));
  EXPECT_FALSE(conf.has("A"));
  EXPECT_EQ(conf.get("missing"), nullptr);
  EXPECT_EQ(*conf.get("b"), dbl(1));
  EXPECT_EQ(conf.keys(), (std::vector<std::string>{"a", "b", "m"}));
  EXPECT_FALSE(conf.empty());

  auto m = conf.sub("m");
  ASSERT_TRUE(m.ok());
  EXPECT_TRUE(m->has("x"));
  EXPECT_EQ(m->childPath("x"), "m.x");
  for (std::string_view key : {"a", "missing"}) {
    auto empty = conf.sub(key);
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
  }
  auto bad = conf.sub("b");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(), "'b' expected a map, got float64 1");

  EXPECT_TRUE(Conf::of(DynamicValue()).ok());
  EXPECT_EQ(Conf::of(list({})).error().text(), "'' expected a map, got []interface {}");
  EXPECT_TRUE(Conf().empty());
}

TEST(DescribeTest, UsesThePlainValueTexts) {
  struct Small {
    std::vector<double> values;
    std::map<std::string, absl::Duration> waits;
    std::optional<bool> flag;
    std::vector<bool> bits;
  };
  static const Fields<Small> fields{{"values", &Small::values},
                                    {"waits", &Small::waits},
                                    {"flag", &Small::flag},
                                    {"bits", &Small::bits}};
  Small s{{1e6, 123456, 0.0001, 1e-5, -0.0, 1e21}, {{"a", absl::Milliseconds(1500)}}, true, {true}};
  EXPECT_EQ(
      describe(s, fields),
      "{Values:[1e+06 123456 0.0001 1e-05 -0 1e+21] Waits:map[a:1.5s] Flag:true Bits:[true]}");
}

// A setting's Doc goes to the listing only: the same table with and without docs decodes,
// reports its problems and describes alike, and a name given beside a Doc still names the field.
TEST(DocTest, ChangesOnlyTheListing) {
  struct Rec {
    int64_t count = 5;
    std::vector<Nested> items;
  };
  static const Fields<Rec> plain{{"count", &Rec::count, "Total"}, {"items", &Rec::items}};
  static const Fields<Rec> documented{{"count", &Rec::count, "Total", Doc{"How many."}},
                                      {"items", &Rec::items, Doc{"The items."}}};
  const DynamicMap given{
      {"count", str("x")}, {"items", list({map({{"label", str("a")}})})}, {"other", dbl(1)}};
  Rec a, b;
  const Error ea = decode(Conf(given), a, plain);
  const Error eb = decode(Conf(given), b, documented);
  ASSERT_TRUE(ea);
  EXPECT_EQ(ea.text(), eb.text());
  EXPECT_EQ(describe(a, plain), describe(b, documented));
  EXPECT_EQ(describe(b, documented), "{Total:5 Items:[{Count:5 Label:a}]}");

  const auto listed = listFields(Rec{}, documented);
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0].doc, "How many.");
  EXPECT_EQ(listed[1].doc, "The items.");
  ASSERT_EQ(listed[1].fields.size(), 2u);
  EXPECT_EQ(listed[1].fields[0].doc, "");  // Nested's table gives none
  EXPECT_EQ(listFields(Rec{}, plain)[0].doc, "");
}

}  // namespace
}  // namespace platform::confmap
