#include "components/processor/lookupprocessor/processor.h"

#include <absl/time/clock.h>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "components/processor/lookupprocessor/cache.h"
#include "components/processor/lookupprocessor/internal/lookuptest/lookuptest.h"
#include "components/processor/lookupprocessor/lookup_testing.h"
#include "platform/otlpjson/otlpjson.h"

namespace morvex::components::lookupprocessor {
namespace {

namespace otlpjson = platform::otlpjson;
using ::testing::HasSubstr;

const RequestContext bg = RequestContext::background();

struct NoHost : component::ComponentHost {
  std::map<component::ComponentID, std::shared_ptr<component::Component>> GetExtensions()
      const override {
    return {};
  }
};

struct Running {
  testing::TempDir dir;
  testing::Logs logs;
  NoHost host;
  std::unique_ptr<lookupProcessor> p;

  explicit Running(Config cfg, component::Signal signal = component::Signal::Logs) {
    if (cfg.CSV == "hosts") {
      cfg.CSV = dir.write("hosts.csv", "host,team,host_owner\nh1,red,ann\nh2,blue,bob\n");
    }
    component::ProcessorSettings set;
    set.id = component::ComponentID::parse("lookup/t").value();
    set.telemetry.logger = logs.logger;
    p = std::make_unique<lookupProcessor>(set, std::move(cfg), signal);
  }
  ~Running() { EXPECT_TRUE(p->shutdown(bg).ok()); }
  Error start() { return p->start(bg, host); }
};

Config csvConfig(const std::string& context) {
  Config cfg;
  cfg.Context = context;
  cfg.Field = "host";
  cfg.CSV = "hosts";
  return cfg;
}

// Key attribute "host" = h1 in the resource, the record attributes and a map body.
constexpr const char* kLogs =
    R"({"resourceLogs":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
    R"("scopeLogs":[{"logRecords":[{"attributes":[{"key":"host","value":{"stringValue":"h1"}}],)"
    R"("body":{"kvlistValue":{"values":[{"key":"host","value":{"stringValue":"h1"}}]}}},)"
    R"({"body":{"stringValue":"host"}}]}]}]})";
constexpr const char* kTraces =
    R"({"resourceSpans":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
    R"("scopeSpans":[{"spans":[{"attributes":[{"key":"host","value":{"stringValue":"h1"}}],)"
    R"("events":[{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]}]}]}]}]})";
constexpr const char* kMetrics =
    R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]},)"
    R"("scopeMetrics":[{"metrics":[)"
    R"({"name":"g","gauge":{"dataPoints":[{"asInt":"1","attributes":[{"key":"host","value":{"stringValue":"h1"}}]}]}},)"
    R"({"name":"s","sum":{"dataPoints":[{"asInt":"1","attributes":[{"key":"host","value":{"stringValue":"h2"}}]}]}},)"
    R"({"name":"h","histogram":{"dataPoints":[{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]}]}},)"
    R"({"name":"e","exponentialHistogram":{"dataPoints":[{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]}]}},)"
    R"({"name":"m","summary":{"dataPoints":[{"attributes":[{"key":"host","value":{"stringValue":"h1"}}]}]}},)"
    R"({"name":"empty"}]}]}]})";

// How often "team" was written in the processed batch, or the error.
std::string teams(const std::string& text) {
  std::string out;
  for (size_t at = text.find("\"team\""); at != std::string::npos;
       at = text.find("\"team\"", at + 1)) {
    const size_t v = text.find("stringValue\":\"", at) + 14;
    if (!out.empty()) out.push_back(' ');
    out.append(text, v, text.find('"', v) - v);
  }
  return out;
}

std::string run(component::Signal signal, const std::string& context) {
  Running r(csvConfig(context), signal);
  Error e = r.start();
  if (e) return "start: " + e.text();
  auto arena = std::make_shared<platform::pdata::Arena>();
  switch (signal) {
    case component::Signal::Logs: {
      auto out = r.p->processLogs(bg, otlpjson::decodeLogs(kLogs, arena).value());
      if (!out.ok()) return out.error().text();
      return teams(otlpjson::encodeLogs(*out).value());
    }
    case component::Signal::Traces: {
      auto out = r.p->processTraces(bg, otlpjson::decodeTraces(kTraces, arena).value());
      if (!out.ok()) return out.error().text();
      return teams(otlpjson::encodeTraces(*out).value());
    }
    case component::Signal::Metrics: {
      auto out = r.p->processMetrics(bg, otlpjson::decodeMetrics(kMetrics, arena).value());
      if (!out.ok()) return out.error().text();
      return teams(otlpjson::encodeMetrics(*out).value());
    }
  }
  return "";
}

