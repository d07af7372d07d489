// The transform road in process: request body in, status and body out, with test processors.
#include "api/transform.h"

#include <absl/time/clock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/component/adapter.h"
#include "platform/component/hand_on.h"
#include "platform/confmap/decode.h"
#include "platform/json/writer.h"
#include "platform/otelcol/factories.h"
#include "platform/otelcol/nop.h"
#include "platform/otlpjson/otlpjson.h"
#include "platform/pdata/attributes.h"
#include "platform/processors/nop/factory.h"

namespace morvex::api {
namespace {

namespace component = platform::component;
namespace errors = platform::errors;
namespace log = platform::log;

// Settings of the test processors.
struct TestConfig : component::Config {
  std::string attr = "seen";
  int64_t forwards = 1;
  platform::Error unmarshal(const platform::confmap::Conf& conf) override {
    static const platform::confmap::Fields<TestConfig> fields{{"attr", &TestConfig::attr},
                                                              {"forwards", &TestConfig::forwards}};
    return platform::confmap::decode(conf, *this, fields);
  }
};

std::atomic<int> shutdowns{0};
std::atomic<int> starts{0};
std::atomic<int> consumed{0};  // consume calls
std::atomic<long> arenaHolders{0};  // the most holders of its batch's arena a consume call saw

// Late and Soon forward from a thread of their own (after 1.3 s and 50 ms, as they tell their next
// consumer), Sleep forwards after 200 ms of work that does not look at the request, Stall waits
// for the request to end.
enum class Behaviour { Mark, Refuse, Throw, Late, Soon, Sleep, Stall, FailStart, FailCreate };

// A logs/metrics/traces processor whose behaviour the type chooses.
template <class P, class C, class Batch, auto Forward>
class TestProcessor : public P {
 public:
  TestProcessor(Behaviour b, TestConfig cfg, std::shared_ptr<C> next)
      : b_(b), cfg_(std::move(cfg)), next_(std::move(next)) {}
  ~TestProcessor() override {
    if (late_.joinable()) late_.join();
  }
  component::ConsumerCapabilities Capabilities() const override { return {true}; }
  platform::Error Start(const platform::RequestContext&, component::ComponentHost&) override {
    ++starts;
    if (b_ == Behaviour::FailStart) return errors::make("start failed: " + cfg_.attr);
    return {};
  }
  platform::Error Shutdown(const platform::RequestContext&) override {
    ++shutdowns;
    return {};
  }
  platform::Error consume(const platform::RequestContext& ctx, Batch b) {
    ++consumed;
    const long holders = b.arena().use_count();
    for (long seen = arenaHolders; holders > seen;) {
      if (arenaHolders.compare_exchange_weak(seen, holders)) break;
    }
    switch (b_) {
      case Behaviour::Refuse:
        return errors::make("refused by test");
      case Behaviour::Throw:
        throw std::runtime_error("boom");
      case Behaviour::Late:
      case Behaviour::Soon: {
        const absl::Duration after = absl::Milliseconds(b_ == Behaviour::Late ? 1300 : 50);
        component::tellHandOn(*next_, {after, after});
        late_ = std::thread([this, ctx, after, b = std::move(b)]() mutable {
          absl::SleepFor(after);
          // Late: the request is over by now, nobody waits for this answer.
          errors::discard(((*next_).*Forward)(ctx, std::move(b)));
        });
        return {};
      }
      case Behaviour::Sleep:
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        break;
      case Behaviour::Stall:
        ctx.waitUntil(absl::Now() + absl::Seconds(20));
        return ctx.err();
      default:
        break;
    }
    mark(b);
    for (int64_t i = 1; i < cfg_.forwards; ++i) {
      if (Error err = ((*next_).*Forward)(ctx, b.clone())) return err;
    }
    return ((*next_).*Forward)(ctx, std::move(b));
  }

