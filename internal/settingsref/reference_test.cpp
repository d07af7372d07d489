#include "internal/settingsref/reference.h"

#include <absl/time/time.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/component/config_record.h"
#include "platform/component/id_setting.h"
#include "platform/component/processor_kit.h"

namespace morvex::internal::settingsref {
namespace {

namespace component = platform::component;
namespace confmap = platform::confmap;
using platform::Error;
using platform::RequestContext;

// The first line where the two texts differ, numbered from 1, with both sides.
std::string firstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int line = 1;; ++line) {
    bool ha = static_cast<bool>(std::getline(a, la));
    bool hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) return "the texts differ only in their last line break";
    if (!ha || !hb || la != lb) {
      return "line " + std::to_string(line) + ": committed \"" + (ha ? la : "<end>") +
             "\", generated \"" + (hb ? lb : "<end>") + "\"";
    }
  }
}

TEST(SettingsReference, CommittedFileIsCurrent) {
  // The examples name their files from the repository's root.
  std::filesystem::current_path(MORVEX_SOURCE_DIR);
  auto generated = registeredSettingsReference();
  ASSERT_TRUE(generated.ok()) << generated.error().text();
  const std::string path = std::string(MORVEX_SOURCE_DIR) + "/docs/settings.md";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " cannot be read; write it with: " << kRegenerate;
  std::ostringstream committed;
  committed << in.rdbuf();
  EXPECT_TRUE(committed.str() == *generated)
      << "docs/settings.md is not what the processors' configuration records give ("
      << firstDifference(committed.str(), *generated) << "); write it again with: " << kRegenerate;
}

// The README's processor table holds every registered type, linked to its section here, with its
// alias and folder.
TEST(SettingsReference, CommittedReadmeTableIsCurrent) {
  const std::string path = std::string(MORVEX_SOURCE_DIR) + "/README.md";
  std::ifstream in(path, std::ios::binary);
  ASSERT_TRUE(in) << path << " cannot be read";
  std::ostringstream committed;
  committed << in.rdbuf();
  auto generated = withReadmeTable(committed.str(), readmeTable(factories::registeredProcessors()));
  ASSERT_TRUE(generated.ok()) << generated.error().text();
  EXPECT_TRUE(committed.str() == *generated)
      << "the processor table of README.md is not the registered types' ("
      << firstDifference(committed.str(), *generated)
      << "); write it again with: " << kRegenerateReadme;
}

// Every number written before "processor" in `text` ("44 processor types", "all 44 processor\n
// instance classes"), with the line it stands on, numbered from 1.
std::vector<std::pair<int, std::string>> typeCounts(std::string_view text) {
  std::vector<std::pair<int, std::string>> counts;
  constexpr std::string_view kWord = "processor";
  for (size_t at = text.find(kWord); at != std::string_view::npos; at = text.find(kWord, at + 1)) {
    size_t end = at;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\n')) --end;
    size_t begin = end;
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
    // A number of its own and a space or line break after it: not "7processor" or "x7 processor".
    const bool number = begin < end && end < at &&
                        (begin == 0 || !std::isalnum(static_cast<unsigned char>(text[begin - 1])));
    if (!number) continue;
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + begin, '\n'));
    counts.emplace_back(line, std::string(text.substr(begin, end - begin)));
  }
  return counts;
}

TEST(SettingsReference, TypeCountsInProse) {
  EXPECT_THAT(typeCounts("It has 44 processor types.\nAll 44 processor\ninstance classes, all 4\n"
                         "processor types; 7processor, x7 processor, a processor, 45 processors\n"),
              testing::ElementsAre(testing::Pair(1, "44"), testing::Pair(2, "44"),
                                   testing::Pair(3, "4"), testing::Pair(4, "45")));
}

// The prose of README.md and docs/DESIGN.md says how many processor types there are: every number
// it writes before "processor" is the number of registered types, and each file writes one.
TEST(SettingsReference, CommittedCountsOfTypesAreCurrent) {
  const std::string registered = std::to_string(factories::registeredProcessors().size());
  for (const char* file : {"README.md", "docs/DESIGN.md"}) {
    const std::string path = std::string(MORVEX_SOURCE_DIR) + "/" + file;
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path << " cannot be read";
    std::ostringstream committed;
    committed << in.rdbuf();
    const auto counts = typeCounts(committed.str());
    EXPECT_FALSE(counts.empty()) << file << " no longer says how many processor types there are "
                                 << "(\"<number> processor\"): say it, or take " << file
                                 << " out of this test";
    for (const auto& [line, count] : counts) {
      EXPECT_EQ(count, registered)
          << file << ":" << line << " says " << count << " processor ..., but " << registered
          << " types are registered (internal/factories/processors.cmake): write " << registered
          << " there";
    }
  }
}

