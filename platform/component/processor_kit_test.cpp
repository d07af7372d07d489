#include "platform/component/processor_kit.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/component/componenttest/componenttest.h"
#include "platform/component/config_record.h"

namespace platform::component {
namespace {

struct Inner {
  int64_t depth = 0;
  static const confmap::Fields<Inner>& configFields() {
    static const confmap::Fields<Inner> fields{{"depth", &Inner::depth}};
    return fields;
  }
};

class KitConfig : public ConfigRecord<KitConfig> {
 public:
  std::string label = "x";
  Inner inner;
  static const confmap::Fields<KitConfig>& configFields() {
    static const confmap::Fields<KitConfig> fields{{"label", &KitConfig::label},
                                                   {"inner", &KitConfig::inner}};
    return fields;
  }
};

// What the instances of one test did, in order.
struct Journal {
  std::vector<std::string> events;
};

// Logs and traces, with start and shutdown; it adds one resource to every logs batch.
class Full {
 public:
  Full(std::shared_ptr<Journal> j, std::string label)
      : j_(std::move(j)), label_(std::move(label)) {}
  Result<pdata::LogsData> processLogs(const RequestContext&, pdata::LogsData ld) {
    j_->events.push_back("logs " + label_);
    ld->add_resource_logs();
    return ld;
  }
  Result<pdata::TracesData> processTraces(const RequestContext&, pdata::TracesData) {
    j_->events.push_back("traces");
    return errSkipProcessingData;
  }
  Error start(const RequestContext&, ComponentHost&) {
    j_->events.push_back("start");
    return {};
  }
  Error shutdown(const RequestContext&) {
    j_->events.push_back("shutdown");
    return errors::make("shutdown failed");
  }