 private:
  void mark(Batch& b) {
    if constexpr (std::is_same_v<Batch, pdata::LogsData>) {
      for (auto& rl : *b->mutable_resource_logs()) {
        pdata::AttributeMap(rl.mutable_resource()->mutable_attributes()).putStr(cfg_.attr, "1");
      }
    }
  }
  Behaviour b_;
  TestConfig cfg_;
  std::shared_ptr<C> next_;
  std::thread late_;
};

struct TestLogs : TestProcessor<component::LogsProcessor, component::LogsConsumer, pdata::LogsData,
                                &component::LogsConsumer::ConsumeLogs> {
  using TestProcessor::TestProcessor;
  platform::Error ConsumeLogs(const platform::RequestContext& c, pdata::LogsData b) override {
    return consume(c, std::move(b));
  }
};
struct TestMetrics
    : TestProcessor<component::MetricsProcessor, component::MetricsConsumer, pdata::MetricsData,
                    &component::MetricsConsumer::ConsumeMetrics> {
  using TestProcessor::TestProcessor;
  platform::Error ConsumeMetrics(const platform::RequestContext& c, pdata::MetricsData b) override {
    return consume(c, std::move(b));
  }
};

std::shared_ptr<const component::ProcessorFactory> testFactory(const char* type, Behaviour b,
                                                               bool metrics = true) {
  auto f = std::make_shared<component::ProcessorFactory>(
      *component::ComponentType::make(type), [] { return std::make_unique<TestConfig>(); });
  if (b == Behaviour::Late || b == Behaviour::Soon) f->withForwardsLater();
  f->withLogs(
      [b](const platform::RequestContext&, const component::ProcessorSettings&,
          const component::Config& cfg, std::shared_ptr<component::LogsConsumer> next)
          -> Result<std::shared_ptr<component::LogsProcessor>> {
        if (b == Behaviour::FailCreate) return errors::make("cannot create");
        return std::shared_ptr<component::LogsProcessor>(
            std::make_shared<TestLogs>(b, dynamic_cast<const TestConfig&>(cfg), next));
      },
      component::Stability::Alpha);
  if (metrics) {
    f->withMetrics(
        [b](const platform::RequestContext&, const component::ProcessorSettings&,
            const component::Config& cfg, std::shared_ptr<component::MetricsConsumer> next)
            -> Result<std::shared_ptr<component::MetricsProcessor>> {
          return std::shared_ptr<component::MetricsProcessor>(
              std::make_shared<TestMetrics>(b, dynamic_cast<const TestConfig&>(cfg), next));
        },
        component::Stability::Alpha);
  }
  if (std::string(type) == "mark") f->withAlias("oldmark");
  return f;
}

class TransformRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    auto maps = platform::otelcol::makeFactories(
        {platform::otelcol::NewNopReceiverFactory()},
        {platform::processors::nop::NewFactory(), testFactory("mark", Behaviour::Mark),
         testFactory("refuse", Behaviour::Refuse), testFactory("explode", Behaviour::Throw),
         testFactory("late", Behaviour::Late), testFactory("soon", Behaviour::Soon),
         testFactory("sleep", Behaviour::Sleep), testFactory("stall", Behaviour::Stall),
         testFactory("failstart", Behaviour::FailStart),
         testFactory("failcreate", Behaviour::FailCreate),
         testFactory("logsonly", Behaviour::Mark, false)},
        {platform::otelcol::NewNopExporterFactory()});
    ASSERT_TRUE(maps.ok()) << maps.error().text();
    logger = log::Logger::create(log::Level::Debug, sink);
    factory = std::make_shared<const otelcomponent::Factory>(std::move(*maps), logger);
    shutdowns = 0;
    starts = 0;
    consumed = 0;
    arenaHolders = 0;
  }

