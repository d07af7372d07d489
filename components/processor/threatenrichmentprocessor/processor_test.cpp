#include "components/processor/threatenrichmentprocessor/processor.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "components/processor/threatenrichmentprocessor/factory.h"
#include "components/processor/threatenrichmentprocessor/text.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/pdata/attributes.h"
#include "platform/pdata/encoded.h"

namespace morvex::components::threatenrichmentprocessor {
namespace {

namespace log = platform::log;

struct NoHost : component::ComponentHost {
  std::map<component::ComponentID, std::shared_ptr<component::Component>> GetExtensions()
      const override {
    return {};
  }
};

class ThreatProcessor : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = ::testing::TempDir() + "/threatXXXXXX";
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = cleanPath(tmpl);
    logger = log::Logger::create(log::Level::Debug, sink);
  }
  void TearDown() override { (void)std::system(("rm -rf '" + dir + "'").c_str()); }

  std::string file(const std::string& name, const std::string& content) {
    std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }

  Rule rule(std::string name, std::string path, std::vector<std::string> fields) {
    Rule r;
    r.Name = std::move(name);
    r.IndicatorFile = std::move(path);
    r.LookupFields = std::move(fields);
    return r;
  }

  std::unique_ptr<threatEnrichmentProcessor> started(Config cfg) {
    auto p = std::make_unique<threatEnrichmentProcessor>(
        logger, std::make_shared<const Config>(std::move(cfg)), component::ComponentID());
    Error e = p->start(platform::RequestContext::background(), host);
    EXPECT_TRUE(e.ok()) << e.text();
    return p;
  }

  Error startError(Config cfg) {
    threatEnrichmentProcessor p(logger, std::make_shared<const Config>(std::move(cfg)),
                                component::ComponentID());
    return p.start(platform::RequestContext::background(), host);
  }

  size_t lines(std::string_view text) {
    size_t n = 0;
    for (const auto& l : sink->lines()) n += l.find(text) != std::string::npos;
    return n;
  }

  std::string dir;
  NoHost host;
  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  log::Logger logger;
};

Config scalable() {
  Config cfg;
  cfg.Filter.Kind = "scalable_cuckoo";
  return cfg;
}

// The values and records of the tests live in one arena, kept for the whole program.
pdata::Arena* arena() {
  static const std::shared_ptr<pdata::Arena> a = pdata::newArena();
  return a.get();
}

pdata::AnyValue* value() { return pdata::make<pdata::AnyValue>(arena()); }

pdata::LogRecord* record(
    std::initializer_list<std::pair<std::string, const pdata::AnyValue*>> attrs,
    const pdata::AnyValue* body = nullptr) {
  auto* r = pdata::make<pdata::LogRecord>(arena());
  for (const auto& [k, v] : attrs) pdata::AttributeMap(r->mutable_attributes()).putCopy(k, *v);
  if (body != nullptr) r->mutable_body()->CopyFrom(*body);
  return r;
}

const pdata::AnyValue* str(const std::string& s) {
  pdata::AnyValue* v = value();
  v->set_string_value(s);
  return v;
}

// "threat.rule" of a record, or "" when unmarked.
std::string ruleOf(const pdata::LogRecord& r) {
  const pdata::AnyValue* matched = pdata::getAttribute(r.attributes(), "threat.matched");
  const pdata::AnyValue* rule = pdata::getAttribute(r.attributes(), "threat.rule");
  if (matched == nullptr || rule == nullptr) return "";
  EXPECT_TRUE(matched->bool_value());
  return std::string(rule->string_value());
}

