// Every registered processor type, found through the registration table (its own name and its
// alias): created with its default configuration (or the smallest one it can be created with),
// started, given an empty batch and a small one of each signal it takes, and shut down. Then each
// type's documented invalid configurations, refused with 400 and their text at pipeline creation.
// A new type joins the first test by its registration alone.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "api/apitest/apitest.h"
#include "internal/factories/factories.h"
#include "otelcomponent/factory.h"
#include "platform/component/componenttest/componenttest.h"
#include "platform/component/processor_kit.h"
#include "platform/otelcol/config.h"
#include "platform/otelcol/factories.h"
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

// Creates, starts, feeds `batches` to and shuts down one processor of the signal of `Batch`; the
// first failure.
template <class Batch>
std::string runLifecycle(const component::ProcessorFactory& f, const std::string& name,
                         const std::vector<std::string>& batches) {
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
  auto p = f.create<Batch>(ctx, set, *cfg, next);
  if (!p.ok()) return "create: " + p.error().text();
  componenttest::EmptyHost host;
  if (Error e = (*p)->Start(ctx, host); !e.ok()) return "start: " + e.text();
  std::string failure;
  for (const std::string& json : batches) {
    Result<Batch> data =
        otlpjson::decode<Batch>(json, std::make_shared<platform::pdata::Arena>(), 0);
    if (!data.ok()) return "decode: " + data.error().text();
    if (Error e = component::SignalOf<Batch>::consume(**p, ctx, std::move(*data)); !e.ok()) {
      failure = "consume " + json + ": " + e.text();
      break;
    }
  }
  if (Error e = (*p)->Shutdown(ctx.withTimeout(absl::Seconds(10))); !e.ok() && failure.empty()) {
    failure = "shutdown: " + e.text();
  }
  return failure;
}

// Runs the lifecycle of every type of `factories`, for each signal it takes (a type's own name and
// its alias alike); the types it ran.
std::set<std::string> checkLifecycles(const platform::otelcol::ComponentFactories& factories) {
  std::set<std::string> types;
  for (const auto& [name, f] : factories.processors) {
    types.insert(f->type().str());
    bool any = false;
    component::forEachSignal([&]<class Batch>(std::type_identity<Batch>) {
      using S = component::SignalOf<Batch>;
      if (f->stability(S::signal) == component::Stability::Undefined) return;
      any = true;
      SCOPED_TRACE(name.str() + " " + std::string(S::name));
      const char* const small[] = {kLogs, kMetrics, kTraces};  // in the order of Signal
      EXPECT_EQ(runLifecycle<Batch>(*f, name.str(), {R"({})", small[static_cast<int>(S::signal)]}),
                "");
    });
    EXPECT_TRUE(any) << name.str() << " takes no signal";
  }
  return types;
}

// The types of a registration list.
std::set<std::string> typesOf(const platform::otelcol::ProcessorList& processors) {
  std::set<std::string> types;
  for (const auto& f : processors) types.insert(f->type().str());
  return types;
}

TEST(Lifecycle, EveryRegisteredTypeStartsTakesBatchesOfItsSignalsAndShutsDown) {
  const std::set<std::string> want = typesOf(internal::factories::defaultProcessors());
  ASSERT_FALSE(want.empty());
  EXPECT_EQ(checkLifecycles(registered()), want);
}

// A type of the test's own: it counts what its instances are given.
struct TrialCounts {
  std::atomic<int> starts = 0, batches = 0, shutdowns = 0;
};
struct trialProcessor {
  std::shared_ptr<TrialCounts> counts;
  Result<platform::pdata::LogsData> processLogs(const RequestContext&,
                                                platform::pdata::LogsData ld) {
    ++counts->batches;
    return ld;
  }
  Error start(const RequestContext&, component::ComponentHost&) {
    ++counts->starts;
    return {};
  }
  Error shutdown(const RequestContext&) {
    ++counts->shutdowns;
    return {};
  }
};