  template <class API>
  payloads::Rendered post(std::string body, absl::Duration timeout = kDefaultRequestTimeout) {
    API api(logger, factory, timeout);
    Request r{platform::RequestContext::background(), "req-1",
              [](std::string_view) { return std::nullopt; }, std::move(body)};
    std::optional<payloads::Rendered> out;
    api.transformHandler(r, [&](const payloads::Rendered& x) {
      EXPECT_FALSE(out.has_value()) << "answered twice";
      out = x;
    });
    EXPECT_TRUE(out.has_value());
    return out.value_or(payloads::Rendered{0, ""});
  }

  payloads::Rendered postLogs(const std::string& processors, const std::string& payload = kLogs,
                              absl::Duration timeout = kDefaultRequestTimeout) {
    std::string body = "{\"otlp_json_payload\":";
    platform::json::appendString(body, payload);
    body += ",\"processors\":" + processors + "}";
    return post<logsAPI>(body, timeout);
  }

  // The started pipeline of a chain of processor types (no settings).
  std::unique_ptr<pipeline::Pipeline> pipelineOf(const std::vector<std::string>& types) {
    std::vector<payloads::Processor> chain;
    for (const auto& t : types) chain.push_back({t, pdata::DynamicValue()});
    auto p = constructPipeline(platform::RequestContext::background(), *factory, chain, "logs");
    if (!p.ok()) {
      ADD_FAILURE() << p.error().text();
      return nullptr;
    }
    return std::move(*p);
  }