TEST_F(ThreatProcessor, MarksRecordsWhoseFieldsHoldAnIndicator) {
  const std::string path = file("ind.txt",
                                "10.0.0.1\r\n  evil.example  \n42\ntrue\n1.5\nraw\x01"
                                "bytes\n{\"a\":[1,\"\\u003c\"]}\n[1,2]\n\n");
  Config cfg = scalable();
  cfg.Rules.push_back(rule("ioc", path, {"ip", "body"}));
  auto p = started(std::move(cfg));

  pdata::AnyValue *i42 = value(), *yes = value(), *half = value(), *raw = value(), *map = value(),
                  *list = value(), *mapBody = value(), *num = value();
  i42->set_int_value(42);
  yes->set_bool_value(true);
  half->set_double_value(1.5);
  raw->set_bytes_value(
      "raw\x01"
      "bytes");
  auto* kv = map->mutable_kvlist_value()->add_values();
  kv->set_key("a");
  kv->mutable_value()->mutable_array_value()->add_values()->set_int_value(1);
  kv->mutable_value()->mutable_array_value()->add_values()->set_string_value("<");
  list->mutable_array_value()->add_values()->set_int_value(1);
  list->mutable_array_value()->add_values()->set_int_value(2);
  mapBody->mutable_kvlist_value()->add_values()->set_key("ip");
  mapBody->mutable_kvlist_value()->mutable_values(0)->mutable_value()->CopyFrom(*str("10.0.0.1"));
  num->set_int_value(7);

  struct Case {
    const char* name;
    const pdata::LogRecord* r;
    bool hit;
  } cases[] = {
      {"string attribute", record({{"ip", str("10.0.0.1")}}), true},
      {"blanks around the value", record({{"ip", str(" \t10.0.0.1\n")}}), true},
      {"indicator trimmed in the file", record({{"ip", str("evil.example")}}), true},
      {"integer as decimal", record({{"ip", i42}}), true},
      {"bool as text", record({{"ip", yes}}), true},
      {"double in shortest form", record({{"ip", half}}), true},
      {"bytes as raw text", record({{"ip", raw}}), true},
      {"map as JSON", record({{"ip", map}}), true},
      {"list as JSON", record({{"ip", list}}), true},
      {"string body trimmed", record({}, str("  evil.example ")), true},
      {"other value", record({{"ip", str("10.0.0.2")}}), false},
      {"other key", record({{"src", str("10.0.0.1")}}), false},
      {"map body never tested", record({}, mapBody), false},
      {"an attribute named body is not the body", record({{"body", str("10.0.0.1")}}, num), false},
      {"case matters", record({{"ip", str("EVIL.example")}}), false},
  };
  pdata::LogsData ld;
  auto* records = ld->add_resource_logs()->add_scope_logs()->mutable_log_records();
  for (auto& c : cases) records->Add()->CopyFrom(*c.r);
  auto out = p->processLogs(platform::RequestContext::background(), std::move(ld));
  ASSERT_TRUE(out.ok());
  const auto& got = (*out)->resource_logs(0).scope_logs(0).log_records();
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(ruleOf(got[static_cast<int>(i)]), cases[i].hit ? "ioc" : "") << cases[i].name;
  }
}

TEST_F(ThreatProcessor, FirstRuleAndFirstFieldWinAndMarksAreWrittenInPlace) {
  const std::string a = file("a.txt", "shared\nonly-a\n");
  const std::string b = file("b.txt", "shared\nonly-b\n");
  Config cfg;
  cfg.Filter.Kind = " CUCKOO ";
  cfg.Filter.Capacity = 100;
  cfg.Rules.push_back(rule("first", a, {"user", "host"}));
  cfg.Rules.push_back(rule("second", b, {"host"}));
  auto p = started(std::move(cfg));

  pdata::AnyValue* no = value();
  no->set_bool_value(false);
  pdata::LogRecord& both = *record({{"host", str("shared")}});
  pdata::LogRecord& second = *record({{"host", str("only-b")}});
  pdata::LogRecord& premarked =
      *record({{"threat.matched", no}, {"user", str("x")}, {"host", str("only-a")}});
  pdata::LogRecord& unmatched = *record({{"threat.matched", no}, {"host", str("none")}});
  sink->clear();
  for (auto* r : {&both, &second, &premarked, &unmatched}) p->checkLogRecord(*r);

  EXPECT_EQ(ruleOf(both), "first");
  EXPECT_EQ(ruleOf(second), "second");
  EXPECT_EQ(ruleOf(premarked), "first");
  ASSERT_EQ(premarked.attributes_size(), 4);
  EXPECT_EQ(premarked.attributes(0).key(), "threat.matched");  // overwritten in place
  EXPECT_TRUE(premarked.attributes(0).value().bool_value());
  EXPECT_EQ(premarked.attributes(3).key(), "threat.rule");  // appended
  EXPECT_FALSE(pdata::getAttribute(unmatched.attributes(), "threat.matched")->bool_value());
  EXPECT_EQ(pdata::getAttribute(unmatched.attributes(), "threat.rule"), nullptr);

  // "user" (x) and then "host" (only-a) are tested by the first rule before the hit.
  sink->clear();
  pdata::LogRecord& twoFields = *record({{"user", str("x")}, {"host", str("only-a")}});
  p->checkLogRecord(twoFields);
  EXPECT_EQ(lines("\"message\":\"checking value against filter\""), 2u);
  EXPECT_EQ(lines("\"message\":\"threat indicator matched\",\"rule\":\"first\",\"field\":\"host\","
                  "\"value_len\":6"),
            1u);
}