TEST(Lifecycle, ANewTypeJoinsTheChecksByItsRegistrationAlone) {
  auto counts = std::make_shared<TrialCounts>();
  platform::otelcol::ProcessorList processors = internal::factories::defaultProcessors();
  processors.push_back(component::makeProcessorFactory<platform::otelcol::EmptyConfig>(
      {.type = "lifecycle_trial",
       .signals = {{component::Signal::Logs, component::Stability::Development}},
       .capabilities = {.MutatesData = false},
       .wrongConfig = component::refuseDescribing("invalid config type: ")},
      [counts](const component::ProcessorSettings&, const platform::otelcol::EmptyConfig&) {
        return std::make_shared<trialProcessor>(trialProcessor{counts});
      }));
  auto factories = platform::otelcol::makeFactories(
      internal::factories::defaultReceivers(), processors, internal::factories::defaultExporters());
  ASSERT_TRUE(factories.ok()) << factories.error().text();
  std::set<std::string> want = typesOf(internal::factories::defaultProcessors());
  want.insert("lifecycle_trial");
  EXPECT_EQ(checkLifecycles(*factories), want);
  // Created once for its one signal, started, given the empty batch and the small one, shut down.
  EXPECT_EQ(counts->starts, 1);
  EXPECT_EQ(counts->batches, 2);
  EXPECT_EQ(counts->shutdowns, 1);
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

// The texts of single bad conditions and statements that the refusals below combine: the
// errors of one list one per line, those of several blocks, groups and signals joined by "; ".
const std::string kBadSpanCondition =
    R"j(unable to parse OTTL condition "nosuchfunc(name)": 1:1: editor "nosuchfunc" cannot be used )j"
    "as a value; converters start with an upper-case letter";
const std::string kBadLogCondition =
    R"j(unable to parse OTTL condition "nosuchfunc(body)": 1:1: editor "nosuchfunc" cannot be used )j"
    "as a value; converters start with an upper-case letter";
const std::string kBadResourceCondition =
    R"j(unable to parse OTTL condition "nosuchfunc(attributes)": 1:1: editor "nosuchfunc" cannot be )j"
    "used as a value; converters start with an upper-case letter";
const std::string kUndefinedInCondition =
    R"j(unable to parse OTTL condition "body == Nosuch()": undefined function "Nosuch")j";
const std::string kBadBodyStatement =
    R"j(unable to parse OTTL statement "set(body, NoSuch())": error while parsing arguments for )j"
    R"j(call to "set": invalid argument at position 1: undefined function "NoSuch")j";
const std::string kBadNameStatement =
    R"j(unable to parse OTTL statement "set(name, NoSuch())": error while parsing arguments for )j"
    R"j(call to "set": invalid argument at position 1: undefined function "NoSuch")j";
const std::string kBadAttributeStatement =
    R"j(unable to parse OTTL statement "set(attributes[\"a\"], Other())": error while parsing )j"
    R"j(arguments for call to "set": invalid argument at position 1: undefined function "Other")j";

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
    // tail_sampling
    {"tail_sampling",
     R"({"policies":[{"name":"a","type":"always_sample"},{"name":"a","type":"always_sample"}]})",
     R"(duplicate policy name "a")"},
    {"tail_sampling", R"({"policies":[{"name":"a","type":"sometimes_sample"}]})",
     "unknown sampling policy type sometimes_sample"},
    {"tail_sampling", R"({"policies":[{"name":"a","type":"status_code"}]})",
     "expected at least one status code to filter on"},
    {"tail_sampling",
     R"({"policies":[{"name":"a","type":"status_code","status_code":{"status_codes":["FAIL"]}}]})",
     R"(unknown status code "FAIL", supported: OK, ERROR, UNSET)"},
    {"tail_sampling",
     R"({"policies":[{"name":"a","type":"and","and":{"and_sub_policy":[{"name":"b","type":"x"}]}}]})",
     "unknown sampling policy type x"},
    // probabilistic_sampler
    {"probabilistic_sampler", R"({"sampling_percentage":-1})",
     "sampling rate is negative: -1.000000%"},
    {"probabilistic_sampler", R"({"sampling_percentage":1e-16})",
     "sampling rate is too small: 1e-16%"},
    {"probabilistic_sampler", R"({"sampling_percentage":10,"attribute_source":"body"})",
     "invalid attribute source: body. Expected: traceID or record"},
    {"probabilistic_sampler", R"({"sampling_percentage":10,"mode":"fair"})",
     R"(unsupported sampler mode "fair")"},
    {"probabilistic_sampler", R"({"sampling_percentage":-1,"mode":"Proportional"})",
     R"(unsupported sampler mode "Proportional")"},
    {"probabilistic_sampler", R"({"sampling_percentage":10,"sampling_precision":0})",
     "invalid sampling precision: 0"},
    {"probabilistic_sampler", R"({"sampling_percentage":10,"sampling_precision":15})",
     "sampling precision is too great, should be <= 14: 15"},
    // filter
    {"filter",
     R"({"traces":{"span":["name == \"a\""]},"spans":{"include":{"match_type":"strict","services":["s"]}}})",
     "cannot use ottl conditions and include/exclude for spans at the same time"},
    {"filter",
     R"({"metrics":{"datapoint":["attributes[\"a\"] == 1"],"exclude":{"match_type":"strict","metric_names":["m"]}}})",
     "cannot use ottl conditions and include/exclude for metrics at the same time"},
    {"filter",
     R"({"logs":{"log_record":["body == \"a\""],"include":{"match_type":"strict","bodies":["b"]}}})",
     "cannot use ottl conditions and include/exclude for logs at the same time"},
    // The conditions of another signal than the one the processor is created for.
    {"filter", R"j({"traces":{"span":["nosuchfunc(name)"]}})j",
     R"j(unable to parse OTTL condition "nosuchfunc(name)": 1:1: editor "nosuchfunc" cannot be used )j"
     "as a value; converters start with an upper-case letter"},
    // Every block and group of every signal is parsed.
    {"filter", R"j({"logs":{"log_record":["nosuchfunc(body)"]}})j", kBadLogCondition},
    {"filter", R"j({"logs":{"log_record":["nosuchfunc(body)","body == Nosuch()"]}})j",
     kBadLogCondition + "\n" + kUndefinedInCondition},
    {"filter",
     R"j({"logs":{"resource":["nosuchfunc(attributes)"],"log_record":["nosuchfunc(body)"]}})j",
     kBadResourceCondition + "; " + kBadLogCondition},
    {"filter",
     R"j({"traces":{"span":["nosuchfunc(name)"]},"logs":{"log_record":["nosuchfunc(body)","body == Nosuch()"]}})j",
     kBadSpanCondition + "; " + kBadLogCondition + "\n" + kUndefinedInCondition},
    {"filter",
     R"j({"log_conditions":[{"context":"log","conditions":["nosuchfunc(body)"]},{"context":"log","conditions":["body == Nosuch()"]}]})j",
     kBadLogCondition + "; " + kUndefinedInCondition},
    // A flat list is one group, its context inferred from all its conditions.
    {"filter",
     R"j({"log_conditions":["log.nosuch == 1","resource.attributes[\"a\"] == 1","log.other == 2"]})j",
     R"j(unable to parse OTTL condition "log.nosuch == 1": segment "nosuch" from path "log.nosuch" )j"
     "is not a valid path for the log context\n"
     R"j(unable to parse OTTL condition "log.other == 2": segment "other" from path "log.other" is )j"
     "not a valid path for the log context"},
    {"filter", R"j({"log_conditions":["log.body == \"a\"",{"conditions":["true"]}]})j",
     "configuring multiple configuration styles is not supported, please use only Basic "
     "configuration or only Advanced configuration"},
    {"filter", R"j({"log_conditions":[{"conditions":["true"]},"log.body == \"a\""]})j",
     "configuring multiple configuration styles is not supported, please use only Basic "
     "configuration or only Advanced configuration"},
    {"filter", R"j({"log_conditions":["log.body == \"a\"",null]})j", "condition cannot be empty"},
    {"filter",
     R"j({"traces":{"span":["nosuchfunc(name)"]},"metrics":{"metric":["nosuchfunc(name)"]}})j",
     kBadSpanCondition + "; " + kBadSpanCondition},
    {"filter", R"j({"error_mode":"loud","logs":{"log_record":["nosuchfunc(body)"]}})j",
     "unknown error mode loud"},
    // transform: the statements of every signal are parsed, in the order traces, metrics, logs.
    {"transform", R"j({"trace_statements":["set(span.name, NoSuch())"]})j",
     R"j(unable to infer a valid context (["resource" "scope" "span" "spanevent"]) from statements )j"
     R"j(["set(span.name, NoSuch())"] and conditions []: inferred context "span" does not support )j"
     R"j(the function "NoSuch")j"},
    {"transform",
     R"j({"trace_statements":["set(span.name, NoSuch())"],"log_statements":["set(log.body, NoSuch())"]})j",
     R"j(unable to infer a valid context (["resource" "scope" "span" "spanevent"]) from statements )j"
     R"j(["set(span.name, NoSuch())"] and conditions []: inferred context "span" does not support )j"
     R"j(the function "NoSuch")j"
     "; "
     R"j(unable to infer a valid context (["resource" "scope" "log"]) from statements )j"
     R"j(["set(log.body, NoSuch())"] and conditions []: inferred context "log" does not support the )j"
     R"j(function "NoSuch")j"},
    {"transform",
     R"j({"log_statements":[{"context":"log","statements":["set(body, NoSuch())","set(attributes[\"a\"], Other())"]}]})j",
     kBadBodyStatement + "\n" + kBadAttributeStatement},
    {"transform",
     R"j({"log_statements":[{"context":"log","statements":["set(body, NoSuch())"]},{"context":"resource","statements":["set(attributes[\"a\"], Other())"]}]})j",
     kBadBodyStatement + "; " + kBadAttributeStatement},
    // A group's conditions are parsed only when its statements are.
    {"transform",
     R"j({"log_statements":[{"context":"log","conditions":["Bad()"],"statements":["set(body, NoSuch())"]}]})j",
     kBadBodyStatement},
    {"transform",
     R"j({"log_statements":[{"context":"log","conditions":["Bad()","Worse()"],"statements":["set(body, \"x\")"]}]})j",
     R"j(unable to parse OTTL condition "Bad()": undefined function "Bad")j"
     "\n"
     R"j(unable to parse OTTL condition "Worse()": undefined function "Worse")j"},
    {"transform",
     R"j({"trace_statements":[{"context":"span","statements":["set(name, NoSuch())"]}],"metric_statements":[{"context":"metric","statements":["set(name, NoSuch())"]}],"log_statements":[{"context":"log","statements":["set(body, NoSuch())"]}]})j",
     kBadNameStatement + "; " + kBadNameStatement + "; " + kBadBodyStatement},
    // flatten_data after the statements of all signals.
    {"transform", R"j({"flatten_data":true})j",
     R"(flatten_data requires the "transform.flatten.logs" feature gate to be enabled)"},
    {"transform",
     R"j({"log_statements":[{"context":"log","statements":["set(body, NoSuch())"]}],"flatten_data":true})j",
     kBadBodyStatement +
         R"(; flatten_data requires the "transform.flatten.logs" feature gate to be enabled)"},
    {"transform",
     R"j({"error_mode":"loud","log_statements":[{"context":"log","statements":["set(body, NoSuch())"]}]})j",
     "unknown error mode loud"},
    // attributes, resource
    {"attributes", R"({"actions":[]})",
     R"(error creating "attributes" processor due to missing required field "actions" of processor attributes/0)"},
    {"attributes", R"({"actions":[{"key":"k","action":"rename"}]})",
     R"(error creating "attributes" processor: error creating AttrProc due to unsupported action "rename" at the 0-th actions of processor attributes/0)"},
    {"resource", R"({"attributes":[]})", R"(missing required field "attributes")"},
    {"resource", R"({"attributes":[{"action":"insert","value":"v"}]})",
     R"(error creating AttrProc due to missing required field "key" at the 0-th actions)"},
    // span
    {"span", "{}",
     R"(error creating "span" processor: either "from_attributes" or "to_attributes" must be specified in "name:" or "setStatus" must be specified)"},
    {"span", R"({"name":{"from_attributes":[],"to_attributes":{"rules":[]}}})",
     R"(error creating "span" processor: either "from_attributes" or "to_attributes" must be specified in "name:" or "setStatus" must be specified)"},
    {"span", R"({"name":{"to_attributes":{"rules":["(unclosed"]}}})",
     "invalid regexp pattern (unclosed"},
    {"span", R"({"status":{"code":"Fine"}})", "status code is set incorrectly"},
    {"span", R"({"status":{"code":"Ok","description":"d"}})",
     "status description is set incorrectly"},
    {"span", R"({"name":{"to_attributes":{"rules":["(unclosed"]}},"status":{"code":"Fine"}})",
     "status code is set incorrectly"},
    // memory_limiter
    {"memory_limiter", R"({"limit_mib":100})", "'check_interval' must be greater than zero"},
    {"memory_limiter",
     R"({"check_interval":"1s","limit_mib":100,"min_gc_interval_when_soft_limited":"1s","min_gc_interval_when_hard_limited":"2s"})",
     "'min_gc_interval_when_soft_limited' should be larger than "
     "'min_gc_interval_when_hard_limited'"},
    {"memory_limiter", R"({"check_interval":"1s"})",
     "'limit_mib' or 'limit_percentage' must be greater than zero"},
    {"memory_limiter", R"({"check_interval":"1s","limit_percentage":101})",
     "'limit_percentage' and 'spike_limit_percentage' must be greater than zero and less than or "
     "equal to hundred"},
    {"memory_limiter", R"({"check_interval":"1s","limit_mib":100,"spike_limit_percentage":101})",
     "'limit_percentage' and 'spike_limit_percentage' must be greater than zero and less than or "
     "equal to hundred"},
    {"memory_limiter", R"({"check_interval":"1s","limit_mib":100,"spike_limit_mib":100})",
     "'spike_limit_mib' must be smaller than 'limit_mib'"},
    {"memory_limiter",
     R"({"check_interval":"1s","limit_percentage":50,"spike_limit_percentage":50})",
     "'spike_limit_percentage' must be smaller than 'limit_percentage'"},
    // logstransform
    {"logstransform", "{}", "no operators were configured for this logs transform processor"},
    {"logstransform", R"({"operators":[]})",
     "no operators were configured for this logs transform processor"},
    // groupbytrace
    {"groupbytrace", R"({"discard_orphans":true})",
     "option 'discard orphans' not supported in this release"},
    {"groupbytrace", R"({"store_on_disk":true})",
     "option 'disk storage' not supported in this release"},
    {"groupbytrace", R"({"discard_orphans":true,"store_on_disk":true})",
     "option 'disk storage' not supported in this release"},
    // metric_start_time
    {"metric_start_time", R"({"strategy":"guess"})", R"("guess" is not a valid strategy)"},
    {"metric_start_time", R"({"gc_interval":"0s"})", "gc_interval must be positive"},
    {"metric_start_time", R"({"start_time_metric_regex":"^process_start"})",
     "start_time_metric_regex can only be used with the start_time_metric strategy"},
    // interval
    {"interval", R"({"interval":"0s"})", "invalid interval value"},
    {"interval", R"({"interval":"-1m"})", "invalid interval value"},
    {"interval", R"({"aggregate_to_histogram":[{"buckets":[1,2]}]})",
     "histogram aggregation metric name cannot be empty"},
    {"interval", R"({"aggregate_to_histogram":[{"metric_name":"m"}]})",
     "explicit histogram aggregation requires at least one bucket boundary"},
    {"interval", R"({"aggregate_to_histogram":[{"metric_name":"m","buckets":[1,5,5]}]})",
     "histogram buckets must be sorted in ascending order"},
    {"interval", R"({"aggregate_to_histogram":[{"metric_name":"m","buckets":[10,1]}]})",
     "histogram buckets must be sorted in ascending order"},
    // metrics_transform
    {"metrics_transform", R"({"transforms":[{"action":"update","new_name":"n"}]})",
     R"(missing required field "include")"},
    {"metrics_transform", R"({"transforms":[{"include":"m","action":"rename"}]})",
     R"("action" must be in ["insert" "update" "combine" "group"])"},
    {"metrics_transform", R"({"transforms":[{"include":"m","action":"insert"}]})",
     R"(missing required field "new_name" while "action" is insert)"},
    {"metrics_transform",
     R"({"transforms":[{"include":"m","action":"update","operations":[{"action":"add_label","new_value":"v"}]}]})",
     R"(operation 1: missing required field "new_label" while "action" is add_label)"},
    {"metrics_transform",
     R"({"transforms":[{"include":"(m","match_type":"regexp","action":"rename"}]})",
     R"("include", error parsing regexp: missing ): (m: `(m`)"},
    {"metrics_transform",
     R"({"transforms":[{"include":"m","match_type":"regexp","action":"update","new_name":"n","experimental_match_labels":{"a":"(x"}}]})",
     "error parsing regexp: missing ): (x: `(x`"},
    // resource_detection
    {"resource_detection",
     R"({"detectors":["system"],"system":{"hostname_sources":["os","bogus"]}})",
     R"(hostname_sources contains invalid value: "bogus")"},
    {"resource_detection", R"({"detectors":["env","nosuch"]})", "invalid detector key: nosuch"},
    // gen_ai_normalizer
    {"gen_ai_normalizer", "{}", "at least one source must be specified"},
    {"gen_ai_normalizer", R"({"sources":[{"name":"openinference"},{"name":"openinference"}]})",
     R"(sources[1]: duplicate source "openinference")"},
    {"gen_ai_normalizer", R"({"sources":[{"name":"openllmetry","mappings":{"a":"b"}}]})",
     R"(sources[0]: "mappings" is not valid on built-in source "openllmetry")"},
    {"gen_ai_normalizer",
     R"({"sources":[{"name":"mine","mappings":{"a":"b"},"value_mappings":{"c":{"x":"y"}}}]})",
     R"(sources[0]: "value_mappings" key "c" is not a target in "mappings")"},
    // redaction: the pattern lists in the order the published processor compiles them.
    {"redaction", R"({"blocked_key_patterns":["(k"],"blocked_values":["(v"]})",
     "failed to process block list: error compiling regex in list: error parsing regexp: missing "
     "): (v: `(v`"},
    {"redaction", R"({"ignored_key_patterns":["(i"]})",
     "failed to process ignore keys list: error compiling regex in list: error parsing regexp: "
     "missing ): (i: `(i`"},
    {"redaction", R"({"blocked_key_patterns":["(k"]})",
     "failed to process block keys list: error compiling regex in list: error parsing regexp: "
     "missing ): (k: `(k`"},
    {"redaction", R"({"allowed_values":["(a"]})",
     "failed to process allow list: error compiling regex in list: error parsing regexp: missing "
     "): (a: `(a`"},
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
    {"groupbyattrs", R"({"keys":["a","a",""]})", ""},
    {"probabilistic_sampler", R"({"sampling_percentage":0})", ""},
    {"probabilistic_sampler", R"({"sampling_percentage":250,"sampling_precision":14})", ""},
    {"probabilistic_sampler", R"({"sampling_percentage":1e-13,"sampling_precision":1})", ""},
    {"probabilistic_sampler", R"({"sampling_percentage":10,"attribute_source":""})", ""},
    {"filter",
     R"({"traces":{"span":["name == \"a\""]},"logs":{"include":{"match_type":"strict","bodies":["b"]}}})",
     ""},
    {"filter", R"j({"log_conditions":["resource.attributes[\"a\"] == 1","log.body == \"b\""]})j",
     ""},
    {"transform",
     R"j({"trace_statements":["set(span.name, \"n\")"],"log_statements":["set(log.body, \"b\")"]})j",
     ""},
    {"span", R"({"status":{"code":"Error","description":"d"}})", ""},
    {"memory_limiter", R"({"check_interval":"1s","limit_mib":100,"spike_limit_mib":99})", ""},
    {"memory_limiter",
     R"({"check_interval":"1s","limit_percentage":100,"spike_limit_percentage":99})", ""},
    {"metric_start_time",
     R"({"strategy":"start_time_metric","start_time_metric_regex":"^process_start"})", ""},
    {"metrics_transform",
     R"({"transforms":[{"include":"m","action":"update","new_name":"n","experimental_match_labels":{"a":"(x"}}]})",
     ""},
    {"unroll", R"({"recursive":true})", ""},
    {"interval", R"({"aggregate_to_histogram":[{"metric_name":"m","buckets":[-1,0,2.5]}]})", ""},
    {"resource_detection",
     R"({"detectors":["system"],"system":{"hostname_sources":["dns","os","cname","lookup"]}})", ""},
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
  // Posts the configuration on the first signal its type takes.
  auto post = [&](const Refusal& r, std::string& signal) {
    auto type = component::ComponentType::make(r.type);
    EXPECT_TRUE(type.ok());
    auto it = registered().processors.find(*type);
    EXPECT_NE(it, registered().processors.end());
    if (it == registered().processors.end()) return apitest::Answer{};
    signal = firstSignal(*it->second);
    const std::string chain = R"([{"type":")" + r.type + R"(","params":)" + r.params + "}]";
    if (signal == "logs") {
      return apitest::transform<logsAPI>(R"({"resourceLogs":[]})", chain, *factory);
    }
    if (signal == "metrics") {
      return apitest::transform<metricsAPI>(R"({"resourceMetrics":[]})", chain, *factory);
    }
    return apitest::transform<traceAPI>(R"({"resourceSpans":[]})", chain, *factory);
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.type + " " + r.params);
    std::string signal;
    apitest::Answer a = post(r, signal);
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.message, prefixes.at(signal) + r.type + "/0: " + r.want);
  }
  for (const Refusal& r : kAccepted) {
    SCOPED_TRACE(r.type + " " + r.params);
    std::string signal;
    apitest::Answer a = post(r, signal);
    EXPECT_EQ(a.status, 200) << a.message;
  }
}

}  // namespace
}  // namespace morvex::api
