// The k8s_attributes processor through the service's transform road, against the stand-in API
// server, reached through a kubeconfig.
#include "api/roadtest/cases.h"
#include "api/roadtest/kube_api_server.h"
#include "platform/processors/k8s_attributes/factory.h"
#include "platform/testenv/scoped_env.h"

namespace morvex::api::roadtest {
namespace {

constexpr auto road = apitest::roadOf<platform::processors::k8s_attributes::NewFactory>;

std::string chain(const std::string& params, const std::string& type = "k8s_attributes") {
  return R"([{"type":")" + type + R"(","params":)" + params + "}]";
}

using Env = platform::testenv::ScopedEnv;

std::string str(const std::string& k, const std::string& v) {
  return R"({"key":")" + k + R"(","value":{"stringValue":")" + v + R"("}})";
}
std::string logsWith(const std::string& attrs) {
  return R"({"resourceLogs":[{"resource":{"attributes":[)" + attrs +
         R"(]},"scopeLogs":[{"logRecords":[{"body":{"stringValue":"hello"}}]}]}]})";
}

const std::string kWebPod = str("k8s.pod.name", "web-7d4b9c-x2x") + "," +
                            str("k8s.pod.uid", "pod-uid-1") + "," +
                            str("k8s.pod.start_time", "2026-12-01T10:00:00Z");

TEST(K8sAttributesRoad, EnrichesByEachAssociationSource) {
  KubeAPIServer api;
  Env env({{"KUBECONFIG", api.kubeconfig().c_str()}});
  const std::string base = R"("auth_type":"kubeConfig","wait_for_metadata":true)";
  const std::string byNameAndNamespace =
      R"("pod_association":[{"sources":[{"from":"resource_attribute","name":"k8s.pod.name"},)"
      R"({"from":"resource_attribute","name":"k8s.namespace.name"}]}])";
  expectCases<logsAPI>(
      road(),
      {
          {"pod IP attribute without rules", chain("{" + base + "}"),
           logsWith(str("k8s.pod.ip", "10.0.0.5")),
           logsWith(str("k8s.pod.ip", "10.0.0.5") + "," + kWebPod + "," +
                    str("k8s.namespace.name", "shop") + "," + str("k8s.node.name", "node-1") + "," +
                    str("k8s.deployment.name", "web"))},
          {"pod name and namespace", chain("{" + base + "," + byNameAndNamespace + "}"),
           logsWith(str("k8s.pod.name", "db-0") + "," + str("k8s.namespace.name", "shop")),
           logsWith(str("k8s.pod.name", "db-0") + "," + str("k8s.namespace.name", "shop") + "," +
                    str("k8s.pod.uid", "pod-uid-2") + "," +
                    str("k8s.pod.start_time", "2026-12-01T11:00:00Z") + "," +
                    str("k8s.node.name", "node-2"))},
          {"pod uid",
           chain(
               "{" + base +
               R"(,"pod_association":[{"sources":[{"from":"resource_attribute","name":"k8s.pod.uid"}]}]})"),
           logsWith(str("k8s.pod.uid", "pod-uid-1")),
           logsWith(str("k8s.pod.uid", "pod-uid-1") + "," + str("k8s.pod.name", "web-7d4b9c-x2x") +
                    "," + str("k8s.pod.start_time", "2026-12-01T10:00:00Z") + "," +
                    str("k8s.namespace.name", "shop") + "," + str("k8s.node.name", "node-1") + "," +
                    str("k8s.deployment.name", "web"))},
          {"no match leaves the resource", chain("{" + base + "}"),
           logsWith(str("k8s.pod.ip", "10.9.9.9")), logsWith(str("k8s.pod.ip", "10.9.9.9"))},
          {"an excluded pod is never matched", chain("{" + base + "}"),
           logsWith(str("k8s.pod.ip", "10.0.0.7")), logsWith(str("k8s.pod.ip", "10.0.0.7"))},
          {"a rule whose attribute is missing matches nothing",
           chain("{" + base + "," + byNameAndNamespace + "}"),
           logsWith(str("k8s.pod.name", "db-0")), logsWith(str("k8s.pod.name", "db-0"))},
          {"older type name", chain("{" + base + "}", "k8sattributes"),
           logsWith(str("k8s.pod.ip", "10.0.0.6")),
           logsWith(str("k8s.pod.ip", "10.0.0.6") + "," + str("k8s.pod.name", "db-0") + "," +
                    str("k8s.pod.uid", "pod-uid-2") + "," +
                    str("k8s.pod.start_time", "2026-12-01T11:00:00Z") + "," +
                    str("k8s.namespace.name", "shop") + "," + str("k8s.node.name", "node-2"))},
      });
}

TEST(K8sAttributesRoad, OwnersNodesNamespacesLabelsAndAnnotations) {
  KubeAPIServer api;
  Env env({{"KUBECONFIG", api.kubeconfig().c_str()}});
  const std::string params =
      R"({"auth_type":"kubeConfig","wait_for_metadata":true,"extract":{)"
      R"("metadata":["k8s.pod.name","k8s.deployment.name","k8s.deployment.uid","k8s.replicaset.name",)"
      R"("k8s.node.uid","k8s.cluster.uid","k8s.pod.ip"],)"
      R"x("labels":[{"key":"app"},{"tag_name":"l.$1","key_regex":"(t.*)"},)x"
      R"({"key":"env","from":"namespace"},{"key":"zone","from":"node"},)"
      R"({"key":"owner","from":"deployment"}],)"
      R"("annotations":[{"tag_name":"team","key":"team"}]}})";
  expectCase<traceAPI>(
      road(),
      {"everything the rules ask for", chain(params),
       R"({"resourceSpans":[{"resource":{"attributes":[)" + str("k8s.pod.ip", "10.0.0.5") +
           R"(]},"scopeSpans":[{"spans":[{"name":"s"}]}]}]})",
       R"({"resourceSpans":[{"resource":{"attributes":[)" + str("k8s.pod.ip", "10.0.0.5") + "," +
           str("k8s.pod.name", "web-7d4b9c-x2x") + "," + str("k8s.replicaset.name", "web-7d4b9c") +
           "," + str("k8s.deployment.name", "web") + "," + str("k8s.deployment.uid", "dep-uid-1") +
           "," + str("k8s.deployment.labels.owner", "payments") + "," +
           str("k8s.node.uid", "node-uid-1") + "," + str("k8s.node.labels.zone", "z1") + "," +
           str("k8s.cluster.uid", "cluster-uid-1") + "," + str("k8s.pod.labels.app", "web") + "," +
           str("l.tier", "front") + "," + str("team", "blue") +
           // No k8s.namespace.name on the resource: the namespace's labels are not looked up.
           R"(]},"scopeSpans":[{"spans":[{"name":"s"}]}]}]})"});
  expectCase<metricsAPI>(
      road(),
      {"deployment name from the replica set's name",
       chain(
           R"({"auth_type":"kubeConfig","wait_for_metadata":true,)"
           R"("extract":{"metadata":["k8s.deployment.name"],"deployment_name_from_replicaset":true}})"),
       R"({"resourceMetrics":[{"resource":{"attributes":[)" + str("k8s.pod.ip", "10.0.0.5") +
           R"(]},"scopeMetrics":[{"metrics":[{"name":"m","gauge":{"dataPoints":[{"asInt":"1"}]}}]}]}]})",
       R"({"resourceMetrics":[{"resource":{"attributes":[)" + str("k8s.pod.ip", "10.0.0.5") + "," +
           str("k8s.deployment.name", "web") +
           R"(]},"scopeMetrics":[{"metrics":[{"name":"m","gauge":{"dataPoints":[{"asInt":"1"}]}}]}]}]})"});
}

TEST(K8sAttributesRoad, ContainersNamespacesExclusionsAndReadiness) {
  KubeAPIServer api;
  // The kubeconfig named in the settings instead of the environment.
  Env env({{"KUBECONFIG", "/nonexistent/kubeconfig"}});
  const std::string base = R"("auth_type":"kubeConfig","kube_config_path":")" + api.kubeconfig() +
                           R"(","wait_for_metadata":true)";
  const std::string containerMeta =
      R"("extract":{"metadata":["k8s.container.name","container.id","container.image.name",)"
      R"("container.image.tag","container.image.repo_digests"]})";
  const std::string digests =
      R"({"key":"container.image.repo_digests","value":{"arrayValue":{"values":[{"stringValue":"registry.example/shop/web@sha256:00ff"}]}}})";
  expectCases<logsAPI>(
      road(),
      {
          {"container by name", chain("{" + base + "," + containerMeta + "}"),
           logsWith(str("k8s.pod.ip", "10.0.0.5") + "," + str("k8s.container.name", "app")),
           logsWith(str("k8s.pod.ip", "10.0.0.5") + "," + str("k8s.container.name", "app") + "," +
                    str("container.image.name", "registry.example/shop/web") + "," +
                    str("container.image.tag", "1.4.2") + "," + str("container.id", "abc123") +
                    "," + digests)},
          {"container by id", chain("{" + base + "," + containerMeta + "}"),
           logsWith(str("k8s.pod.ip", "10.0.0.5") + "," + str("container.id", "abc123")),
           logsWith(str("k8s.pod.ip", "10.0.0.5") + "," + str("container.id", "abc123") + "," +
                    str("k8s.container.name", "app") + "," +
                    str("container.image.name", "registry.example/shop/web") + "," +
                    str("container.image.tag", "1.4.2") + "," + digests)},
          {"namespace labels follow the resource's namespace without a pod",
           chain("{" + base +
                 R"(,"extract":{"metadata":[],"labels":[{"key":"env","from":"namespace"}]}})"),
           logsWith(str("k8s.namespace.name", "shop")),
           logsWith(str("k8s.namespace.name", "shop") + "," +
                    str("k8s.namespace.labels.env", "prod"))},
          {"an exclusion pattern matches inside the name",
           chain("{" + base + R"(,"exclude":{"pods":[{"name":"7d4b"}]}})"),
           logsWith(str("k8s.pod.ip", "10.0.0.5")), logsWith(str("k8s.pod.ip", "10.0.0.5"))},
          {"the default exclusions when the list is empty",
           chain("{" + base + R"(,"exclude":{"pods":[]}})"),
           logsWith(str("k8s.pod.ip", "10.0.0.7")), logsWith(str("k8s.pod.ip", "10.0.0.7"))},
      });
  expectCases<logsAPI>(
      road(),
      {
          {"service attributes of a workload and its container",
           chain(
               "{" + base +
               R"(,"extract":{"metadata":["service.namespace","service.name","service.instance.id",)"
               R"("service.version"]}})"),
           logsWith(str("k8s.pod.ip", "10.0.0.6")),
           logsWith(str("k8s.pod.ip", "10.0.0.6") + "," + str("service.namespace", "shop") + "," +
                    str("service.name", "db"))},
          {"service attributes from annotations, labels and the container",
           chain("{" + base +
                 R"(,"extract":{"otel_annotations":true,"metadata":["service.namespace",)"
                 R"("service.name","service.instance.id","service.version"]}})"),
           logsWith(str("k8s.pod.ip", "10.0.0.5") + "," + str("k8s.container.name", "app")),
           logsWith(str("k8s.pod.ip", "10.0.0.5") + "," + str("k8s.container.name", "app") + "," +
                    str("service.name", "storefront") + "," + str("service.version", "2.0") + "," +
                    str("service.namespace", "shop") + "," +
                    str("service.instance.id", "shop.web-7d4b9c-x2x.app"))},
          {"a statefulset's annotations",
           chain(
               "{" + base +
               R"(,"extract":{"metadata":[],"annotations":[{"key":"backup","from":"statefulset"}]}})"),
           logsWith(str("k8s.pod.ip", "10.0.0.6")),
           logsWith(str("k8s.pod.ip", "10.0.0.6") + "," +
                    str("k8s.statefulset.annotations.backup", "nightly"))},
          {"association by an extracted label",
           chain(
               "{" + base +
               R"(,"extract":{"metadata":["k8s.pod.name"],"labels":[{"tag_name":"tier","key":"tier"}]},)"
               R"("pod_association":[{"sources":[{"from":"resource_attribute","name":"tier"}]}]})"),
           logsWith(str("tier", "front")),
           logsWith(str("tier", "front") + "," + str("k8s.pod.name", "web-7d4b9c-x2x"))},
          {"association by container id and host name",
           chain("{" + base +
                 R"(,"extract":{"metadata":["k8s.pod.uid"]},"pod_association":[)"
                 R"({"sources":[{"from":"resource_attribute","name":"container.id"}]}]})"),
           logsWith(str("container.id", "abc123")),
           logsWith(str("container.id", "abc123") + "," + str("k8s.pod.uid", "pod-uid-1"))},
          {"an IP host name without rules",
           chain("{" + base + R"(,"extract":{"metadata":["k8s.pod.uid"]}})"),
           logsWith(str("host.name", "10.0.0.6")),
           logsWith(str("host.name", "10.0.0.6") + "," + str("k8s.pod.ip", "10.0.0.6") + "," +
                    str("k8s.pod.uid", "pod-uid-2"))},
      });
  // Without waiting, the batch passes before a slow listing has finished.
  KubeAPIServer slow(false, 1500);
  const std::string noWait =
      R"({"auth_type":"kubeConfig","kube_config_path":")" + slow.kubeconfig() + R"("})";
  expectCase<logsAPI>(road(),
                      {"not ready yet", chain(noWait), logsWith(str("k8s.pod.ip", "10.0.0.5")),
                       logsWith(str("k8s.pod.ip", "10.0.0.5"))});
}