TEST_F(ThreatProcessor, StartLoadsEveryRuleAndLogsIt) {
  const std::string path = file("ind.txt", "a\na\n\nb\n");
  const std::string empty = file("empty.txt", " \n\t\n");
  Config cfg;
  cfg.Filter.Kind = "bloom";
  cfg.Filter.MaxEstimatedCount = 10;
  cfg.Filter.FalsePositiveRate = 0.01;
  cfg.Rules.push_back(rule("r1", path, {"ip", "host"}));
  cfg.Rules.push_back(rule("r2", empty, {"ip"}));
  cfg.Rules.back().Filter = FilterConfig{"Scalable_Cuckoo", 0, 0, 0};
  auto p = started(std::move(cfg));
  ASSERT_EQ(p->loadedRules().size(), 2u);
  EXPECT_NE(dynamic_cast<amqfilter::BloomFilter*>(p->loadedRules()[0].f.get()), nullptr);
  EXPECT_NE(dynamic_cast<amqfilter::ScalableCuckooFilter*>(p->loadedRules()[1].f.get()), nullptr);
  EXPECT_EQ(lines("\"message\":\"loaded rule\",\"rule\":\"r1\",\"indicator_file\":\"" + path +
                  "\",\"count\":3,\"lookup_fields\":[\"ip\",\"host\"]"),
            1u);
  EXPECT_EQ(lines("\"message\":\"loaded rule\",\"rule\":\"r2\",\"indicator_file\":\"" + empty +
                  "\",\"count\":0,"),
            1u);
  EXPECT_EQ(lines("\"message\":\"threat enrichment processor started\",\"rules\":2"), 1u);

  // A second start rebuilds the list from the configuration.
  ASSERT_TRUE(p->start(platform::RequestContext::background(), host).ok());
  EXPECT_EQ(p->loadedRules().size(), 2u);
  ASSERT_TRUE(p->shutdown(platform::RequestContext::background()).ok());
  EXPECT_EQ(lines("\"message\":\"threat enrichment processor shutting down\""), 1u);
}

TEST_F(ThreatProcessor, WithoutRulesBatchesPassUnchanged) {
  auto p = started(Config{});
  EXPECT_EQ(lines("\"message\":\"threat enrichment processor started\",\"rules\":0"), 1u);
  pdata::LogsData ld;
  ld->add_resource_logs()->add_scope_logs()->add_log_records()->CopyFrom(
      *record({{"ip", str("10.0.0.1")}}));
  const std::string before = pdata::identityKey(*ld);
  auto out = p->processLogs(platform::RequestContext::background(), std::move(ld));
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(pdata::identityKey(**out), before);
}