  bool logged(std::string_view text) {
    for (const auto& l : sink->lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

  static constexpr const char* kLogs =
      R"({"resourceLogs":[{"resource":{"attributes":[{"key":"host","value":{"stringValue":"a"}}]},)"
      R"("scopeLogs":[{"logRecords":[{"timeUnixNano":"1","body":{"stringValue":"hello"}}]}]}]})";

  std::shared_ptr<log::MemorySink> sink = std::make_shared<log::MemorySink>();
  log::Logger logger;
  std::shared_ptr<const otelcomponent::Factory> factory;
};

std::string messageOf(const payloads::Rendered& r) {
  auto p = r.body.find("\"message\":\"");
  return p == std::string::npos ? "" : r.body.substr(p + 11, r.body.rfind("\"}") - p - 11);
}

TEST_F(TransformRoad, EmptyChainsReturnTheBatchUnchanged) {
  for (const char* chain :
       {"null", "[]", R"([{"type":"geoip"},{"type":"geoip","params":{"x":1}}])"}) {
    auto r = postLogs(chain);
    EXPECT_EQ(r.status, 200) << chain << r.body;
    EXPECT_NE(r.body.find("\"percent_change\":0,"), std::string::npos) << r.body;
    auto in = r.body.find("\"input_size_bytes\":");
    auto out = r.body.find("\"result_size_bytes\":");
    ASSERT_NE(in, std::string::npos);
    EXPECT_EQ(r.body.substr(in + 19, r.body.find(',', in) - in - 19),
              r.body.substr(out + 20, r.body.find('}', out) - out - 20));
  }
}

// The figures after the payload: the binary sizes of the batch as it came and as it is answered,
// and the change between them; with and without processors, for each signal.
TEST_F(TransformRoad, SizesAreTheBatchsBinarySizesBeforeAndAfterTheChain) {
  static constexpr const char* kMetrics =
      R"({"resourceMetrics":[{"scopeMetrics":[{"metrics":[{"name":"m","sum":{"dataPoints":[)"
      R"({"asInt":"-3","timeUnixNano":"9"}],"aggregationTemporality":2,"isMonotonic":true}}]}]}]})";
  static constexpr const char* kTraces =
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"traceId":"5b8efff798038103d269b633813fc60c",)"
      R"("spanId":"eee19b7ec3c1b100","name":"s","kind":-1,"flags":1,"status":{}}]}]}]})";
  static constexpr const char* kTwice =
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"a"},)"
      R"("body":{"intValue":"7"},"attributes":[{"key":"k","value":{"boolValue":true}}]}]}]}]})";
  static constexpr const char* kUnknown =
      R"({"resourceLogs":[{"scopeLogs":[{"logRecords":[{"body":{"stringValue":"a"},)"
      R"("unknown":[1,2]}]}]}]})";
  static constexpr const char* kStatusTwice =
      R"({"resourceSpans":[{"scopeSpans":[{"spans":[{"name":"s","status":{"code":2},)"
      R"("status":{"message":"m"}}]}]}]})";
  const auto binarySize = [](std::string_view signal, std::string_view json) -> size_t {
    auto arena = pdata::newArena();
    if (signal == "metrics")
      return pdata::OTLPSize(*platform::otlpjson::decodeMetrics(json, arena));
    if (signal == "traces") return pdata::OTLPSize(*platform::otlpjson::decodeTraces(json, arena));
    return pdata::OTLPSize(*platform::otlpjson::decodeLogs(json, arena));
  };
  const auto body = [](std::string_view payload, std::string_view chain) {
    std::string b = "{\"otlp_json_payload\":";
    platform::json::appendString(b, payload);
    b += ",\"processors\":";
    b += chain;
    b += "}";
    return b;
  };
  struct Case {
    std::string signal;
    std::string payload;
    std::string chain;
  } cases[] = {
      {"logs", kLogs, "[]"},
      {"logs", kLogs, R"([{"type":"geoip"}])"},
      {"logs", kLogs, R"([{"type":"mark"}])"},
      {"logs", kLogs, R"([{"type":"mark","params":{"forwards":2}}])"},
      {"logs", kLogs, R"([{"type":"nop"}])"},
      // Again: the chain comes from the cache.
      {"logs", kLogs, R"([{"type":"nop"}])"},
      {"metrics", kMetrics, "[]"},
      {"metrics", kMetrics, R"([{"type":"mark"}])"},
      {"traces", kTraces, "null"},
      {"traces", kTraces, R"([{"type":"nop"}])"},
      // Batches the decoder gives no size for (a message field given twice; a key it does not
      // know, which the second reader reads): the batch is walked for it.
      {"logs", kTwice, R"([{"type":"mark"}])"},
      {"logs", kUnknown, R"([{"type":"mark"}])"},
      {"traces", kStatusTwice, R"([{"type":"nop"}])"},
  };
  simdjson::dom::parser parser;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal + " " + c.chain);
    const auto r = c.signal == "logs"      ? post<logsAPI>(body(c.payload, c.chain))
                   : c.signal == "metrics" ? post<metricsAPI>(body(c.payload, c.chain))
                                           : post<traceAPI>(body(c.payload, c.chain));
    ASSERT_EQ(r.status, 200) << r.body;
    simdjson::dom::element answer;
    ASSERT_EQ(parser.parse(r.body).get(answer), simdjson::SUCCESS) << r.body;
    std::string_view payload;
    int64_t input = 0, result = 0;
    double percent = 0;
    ASSERT_EQ(answer["otlp_json_payload"].get(payload), simdjson::SUCCESS);
    ASSERT_EQ(answer["input_size_bytes"].get(input), simdjson::SUCCESS);
    ASSERT_EQ(answer["result_size_bytes"].get(result), simdjson::SUCCESS);
    ASSERT_EQ(answer["percent_change"].get(percent), simdjson::SUCCESS);
    const size_t wantInput = binarySize(c.signal, c.payload);
    const size_t wantResult = binarySize(c.signal, payload);
    ASSERT_GT(wantInput, 0u);
    EXPECT_EQ(input, static_cast<int64_t>(wantInput));
    EXPECT_EQ(result, static_cast<int64_t>(wantResult));
    EXPECT_EQ(percent, (static_cast<double>(wantResult) - static_cast<double>(wantInput)) /
                           static_cast<double>(wantInput));
  }
}

TEST_F(TransformRoad, EmptyPayloadHasZeroInputAndZeroPercent) {
  auto r = postLogs("[]", "{}");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            "{\"otlp_json_payload\":\"{}\",\"percent_change\":0,\"input_size_bytes\":0,"
            "\"result_size_bytes\":0}\n");
}