 private:
  std::shared_ptr<Journal> j_;
  std::string label_;
};

// Metrics only, nothing else.
struct Bare {
  Result<pdata::MetricsData> processMetrics(const RequestContext&, pdata::MetricsData md) const {
    return md;
  }
};

class Sink : public LogsConsumer {
 public:
  ConsumerCapabilities Capabilities() const override { return {}; }
  Error ConsumeLogs(const RequestContext&, pdata::LogsData ld) override {
    got.push_back(std::move(ld));
    return {};
  }
  std::vector<pdata::LogsData> got;
};

class NoHost : public ComponentHost {
 public:
  std::map<ComponentID, std::shared_ptr<Component>> GetExtensions() const override { return {}; }
};

const Error errWrong = errors::make("config is not of type kit.Config");

std::shared_ptr<const ProcessorFactory> fullFactory(std::shared_ptr<Journal> j) {
  return makeProcessorFactory<KitConfig>(
      {.type = "full",
       .signals = {{Signal::Logs, Stability::Beta}, {Signal::Traces, Stability::Alpha}},
       .capabilities = {.MutatesData = true},
       .wrongConfig = refuseWith(errWrong),
       .alias = "oldfull",
       .doc = "Keeps a journal."},
      [j](const ProcessorSettings&, const KitConfig& cfg) -> Result<std::shared_ptr<Full>> {
        if (cfg.label.empty()) return errors::make("label must not be empty");
        return std::make_shared<Full>(j, cfg.label);
      });
}

TEST(ProcessorKit, DescribesTheTypeFromItsDescription) {
  auto f = fullFactory(std::make_shared<Journal>());
  EXPECT_EQ(f->type().str(), "full");
  EXPECT_EQ(f->alias(), "oldfull");
  EXPECT_EQ(f->doc(), "Keeps a journal.");
  EXPECT_EQ(f->LogsStability(), Stability::Beta);
  EXPECT_EQ(f->TracesStability(), Stability::Alpha);
  EXPECT_EQ(f->MetricsStability(), Stability::Undefined);
  auto cfg = f->CreateDefaultConfig();
  ASSERT_NE(dynamic_cast<KitConfig*>(cfg.get()), nullptr);
  EXPECT_EQ(cfg->describe(), "{Label:x Inner:{Depth:0}}");

  const KitConfig k;
  auto m = f->CreateMetrics(RequestContext::background(), {}, k, nullptr);
  ASSERT_FALSE(m.ok());
  EXPECT_TRUE(errors::is(m.error(), errDataTypeIsNotSupported));
  componenttest::expectRefusesForeignConfig(*f, "config is not of type kit.Config");
}

// Passes every batch of every signal on as it came.
struct PassAll {
  Result<pdata::LogsData> processLogs(const RequestContext&, pdata::LogsData b) const { return b; }
  Result<pdata::MetricsData> processMetrics(const RequestContext&, pdata::MetricsData b) const {
    return b;
  }
  Result<pdata::TracesData> processTraces(const RequestContext&, pdata::TracesData b) const {
    return b;
  }
};

TEST(ProcessorKit, EverySignalListsEachSignalAtOneStability) {
  auto f = makeProcessorFactory<KitConfig>(
      {.type = "every",
       .signals = everySignal(Stability::Development),
       .capabilities = {.MutatesData = false},
       .wrongConfig = refuseWith(errWrong)},
      [](const ProcessorSettings&, const KitConfig&) { return std::make_shared<PassAll>(); });
  EXPECT_EQ(f->LogsStability(), Stability::Development);
  EXPECT_EQ(f->MetricsStability(), Stability::Development);
  EXPECT_EQ(f->TracesStability(), Stability::Development);
}

TEST(ProcessorKit, TheRecordDecodesStrictlyFromItsFieldList) {
  KitConfig k;
  pdata::DynamicMap settings{
      {"label", pdata::DynamicValue::ofString("y")},
      {"inner",
       pdata::DynamicValue::ofMap(pdata::DynamicMap{{"depth", pdata::DynamicValue::ofInt(3)}})}};
  ASSERT_TRUE(k.unmarshal(confmap::Conf(settings)).ok());
  EXPECT_EQ(k.describe(), "{Label:y Inner:{Depth:3}}");
  Error bad = k.unmarshal(confmap::Conf(pdata::DynamicMap{{"lable", pdata::DynamicValue()}}));
  EXPECT_NE(bad.text().find("has invalid keys: lable"), std::string::npos) << bad.text();
}

TEST(ProcessorKit, WiresProcessStartAndShutdownOfTheInstance) {
  auto journal = std::make_shared<Journal>();
  auto f = fullFactory(journal);
  KitConfig cfg;
  cfg.label = "a";
  auto ctx = RequestContext::background();
  auto sink = std::make_shared<Sink>();
  auto p = f->CreateLogs(ctx, {}, cfg, sink);
  ASSERT_TRUE(p.ok()) << p.error().text();
  EXPECT_TRUE((*p)->Capabilities().MutatesData);
  NoHost host;
  ASSERT_TRUE((*p)->Start(ctx, host).ok());
  ASSERT_TRUE((*p)->ConsumeLogs(ctx, pdata::LogsData()).ok());
  ASSERT_EQ(sink->got.size(), 1u);
  EXPECT_EQ(sink->got[0]->resource_logs_size(), 1);
  EXPECT_EQ((*p)->Shutdown(ctx).text(), "shutdown failed");

  // Every create builds its own instance; errSkipProcessingData forwards nothing.
  struct TraceSink : TracesConsumer {
    ConsumerCapabilities Capabilities() const override { return {}; }
    Error ConsumeTraces(const RequestContext&, pdata::TracesData) override {
      ADD_FAILURE() << "nothing is forwarded";
      return {};
    }
  };
  auto t = f->CreateTraces(ctx, {}, cfg, std::make_shared<TraceSink>());
  ASSERT_TRUE(t.ok());
  EXPECT_TRUE((*t)->ConsumeTraces(ctx, pdata::TracesData()).ok());
  EXPECT_EQ(journal->events, (std::vector<std::string>{"start", "logs a", "shutdown", "traces"}));

  // A failing build is the create function's error.
  cfg.label.clear();
  EXPECT_EQ(f->CreateLogs(ctx, {}, cfg, sink).error().text(), "label must not be empty");
}

// A record of another type is refused with its %+v text unless the type says otherwise.
TEST(ProcessorKit, AnInstanceWithoutHooksAndPlainCapabilities) {
  auto f = makeProcessorFactory<KitConfig>(
      {.type = "bare",
       .signals = {{Signal::Metrics, Stability::Development}},
       .capabilities = {.MutatesData = false}},
      [](const ProcessorSettings&, const KitConfig&) { return std::make_shared<Bare>(); });
  struct MetricSink : MetricsConsumer {
    ConsumerCapabilities Capabilities() const override { return {}; }
    Error ConsumeMetrics(const RequestContext&, pdata::MetricsData) override { return {}; }
  };
  auto ctx = RequestContext::background();
  auto p = f->CreateMetrics(ctx, {}, KitConfig{}, std::make_shared<MetricSink>());
  ASSERT_TRUE(p.ok());
  EXPECT_FALSE((*p)->Capabilities().MutatesData);
  NoHost host;
  EXPECT_TRUE((*p)->Start(ctx, host).ok());
  EXPECT_TRUE((*p)->Shutdown(ctx).ok());
  EXPECT_EQ(f->CreateMetrics(ctx, {}, KitConfig{}, nullptr).error().text(), "nil next Consumer");

  struct Foreign : ConfigRecord<Foreign> {
    int64_t n = 7;
    static const confmap::Fields<Foreign>& configFields() {
      static const confmap::Fields<Foreign> fields{{"n", &Foreign::n}};
      return fields;
    }
  };
  EXPECT_EQ(f->CreateMetrics(ctx, {}, Foreign{}, nullptr).error().text(),
            "invalid config type: {N:7}");
}

// A record with a check of its own.
class CheckedConfig : public ConfigRecord<CheckedConfig> {
 public:
  std::string label = "x";
  static const confmap::Fields<CheckedConfig>& configFields() {
    static const confmap::Fields<CheckedConfig> fields{{"label", &CheckedConfig::label}};
    return fields;
  }
  Error Validate() const override {
    return label.empty() ? errors::make("label must not be empty") : Error{};
  }
};

// A type that validates has its record checked before the build function runs, after the check
// for a next consumer; one that does not leaves Validate() to its tests.
TEST(ProcessorKit, ValidatesTheRecordWhereTheTypeSaysSo) {
  struct MetricSink : MetricsConsumer {
    ConsumerCapabilities Capabilities() const override { return {}; }
    Error ConsumeMetrics(const RequestContext&, pdata::MetricsData) override { return {}; }
  };
  auto ctx = RequestContext::background();
  CheckedConfig empty;
  empty.label.clear();
  for (bool validates : {true, false}) {
    int built = 0;
    auto plain = makeProcessorFactory<CheckedConfig>(
        {.type = "plain",
         .signals = {{Signal::Metrics, Stability::Alpha}},
         .capabilities = {},
         .validates = validates},
        [&built](const ProcessorSettings&, const CheckedConfig&) {
          ++built;
          return std::make_shared<Bare>();
        });
    auto made = plain->CreateMetrics(ctx, {}, empty, std::make_shared<MetricSink>());
    EXPECT_EQ(made.ok(), !validates);
    EXPECT_EQ(built, validates ? 0 : 1);
    if (validates) {
      EXPECT_EQ(made.error().text(), "label must not be empty");
    }
    EXPECT_TRUE(plain->CreateMetrics(ctx, {}, CheckedConfig{}, std::make_shared<MetricSink>()).ok());
  }
  auto withNext = makeProcessorFactory<CheckedConfig>(
      {.type = "with_next",
       .signals = {{Signal::Metrics, Stability::Alpha}},
       .capabilities = {},
       .validates = true},
      [](const ProcessorSettings&, const CheckedConfig&,
         std::shared_ptr<MetricsConsumer>) { return std::make_shared<Bare>(); });
  EXPECT_EQ(withNext->CreateMetrics(ctx, {}, empty, nullptr).error().text(), "nil next Consumer");
  EXPECT_EQ(withNext->CreateMetrics(ctx, {}, empty, std::make_shared<MetricSink>()).error().text(),
            "label must not be empty");
}

// One resource more in every batch of every signal; two in a logs batch, by its own function.
struct Stamper {
  template <class Batch>
  Result<Batch> process(const RequestContext&, Batch b) const {
    pdata::mutableResources(b)->Add();
    return b;
  }
  Result<pdata::LogsData> processLogs(const RequestContext& ctx, pdata::LogsData ld) const {
    ld->add_resource_logs();
    return process(ctx, std::move(ld));
  }
};

// Keeps the batches of one signal it is given.
template <class Batch>
struct KeepingBase : ConsumerOf<Batch> {
  ConsumerCapabilities Capabilities() const override { return {}; }
  Error consumeBatch(const RequestContext&, Batch b) {
    got.push_back(std::move(b));
    return {};
  }
  std::vector<Batch> got;
};
template <class Batch>
using Keeping = typename SignalOf<Batch>::template Implementing<KeepingBase<Batch>>;

TEST(ProcessorKit, OneProcessFunctionServesEverySignalThatHasNoneOfItsOwn) {
  auto f = makeProcessorFactory<KitConfig>(
      {.type = "stamper",
       .signals = everySignal(Stability::Alpha),
       .capabilities = {.MutatesData = true},
       .wrongConfig = refuseWith(errWrong)},
      [](const ProcessorSettings&, const KitConfig&) { return std::make_shared<Stamper>(); });
  auto ctx = RequestContext::background();
  std::vector<int> resources;
  forEachSignal([&]<class Batch>(std::type_identity<Batch>) {
    auto sink = std::make_shared<Keeping<Batch>>();
    auto p = f->create<Batch>(ctx, {}, KitConfig{}, sink);
    ASSERT_TRUE(p.ok()) << p.error().text();
    ASSERT_TRUE(SignalOf<Batch>::consume(**p, ctx, Batch()).ok());
    ASSERT_EQ(sink->got.size(), 1u);
    resources.push_back(pdata::mutableResources(sink->got[0])->size());
  });
  EXPECT_EQ(resources, (std::vector<int>{2, 1, 1}));
}

// Hands every batch on by itself, with a mark, and keeps its next consumer for later.
class Forwarder {
 public:
  explicit Forwarder(std::shared_ptr<LogsConsumer> next) : next(std::move(next)) {}
  Error consumeLogs(const RequestContext& ctx, pdata::LogsData ld) {
    ld->add_resource_logs();
    return next->ConsumeLogs(ctx, std::move(ld));
  }
  std::shared_ptr<LogsConsumer> next;
};

TEST(ProcessorKit, AnInstanceBuiltWithItsNextConsumerForwardsItself) {
  std::shared_ptr<Forwarder> built;
  auto f = makeProcessorFactory<KitConfig>(
      {.type = "forwarder",
       .signals = {{Signal::Logs, Stability::Alpha}},
       .capabilities = {.MutatesData = false},
       .wrongConfig = refuseWith(errWrong)},
      [&built](const ProcessorSettings&, const KitConfig&, std::shared_ptr<LogsConsumer> next) {
        built = std::make_shared<Forwarder>(std::move(next));
        return built;
      });
  auto ctx = RequestContext::background();
  auto sink = std::make_shared<Sink>();
  auto p = f->CreateLogs(ctx, {}, KitConfig{}, sink);
  ASSERT_TRUE(p.ok()) << p.error().text();
  ASSERT_NE(built, nullptr);
  EXPECT_EQ(built->next, sink);
  ASSERT_TRUE((*p)->ConsumeLogs(ctx, pdata::LogsData()).ok());
  // Forwarded once, by the instance.
  ASSERT_EQ(sink->got.size(), 1u);
  EXPECT_EQ(sink->got[0]->resource_logs_size(), 1);

  // The next consumer's refusal is the processor's answer.
  struct Refuser : LogsConsumer {
    ConsumerCapabilities Capabilities() const override { return {}; }
    Error ConsumeLogs(const RequestContext&, pdata::LogsData) override {
      return errors::make("full");
    }
  };
  auto r = f->CreateLogs(ctx, {}, KitConfig{}, std::make_shared<Refuser>());
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)->ConsumeLogs(ctx, pdata::LogsData()).text(), "full");
  EXPECT_EQ(f->CreateLogs(ctx, {}, KitConfig{}, nullptr).error().text(), "nil next Consumer");
  // It forwards during its consume call only, as every type does unless it says otherwise.
  EXPECT_FALSE(f->forwardsLater());
  EXPECT_FALSE(fullFactory(std::make_shared<Journal>())->forwardsLater());
}