TEST(LookupProcessor, TraversalPerSignalAndContext) {
  using component::Signal;
  struct Case {
    Signal signal;
    std::string context, want;
  };
  const Case cases[] = {
      {Signal::Logs, "resource.attributes", "red"},
      {Signal::Logs, "attributes", "red"},
      {Signal::Logs, "body", "red"},  // the map body only; the string body is skipped
      {Signal::Logs, "Body", "invalid context"},
      {Signal::Traces, "resource.attributes", "red"},
      {Signal::Traces, "attributes", "red"},  // the span, not its event
      {Signal::Traces, "body", "invalid context"},
      {Signal::Metrics, "resource.attributes", "red"},
      {Signal::Metrics, "attributes", "red blue red red red"},
      {Signal::Metrics, "body", "invalid context"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(c.signal, c.context), c.want)
        << component::signalName(c.signal) << " " << c.context;
  }
}

TEST(LookupProcessor, EnrichmentOfOneMap) {
  Running r(csvConfig("attributes"));
  ASSERT_TRUE(r.start().ok());
  struct Case {
    std::string attrs, want;
  };
  // Attributes as key=value (i: an integer), in stored order.
  const Case cases[] = {
      {"", ""},
      {"other=h1", "other=h1"},
      {"host=i:1", "host=i:1"},
      {"team=x host=h1 host=h2", "team=red host=h1 host=h2 host_owner=ann"},
      {"host=h9", "host=h9"},
  };
  for (const auto& c : cases) {
    auto arena = platform::pdata::newArena();
    platform::pdata::KeyValues& kvs =
        *platform::pdata::make<platform::pdata::LogRecord>(arena.get())->mutable_attributes();
    std::istringstream in(c.attrs);
    for (std::string kv; in >> kv;) {
      auto* e = kvs.Add();
      e->set_key(kv.substr(0, kv.find('=')));
      std::string v = kv.substr(kv.find('=') + 1);
      if (v.starts_with("i:")) {
        e->mutable_value()->set_int_value(std::stoi(v.substr(2)));
      } else {
        e->mutable_value()->set_string_value(v);
      }
    }
    EXPECT_TRUE(r.p->addLookupValues(bg, platform::pdata::AttributeMap(&kvs)).ok());
    std::string got;
    for (const auto& e : kvs) {
      if (!got.empty()) got += ' ';
      got.append(e.key()).append("=");
      if (e.value().has_int_value()) {
        got.append("i:").append(std::to_string(e.value().int_value()));
      } else {
        got.append(e.value().string_value());
      }
    }
    EXPECT_EQ(got, c.want) << c.attrs;
  }
  auto missing = r.logs.with("Could not find value in source");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_THAT(missing[0], HasSubstr(R"("level":"debug")"));
  EXPECT_THAT(missing[0], HasSubstr(R"("value":"h9","error":"key not found")"));
}

TEST(LookupProcessor, AResidentSourceIsLoadedBeforeStartReturns) {
  Running r(csvConfig("attributes"));
  ASSERT_TRUE(r.start().ok());
  auto got = r.p->currentSource()->Lookup(bg, "h2");
  ASSERT_TRUE(got.ok()) << got.error().text();
  EXPECT_EQ(*getField(**got, "team"), "blue");
  EXPECT_EQ(r.logs.with("source reload check complete").size(), 1u);
}

TEST(LookupProcessor, CacheSettingsOnAResidentSourceAreWarnedAbout) {
  for (const auto& given : {std::set<std::string>{}, std::set<std::string>{"cache_ttl"},
                            std::set<std::string>{"storage", "cache_enabled"}}) {
    Config cfg = csvConfig("attributes");
    cfg.cacheKeysSet = given;
    Running r(cfg);
    ASSERT_TRUE(r.start().ok());
    auto warned = r.logs.with("cache settings do not apply");
    if (given.empty()) {
      EXPECT_TRUE(warned.empty());
      continue;
    }
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_THAT(warned[0],
                HasSubstr("\"cache settings do not apply to a csv source and are ignored; setting "
                          "them with 'csv' becomes a configuration error in a future release\""));
    EXPECT_THAT(warned[0], HasSubstr(given.size() == 1 ? R"("keys":"cache_ttl")"
                                                       : R"("keys":"cache_enabled, storage")"));
  }
}

TEST(LookupProcessor, AFailedLoadIsLoggedAndRecordsPassUnchanged) {
  Config cfg = csvConfig("attributes");
  cfg.CSV = "/nonexistent/x.csv";
  Running r(cfg);
  ASSERT_TRUE(r.start().ok());
  auto failed = r.logs.with("failed to load source");
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_THAT(failed[0], HasSubstr(R"("level":"error")"));
  EXPECT_THAT(failed[0], HasSubstr("stat file: stat /nonexistent/x.csv"));
  EXPECT_EQ(run(component::Signal::Logs, "attributes"), "red");  // a good file, for contrast
  auto still = r.p->currentSource()->Lookup(bg, "h1");
  EXPECT_EQ(still.error().text(), "lookup source not loaded");
}