TEST(SettingsReference, ReadmeTableRowsAndTheirPlace) {
  auto registrations = factories::registeredProcessors();
  std::vector<factories::Registration> two;
  for (auto& r : registrations) {
    const std::string& type = r.factory->type().str();
    if (type == "mask" || type == "cumulative_to_delta") two.push_back(std::move(r));
  }
  ASSERT_EQ(two.size(), 2u);
  const std::string table = readmeTable(two);
  EXPECT_EQ(table,
            "| type | also answers to | folder |\n|---|---|---|\n"
            "| [cumulative_to_delta](docs/settings.md#cumulative_to_delta) | `cumulativetodelta` | "
            "`platform/processors/cumulative_to_delta/` |\n"
            "| [mask](docs/settings.md#mask) |  | `components/processor/maskprocessor/` |\n");

  const std::string begin(kReadmeTableBegin), end(kReadmeTableEnd);
  struct Case {
    std::string readme;
    std::optional<std::string> want;  // nullopt: refused
  };
  const Case cases[] = {
      {"# R\n\n" + begin + "| old |\n" + end + "after\n",
       "# R\n\n" + begin + table + end + "after\n"},
      {begin + end, begin + table + end},
      // A marker that does not start its line is prose quoting it, not the table's edge.
      {"see " + begin + begin + "x\n" + end, "see " + begin + begin + table + end},
      {"# R\n" + begin + "| old |\n", std::nullopt},
      {"# R\n" + end + begin, std::nullopt},
      {"# R\n", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = withReadmeTable(c.readme, table);
    if (!c.want) {
      ASSERT_FALSE(got.ok()) << c.readme;
      EXPECT_EQ(got.error().text(),
                "README.md has no processor table (its opening and closing lines)");
      continue;
    }
    ASSERT_TRUE(got.ok()) << c.readme << got.error().text();
    EXPECT_EQ(*got, *c.want) << c.readme;
  }
}

struct Rule {
  std::string name = "r";
  std::vector<std::string> patterns;
  static const confmap::Fields<Rule>& configFields() {
    static const confmap::Fields<Rule> fields{
        {"name", &Rule::name, confmap::Doc{"The rule's name."}},
        {"patterns", &Rule::patterns, confmap::Doc{"Patterns, each `a|b` an alternative."}}};
    return fields;
  }
};

struct Limits {
  int64_t count = -3;
  uint32_t size = 7;
  static const confmap::Fields<Limits>& configFields() {
    static const confmap::Fields<Limits> fields{{"count", &Limits::count, confmap::Doc{"Count."}},
                                                {"size", &Limits::size, confmap::Doc{"Size."}}};
    return fields;
  }
};

// Decodes itself from a map and has no field table.
struct Freeform {
  Error unmarshal(const confmap::Conf&) { return {}; }
  std::string describe() const { return "{}"; }
};

// A record with a member of every kind the field tables use.
struct SampleConfig : component::ConfigRecord<SampleConfig> {
  std::string mode = "fast|slow";
  bool enabled = true;
  double ratio = 0.25;
  absl::Duration interval = absl::Seconds(90);
  std::optional<std::string> route;
  std::vector<std::string> fields = {"a", "b"};
  std::map<std::string, int64_t> weights = {{"x", 1}};
  platform::pdata::DynamicValue extra;
  component::ComponentIDSetting storage;
  Freeform free;
  Limits limits;
  std::optional<Limits> backup;
  std::vector<Rule> rules;
  std::map<std::string, Rule> tables;
  confmap::MapWithDefaults<Rule> known = {{"b", Rule{.name = "bee", .patterns = {}}},
                                          {"a", Rule{}}};
  confmap::MapWithDefaults<int64_t> levels = {{"x", 2}};
  std::vector<Rule> presets = {Rule{.name = "first", .patterns = {"p"}}};
  static const confmap::Fields<SampleConfig>& configFields() {
    using confmap::Doc;
    static const confmap::Fields<SampleConfig> fields{
        {"mode", &SampleConfig::mode, Doc{"Mode."}},
        {"enabled", &SampleConfig::enabled, Doc{"Enabled."}},
        {"ratio", &SampleConfig::ratio, Doc{"Ratio."}},
        {"interval", &SampleConfig::interval, Doc{"Interval."}},
        {"route", &SampleConfig::route, Doc{"Route."}},
        {"fields", &SampleConfig::fields, Doc{"Fields."}},
        {"weights", &SampleConfig::weights, Doc{"Weights."}},
        {"extra", &SampleConfig::extra, Doc{"Extra."}},
        {"storage", &SampleConfig::storage, Doc{"Storage."}},
        {"free", &SampleConfig::free, Doc{"Free."}},
        {"limits", &SampleConfig::limits, Doc{"Limits."}},
        {"backup", &SampleConfig::backup, Doc{"Backup."}},
        {"rules", &SampleConfig::rules, Doc{"Rules."}},
        {"tables", &SampleConfig::tables, Doc{"Tables."}},
        {"known", &SampleConfig::known, Doc{"Known."}},
        {"levels", &SampleConfig::levels, Doc{"Levels."}},
        {"presets", &SampleConfig::presets, Doc{"Presets."}},
    };
    return fields;
  }
};

struct passThrough {
  platform::Result<platform::pdata::LogsData> processLogs(const RequestContext&,
                                                          platform::pdata::LogsData ld) const {
    return ld;
  }
  platform::Result<platform::pdata::TracesData> processTraces(
      const RequestContext&, platform::pdata::TracesData td) const {
    return td;
  }
};

// A type whose example sends one log record through it alone; without a payload, it has none.
template <class Cfg>
std::shared_ptr<const component::ProcessorFactory> factoryOf(
    std::string_view type, std::string_view alias = {}, std::string_view doc = "\nDoes its work.\n",
    std::string_view payload =
        R"({"resourceLogs": [{"scopeLogs": [{"logRecords": [{"body": {"stringValue": "x"}}]}]}]})") {
  const std::string chain = "[{\"type\": \"" + std::string(type) + "\"}]";
  return component::makeProcessorFactory<Cfg>(
      {.type = type,
       .signals = {{component::Signal::Traces, component::Stability::Beta},
                   {component::Signal::Logs, component::Stability::Development}},
       .capabilities = {},
       .wrongConfig = component::refuseDescribing("invalid config type: "),
       .alias = alias,
       .doc = doc,
       .example = {.signal = component::Signal::Logs, .payload = payload, .chain = chain}},
      [](const component::ProcessorSettings&, const Cfg&) {
        return std::make_shared<passThrough>();
      });
}

struct NoSettings : component::ConfigRecord<NoSettings> {
  static const confmap::Fields<NoSettings>& configFields() {
    static const confmap::Fields<NoSettings> fields{};
    return fields;
  }
};

TEST(SettingsReference, ListsEveryKindOfSetting) {
  auto text = settingsReference(
      {factoryOf<SampleConfig>("sample", "oldsample", "Samples."), factoryOf<NoSettings>("bare")});
  ASSERT_TRUE(text.ok()) << text.error().text();
  // Types sorted, each with its alias and its signals in the order logs, metrics, traces.
  EXPECT_THAT(*text, testing::HasSubstr("| type | also answers to | signals |\n|---|---|---|\n"
                                        "| [bare](#bare) |  | logs (development), traces (beta) |\n"
                                        "| [sample](#sample) | `oldsample` | logs (development), "
                                        "traces (beta) |\n"));
  // The example request as one body to paste, and the answer the service of these types gives.
  EXPECT_THAT(*text, testing::HasSubstr(R"(
## bare

Does its work.

Signals: logs (development), traces (beta).

Example, on logs:

```sh
cat > request.json <<'JSON'
{"otlp_json_payload": "{\"resourceLogs\":[{\"scopeLogs\":[{\"logRecords\":[{\"body\":{\"stringValue\":\"x\"}}]}]}]}",
 "processors":
 [{"type": "bare"}]}
JSON
curl -sS -X POST http://127.0.0.1:4568/logs \
  -H 'Content-Type: application/json' --data-binary @request.json
```

The answer, with status 200:

```json
{"otlp_json_payload":"{\"resourceLogs\":[{\"scopeLogs\":[{\"logRecords\":[{\"body\":{\"stringValue\":\"x\"}}]}]}]}","percent_change":0,"input_size_bytes":11,"result_size_bytes":11}
```

No settings.
)"));
  // The paragraph comes first, then the alias, the signals, the example and the settings with
  // their meanings.
  EXPECT_THAT(*text, testing::HasSubstr(R"(## sample

Samples.

Also answers to `oldsample`.

Signals: logs (development), traces (beta).

Example, on logs:

```sh
cat > request.json <<'JSON'
)"));
  const std::string table = R"(```

| key | type | default | meaning |
|---|---|---|---|
| `mode` | string | `"fast\|slow"` | Mode. |
| `enabled` | bool | `true` | Enabled. |
| `ratio` | number | `0.25` | Ratio. |
| `interval` | duration | `1m30s` | Interval. |
| `route` | string | `unset` | Route. |
| `fields` | list of string | `["a", "b"]` | Fields. |
| `weights` | map of int | `{"x": 1}` | Weights. |
| `extra` | any | `null` | Extra. |
| `storage` | string | `""` | Storage. |
| `free` | map | `{}` | Free. |
| `limits` | record |  | Limits. |
| `limits.count` | int | `-3` | Count. |
| `limits.size` | unsigned int | `7` | Size. |
| `backup` | record | `unset` | Backup. |
| `backup.count` | int | `-3` | Count. |
| `backup.size` | unsigned int | `7` | Size. |
| `rules` | list of record | `[]` | Rules. |
| `rules.name` | string | `"r"` | The rule's name. |
| `rules.patterns` | list of string | `[]` | Patterns, each `a\|b` an alternative. |
| `tables` | map of record | `{}` | Tables. |
| `tables.<name>.name` | string | `"r"` | The rule's name. |
| `tables.<name>.patterns` | list of string | `[]` | Patterns, each `a\|b` an alternative. |
| `known` | map of record |  | Known. |
| `known.a.name` | string | `"r"` | The rule's name. |
| `known.a.patterns` | list of string | `[]` | Patterns, each `a\|b` an alternative. |
| `known.b.name` | string | `"bee"` | The rule's name. |
| `known.b.patterns` | list of string | `[]` | Patterns, each `a\|b` an alternative. |
| `levels` | map of int |  | Levels. |
| `levels.x` | int | `2` | Levels. |
| `presets` | list of record | `[{"name": "first", "patterns": ["p"]}]` | Presets. |
| `presets.name` | string | `"r"` | The rule's name. |
| `presets.patterns` | list of string | `[]` | Patterns, each `a\|b` an alternative. |
)";
  EXPECT_TRUE(text->ends_with(table)) << *text;
}

// A record whose table has an entry without Doc, at the top or in a nested record.
struct Undocumented : component::ConfigRecord<Undocumented> {
  std::string mode;
  static const confmap::Fields<Undocumented>& configFields() {
    static const confmap::Fields<Undocumented> fields{{"mode", &Undocumented::mode, "Mode"}};
    return fields;
  }
};
struct Item {
  std::string key;
  std::string value;
  static const confmap::Fields<Item>& configFields() {
    static const confmap::Fields<Item> fields{{"key", &Item::key, confmap::Doc{"Key."}},
                                              {"value", &Item::value}};
    return fields;
  }
};
struct UndocumentedBelow : component::ConfigRecord<UndocumentedBelow> {
  std::map<std::string, std::vector<Item>> items;
  static const confmap::Fields<UndocumentedBelow>& configFields() {
    static const confmap::Fields<UndocumentedBelow> fields{
        {"items", &UndocumentedBelow::items, confmap::Doc{"Items."}}};
    return fields;
  }
};

// Every setting and every type says what it means, or there is no reference.
TEST(SettingsReference, RefusesWhatHasNoDoc) {
  struct Case {
    std::shared_ptr<const component::ProcessorFactory> factory;
    std::string error;
  };
  const Case cases[] = {
      {factoryOf<Undocumented>("plain"), "plain: the setting 'mode' has no doc in its field table"},
      {factoryOf<UndocumentedBelow>("nested"),
       "nested: the setting 'items.<name>.value' has no doc in its field table"},
      {factoryOf<NoSettings>("silent", "", ""), "silent: the type has no doc paragraph"},
      {factoryOf<NoSettings>("blank", "", "\n\n"), "blank: the type has no doc paragraph"},
      {factoryOf<NoSettings>("unshown", "", "Does its work.", ""),
       "unshown: the type has no example request"},
  };
  for (const auto& c : cases) {
    auto text = settingsReference({factoryOf<NoSettings>("bare"), c.factory});
    ASSERT_FALSE(text.ok()) << c.error;
    EXPECT_EQ(text.error().text(), c.error);
  }
}

// A record that is neither a ConfigRecord nor the empty record cannot be listed.
struct OpaqueConfig : component::Config {
  Error unmarshal(const confmap::Conf&) override { return {}; }
};

TEST(SettingsReference, RefusesARecordWithoutFieldTable) {
  auto type = component::ComponentType::make("opaque");
  ASSERT_TRUE(type.ok());
  auto f = std::make_shared<component::ProcessorFactory>(
      *type, [] { return std::unique_ptr<component::Config>(std::make_unique<OpaqueConfig>()); });
  f->withDoc("Opaque.");
  auto text = settingsReference({f});
  ASSERT_FALSE(text.ok());
  EXPECT_EQ(text.error().text(), "opaque: its configuration does not list its settings");
}

}  // namespace
}  // namespace morvex::internal::settingsref