// Keeps what it is given and hands it on later, by itself, to the consumer its build was given.
class Holder {
 public:
  Holder(Signal made, std::shared_ptr<LogsConsumer> next) : made(made), next_(std::move(next)) {}
  Result<pdata::LogsData> processLogs(const RequestContext&, pdata::LogsData ld) {
    held_.push_back(std::move(ld));
    return errSkipProcessingData;
  }
  Result<pdata::TracesData> processTraces(const RequestContext&, pdata::TracesData td) {
    return td;
  }
  Error flush(const RequestContext& ctx) {
    for (auto& b : held_) {
      if (Error e = next_->ConsumeLogs(ctx, std::move(b))) return e;
    }
    held_.clear();
    return {};
  }
  const Signal made;

 private:
  std::shared_ptr<LogsConsumer> next_;
  std::vector<pdata::LogsData> held_;
};

TEST(ProcessorKit, AGenericBuildGetsEachSignalsNextConsumer) {
  std::vector<std::shared_ptr<Holder>> made;
  auto f = makeProcessorFactory<KitConfig>(
      {.type = "holder",
       .signals = {{Signal::Logs, Stability::Alpha}, {Signal::Traces, Stability::Alpha}},
       .capabilities = {.MutatesData = false},
       .wrongConfig = refuseWith(errWrong),
       .forwardsLater = true},
      [&made](const ProcessorSettings&, const KitConfig&, NextConsumer auto next) {
        std::shared_ptr<LogsConsumer> logs;
        if constexpr (std::is_same_v<decltype(next), std::shared_ptr<LogsConsumer>>) logs = next;
        made.push_back(std::make_shared<Holder>(signalOf(next), logs));
        return made.back();
      });
  auto ctx = RequestContext::background();
  auto sink = std::make_shared<Sink>();
  auto p = f->CreateLogs(ctx, {}, KitConfig{}, sink);
  ASSERT_TRUE(p.ok()) << p.error().text();
  ASSERT_TRUE((*p)->ConsumeLogs(ctx, pdata::LogsData()).ok());
  ASSERT_TRUE((*p)->ConsumeLogs(ctx, pdata::LogsData()).ok());
  EXPECT_TRUE(sink->got.empty());
  ASSERT_TRUE(made.at(0)->flush(ctx).ok());
  EXPECT_EQ(sink->got.size(), 2u);

  struct TraceSink : TracesConsumer {
    ConsumerCapabilities Capabilities() const override { return {}; }
    Error ConsumeTraces(const RequestContext&, pdata::TracesData) override { return {}; }
  };
  ASSERT_TRUE(f->CreateTraces(ctx, {}, KitConfig{}, std::make_shared<TraceSink>()).ok());
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->made, Signal::Logs);
  EXPECT_EQ(made[1]->made, Signal::Traces);
  // Its flush comes after the consume calls: the type says so.
  EXPECT_TRUE(f->forwardsLater());
}