TEST(LookupProcessor, ShutdownWithoutAStartedSourceReturnsNoError) {
  Config cfg;
  cfg.Context = "attributes";
  cfg.Field = "f";
  Running r(cfg);
  EXPECT_EQ(r.start().text(),
            "failed to create lookup source: must specify one of 'csv', 'json', 'redis', 'api', "
            "or 'puppetdb' configuration");
  EXPECT_TRUE(r.p->shutdown(bg).ok());
}

TEST(LookupProcessor, NetworkSourcesSitBehindTheCacheEvenWhenItIsOff) {
  Config cfg;
  cfg.Context = "attributes";
  cfg.Field = "f";
  cfg.Redis.emplace();
  cfg.Redis->Address = "127.0.0.1:1";
  cfg.CacheEnabled = false;
  {
    Running r(cfg);
    ASSERT_TRUE(r.start().ok());
    EXPECT_NE(dynamic_cast<LookupCache*>(r.p->currentSource().get()), nullptr);
  }
  cfg.CacheEnabled = true;
  cfg.Storage.emplace();
  ASSERT_TRUE(cfg.Storage->unmarshalText("file_storage/x").ok());
  Running r(cfg);
  EXPECT_EQ(r.start().text(),
            "failed to create lookup cache: failed to get storage client: storage extension "
            "'file_storage/x' not found");
  EXPECT_EQ(r.p->currentSource(), nullptr);
}

// Polls `done` for up to 5 s.
bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

TEST(LookupProcessor, TheReloadTaskPicksUpAChangedFileUntilShutdown) {
  Config cfg = csvConfig("attributes");
  cfg.ReloadInterval = absl::Milliseconds(20);
  Running r(cfg);
  const std::string path = r.dir.path() + "/hosts.csv";
  struct timespec old[2] = {{1000, 0}, {1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  ASSERT_TRUE(r.start().ok());
  auto team = [&] {
    auto got = r.p->currentSource()->Lookup(bg, "h1");
    return got.ok() ? *getField(**got, "team") : got.error().text();
  };
  EXPECT_EQ(team(), "red");
  r.dir.write("hosts.csv", "host,team\nh1,green\n");
  struct timespec newer[2] = {{2000, 0}, {2000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), newer, 0), 0);
  EXPECT_TRUE(eventually([&] { return team() == "green"; })) << team();
  EXPECT_TRUE(
      eventually([&] { return r.logs.with("csv unchanged, skipping reload").size() >= 2; }));
  ASSERT_TRUE(r.p->shutdown(bg).ok());
  const size_t after = r.logs.sink->lines().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(r.logs.sink->lines().size(), after);  // no load after shutdown
}

TEST(LookupProcessor, ShutdownEndsAReloadInFlight) {
  std::atomic<int> served{0};
  lookuptest::HTTPServer pdb([&](const lookuptest::HTTPRequest&) {
    lookuptest::HTTPAnswer a;
    a.body = R"([{"certname":"h1","facts.team":"red"}])";
    if (served++ > 0) a.delay = absl::Seconds(20);  // every reload stalls
    return a;
  });
  Config cfg;
  cfg.Context = "attributes";
  cfg.Field = "host";
  cfg.ReloadInterval = absl::Milliseconds(20);
  cfg.PuppetDB.emplace();
  cfg.PuppetDB->Endpoint = pdb.url();
  cfg.PuppetDB->Facts = {{"facts.team", "team"}};
  Running r(cfg);
  ASSERT_TRUE(r.start().ok());
  EXPECT_TRUE(r.p->currentSource()->Lookup(bg, "h1").ok());  // loaded before start returned
  ASSERT_TRUE(eventually([&] { return served.load() >= 2; }));
  const absl::Time t0 = absl::Now();
  ASSERT_TRUE(r.p->shutdown(bg).ok());
  EXPECT_LT(absl::Now() - t0, absl::Seconds(1));
}

TEST(LookupProcessor, ReloadPeriodDefaults) {
  Config cfg = csvConfig("attributes");
  EXPECT_EQ(Running(cfg).p->reloadPeriod(), absl::Seconds(60));
  cfg.PuppetDB.emplace();
  EXPECT_EQ(Running(cfg).p->reloadPeriod(), absl::Minutes(30));
  cfg.ReloadInterval = absl::Seconds(7);
  EXPECT_EQ(Running(cfg).p->reloadPeriod(), absl::Seconds(7));
}

}  // namespace
}  // namespace morvex::components::lookupprocessor
