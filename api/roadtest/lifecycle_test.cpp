// Every registered processor type, found through the registration table (its own name and its
// alias): created with its default configuration (or the smallest one it can be created with),
// started, given an empty batch and a small one of each signal it takes, and shut down. Then each
// type's documented invalid configurations, refused with 400 and their text at pipeline creation.
// A new type joins the first test by its registration alone.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/apitest/apitest.h"
#include "internal/factories/factories.h"
#include "otelcomponent/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/otlpjson/otlpjson.h"

namespace morvex::api {
namespace {

namespace component = platform::component;
namespace componenttest = component::componenttest;
namespace otlpjson = platform::otlpjson;
using platform::Error;
using platform::RequestContext;

// The smallest configuration of the types whose default configuration cannot be created here,
// and why.
const std::map<std::string, std::string> kSmallestConfig = {
    // Ready-made types whose published configuration asks for something.
    {"attributes", R"({"actions": [{"key": "k", "action": "delete"}]})"},
    {"delta_to_rate", R"({"metrics": ["c"]})"},
    {"gen_ai_normalizer", R"({"sources": [{"name": "openinference"}]})"},
    {"logstransform", R"({"operators": [{"type": "noop"}]})"},
    {"memory_limiter", R"({"check_interval": "1s", "limit_mib": 100000})"},
    {"resource", R"({"attributes": [{"key": "k", "action": "delete"}]})"},
    {"span", R"({"name": {"from_attributes": ["http.method"]}})"},
    // Without passthrough it needs the Kubernetes API.
    {"k8s_attributes", R"({"passthrough": true})"},
    // The system's own types that need a source, a release or an expression.
    {"lookup",
     R"({"context": "attributes", "field": "host", "api": {"url": "http://127.0.0.1:9/$key"}})"},
    {"metricextract", R"({"extract": "1"})"},
    {"ocsf_standardization", R"({"ocsf_version": "1.0.0"})"},
    // Its default fails every batch.
    {"randomfailure", R"({"failure_rate": 0})"},
};

const char* const kLogs =
    R"({"resourceLogs":[{"resource":{"attributes":[{"key":"host.name","value":{"stringValue":"h"}}]},)"
    R"("scopeLogs":[{"scope":{"name":"s"},"logRecords":[{"timeUnixNano":"1700000000000000000",)"
    R"("severityNumber":9,"body":{"stringValue":"user bob@example.com logged in"},)"
    R"("attributes":[{"key":"k","value":{"intValue":"1"}}]}]}]}]})";
const char* const kMetrics =
    R"({"resourceMetrics":[{"resource":{"attributes":[{"key":"host.name","value":{"stringValue":"h"}}]},)"
    R"("scopeMetrics":[{"scope":{"name":"s"},"metrics":[)"
    R"({"name":"g","unit":"1","gauge":{"dataPoints":[{"timeUnixNano":"1700000000000000000","asDouble":1.5}]}},)"
    R"({"name":"c","sum":{"aggregationTemporality":2,"isMonotonic":true,"dataPoints":[)"
    R"({"startTimeUnixNano":"1690000000000000000","timeUnixNano":"1700000000000000000","asInt":"3",)"
    R"("attributes":[{"key":"k","value":{"stringValue":"v"}}]}]}}]}]}]})";
const char* const kTraces =
    R"({"resourceSpans":[{"resource":{"attributes":[{"key":"service.name","value":{"stringValue":"svc"}}]},)"
    R"("scopeSpans":[{"scope":{"name":"s"},"spans":[{"traceId":"5b8efff798038103d269b633813fc60c",)"
    R"("spanId":"eee19b7ec3c1b174","name":"op","kind":2,"startTimeUnixNano":"1700000000000000000",)"
    R"("endTimeUnixNano":"1700000001000000000","attributes":[{"key":"http.method","value":{"stringValue":"GET"}}]}]}]}]})";

const platform::otelcol::ComponentFactories& registered() {
  static const platform::otelcol::ComponentFactories f = [] {
    auto made = internal::factories::DefaultFactories();
    EXPECT_TRUE(made.ok()) << made.error().text();
    return made.ok() ? *made : platform::otelcol::ComponentFactories{};
  }();
  return f;
}

// Creates, starts, feeds `batches` to and shuts down one processor of `signal`; the first failure.
template <class Data>
std::string runLifecycle(const component::ProcessorFactory& f, const std::string& name,
                         const std::vector<std::string>& batches, auto decode, auto create,
                         auto consume) {
  std::unique_ptr<component::Config> cfg = f.CreateDefaultConfig();
  if (auto it = kSmallestConfig.find(f.type().str()); it != kSmallestConfig.end()) {
    if (Error e = componenttest::unmarshalYaml(*cfg, it->second); !e.ok()) {
      return "smallest config: " + e.text();
    }
  }
  component::ProcessorSettings set;
  set.id = *component::ComponentID::parse(name + "/0");
  auto next = std::make_shared<componenttest::Recorder>();
  const auto ctx = RequestContext::background();
  auto p = create(f, ctx, set, *cfg, next);
  if (!p.ok()) return "create: " + p.error().text();
  componenttest::EmptyHost host;
  if (Error e = (*p)->Start(ctx, host); !e.ok()) return "start: " + e.text();
  std::string failure;
  for (const std::string& json : batches) {
    Result<Data> data = decode(json);
    if (!data.ok()) return "decode: " + data.error().text();
    if (Error e = consume(**p, ctx, std::move(*data)); !e.ok()) {
      failure = "consume " + json + ": " + e.text();
      break;
    }
  }
  if (Error e = (*p)->Shutdown(ctx.withTimeout(absl::Seconds(10))); !e.ok() && failure.empty()) {
    failure = "shutdown: " + e.text();
  }
  return failure;
}

TEST(Lifecycle, EveryRegisteredTypeStartsTakesBatchesOfItsSignalsAndShutsDown) {
  const auto& processors = registered().processors;
  ASSERT_GE(processors.size(), 44u);
  std::set<std::string> types;
  for (const auto& [name, f] : processors) {
    types.insert(f->type().str());
    bool any = false;
    auto arena = [] { return std::make_shared<platform::pdata::Arena>(); };
    if (f->LogsStability() != component::Stability::Undefined) {
      any = true;
      SCOPED_TRACE(name.str() + " logs");
      EXPECT_EQ(runLifecycle<platform::pdata::LogsData>(
                    *f, name.str(), {R"({})", kLogs},
                    [&](const std::string& j) { return otlpjson::decodeLogs(j, arena()); },
                    [](const auto& f, const auto& ctx, const auto& set, const auto& cfg,
                       auto next) { return f.CreateLogs(ctx, set, cfg, next); },
                    [](auto& p, const auto& ctx, auto data) {
                      return p.ConsumeLogs(ctx, std::move(data));
                    }),
                "");
    }
    if (f->MetricsStability() != component::Stability::Undefined) {
      any = true;
      SCOPED_TRACE(name.str() + " metrics");
      EXPECT_EQ(runLifecycle<platform::pdata::MetricsData>(
                    *f, name.str(), {R"({})", kMetrics},
                    [&](const std::string& j) { return otlpjson::decodeMetrics(j, arena()); },
                    [](const auto& f, const auto& ctx, const auto& set, const auto& cfg,
                       auto next) { return f.CreateMetrics(ctx, set, cfg, next); },
                    [](auto& p, const auto& ctx, auto data) {
                      return p.ConsumeMetrics(ctx, std::move(data));
                    }),
                "");
    }
    if (f->TracesStability() != component::Stability::Undefined) {
      any = true;
      SCOPED_TRACE(name.str() + " traces");
      EXPECT_EQ(runLifecycle<platform::pdata::TracesData>(
                    *f, name.str(), {R"({})", kTraces},
                    [&](const std::string& j) { return otlpjson::decodeTraces(j, arena()); },
                    [](const auto& f, const auto& ctx, const auto& set, const auto& cfg,
                       auto next) { return f.CreateTraces(ctx, set, cfg, next); },
                    [](auto& p, const auto& ctx, auto data) {
                      return p.ConsumeTraces(ctx, std::move(data));
                    }),
                "");
    }
    EXPECT_TRUE(any) << name.str() << " takes no signal";
  }
  EXPECT_EQ(types.size(), 44u);
}

const std::string kBuildFailed =
    "failed to construct pipeline from processor configuration: failed to build pipeline: failed "
    "while creating ";

// A documented invalid configuration of a type and the text it is refused with (after
// kBuildFailed, "<signal> processor for <type>/0: ").
struct Refusal {
  std::string type;
  std::string params;
  std::string want;
};

const Refusal kRefusals[] = {
    // metricsgeneration
    {"metricsgeneration", R"({"rules":[{"type":"scale","metric1":"m","scale_by":2}]})",
     R"(missing required field "name")"},
    {"metricsgeneration", R"({"rules":[{"name":"n","metric1":"m","scale_by":2}]})",
     R"(missing required field "type")"},
    {"metricsgeneration", R"({"rules":[{"name":"n","type":"other","metric1":"m"}]})",
     R"("type" must be in ["calculate" "scale"])"},
    {"metricsgeneration", R"({"rules":[{"name":"n","type":"scale","scale_by":2}]})",
     R"(missing required field "metric1")"},
    {"metricsgeneration",
     R"({"rules":[{"name":"n","type":"calculate","metric1":"m","operation":"add"}]})",
     R"(missing required field "metric2" for generation type "calculate")"},
    {"metricsgeneration", R"({"rules":[{"name":"n","type":"scale","metric1":"m"}]})",
     R"(field "scale_by" required to be greater than 0 for generation type "scale")"},
    {"metricsgeneration", R"({"rules":[{"name":"n","type":"scale","metric1":"m","scale_by":-1}]})",
     R"(field "scale_by" required to be greater than 0 for generation type "scale")"},
    {"metricsgeneration",
     R"({"rules":[{"name":"n","type":"scale","metric1":"m","scale_by":2,"operation":"pow"}]})",
     R"("operation" must be in ["add" "divide" "multiply" "percent" "subtract"])"},
    {"metricsgeneration", R"({"rules":[{"name":"m","type":"scale","metric1":"m","scale_by":2}]})",
     R"(value of field "name" may not match value of field "metric1")"},
    {"metricsgeneration",
     R"({"rules":[{"name":"b","type":"calculate","metric1":"a","metric2":"b","operation":"add"}]})",
     R"(value of field "name" may not match value of field "metric2")"},
    // log_dedup
    {"log_dedup", R"({"log_count_attribute":""})", "log_count_attribute must be set"},
    {"log_dedup", R"({"exclude_fields":["body"]})", "cannot exclude the entire body"},
    {"log_dedup", R"({"exclude_fields":["resource.a"]})",
     "an excludefield must start with body or attributes"},
    {"log_dedup", R"({"exclude_fields":["body.a","body.a"]})", "duplicate exclude_field body.a"},
    {"log_dedup", R"({"include_fields":["body"]})", "cannot include the entire body"},
    {"log_dedup", R"({"include_fields":["name"]})",
     "an include_fields must start with body or attributes"},
    {"log_dedup", R"({"include_fields":["attributes.a","attributes.a"]})",
     "duplicate include_fields attributes.a"},
    {"log_dedup", R"({"include_fields":["body.a"],"exclude_fields":["body.b"]})",
     "cannot define both exclude_fields and include_fields"},
    // k8s_attributes
    {"k8s_attributes", R"({"passthrough":true,"extract":{"metadata":["k8s.pod.color"]}})",
     R"("k8s.pod.color" is not a supported metadata field)"},
    {"k8s_attributes",
     R"({"passthrough":true,"filter":{"labels":[{"key":"a","value":"b","op":"matches"}]}})",
     "'matches' is not a valid label filter operation for key=a, value=b"},
    {"k8s_attributes",
     R"({"passthrough":true,"filter":{"fields":[{"key":"a","value":"b","op":"exists"}]}})",
     "'exists' is not a valid label filter operation for key=a, value=b"},
    {"k8s_attributes",
     R"({"passthrough":true,"extract":{"labels":[{"key":"a","key_regex":"a.*"}]}})",
     "Out of Key or KeyRegex only one option is expected to be configured at a time, currently "
     "Key:a and KeyRegex:a.*"},
    {"k8s_attributes",
     R"({"passthrough":true,"extract":{"annotations":[{"key":"a","from":"replicaset"}]}})",
     "replicaset is not a valid choice for From. Must be one of: pod, namespace, deployment, "
     "statefulset, daemonset, job, node"},
    {"k8s_attributes",
     R"({"passthrough":true,"filter":{"node_from_env_var":"MORVEX_LIFECYCLE_UNSET_NODE"}})",
     "`node_from_env_var` is configured but envvar \"MORVEX_LIFECYCLE_UNSET_NODE\" is not set"},
    // delta_to_rate, delta_to_cumulative, cumulative_to_delta
    {"delta_to_rate", "{}", "metric names are missing"},
    {"delta_to_rate", R"({"metrics":[]})", "metric names are missing"},
    {"delta_to_cumulative", R"({"max_stale":"0s"})",
     "max_stale must be a positive duration (got 0s)"},
    {"delta_to_cumulative", R"({"max_stale":"-90s"})",
     "max_stale must be a positive duration (got -1m30s)"},
    {"delta_to_cumulative", R"({"max_streams":-1})",
     "max_streams must be a positive number (got -1)"},
    {"cumulative_to_delta", R"({"include":{"metrics":["a"]}})",
     "match_type must be set if metrics are supplied"},
    {"cumulative_to_delta", R"({"exclude":{"metrics":["a"]}})",
     "match_type must be set if metrics are supplied"},
    {"cumulative_to_delta", R"({"include":{"match_type":"strict"}})",
     "metrics must be supplied if match_type is set"},
    {"cumulative_to_delta", R"({"exclude":{"match_type":"regexp"}})",
     "metrics must be supplied if match_type is set"},
    {"cumulative_to_delta", R"({"include":{"metric_types":["gauge"]}})",
     "found invalid metric type in include.metric_types: gauge. Valid values are [sum histogram]"},
    {"cumulative_to_delta", R"({"exclude":{"metric_types":["Invalid"]}})",
     "found invalid metric type in exclude.metric_types: Invalid. Valid values are [sum "
     "histogram]"},
    // batch
    {"batch", R"({"send_batch_size":100,"send_batch_max_size":50})",
     "send_batch_max_size must be greater or equal to send_batch_size"},
    {"batch", R"({"metadata_keys":["Tenant","tenant"]})",
     R"(duplicate entry in metadata_keys: "tenant" (case-insensitive))"},
    {"batch", R"({"timeout":"-1s"})", "timeout must be greater or equal to 0"},
    // drain
    {"drain", R"({"merge_threshold":1.5})", "merge_threshold must be in [0.0, 1.0], got 1.500000"},
    {"drain", R"({"merge_threshold":-0.1})",
     "merge_threshold must be in [0.0, 1.0], got -0.100000"},
    {"drain", R"({"warmup_min_clusters":-1})", "warmup_min_clusters must be >= 0, got -1"},
    {"drain", R"({"save_interval":"-1s"})", "save_interval must be >= 0, got -1s"},
};

// Configurations at the edges of the published checks that they accept.
const Refusal kAccepted[] = {
    {"delta_to_cumulative", R"({"max_streams":0})", ""},
    {"cumulative_to_delta", R"({"include":{"metric_types":["Sum","histogram"]}})", ""},
    {"drain", R"({"merge_threshold":0,"warmup_min_clusters":0})", ""},
    {"drain", R"({"merge_threshold":1})", ""},
    {"log_dedup", R"({"include_fields":["body.a","attributes.b"]})", ""},
    {"k8s_attributes",
     R"({"passthrough":true,"extract":{"metadata":["service.name","container.image.tag"],)"
     R"("labels":[{"key":"a","from":"job"}]},"filter":{"labels":[{"key":"a","op":"does-not-exist"}]}})",
     ""},
    {"metricsgeneration",
     R"({"rules":[{"name":"n","type":"calculate","metric1":"a","metric2":"b","operation":"percent"}]})",
     ""},
};

// The signal a type's refusals are posted on: the first it takes.
std::string firstSignal(const component::ProcessorFactory& f) {
  if (f.LogsStability() != component::Stability::Undefined) return "logs";
  if (f.MetricsStability() != component::Stability::Undefined) return "metrics";
  return "traces";
}

TEST(Lifecycle, DocumentedInvalidConfigurationsAreRefusedAtCreation) {
  auto factory = otelcomponent::Factory::NewFactory(platform::log::Logger(),
                                                    internal::factories::DefaultFactories);
  ASSERT_TRUE(factory.ok());
  const std::map<std::string, std::string> prefixes = {
      {"logs", kBuildFailed + "log processor for "},
      {"metrics", kBuildFailed + "metric processor for "},
      {"traces", kBuildFailed + "trace processor for "},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.type + " " + r.params);
    auto type = component::ComponentType::make(r.type);
    ASSERT_TRUE(type.ok());
    auto it = registered().processors.find(*type);
    ASSERT_NE(it, registered().processors.end());
    const std::string signal = firstSignal(*it->second);
    const std::string chain = R"([{"type":")" + r.type + R"(","params":)" + r.params + "}]";
    apitest::Answer a;
    if (signal == "logs") {
      a = apitest::transform<logsAPI>(R"({"resourceLogs":[]})", chain, *factory);
    } else if (signal == "metrics") {
      a = apitest::transform<metricsAPI>(R"({"resourceMetrics":[]})", chain, *factory);
    } else {
      a = apitest::transform<traceAPI>(R"({"resourceSpans":[]})", chain, *factory);
    }
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.message, prefixes.at(signal) + r.type + "/0: " + r.want);
  }
  for (const Refusal& r : kAccepted) {
    SCOPED_TRACE(r.type + " " + r.params);
    const std::string chain = R"([{"type":")" + r.type + R"(","params":)" + r.params + "}]";
    apitest::Answer a =
        r.type == "log_dedup" || r.type == "drain"
            ? apitest::transform<logsAPI>(R"({"resourceLogs":[]})", chain, *factory)
            : apitest::transform<metricsAPI>(R"({"resourceMetrics":[]})", chain, *factory);
    EXPECT_EQ(a.status, 200) << a.message;
  }
}

}  // namespace
}  // namespace morvex::api