TEST_F(TransformRoad, ProcessorsRunInOrderWithTheirSettings) {
  auto r = postLogs(R"([{"type":"mark","params":{"attr":"first"}},{"type":"geoip"},)"
                    R"({"type":"oldmark","params":{"attr":"second"}}])");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("first"), std::string::npos);
  EXPECT_NE(r.body.find("second"), std::string::npos);
  EXPECT_EQ(starts, 2);
  EXPECT_EQ(shutdowns, 2);
}

TEST_F(TransformRoad, EveryStepIsHandedABatchThatHoldsItsArenaAlone) {
  // Neither the handler nor the pipeline holds on to the batch's arena while the steps run, so a
  // processor may keep what a batch it was handed holds where it lies.
  auto r = postLogs(R"([{"type":"mark","params":{"attr":"first"}},{"type":"soon"},)"
                    R"({"type":"mark","params":{"attr":"second"}}])");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("second"), std::string::npos);
  EXPECT_EQ(consumed, 3);
  EXPECT_EQ(arenaHolders, 1);
}

TEST_F(TransformRoad, ADroppingProcessorGivesAnEmptyBatchAfterItsStep) {
  auto r = postLogs(R"([{"type":"nop"},{"type":"mark"}])");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("\"otlp_json_payload\":\"{}\",\"percent_change\":-1,"), std::string::npos)
      << r.body;
  EXPECT_NE(r.body.find("\"result_size_bytes\":0}"), std::string::npos);
  EXPECT_EQ(starts, 1);     // nop has no counter; the mark processor was started...
  EXPECT_EQ(shutdowns, 1);  // ...and shut down, but never fed
}

TEST_F(TransformRoad, AStepWaitsOnlyForAProcessorThatMayForwardLater) {
  struct Case {
    std::vector<std::string> chain;
    uint64_t waits;  // steps that waited after their consume call
    bool output;     // the batch comes out
  };
  const Case cases[] = {
      {{"nop"}, 0, false},          // drops everything during its call: nothing more can come
      {{"mark", "nop"}, 0, false},  // the first step's output is taken at once
      {{"mark", "mark"}, 0, true},
      {{"soon", "mark"}, 1, true},   // forwards from its own thread within the wait
      {{"late", "mark"}, 0, false},  // forwards later than a second: not waited for
      {{"nop", "soon"}, 0, false},   // the chain ends at the empty step
  };
  for (const Case& c : cases) {
    std::string text;
    for (const auto& t : c.chain) text += t + " ";
    auto p = pipelineOf(c.chain);
    ASSERT_NE(p, nullptr) << text;
    auto in = platform::otlpjson::decodeLogs(kLogs, pdata::newArena(0));
    ASSERT_TRUE(in.ok());
    auto out = p->ProcessLogs(platform::RequestContext::background(), std::move(*in));
    ASSERT_TRUE(out.ok()) << text << out.error().text();
    EXPECT_EQ(p->stepWaits(), c.waits) << text;
    EXPECT_EQ((*out)->resource_logs_size() > 0, c.output) << text;
    EXPECT_TRUE(p->Shutdown(platform::RequestContext::background()).ok());
  }
}

TEST_F(TransformRoad, ADroppingChainAnswersAnEmptyBatchAtOnce) {
  const auto started = absl::Now();
  auto r = postLogs(R"([{"type":"nop"}])");
  const absl::Duration took = absl::Now() - started;
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("\"otlp_json_payload\":\"{}\",\"percent_change\":-1,"), std::string::npos)
      << r.body;
  // Far below the second a step may wait for a processor's timer.
  EXPECT_LT(took, absl::Milliseconds(500));
}