TEST(ProcessorKit, TheBuildSeesTheSignalItMakesFor) {
  std::vector<Signal> seen;
  auto f = makeProcessorFactory<KitConfig>(
      {.type = "seer",
       .signals = {{Signal::Metrics, Stability::Alpha}},
       .capabilities = {.MutatesData = false},
       .wrongConfig = refuseWith(errWrong)},
      [&seen](const ProcessorSettings&, const KitConfig&, Signal signal) {
        seen.push_back(signal);
        return std::make_shared<Bare>();
      });
  struct MetricSink : MetricsConsumer {
    ConsumerCapabilities Capabilities() const override { return {}; }
    Error ConsumeMetrics(const RequestContext&, pdata::MetricsData) override { return {}; }
  };
  ASSERT_TRUE(f->CreateMetrics(RequestContext::background(), {}, KitConfig{},
                               std::make_shared<MetricSink>())
                  .ok());
  EXPECT_EQ(seen, std::vector<Signal>{Signal::Metrics});
}

TEST(ProcessorKitDeathTest, AListedSignalWithoutItsProcessFunctionStopsTheProgram) {
  EXPECT_DEATH(makeProcessorFactory<KitConfig>({.type = "bare",
                                                .signals = {{Signal::Logs, Stability::Alpha}},
                                                .capabilities = {.MutatesData = false},
                                                .wrongConfig = refuseWith(errWrong)},
                                               [](const ProcessorSettings&, const KitConfig&) {
                                                 return std::make_shared<Bare>();
                                               }),
               "processor type \"bare\": logs are listed but the instance has no processLogs");
  EXPECT_DEATH(makeProcessorFactory<KitConfig>({.type = "no-dash",
                                                .signals = {},
                                                .capabilities = {.MutatesData = false},
                                                .wrongConfig = refuseWith(errWrong)},
                                               [](const ProcessorSettings&, const KitConfig&) {
                                                 return std::make_shared<Bare>();
                                               }),
               "invalid character");
  // Only an instance that holds its next consumer can hand batches on later.
  EXPECT_DEATH(makeProcessorFactory<KitConfig>({.type = "bare",
                                                .signals = {},
                                                .capabilities = {.MutatesData = false},
                                                .wrongConfig = refuseWith(errWrong),
                                                .forwardsLater = true},
                                               [](const ProcessorSettings&, const KitConfig&) {
                                                 return std::make_shared<Bare>();
                                               }),
               "processor type \"bare\": it forwards later but is not built with its next "
               "consumer");
}

}  // namespace
}  // namespace platform::component
