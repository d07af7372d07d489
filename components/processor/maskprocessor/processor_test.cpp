#include "components/processor/maskprocessor/processor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "components/processor/maskprocessor/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/strings/patterns_testing.h"

namespace morvex::components::maskprocessor {
namespace {

struct NoHost : component::ComponentHost {
  std::map<component::ComponentID, std::shared_ptr<component::Component>> GetExtensions()
      const override {
    return {};
  }
};

std::unique_ptr<maskProcessor> started(std::map<std::string, std::string> rules,
                                       std::vector<std::string> exclude = {}) {
  Config cfg;
  cfg.Rules = std::move(rules);
  cfg.Exclude = std::move(exclude);
  auto p = std::make_unique<maskProcessor>(platform::log::Logger(), std::move(cfg));
  NoHost host;
  Error e = p->start(platform::RequestContext::background(), host);
  EXPECT_TRUE(e.ok()) << e.text();
  return p;
}

std::string masked(const maskProcessor& p, const std::string& text) {
  std::string out;
  return p.maskText(text, out) ? out : text;
}

TEST(MaskString, BuiltInRules) {
  auto p = started({});
  const std::pair<std::string, std::string> cases[] = {
      {"my ssn is 123-45-6789 ok", "my ssn is [masked_ssn] ok"},
      {"ssn 123 45 6789", "ssn [masked_ssn]"},
      {"mail bob.smith@example.com now", "mail [masked_email] now"},
      {"a\xE2\x80\x94"
       "b@ex|ample.com",
       "[masked_email]"},                      // em dash and bar in the classes
      {"Bob@Example.COM", "Bob@Example.COM"},  // lower case only
      {"card 4111 1111 1111 1111 end", "card [masked_credit_card] end"},
      {"card 4111111111111111", "card [masked_credit_card]"},
      {"call 555-123-4567", "call [masked_phone]"},
      {"call +1 (555) 123-4567", "call +[masked_phone]"},
      {"call 555.l23.4S67", "call [masked_phone]"},  // letters standing for digits
      {"from 10.1.2.3:80", "from [masked_ipv4]:80"},
      {"nothing here", "nothing here"},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(masked(*p, in), out) << in;
}

TEST(MaskString, ConfiguredRulesReplaceTheBuiltInOnesAndFollowReplaceAllRules) {
  struct Case {
    std::map<std::string, std::string> rules;
    std::string in;
    std::string out;
  } cases[] = {
      {{{"tok", "tok_[a-z]+"}},
       "a tok_abc b tok_d 123-45-6789",
       "a [masked_tok] b [masked_tok] 123-45-6789"},
      // Empty matches count, except right after a match.
      {{{"m", "x*"}}, "abc", "[masked_m]a[masked_m]b[masked_m]c[masked_m]"},
      {{{"m", "a*"}}, "baaac", "[masked_m]b[masked_m]c[masked_m]"},
      {{{"m", ""}}, "\xC3\xA9", "[masked_m]\xC3\xA9[masked_m]"},  // never inside a character
      {{{"m", "^a"}}, "aaa", "[masked_m]aa"},
      {{{"m", "\\bb"}}, "ab b", "ab [masked_m]"},  // context before the search position counts
      // The mask text is a replacement template.
      {{{"$1", "(\\d+)-(\\d+)"}}, "call 12-34", "call [masked_12]"},
      {{{"${2}x", "(\\d+)-(\\d+)"}}, "call 12-34", "call [masked_34x]"},
      {{{"$user", "(?P<user>[a-z]+)@"}}, "bob@host", "[masked_bob]host"},
      {{{"${user}", "(?P<user>[a-z]+)@"}}, "bob@host", "[masked_bob]host"},
      {{{"${user}", "(?<user>[a-z]+)@"}}, "bob@host", "[masked_bob]host"},
      {{{"$$", "secret"}}, "a secret", "a [masked_$]"},
      {{{"$", "secret"}}, "a secret", "a [masked_$]"},
      {{{"${1", "(secret)"}}, "secret", "[masked_${1]"},
      {{{"$1", "secret"}}, "secret", "[masked_]"},  // no such group
      {{{"$10", "(secret)"}}, "secret", "[masked_]"},
      {{{"$01", "(secret)"}}, "secret", "[masked_]"},              // a leading zero makes it a name
      {{{"$2", "(a)|(b)"}}, "a", "[masked_]"},                     // a group that took no part
      {{{"a", "x"}, {"b", "\\[masked_a\\]"}}, "x", "[masked_b]"},  // configured rules by name
  };
  for (const auto& c : cases) {
    auto p = started(c.rules);
    EXPECT_EQ(masked(*p, c.in), c.out) << c.rules.begin()->second << " on " << c.in;
  }
}

// Rules given together mask a text as they do one after another in name order, each working on
// what the ones before it made.
TEST(MaskString, RulesTogetherGiveWhatTheyGiveOneAfterAnother) {
  const std::map<std::string, std::string> ruleSets[] = {
      // A replacement makes a match for a later rule, or takes one away.
      {{"a", "w[a-z]+"}, {"b", "\\d+"}, {"c", "masked_[ab]"}},
      {{"a", "x+y"}, {"b", "y"}, {"c", "\\[m"}},
      // Empty matches, word boundaries, templates, a rule no text matches.
      {{"a", "x*"}, {"b", "\\bq"}, {"${2}", "(\\d)(\\d)"}, {"d", "zzz"}},
      // The built-in patterns as configured rules.
      {{"email", "\\b[a-z0-9._%\\+\\-|]+@[a-z0-9.\\-|]+\\.[a-z|]{2,6}\\b"},
       {"ipv4", "\\b(?:[0-9]{1,3}\\.){3}[0-9]{1,3}\\b"},
       {"ssn", "\\b\\d{3}[- ]\\d{2}[- ]\\d{4}\\b"}},
  };
  std::vector<std::string> texts = {"",
                                    "wax 12 wig",
                                    "xy y xxy [m",
                                    "q xq 1234 x",
                                    "bob@mail.com from 10.0.0.1 ssn 123-45-6789",
                                    "\xC3\xA9x\xE2\x80\x94qx 9"};
  std::mt19937 rng(7);
  const std::string alphabet = "wxyzqab019 .-@[]_m\xC3\xA9";
  for (int i = 0; i < 400; ++i) {
    std::string t;
    for (size_t n = rng() % 40; n > 0; --n) t.push_back(alphabet[rng() % alphabet.size()]);
    texts.push_back(std::move(t));
  }
  for (const auto& rules : ruleSets) {
    auto together = started(rules);
    std::vector<std::unique_ptr<maskProcessor>> alone;
    for (const auto& rule : rules) alone.push_back(started({rule}));
    for (const std::string& text : texts) {
      std::string want = text;
      for (const auto& p : alone) want = masked(*p, want);
      EXPECT_EQ(masked(*together, text), want) << text;
    }
  }
}

// Each value is screened before a rule's search: the screened road gives what the plain one
// gives, for patterns whose screens tell literals, case-folded literals, lengths, or nothing.
TEST(MaskString, ScreenedRoadGivesWhatThePlainOneGives) {
  const std::vector<std::string> patterns = {
      "/user/[0-9]+",
      "(?i)secret",
      "4[0-9]{12}",
      "[a-z]+@[a-z]+\\.[a-z]{2,}",
      "s-[0-9]+$",
      "\\bkey\\b",
      "(?i)k",
      "a|/u",
      "x*",
      "^/",
      "[0-9]{3}-[0-9]{2}",
  };
  std::vector<std::string> texts = {"",
                                    "GET /user/12",
                                    "/user/1 and /USER/22 /user/333",
                                    "my SECRET Secret sEcReT secre",
                                    "4111111111111 and 411 4111111111111111",
                                    "a@b.co x@y.z @.",
                                    "s-12",
                                    "s-12 s-",
                                    "a key here, keys, key",
                                    "\xE2\x84\xAA K k",
                                    "/u/user/",
                                    "123-45 12-345",
                                    "caf\xC3\xA9 /user/9 SECRET"};
  std::mt19937 rng(11);
  const std::vector<std::string> pieces = {
      "/user/", "secret", "SeCrEt", "4", "1", "9", "@", ".",        "co",          "s-",
      "key",    " ",      "K",      "x", "a", "/", "-", "\xC3\xA9", "\xE2\x84\xAA"};
  for (int i = 0; i < 300; ++i) {
    std::string t;
    for (size_t n = rng() % 12; n > 0; --n) t += pieces[rng() % pieces.size()];
    texts.push_back(std::move(t));
  }
  // Each pattern alone, and rules together where a later one needs what an earlier one wrote
  // (in name order).
  std::vector<std::map<std::string, std::string>> ruleSets;
  for (const std::string& pattern : patterns) ruleSets.push_back({{"r", pattern}});
  ruleSets.push_back({{"a", "/user/[0-9]+"},
                      {"b", "(?i)MASKED_a"},
                      {"c", "4[0-9]{12}"},
                      {"d", "s-[0-9]+"},
                      {"e", "[0-9]{3}-[0-9]{2}"}});
  ruleSets.push_back({{"a", "(?i)secret"}, {"b", "(?i)k"}, {"c", "x*"}});
  for (const auto& rules : ruleSets) {
    auto compiled = compileRules(rules);
    ASSERT_TRUE(compiled.ok());
    auto p = started(rules);
    for (const std::string& text : texts) {
      std::string want = text;
      for (const auto& [name, re] : *compiled) {
        want = platform::strings::plainReplaceAll(*re, "[masked_" + name + "]", want);
      }
      EXPECT_EQ(masked(*p, text), want) << rules.begin()->second << ": " << text;
    }
  }
}

TEST(MaskString, AnUnchangedStringIsNotWritten) {
  auto p = started({{"same", "\\[masked_same\\]"}});
  auto arena = pdata::newArena();
  pdata::AnyValue& v = *pdata::make<pdata::AnyValue>(arena.get());
  v.set_string_value("keep [masked_same] as is");
  const char* before = v.string_value().data();
  p->maskString(v);
  EXPECT_EQ(v.string_value(), "keep [masked_same] as is");
  EXPECT_EQ(v.string_value().data(), before);
  std::string out;
  EXPECT_FALSE(p->maskText(v.string_value(), out));
}

TEST(MaskStart, AConfiguredRuleThatDoesNotCompileFailsTheStart) {
  Config cfg;
  cfg.Rules = {{"fine", "x"}, {"bad", "a("}};
  maskProcessor p(platform::log::Logger(), cfg);
  NoHost host;
  EXPECT_EQ(p.start(platform::RequestContext::background(), host).text(),
            "rule 'bad' does not compile as valid regex");
}

pdata::KeyValue* put(pdata::KeyValues* kvs, const std::string& key, const std::string& value) {
  auto* kv = kvs->Add();
  kv->set_key(key);
  kv->mutable_value()->set_string_value(value);
  return kv;
}

std::string str(const pdata::KeyValues& kvs, int i) {
  return std::string(kvs.Get(i).value().string_value());
}

TEST(MaskValue, DescendsIntoMapsAndStringListsAndHonoursExclusions) {
  auto p = started({{"secret", "s3cr3t\\w*"}},
                   {"attributes.user.address.street", "resource.host", "attributes.flat"});
  pdata::LogsData ld;
  auto* rl = ld->add_resource_logs();
  put(rl->mutable_resource()->mutable_attributes(), "host", "s3cr3t-host");
  put(rl->mutable_resource()->mutable_attributes(), "other", "s3cr3tA");
  auto* sl = rl->add_scope_logs();
  put(sl->mutable_scope()->mutable_attributes(), "scope", "s3cr3t");
  auto* r = sl->add_log_records();
  auto* attrs = r->mutable_attributes();
  // user: {name: s3cr3tB, address: {street: s3cr3tC, city: s3cr3tD}}
  auto* user = attrs->Add();
  user->set_key("user");
  auto* userMap = user->mutable_value()->mutable_kvlist_value()->mutable_values();
  put(userMap, "name", "s3cr3tB");
  auto* address = userMap->Add();
  address->set_key("address");
  auto* addressMap = address->mutable_value()->mutable_kvlist_value()->mutable_values();
  put(addressMap, "street", "s3cr3tC");
  put(addressMap, "city", "s3cr3tD");
  // list: [s3cr3tE, 5, {k: s3cr3tF}, [s3cr3tG]]
  auto* list = attrs->Add();
  list->set_key("list");
  auto* items = list->mutable_value()->mutable_array_value()->mutable_values();
  items->Add()->set_string_value("s3cr3tE");
  items->Add()->set_int_value(5);
  put(items->Add()->mutable_kvlist_value()->mutable_values(), "k", "s3cr3tF");
  items->Add()->mutable_array_value()->add_values()->set_string_value("s3cr3tG");
  put(attrs, "flat", "s3cr3tH");
  auto* card = attrs->Add();
  card->set_key("card");
  card->mutable_value()->set_int_value(4111111111111111);
  r->mutable_body()->set_string_value("body s3cr3tI");

  auto out = p->processLogs(platform::RequestContext::background(), std::move(ld));
  ASSERT_TRUE(out.ok());
  const auto& orl = (*out)->resource_logs(0);
  EXPECT_EQ(str(orl.resource().attributes(), 0), "s3cr3t-host");
  EXPECT_EQ(str(orl.resource().attributes(), 1), "[masked_secret]");
  EXPECT_EQ(str(orl.scope_logs(0).scope().attributes(), 0), "s3cr3t");
  const auto& rec = orl.scope_logs(0).log_records(0);
  const auto& u = rec.attributes(0).value().kvlist_value().values();
  EXPECT_EQ(str(u, 0), "[masked_secret]");
  EXPECT_EQ(str(u.Get(1).value().kvlist_value().values(), 0), "s3cr3tC");
  EXPECT_EQ(str(u.Get(1).value().kvlist_value().values(), 1), "[masked_secret]");
  const auto& l = rec.attributes(1).value().array_value().values();
  EXPECT_EQ(l.Get(0).string_value(), "[masked_secret]");
  EXPECT_EQ(l.Get(1).int_value(), 5);
  EXPECT_EQ(str(l.Get(2).kvlist_value().values(), 0), "s3cr3tF");
  EXPECT_EQ(l.Get(3).array_value().values(0).string_value(), "s3cr3tG");
  EXPECT_EQ(str(rec.attributes(), 2), "s3cr3tH");
  EXPECT_EQ(rec.attributes(3).value().int_value(), 4111111111111111);
  EXPECT_EQ(rec.body().string_value(), "body [masked_secret]");

  // An excluded body is left alone, attributes are still masked; excluding a map spares all of
  // it.
  auto q = started({{"secret", "s3cr3t\\w*"}}, {"body", "attributes.user"});
  pdata::LogsData again;
  auto* rec2 = again->add_resource_logs()->add_scope_logs()->add_log_records();
  put(rec2->mutable_attributes(), "plain", "s3cr3t");
  rec2->add_attributes()->CopyFrom(rec.attributes(0));
  (*rec2->mutable_attributes()
        ->Mutable(1)
        ->mutable_value()
        ->mutable_kvlist_value()
        ->mutable_values())[0]
      .mutable_value()
      ->set_string_value("s3cr3tJ");
  rec2->mutable_body()->mutable_kvlist_value()->add_values()->set_key("k");
  rec2->mutable_body()
      ->mutable_kvlist_value()
      ->mutable_values(0)
      ->mutable_value()
      ->set_string_value("s3cr3t");
  auto out2 = q->processLogs(platform::RequestContext::background(), std::move(again));
  const auto& r2 = (*out2)->resource_logs(0).scope_logs(0).log_records(0);
  EXPECT_EQ(str(r2.attributes(), 0), "[masked_secret]");
  EXPECT_EQ(str(r2.attributes(1).value().kvlist_value().values(), 0), "s3cr3tJ");
  EXPECT_EQ(str(r2.body().kvlist_value().values(), 0), "s3cr3t");
}

TEST(MaskSignals, TracesAndMetricsMaskResourceAndRecordAttributesOnly) {
  auto p = started({{"secret", "s3cr3t"}});
  pdata::TracesData td;
  auto* rs = td->add_resource_spans();
  put(rs->mutable_resource()->mutable_attributes(), "r", "s3cr3t");
  auto* ss = rs->add_scope_spans();
  put(ss->mutable_scope()->mutable_attributes(), "s", "s3cr3t");
  auto* span = ss->add_spans();
  span->set_name("s3cr3t");
  put(span->mutable_attributes(), "a", "s3cr3t");
  put(span->add_events()->mutable_attributes(), "e", "s3cr3t");
  put(span->add_links()->mutable_attributes(), "l", "s3cr3t");
  auto traces = p->processTraces(platform::RequestContext::background(), std::move(td));
  ASSERT_TRUE(traces.ok());
  const auto& ors = (*traces)->resource_spans(0);
  EXPECT_EQ(str(ors.resource().attributes(), 0), "[masked_secret]");
  EXPECT_EQ(str(ors.scope_spans(0).scope().attributes(), 0), "s3cr3t");
  const auto& os = ors.scope_spans(0).spans(0);
  EXPECT_EQ(os.name(), "s3cr3t");
  EXPECT_EQ(str(os.attributes(), 0), "[masked_secret]");
  EXPECT_EQ(str(os.events(0).attributes(), 0), "s3cr3t");
  EXPECT_EQ(str(os.links(0).attributes(), 0), "s3cr3t");

  pdata::MetricsData md;
  auto* rm = md->add_resource_metrics();
  put(rm->mutable_resource()->mutable_attributes(), "r", "s3cr3t");
  auto* sm = rm->add_scope_metrics();
  auto* gauge = sm->add_metrics()->mutable_gauge()->add_data_points();
  put(gauge->mutable_attributes(), "a", "s3cr3t");
  put(gauge->add_exemplars()->mutable_filtered_attributes(), "x", "s3cr3t");
  put(sm->add_metrics()->mutable_sum()->add_data_points()->mutable_attributes(), "a", "s3cr3t");
  put(sm->add_metrics()->mutable_histogram()->add_data_points()->mutable_attributes(), "a",
      "s3cr3t");
  put(sm->add_metrics()->mutable_exponential_histogram()->add_data_points()->mutable_attributes(),
      "a", "s3cr3t");
  put(sm->add_metrics()->mutable_summary()->add_data_points()->mutable_attributes(), "a", "s3cr3t");
  sm->add_metrics()->set_name("empty");
  auto metrics = p->processMetrics(platform::RequestContext::background(), std::move(md));
  ASSERT_TRUE(metrics.ok());
  const auto& orm = (*metrics)->resource_metrics(0);
  EXPECT_EQ(str(orm.resource().attributes(), 0), "[masked_secret]");
  const auto& ms = orm.scope_metrics(0).metrics();
  EXPECT_EQ(str(ms[0].gauge().data_points(0).attributes(), 0), "[masked_secret]");
  EXPECT_EQ(str(ms[0].gauge().data_points(0).exemplars(0).filtered_attributes(), 0), "s3cr3t");
  EXPECT_EQ(str(ms[1].sum().data_points(0).attributes(), 0), "[masked_secret]");
  EXPECT_EQ(str(ms[2].histogram().data_points(0).attributes(), 0), "[masked_secret]");
  EXPECT_EQ(str(ms[3].exponential_histogram().data_points(0).attributes(), 0), "[masked_secret]");
  EXPECT_EQ(str(ms[4].summary().data_points(0).attributes(), 0), "[masked_secret]");
}

TEST(MaskFactory, AllSignalsAlphaAndRefusesForeignConfigs) {
  auto f = NewFactory();
  EXPECT_EQ(f->type().str(), "mask");
  EXPECT_EQ(f->LogsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->MetricsStability(), component::Stability::Alpha);
  EXPECT_EQ(f->TracesStability(), component::Stability::Alpha);
  platform::component::componenttest::expectRefusesForeignConfig(
      *f, "config is not of type maskprocessor.Config");
}

TEST(MaskString, ConcurrentProcessorsEachSeeExactlyTheirOwnRules) {
  // Processors built and used at once on many threads, half with the built-in rules and half with
  // configured ones of the same name but another pattern.
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 20; ++round) {
        const bool custom = (t + round) % 2 == 0;
        auto p = custom ? started({{"ssn", "secret-[0-9]+"}}) : started({});
        const std::string got = masked(*p, "ssn 123-45-6789 and secret-77");
        const std::string want =
            custom ? "ssn 123-45-6789 and [masked_ssn]" : "ssn [masked_ssn] and secret-77";
        if (got != want) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace morvex::components::maskprocessor