TEST_F(TransformRoad, ProcessingPastTheRequestTimeoutIsAnswered500AndStops) {
  const std::string deadline = "failed to process payload in pipeline: context deadline exceeded";
  struct Case {
    const char* chain;
    absl::Duration timeout;
    int status;
    std::string message;
    int consumed;  // steps fed
  };
  const Case cases[] = {
      // A step that waits on the request ends with it.
      {R"([{"type":"stall"}])", absl::Milliseconds(100), 500, deadline, 1},
      // A step that does not look at the request: the next step is not taken.
      {R"([{"type":"sleep"},{"type":"mark"},{"type":"mark"}])", absl::Milliseconds(100), 500,
       deadline, 1},
      // The last step's overrun fails the request as well.
      {R"([{"type":"mark"},{"type":"sleep"}])", absl::Milliseconds(100), 500, deadline, 2},
      // No limit with zero, and none reached.
      {R"([{"type":"sleep"},{"type":"mark"}])", absl::ZeroDuration(), 200, "", 2},
      {R"([{"type":"sleep"},{"type":"mark"}])", absl::Seconds(30), 200, "", 2},
  };
  for (const Case& c : cases) {
    sink->clear();
    consumed = 0;
    const auto started = absl::Now();
    auto r = postLogs(c.chain, kLogs, c.timeout);
    const absl::Duration took = absl::Now() - started;
    EXPECT_EQ(r.status, c.status) << c.chain << " " << r.body;
    EXPECT_EQ(messageOf(r), c.message) << c.chain;
    EXPECT_EQ(consumed, c.consumed) << c.chain;
    if (c.status == 500) {
      EXPECT_TRUE(logged("Failed to process payload in pipeline")) << c.chain;
      EXPECT_LT(took, absl::Seconds(5)) << c.chain;  // the stalled step waits 20 s otherwise
    }
  }
}

TEST_F(TransformRoad, SecondForwardIsMergedNotLost) {
  auto r = postLogs(R"([{"type":"mark","params":{"forwards":2}}])");
  ASSERT_EQ(r.status, 200) << r.body;
  // Both copies of the one resource arrive: the output holds two resources.
  size_t n = 0;
  for (size_t p = r.body.find("scopeLogs"); p != std::string::npos;
       p = r.body.find("scopeLogs", p + 1))
    ++n;
  EXPECT_EQ(n, 2u) << r.body;
}

TEST_F(TransformRoad, ALateForwardIsDroppedNotHandedToTheNextStep) {
  auto r = postLogs(R"([{"type":"late"},{"type":"mark"}])");
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_NE(r.body.find("\"result_size_bytes\":0}"), std::string::npos) << r.body;
  // The late thread forwards after the step ended; the processor's destructor waits for it, and the
  // channel drops its batch with a warning.
  EXPECT_TRUE(logged("Dropping batch forwarded outside its pipeline step"));
}

TEST_F(TransformRoad, ThePipelineIsShutDownOnceTheAnswerIsRenderedBeforeTheHandlerReturns) {
  logsAPI api(logger, factory);
  std::string body = "{\"otlp_json_payload\":";
  platform::json::appendString(body, kLogs);
  body += ",\"processors\":[{\"type\":\"mark\"}]}";
  Request r{platform::RequestContext::background(), "req-1",
            [](std::string_view) { return std::nullopt; }, std::move(body)};
  int status = 0;
  api.transformHandler(r, [&](const payloads::Rendered& x) {
    status = x.status;
    EXPECT_EQ(shutdowns, 0);
  });
  EXPECT_EQ(status, 200);
  // Shut down by the time the answer goes to the client, however long sending it takes.
  EXPECT_EQ(shutdowns, 1);
}

struct FailureCase {
  const char* chain;
  int status;
  std::string message;
  const char* log;
};

