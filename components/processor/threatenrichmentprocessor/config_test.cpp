#include "components/processor/threatenrichmentprocessor/config.h"

#include <gtest/gtest.h>

#include "components/processor/threatenrichmentprocessor/factory.h"
#include "platform/confmap/yaml_provider.h"

namespace morvex::components::threatenrichmentprocessor {
namespace {

// The record a YAML configuration decodes to.
Config decodeYaml(std::string_view yaml) {
  Config cfg;
  auto tree = platform::confmap::parseYaml(yaml);
  EXPECT_TRUE(tree.ok()) << tree.error().text();
  auto conf = platform::confmap::Conf::of(*tree);
  EXPECT_TRUE(conf.ok());
  Error e = cfg.unmarshal(*conf);
  EXPECT_TRUE(e.ok()) << e.text();
  return cfg;
}

constexpr const char* kRule = R"(
  - name: r
    indicator_file: /tmp/ind.txt
    lookup_fields: [ip])";

TEST(ConfigValidate, ReportsTheFirstProblemInOrder) {
  struct Case {
    std::string yaml;
    std::string error;
  } cases[] = {
      {"{}", "filter.kind is required (bloom, cuckoo, scalable_cuckoo)"},
      {std::string("rules:") + kRule, "filter.kind is required (bloom, cuckoo, scalable_cuckoo)"},
      {"filter: {kind: ' Quotient '}",
       "filter kind \"Quotient\" is not one of: bloom, cuckoo, scalable_cuckoo"},
      {"filter: {kind: bloom}", "filter.max_estimated_count is required for bloom filter"},
      {"filter: {kind: bloom, max_estimated_count: 10}",
       "filter.false_positive_rate must be between 0 and 1 for bloom filter"},
      {"filter: {kind: BLOOM, max_estimated_count: 10, false_positive_rate: 1}",
       "filter.false_positive_rate must be between 0 and 1 for bloom filter"},
      {"filter: {kind: bloom, max_estimated_count: 10, false_positive_rate: -0.1}",
       "filter.false_positive_rate must be between 0 and 1 for bloom filter"},
      {"filter: {kind: cuckoo}", "filter.capacity is required for cuckoo filter"},
      {"filter: {kind: scalable_cuckoo}", "at least one rule is required"},
      // Lookup fields are checked while normalising, before the filter block.
      {"rules: [{name: ' r ', indicator_file: f, lookup_fields: []}]",
       "rules[0] (\"r\"): at least one lookup_fields entry is required"},
      {"rules: [{name: r, indicator_file: f}]",
       "rules[0] (\"r\"): at least one lookup_fields entry is required"},
      {"rules: [{name: r, indicator_file: f, lookup_fields: [ip, '  ']}]",
       "rules[0] (\"r\"): lookup_fields entry is empty"},
      {"rules: [{name: r, indicator_file: f, lookup_fields: [' ip', 'ip ']}]",
       "rules[0] (\"r\"): duplicate lookup_fields entry \"ip\""},
      {"filter: {kind: scalable_cuckoo}\n"
       "rules: [{name: '  ', indicator_file: f, lookup_fields: [ip]}]",
       "rules[0]: name is required"},
      {"filter: {kind: scalable_cuckoo}\n"
       "rules: [{name: a, indicator_file: f, lookup_fields: [ip]},\n"
       "        {name: ' a', indicator_file: g, lookup_fields: [ip]}]",
       "rules[1]: duplicate rule name \"a\""},
      {"filter: {kind: scalable_cuckoo}\nrules: [{name: r, indicator_file: ' ', lookup_fields: "
       "[ip]}]",
       "rules[0] (\"r\"): indicator_file is required"},
      {"filter: {kind: scalable_cuckoo}\n"
       "rules: [{name: r, indicator_file: f, lookup_fields: [ip], filter: {capacity: 5}}]",
       "rules[0] (\"r\"): filter.kind is required when filter is set"},
      {"filter: {kind: scalable_cuckoo}\n"
       "rules: [{name: r, indicator_file: f, lookup_fields: [ip], filter: {kind: xor}}]",
       "rules[0] (\"r\"): filter kind \"xor\" is not one of: bloom, cuckoo, scalable_cuckoo"},
      {"filter: {kind: bloom, max_estimated_count: 10, false_positive_rate: 0.1}\n"
       "rules: [{name: r, indicator_file: f, lookup_fields: [ip], filter: {kind: cuckoo}}]",
       "rules[0] (\"r\"): filter.capacity is required for cuckoo filter"},
      {"filter: {kind: scalable_cuckoo}\n"
       "rules: [{name: r, indicator_file: f, lookup_fields: [ip], filter: {kind: bloom, "
       "false_positive_rate: 0.1}}]",
       "rules[0] (\"r\"): filter.max_estimated_count is required for bloom filter"},
      {"filter: {kind: ' Scalable_Cuckoo '}\n"
       "rules: [{name: r, indicator_file: f, lookup_fields: [ip], filter: {kind: ' CUCKOO', "
       "capacity: 5}}]",
       ""},
  };
  for (const auto& c : cases) {
    Config cfg = decodeYaml(c.yaml);
    const Config& asConst = cfg;
    EXPECT_EQ(asConst.Validate().text(), c.error) << c.yaml;
    EXPECT_EQ(cfg.normalise().text(), c.error) << c.yaml;
  }
}

TEST(ConfigValidate, NormalisesTheRecordInPlaceOnlyThroughNormalise) {
  Config cfg = decodeYaml(
      "filter: {kind: ' bloom ', max_estimated_count: 10, false_positive_rate: 0.01}\n"
      "rules: [{name: ' r ', indicator_file: ' /x ', lookup_fields: [' ip ', body],"
      " filter: {kind: ' cuckoo ', capacity: 3}}]");
  const Config& asConst = cfg;
  ASSERT_TRUE(asConst.Validate().ok());
  EXPECT_EQ(cfg.Filter.Kind, " bloom ");
  ASSERT_TRUE(cfg.normalise().ok());
  EXPECT_EQ(cfg.Filter.Kind, "bloom");
  EXPECT_EQ(cfg.Rules[0].Name, "r");
  EXPECT_EQ(cfg.Rules[0].IndicatorFile, "/x");
  EXPECT_EQ(cfg.Rules[0].LookupFields, (std::vector<std::string>{"ip", "body"}));
  EXPECT_EQ(cfg.Rules[0].Filter->Kind, "cuckoo");
}

TEST(Config, DecodesEveryKeyAndDescribesItself) {
  Config cfg = decodeYaml(
      "filter: {kind: bloom, max_estimated_count: 100, false_positive_rate: 0.5, capacity: 7}\n"
      "rules: [{name: r, indicator_file: /f, lookup_fields: [a, b], filter: {kind: cuckoo}},\n"
      "        {name: s, indicator_file: /g, lookup_fields: [c]}]");
  EXPECT_EQ(cfg.describe(),
            "{Filter:{Kind:bloom MaxEstimatedCount:100 FalsePositiveRate:0.5 Capacity:7} "
            "Rules:[{Name:r IndicatorFile:/f LookupFields:[a b] Filter:{Kind:cuckoo "
            "MaxEstimatedCount:0 FalsePositiveRate:0 Capacity:0}} {Name:s IndicatorFile:/g "
            "LookupFields:[c] Filter:<nil>}]}");
  EXPECT_EQ(NewFactory()->CreateDefaultConfig()->describe(),
            "{Filter:{Kind: MaxEstimatedCount:0 FalsePositiveRate:0 Capacity:0} Rules:[]}");

  Config bad;
  auto tree = platform::confmap::parseYaml("filter: {kind: bloom, rate: 1}\nrules: 5");
  Error e = bad.unmarshal(*platform::confmap::Conf::of(*tree));
  EXPECT_NE(e.text().find("'filter' has invalid keys: rate"), std::string::npos) << e.text();
  EXPECT_NE(e.text().find("'rules' expected a list"), std::string::npos) << e.text();
}

TEST(ToFilterConfig, MapsEachKindToItsOptions) {
  FilterConfig block{" Bloom ", 1000, 0.2, 9};
  auto b = toFilterConfig(block);
  ASSERT_TRUE(b.ok());
  auto* bloom = dynamic_cast<amqfilter::BloomOptions*>(b->get());
  ASSERT_NE(bloom, nullptr);
  EXPECT_EQ(bloom->MaxEstimatedCount, 1000u);
  EXPECT_EQ(bloom->FalsePositiveRate, 0.2);

  block.Kind = "CUCKOO";
  auto c = toFilterConfig(block);
  ASSERT_TRUE(c.ok());
  ASSERT_NE(dynamic_cast<amqfilter::CuckooOptions*>(c->get()), nullptr);
  EXPECT_EQ(dynamic_cast<amqfilter::CuckooOptions*>(c->get())->Capacity, 9u);

  block.Kind = "\tscalable_cuckoo\n";
  auto s = toFilterConfig(block);
  ASSERT_TRUE(s.ok());
  EXPECT_NE(dynamic_cast<amqfilter::ScalableCuckooOptions*>(s->get()), nullptr);

  // Lower case is Unicode's: the Kelvin sign (U+212A) is a "k".
  block.Kind = "CUC\u212AOO";
  auto kelvin = toFilterConfig(block);
  ASSERT_TRUE(kelvin.ok()) << kelvin.error().text();
  EXPECT_NE(dynamic_cast<amqfilter::CuckooOptions*>(kelvin->get()), nullptr);

  block.Kind = "";
  EXPECT_EQ(toFilterConfig(block).error().text(),
            "filter kind \"\" is not one of: bloom, cuckoo, scalable_cuckoo");
}

}  // namespace
}  // namespace morvex::components::threatenrichmentprocessor
