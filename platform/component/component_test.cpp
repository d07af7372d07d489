#include "platform/component/component.h"

#include <gtest/gtest.h>

#include "platform/component/adapter.h"
#include "platform/component/processor_kit.h"

namespace platform::component {
namespace {

TEST(ComponentType, ValidatesTheText) {
  struct Case {
    std::string in, err;
  } cases[] = {
      {"batch", ""},
      {"log_type_detection", ""},
      {"a" + std::string(62, '9'), ""},
      {"", "id must not be empty"},
      {"a" + std::string(63, '9'),
       "invalid character(s) in type \"a" + std::string(63, '9') + "\""},
      {"9lives", "invalid character(s) in type \"9lives\""},
      {"geo-ip", "invalid character(s) in type \"geo-ip\""},
      {"_x", "invalid character(s) in type \"_x\""},
      {"a b", "invalid character(s) in type \"a b\""},
  };
  for (const auto& c : cases) {
    auto t = ComponentType::make(c.in);
    if (c.err.empty()) {
      ASSERT_TRUE(t.ok()) << c.in;
      EXPECT_EQ(t->str(), c.in);
    } else {
      ASSERT_FALSE(t.ok()) << c.in;
      EXPECT_EQ(t.error().text(), c.err);
    }
  }
}

TEST(ComponentID, ParsesAndPrints) {
  auto id = ComponentID::parse("batch/0");
  ASSERT_TRUE(id.ok());
  EXPECT_EQ(id->type().str(), "batch");
  EXPECT_EQ(id->name(), "0");
  EXPECT_EQ(id->str(), "batch/0");
  EXPECT_EQ(ComponentID::parse(" nop ")->str(), "nop");
  EXPECT_EQ(ComponentID::parse("batch/").error().text(), "name must not be empty");
  EXPECT_EQ(ComponentID::parse("batch/a b").error().text(), "invalid character(s) in name \"a b\"");
  EXPECT_EQ(ComponentID::parse("/x").error().text(), "id must not be empty");
  EXPECT_LT(*ComponentID::parse("a/1"), *ComponentID::parse("b"));
}

TEST(Names, PrintAsTheFrameworkDoes) {
  EXPECT_EQ(signalName(Signal::Metrics), "metrics");
  EXPECT_EQ(kindName(ComponentKind::Processor), "Processor");
  EXPECT_EQ(stabilityName(Stability::Alpha), "Alpha");
}

// A consumer written once over the batch type: it keeps what reaches it.
template <class Batch>
class KeepBase : public ConsumerOf<Batch> {
 public:
  ConsumerCapabilities Capabilities() const override { return {}; }
  std::vector<Batch> got;