TEST_F(TransformRoad, FailuresAreLayeredAndAnsweredOnce) {
  const std::string construct = "failed to construct pipeline from processor configuration: ";
  const FailureCase cases[] = {
      {R"([{"type":"refuse"}])", 500, "failed to process payload in pipeline: refused by test",
       "Failed to process payload in pipeline"},
      {R"([{"type":"explode"}])", 500,
       "failed to process payload in pipeline: unable to execute pipeline",
       "panic while processing logs"},
      {R"([{"type":""}])", 400,
       construct + "error building OTEL Config: new component type: id must not be empty",
       "Failed to construct cfg"},
      {R"([{"type":"9x"}])", 400,
       construct + "error building OTEL Config: new component type: invalid character(s) in type "
                   "\\\"9x\\\"",
       "Failed to construct cfg"},
      {R"([{"type":"mark"},{"type":"failcreate"}])", 400,
       construct + "failed to build pipeline: failed while creating log processor for "
                   "failcreate/1: cannot create",
       "Failed to construct cfg"},
      {R"([{"type":"failstart","params":{"attr":"a"}},{"type":"failstart","params":{"attr":"b"}}])",
       400, construct + "failed starting pipeline: start failed: a\\nstart failed: b",
       "Failed to construct cfg"},
  };
  for (const auto& c : cases) {
    sink->clear();
    shutdowns = 0;
    auto r = postLogs(c.chain);
    EXPECT_EQ(r.status, c.status) << c.chain;
    EXPECT_EQ(messageOf(r), c.message) << c.chain;
    EXPECT_TRUE(logged(c.log)) << c.chain;
    EXPECT_TRUE(logged("\"requestID\":\"req-1\"")) << c.chain;
  }
}

TEST_F(TransformRoad, StartedOrCreatedProcessorsAreReleasedOnFailure) {
  postLogs(R"([{"type":"mark"},{"type":"failcreate"}])");
  EXPECT_EQ(shutdowns, 1);  // the first was created, then released
  shutdowns = 0;
  postLogs(R"([{"type":"mark"},{"type":"failstart"}])");
  EXPECT_EQ(shutdowns, 2);
  shutdowns = 0;
  postLogs(R"([{"type":"explode"}])");
  EXPECT_EQ(shutdowns, 1);  // a fault inside processing still shuts the pipeline down
}

TEST_F(TransformRoad, ConfigurationErrorsComeFromTheResolver) {
  auto unknown = postLogs(R"([{"type":"mark"},{"type":"nosuch"}])");
  EXPECT_EQ(unknown.status, 400);
  EXPECT_NE(messageOf(unknown).find(
                "unknown type: \\\"nosuch\\\" for id: \\\"nosuch/1\\\" (valid values: "
                "[explode failcreate failstart late logsonly mark nop oldmark refuse sleep soon "
                "stall])"),
            std::string::npos)
      << unknown.body;
  auto badKey = postLogs(R"([{"type":"mark","params":{"bogus":1}}])");
  EXPECT_EQ(badKey.status, 400);
  EXPECT_NE(messageOf(badKey).find("cannot unmarshal the configuration"), std::string::npos)
      << badKey.body;
  EXPECT_NE(messageOf(badKey).find("bogus"), std::string::npos) << badKey.body;
  auto fractional = postLogs(R"([{"type":"mark","params":{"forwards":1.5}}])");
  EXPECT_EQ(fractional.status, 400) << fractional.body;
  auto env = postLogs(R"([{"type":"mark","params":{"attr":"${env:HOME}"}}])");
  EXPECT_EQ(env.status, 400) << env.body;
  EXPECT_NE(messageOf(env).find("cannot resolve the configuration"), std::string::npos) << env.body;
  auto yaml = postLogs(R"([{"type":"mark","params":{"attr":"${yaml:from-yaml}"}}])");
  EXPECT_EQ(yaml.status, 200) << yaml.body;
  EXPECT_NE(yaml.body.find("from-yaml"), std::string::npos);
}

