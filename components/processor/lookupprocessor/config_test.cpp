#include "components/processor/lookupprocessor/config.h"

#include <gtest/gtest.h>

#include "components/processor/lookupprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/confmap/yaml_provider.h"

namespace morvex::components::lookupprocessor {
namespace {

Result<Config> decodeYaml(std::string_view yaml) {
  Config cfg;
  auto tree = platform::confmap::parseYaml(yaml);
  EXPECT_TRUE(tree.ok()) << tree.error().text();
  if (Error e = cfg.unmarshal(*platform::confmap::Conf::of(*tree))) return e;
  return cfg;
}

std::string validate(std::string_view yaml) {
  auto cfg = decodeYaml(yaml);
  if (!cfg.ok()) return "decode: " + cfg.error().text();
  return cfg->Validate().text();
}

TEST(LookupConfig, ValidateStepsInOrder) {
  const std::string pdb = "puppetdb: {endpoint: 'https://pdb:8081', facts: {environment: env}";
  const std::pair<std::string, std::string> cases[] = {
      {"{}", "missing required field 'context'"},
      {"context: attributes", "missing required field 'field'"},
      {"{context: x, field: f, reload_interval: -1s}", "reload_interval must not be negative"},
      {"{context: x, field: f}", "invalid context"},
      {"{context: Attributes, field: f, csv: a}", "invalid context"},
      {"{context: attributes, field: f}",
       "must specify one of 'csv', 'json', 'redis', 'api', or 'puppetdb' configuration"},
      {"{context: attributes, field: f, csv: a, redis: {address: 'h:1'}}",
       "only one of 'csv', 'json', 'redis', 'api', or 'puppetdb' may be configured"},
      {"{context: attributes, field: f, json: a, source_type: JSON}",
       "invalid source_type, must be one of 'csv', 'json', 'redis', 'api', 'puppetdb'"},
      {"{context: attributes, field: f, json: a, source_type: csv}",
       "source_type does not match the configured source block"},
      {"{context: body, field: f, json: a, source_type: json}", ""},
      {"{context: resource.attributes, field: f, csv: a, cache_max_entries: -1}",
       "cache_max_entries must not be negative"},
      {"{context: attributes, field: f, csv: a, cache_ttl: -1s, cache_max_entries: 0}", ""},
      {"{context: attributes, field: f, redis: {}}", "redis address is required"},
      {"{context: attributes, field: f, api: {method: GET}}", "api url is required"},
      {"{context: attributes, field: f, api: {url: 'http://h/${key}'}, source_type: api}", ""},
      {"{context: attributes, field: f, " + pdb + "}}", ""},
      {"{context: attributes, field: f, puppetdb: {}}", "puppetdb endpoint is required"},
      {"{context: attributes, field: f, puppetdb: {endpoint: 'ftp://pdb', facts: {environment: "
       "e}}}",
       "puppetdb endpoint must be an http or https URL: \"ftp://pdb\""},
      {"{context: attributes, field: f, puppetdb: {endpoint: 'HTTPS://u:secret@pdb:x', facts: "
       "{environment: e}}}",
       "puppetdb endpoint must be an http or https URL: \"HTTPS://u:xxxxx@pdb:x\""},
      {"{context: attributes, field: f, puppetdb: {endpoint: '/pdb', facts: {environment: e}}}",
       "puppetdb endpoint must be an http or https URL: \"/pdb\""},
      {"{context: attributes, field: f, " + pdb + ", page_size: -1}}",
       "puppetdb timeout, page_size, and max_nodes must not be negative"},
      {"{context: attributes, field: f, " + pdb + ", timeout: -1s}}",
       "puppetdb timeout, page_size, and max_nodes must not be negative"},
      {"{context: attributes, field: f, puppetdb: {endpoint: 'http://p'}}",
       "puppetdb facts must list at least one fact path"},
      {"{context: attributes, field: f, puppetdb: {endpoint: 'http://p', facts: {'facts.disks[0]': "
       "d}}}",
       "invalid puppetdb fact path: \"facts.disks[0]\" must be \"environment\" or start with "
       "\"facts.\" or \"trusted.\", and cannot index arrays"},
      {"{context: attributes, field: f, puppetdb: {endpoint: 'http://p', facts: {'facts.': d}}}",
       "invalid puppetdb fact path: \"facts.\" must be \"environment\" or start with \"facts.\" or "
       "\"trusted.\", and cannot index arrays"},
      {"{context: attributes, field: f, puppetdb: {endpoint: 'http://p', facts: {'facts.a': ''}}}",
       "invalid puppetdb attribute name: \"facts.a\" maps to an empty attribute name"},
      {"{context: attributes, field: f, puppetdb: {endpoint: 'http://p', facts: {'facts.a': x, "
       "'trusted.b': x}}}",
       "invalid puppetdb attribute name: \"x\" is the target of both \"facts.a\" and "
       "\"trusted.b\""},
      {"{context: attributes, field: f, " + pdb + ", query: '{\"a\":1}'}}",
       "puppetdb query must be a JSON array: json: cannot unmarshal a non-array into the query"},
      {"{context: attributes, field: f, " + pdb + ", query: '[\"=\", \"certname\"'}}",
       "puppetdb query must be a JSON array: unexpected end of JSON input"},
      {"{context: attributes, field: f, " + pdb + ", query: 'null'}}", ""},
      {"{context: attributes, field: f, " + pdb + ", query: '[\"=\",\"certname\",\"a\"]'}}", ""},
  };
  for (const auto& [yaml, want] : cases) EXPECT_EQ(validate(yaml), want) << yaml;
}

TEST(LookupConfig, DecodeRecordsWhichCacheKeysWereGiven) {
  auto cfg = decodeYaml("{context: attributes, field: f, csv: a, cache_ttl: 5m, storage: null}");
  ASSERT_TRUE(cfg.ok());
  ASSERT_TRUE(cfg->cacheKeysSet.has_value());
  EXPECT_EQ(*cfg->cacheKeysSet, (std::set<std::string>{"cache_ttl", "storage"}));
  EXPECT_FALSE(Config().cacheKeysSet.has_value());

  auto full = decodeYaml(
      "{context: attributes, field: f, storage: file_storage/x, redis: {address: 'h:6379', db: 2, "
      "tls: true, key_prefix: users, dial_timeout: 1s, lookup_timeout: 3s}}");
  ASSERT_TRUE(full.ok()) << full.error().text();
  EXPECT_EQ(full->Storage->id.str(), "file_storage/x");
  EXPECT_EQ(full->Redis->DB, 2);
  EXPECT_EQ(full->Redis->LookupTimeout, absl::Seconds(3));

  auto bad =
      decodeYaml("{context: attributes, redis: {adress: x}, puppetdb: {tls: {tpm: {x: 1}}}}");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().text().find("'redis' has invalid keys: adress"), std::string::npos)
      << bad.error().text();
  EXPECT_NE(bad.error().text().find("'puppetdb.tls.tpm' has invalid keys: x"), std::string::npos)
      << bad.error().text();
}

TEST(LookupFactory, DefaultsAndForeignRecords) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "lookup");
  EXPECT_EQ(f->LogsStability(), platform::component::Stability::Alpha);
  EXPECT_EQ(f->MetricsStability(), platform::component::Stability::Alpha);
  EXPECT_EQ(f->TracesStability(), platform::component::Stability::Alpha);
  auto def = f->CreateDefaultConfig();
  const auto* cfg = dynamic_cast<const Config*>(def.get());
  ASSERT_NE(cfg, nullptr);
  EXPECT_TRUE(cfg->CacheEnabled);
  EXPECT_EQ(cfg->CacheTTL, absl::Minutes(5));
  EXPECT_EQ(cfg->CacheMaxEntries, 100000);
  EXPECT_FALSE(cfg->Redis || cfg->API || cfg->PuppetDB || cfg->Storage);
  platform::component::componenttest::expectRefusesForeignConfig(
      *f, "config is not of type lookupprocessor.Config");
}

}  // namespace
}  // namespace morvex::components::lookupprocessor