 protected:
  Error consumeBatch(const RequestContext&, Batch b) {
    got.push_back(std::move(b));
    return {};
  }
};
template <class Batch>
using Keep = typename SignalOf<Batch>::template Implementing<KeepBase<Batch>>;

TEST(SignalOf, NamesEachSignalAndCallsItsConsumer) {
  std::vector<std::string> names;
  forEachSignal([&]<class Batch>(std::type_identity<Batch>) {
    using S = SignalOf<Batch>;
    names.push_back(std::string(S::name) + " " + std::string(S::title) + " " +
                    std::string(S::single));
    EXPECT_EQ(signalName(S::signal), S::name);
    auto keep = std::make_shared<Keep<Batch>>();
    std::shared_ptr<ConsumerOf<Batch>> next = keep;
    EXPECT_EQ(signalOf(next), S::signal);
    Batch batch;
    batch->mutableItems()->Add();
    EXPECT_FALSE(S::consume(*next, RequestContext::background(), std::move(batch)));
    ASSERT_EQ(keep->got.size(), 1u) << S::name;
    EXPECT_EQ(keep->got[0]->items().size(), 1) << S::name;
  });
  EXPECT_EQ(names, (std::vector<std::string>{"logs Logs log", "metrics Metrics metric",
                                             "traces Traces trace"}));
}

using Sink = Keep<pdata::LogsData>;

TEST(ProcessorAdapter, ForwardsOnSuccessOnly) {
  auto sink = std::make_shared<Sink>();
  const Error refusal = errors::make("refused");
  int calls = 0;
  auto p = NewProcessorAdapter<pdata::LogsData>(
      sink, [&](const RequestContext&, pdata::LogsData ld) -> Result<pdata::LogsData> {
        ++calls;
        if (calls == 2) return refusal;
        if (calls == 3) return errSkipProcessingData;
        ld->add_resource_logs();
        return ld;
      });
  ASSERT_TRUE(p.ok());
  auto ctx = RequestContext::background();
  EXPECT_FALSE((*p)->ConsumeLogs(ctx, pdata::LogsData()));
  EXPECT_TRUE(errors::is((*p)->ConsumeLogs(ctx, pdata::LogsData()), refusal));
  EXPECT_FALSE((*p)->ConsumeLogs(ctx, pdata::LogsData()));
  ASSERT_EQ(sink->got.size(), 1u);
  EXPECT_EQ(sink->got[0]->resource_logs_size(), 1);
  EXPECT_TRUE((*p)->Capabilities().MutatesData);
}

TEST(ProcessorAdapter, RunsHooksAndRefusesANilNext) {
  struct Host : ComponentHost {
    std::map<ComponentID, std::shared_ptr<Component>> GetExtensions() const override { return {}; }
  } host;
  bool started = false, stopped = false;
  AdapterOptions o;
  o.start = [&](const RequestContext&, ComponentHost&) {
    started = true;
    return Error{};
  };
  o.shutdown = [&](const RequestContext&) {
    stopped = true;
    return errors::make("bye");
  };
  o.capabilities.MutatesData = false;
  struct Drop : MetricsConsumer {
    ConsumerCapabilities Capabilities() const override { return {}; }
    Error ConsumeMetrics(const RequestContext&, pdata::MetricsData) override { return {}; }
  };
  auto p = NewProcessorAdapter<pdata::MetricsData>(
      std::make_shared<Drop>(),
      [](const RequestContext&, pdata::MetricsData md) -> Result<pdata::MetricsData> { return md; },
      o);
  ASSERT_TRUE(p.ok());
  auto ctx = RequestContext::background();
  EXPECT_FALSE((*p)->Start(ctx, host));
  EXPECT_EQ((*p)->Shutdown(ctx).text(), "bye");
  EXPECT_TRUE(started && stopped);
  EXPECT_FALSE((*p)->Capabilities().MutatesData);
  auto bad = NewProcessorAdapter<pdata::TracesData>(
      nullptr,
      [](const RequestContext&, pdata::TracesData td) -> Result<pdata::TracesData> { return td; });
  EXPECT_TRUE(errors::is(bad.error(), errNilNextConsumer));
}

TEST(ProcessorFactory, UnsupportedSignalIsRefused) {
  ProcessorFactory f(*ComponentType::make("x"), [] { return std::unique_ptr<Config>(); });
  f.withLogs(
       [](const RequestContext&, const ProcessorSettings&, const Config&,
          std::shared_ptr<LogsConsumer> next) {
         return NewProcessorAdapter<pdata::LogsData>(
             next, [](const RequestContext&, pdata::LogsData ld) -> Result<pdata::LogsData> {
               return ld;
             });
       },
       Stability::Alpha)
      .withAlias("xx");
  EXPECT_EQ(f.alias(), "xx");
  EXPECT_EQ(f.LogsStability(), Stability::Alpha);
  EXPECT_EQ(f.MetricsStability(), Stability::Undefined);
  struct Cfg : Config {
    Error unmarshal(const confmap::Conf&) override { return {}; }
  } cfg;
  auto ctx = RequestContext::background();
  auto m = f.CreateMetrics(ctx, {}, cfg, nullptr);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error().text(), "telemetry type is not supported");
  EXPECT_TRUE(f.CreateLogs(ctx, {}, cfg, std::make_shared<Sink>()).ok());
}

}  // namespace
}  // namespace platform::component