TEST_F(TransformRoad, UnsupportedSignalFailsAtCreation) {
  std::string body = R"({"otlp_json_payload":"{}","processors":[{"type":"logsonly"}]})";
  auto r = post<traceAPI>(body);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(
      messageOf(r),
      "failed to construct pipeline from processor configuration: failed to build pipeline: "
      "failed while creating trace processor for logsonly/0: telemetry type is not supported");
  auto m = post<metricsAPI>(R"({"otlp_json_payload":"{}","processors":[{"type":"mark"}]})");
  EXPECT_EQ(m.status, 200) << m.body;
}

TEST_F(TransformRoad, BadBodiesAndBatchesAre400) {
  auto notString = post<logsAPI>(R"({"otlp_json_payload":{"resourceLogs":[]}})");
  EXPECT_EQ(notString.status, 400);
  EXPECT_TRUE(logged("failed to unmarshal request"));
  auto nullElem = post<logsAPI>(R"({"otlp_json_payload":"{}","processors":[null]})");
  EXPECT_EQ(nullElem.status, 400);
  auto badOtlp = post<metricsAPI>(R"({"otlp_json_payload":"{\"resourceMetrics\":5}"})");
  EXPECT_EQ(badOtlp.status, 400);
  EXPECT_EQ(messageOf(badOtlp).rfind("invalid OTLP data: ", 0), 0u) << badOtlp.body;
  EXPECT_TRUE(logged("Failed to unmarshal request metrics"));
  // Batches cut short after a key, the rest of the body lying behind them where they are decoded.
  auto cutMetrics = post<metricsAPI>(
      R"({"otlp_json_payload": "{\"resourceMetrics\": [{\"resource\": {}, \"scopeMetrics\": )"
      R"([{\"scope\": {}, \"metrics\": [{\"name\"", "processors": []})");
  EXPECT_EQ(cutMetrics.status, 400) << cutMetrics.body;
  auto cutTraces = post<traceAPI>(
      R"({"otlp_json_payload": "{\"resourceSpans\": [{\"resource\": {}, \"scopeSpans\": )"
      R"([{\"scope\": {}, \"spans\": [{\"name\"", "processors": []})");
  EXPECT_EQ(cutTraces.status, 400) << cutTraces.body;

  logsAPI api(logger, factory);
  Request unreadable{platform::RequestContext::background(), "",
                     [](std::string_view) { return std::nullopt; }, errors::make("unexpected EOF")};
  payloads::Rendered out;
  api.transformHandler(unreadable, [&](const payloads::Rendered& x) { out = x; });
  EXPECT_EQ(out.status, 400);
  EXPECT_EQ(messageOf(out), "unexpected EOF");
  EXPECT_TRUE(logged("failed to read request body"));
}

TEST(MakeFactories, AliasesAreSecondKeysAndDuplicatesOrBadAliasesAreRefused) {
  auto a = testFactory("mark", Behaviour::Mark);  // alias "oldmark"
  auto maps =
      platform::otelcol::makeFactories({platform::otelcol::NewNopReceiverFactory()}, {a}, {});
  ASSERT_TRUE(maps.ok()) << maps.error().text();
  EXPECT_EQ(maps->processors.at(*component::ComponentType::make("oldmark")), a);

  auto dupAlias = testFactory("oldmark", Behaviour::Mark);
  auto dup = platform::otelcol::makeFactories(
      {platform::otelcol::NewNopReceiverFactory(), platform::otelcol::NewNopReceiverFactory()},
      {dupAlias, a}, {});
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().text(),
            "make factory maps: duplicate component factory \"nop\"; duplicate component factory "
            "\"oldmark\" (alias of \"mark\")");

  auto badAlias = testFactory("other", Behaviour::Mark);
  std::const_pointer_cast<component::ProcessorFactory>(badAlias)->withAlias("old-other");
  auto bad = platform::otelcol::makeFactories({}, {badAlias}, {});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().text(),
            "make factory maps: invalid alias \"old-other\" of component factory \"other\": "
            "invalid character(s) in type \"old-other\"");
}

}  // namespace
}  // namespace morvex::api