TEST(K8sAttributesRoad, WithoutAClusterOrItsAnswers) {
  const std::string input = logsWith(str("k8s.pod.ip", "10.0.0.5"));
  {
    Env env({{"KUBERNETES_SERVICE_HOST", nullptr}, {"KUBERNETES_SERVICE_PORT", nullptr}});
    expectCases<logsAPI>(
        road(),
        {
            {"no in-cluster configuration", chain("{}"), input, 400,
             "failed while creating log processor for k8s_attributes/0: unable to load k8s "
             "config, KUBERNETES_SERVICE_HOST and KUBERNETES_SERVICE_PORT must be defined"},
            {"passthrough needs no API", chain(R"({"passthrough":true})"), input, input},
            {"an unknown metadata field is refused, in passthrough too",
             chain(R"({"passthrough":true,"extract":{"metadata":["k8s.pod.color"]}})"), input, 400,
             R"("k8s.pod.color" is not a supported metadata field)"},
            {"passthrough names the pod IP from an \"ip\" attribute",
             chain(R"({"passthrough":true})"), logsWith(str("ip", "10.1.1.1")),
             logsWith(str("ip", "10.1.1.1") + "," + str("k8s.pod.ip", "10.1.1.1"))},
            {"more than four sources",
             chain(
                 R"({"passthrough":true,"pod_association":[{"sources":[)"
                 R"({"from":"resource_attribute","name":"a"},{"from":"resource_attribute","name":"b"},)"
                 R"({"from":"resource_attribute","name":"c"},{"from":"resource_attribute","name":"d"},)"
                 R"({"from":"resource_attribute","name":"e"}]}]})"),
             input, 400, "too many association sources. limit is 4"},
            {"an unknown auth type", chain(R"({"passthrough":true,"auth_type":"magic"})"), input,
             400, "invalid authType for kubernetes: magic"},
            {"an unknown key", chain(R"({"extract":{"metadata_keys":[]}})"), input, 400,
             "has invalid keys: metadata_keys"},
        });
  }
  {
    Env env({{"KUBECONFIG", "/nonexistent/kubeconfig"}});
    expectCase<logsAPI>(road(), {"no kubeconfig", chain(R"({"auth_type":"kubeConfig"})"), input,
                                 400, "error connecting to k8s with auth_type=kubeConfig"});
  }
  KubeAPIServer failing(/*failing=*/true);
  Env env({{"KUBECONFIG", failing.kubeconfig().c_str()}});
  expectCase<logsAPI>(road(), {"the lists never arrive",
                               chain(R"({"auth_type":"kubeConfig","wait_for_metadata":true,)"
                                     R"("wait_for_metadata_timeout":"300ms"})"),
                               input, 400, "failed to wait for caches to sync"});
  EXPECT_GT(failing.requests(), 0);
}

}  // namespace
}  // namespace morvex::api::roadtest