TEST_F(ThreatProcessor, StartFailsOnTheFirstBadRule) {
  const std::string ok = file("ok.txt", "x\n");
  std::string many;
  for (int i = 0; i < 5000; ++i) many += "ind-" + std::to_string(i) + "\n";
  const std::string big = file("many.txt", many);

  struct Case {
    std::function<void(Config&)> setup;
    std::string error;
  } cases[] = {
      {[&](Config& c) { c.Rules.push_back(rule("r", ok, {"ip"})); },
       "rule \"r\" filter config: filter kind \"\" is not one of: bloom, cuckoo, scalable_cuckoo"},
      {[&](Config& c) {
         c.Filter.Kind = "scalable_cuckoo";
         c.Rules.push_back(rule("ok", ok, {"ip"}));
         c.Rules.push_back(rule("r", dir + "/missing", {"ip"}));
         c.Rules.push_back(rule("later", ok, {"ip"}));
         c.Rules.back().Filter = FilterConfig{"nope", 0, 0, 0};
       },
       "rule \"r\" indicator_file: open " + dir + "/missing: no such file or directory"},
      {[&](Config& c) {
         c.Filter.Kind = "cuckoo";
         c.Filter.Capacity = 10;
         c.Rules.push_back(rule("small", big, {"ip"}));
       },
       "rule \"small\" add indicator \"ind-"},
      {[&](Config& c) {
         c.Filter.Kind = "bloom";
         c.Filter.MaxEstimatedCount = uint64_t{1} << 40;
         c.Filter.FalsePositiveRate = 0.01;
         c.Rules.push_back(rule("huge", ok, {"ip"}));
       },
       "rule \"huge\" create filter: filter.max_estimated_count 1099511627776: filter: Bloom "
       "filter for 1099511627776 items would take more than the limit of 17179869184 bytes"},
      {[&](Config& c) {
         // Each filter reserves 1 GiB of the 2-GiB budget (untouched pages cost nothing); the
         // third is refused, naming the setting that sized it.
         c.Filter.Kind = "scalable_cuckoo";
         for (int i = 0; i < 3; ++i) {
           c.Rules.push_back(rule("r" + std::to_string(i), ok, {"ip"}));
           c.Rules.back().Filter = FilterConfig{"cuckoo", 0, 0, 300'000'000};
         }
       },
       "rule \"r2\" create filter: rules[2].filter.capacity 300000000: filter: cuckoo filter for "
       "300000000 items needs 1073741824 bytes, more than the 0 bytes left of the "
       "2147483648-byte filter memory budget"},
  };
  for (const auto& c : cases) {
    Config cfg;
    c.setup(cfg);
    Error e = startError(std::move(cfg));
    ASSERT_TRUE(e) << c.error;
    EXPECT_EQ(e.text().substr(0, c.error.size()), c.error);
    if (c.error.find("add indicator") != std::string::npos) {
      EXPECT_TRUE(platform::errors::is(e, amqfilter::ErrFilterAddStringFailed));
      EXPECT_EQ(e.text().substr(e.text().size() - 32), ": failed to add string to filter");
    }
  }
}

TEST_F(ThreatProcessor, ABloomBlockThatSizesNoFilterIsRefusedAtStart) {
  // Start runs without validation; a filter sized for nothing would match every value.
  const std::string path = file("ind.txt", "x\n");
  const std::string count =
      "rule \"r\" filter config: filter.max_estimated_count is required for "
      "bloom filter";
  const std::string rate =
      "rule \"r\" filter config: filter.false_positive_rate must be between "
      "0 and 1 for bloom filter";
  struct Case {
    uint64_t count;
    double rate;
    std::string error;
  } cases[] = {
      {0, 0.01, count}, {0, 1.0, count},          {10, 0.0, rate},  {10, 1.0, rate},
      {10, 5.0, rate},  {10, std::nan(""), rate}, {10, -0.5, rate},
  };
  for (const auto& c : cases) {
    for (bool ownBlock : {false, true}) {
      Config cfg;
      cfg.Rules.push_back(rule("r", path, {"ip"}));
      (ownBlock ? cfg.Rules[0].Filter.emplace() : cfg.Filter) =
          FilterConfig{"bloom", c.count, c.rate, 0};
      EXPECT_EQ(startError(std::move(cfg)).text(), c.error) << c.count << " " << c.rate;
    }
  }
  Config fine;
  fine.Filter = FilterConfig{"bloom", 10, 0.01, 0};
  fine.Rules.push_back(rule("r", path, {"ip"}));
  auto p = started(std::move(fine));
  ASSERT_EQ(p->loadedRules().size(), 1u);
  EXPECT_TRUE(p->loadedRules()[0].f->MayContainString("x"));
  EXPECT_FALSE(p->loadedRules()[0].f->MayContainString("not an indicator"));
}

TEST(ThreatFactory, MakesLogsProcessorsOnly) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "threat_enrichment");
  EXPECT_EQ(f->LogsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->MetricsStability(), component::Stability::Undefined);
  EXPECT_EQ(f->TracesStability(), component::Stability::Undefined);

  platform::component::componenttest::expectRefusesForeignConfig(
      *f, "config is not of type threatenrichmentprocessor.Config");
}

}  // namespace
}  // namespace morvex::components::threatenrichmentprocessor
